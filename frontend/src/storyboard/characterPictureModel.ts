// The picture model of the storyboard's character pictures (new characters and wardrobe looks): the
// project type's character-image dropdown, where the asset library's remembered choice for the
// project wins when it is among the options. Scenes and props keep the asset library's model.
import { configApi } from "@/lib/api/member";
import { IMAGE_MODEL_MISSING } from "@/lib/assets/pictureModel";
import { characterImageDropdownKey, readModelOptions, resolveModelOption, type ModelOption } from "@/lib/tasks/modelOptions";

export async function characterPictureModel(projectId: string, projectType: string | null | undefined): Promise<ModelOption> {
  const key = characterImageDropdownKey(projectType);
  // A failed read counts as no value.
  const value = await configApi.get(key, { useCache: true }).catch(() => null);
  const model = resolveModelOption({ projectId, options: readModelOptions(value, key) });
  if (!model || !model.service || !model.task_code) throw new Error(IMAGE_MODEL_MISSING);
  return model;
}
