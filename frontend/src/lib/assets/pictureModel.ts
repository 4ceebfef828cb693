// The asset-picture model of a project: the option of the asset library's image model group that the
// project's last choice in this window names, else the first one offered.
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { readModelOptions, resolveModelOption, type ModelOption } from "@/lib/tasks/modelOptions";

export const ASSET_IMAGE_MODEL_GROUP = "premium_pipeline_asset_image_model_dropdown";
export const IMAGE_MODEL_MISSING = "Image model configuration is empty.";

/** The image model options of the asset library for a region and language. */
export async function loadAssetPictureModelOptions(region: string, language: string): Promise<ModelOption[]> {
  return readModelOptions(await remoteConfigClient.getConfigItems({ region, language, group: ASSET_IMAGE_MODEL_GROUP }), ASSET_IMAGE_MODEL_GROUP);
}

/** The project's picture model among `options`; fails when there is none. */
export function resolveAssetPictureModel(projectId: string, options: readonly ModelOption[]): ModelOption {
  const model = resolveModelOption({ projectId, options: [...options] });
  if (!model || !model.service || !model.task_code) throw new Error(IMAGE_MODEL_MISSING);
  return model;
}

export async function assetPictureModel(projectId: string, region: string, language: string): Promise<ModelOption> {
  return resolveAssetPictureModel(projectId, await loadAssetPictureModelOptions(region, language));
}
