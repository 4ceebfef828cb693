// Storyboard image loading and generation.
import { isStopError } from "@/lib/workspace/runs";
import { messageOf, projectCode, resolutionOf, type Json, type SectionDeps, type StopToken } from "../common";
import { availableFiles, imageModelItems, SCENE_PROPS_DIR, type AssetMode, type ImageModelItem } from "../sceneProps/model";
import { readScenePropsFiles } from "../sceneProps/run";
import { loadSceneScript } from "../sceneScript/run";
import { buildImageRows, ENV_DIR, environmentFiles, environmentPrompts, eligibleRows, picturePrompt, shotPicturePath, styleOf, type ImageRow } from "./model";
import { countOf, pair } from "../texts";

export const SOURCE = "分镜图片生成";

export interface StoryboardImageData {
  models: ImageModelItem[];
  rows: ImageRow[];
}

export async function loadStoryboardImages(deps: Pick<SectionDeps, "files">, projectId: string, mode: AssetMode, fetchModels: () => Promise<unknown>): Promise<StoryboardImageData> {
  const { files } = deps;
  const folders = mode === "legacy" ? [SCENE_PROPS_DIR, "assets/characters"] : ["assets/characters", "assets/scene", "assets/props", "assets/wardrobe"];
  const [models, jsons, envFiles, ...refLists] = await Promise.all([
    fetchModels().catch(() => []),
    files.listProjectFiles(projectId, "assets/script", "json"),
    files.listProjectFiles(projectId, ENV_DIR),
    ...folders.map((f) => files.listProjectFiles(projectId, f).catch(() => [] as string[])),
  ]);
  const envPrompts = new Map<string, string>();
  const [script, sceneProps] = await Promise.all([
    loadSceneScript(files, projectId),
    readScenePropsFiles(files, projectId, jsons),
    mode === "reference-image-new"
      ? Promise.all(environmentFiles(jsons).map(async (p) => JSON.parse((await files.readProjectTextFile(projectId, p)) || "{}") as unknown)).then((docs) =>
          docs.forEach((d) => environmentPrompts(d, envPrompts)),
        )
      : Promise.resolve(),
  ]);
  const available = folders.flatMap((folder, i) => availableFiles(folder, refLists[i] as string[]));
  return { models: imageModelItems(models), rows: buildImageRows({ mode, shots: script.shots, sceneProps, envFiles: envFiles as string[], available, envPrompts }) };
}

export interface GenerateInput {
  projectId: string;
  project: Json | null;
  rows: ImageRow[];
  model: ImageModelItem | null;
  skipExisting: boolean;
  allowMissing: boolean;
  edited: Record<string, string>;
  token: StopToken;
  onDone?: (sceneId: string, picture: string) => void;
}

export async function generateStoryboardImages(input: GenerateInput, deps: SectionDeps): Promise<number> {
  const { status, toast } = deps;
  const { eligible, leftOut } = eligibleRows(input.rows, input.skipExisting, input.allowMissing);
  if (!input.model) {
    toast.warning(pair("图片生成服务配置未加载，请稍后重试。", "The image service configuration is not loaded. Try again later."));
    return 0;
  }
  if (!eligible.length) {
    toast.warning(leftOut ? pair("没有可生成分镜，请检查缺失参考图或取消跳过已生成。", "No shots to generate. Check the missing references or clear the skip of generated images.") : pair("请选择要生成的分镜。", "Select the shots to generate."));
    return 0;
  }
  const model = input.model;
  const n = eligible.length;
  const project = input.project ?? ((await deps.files.get(input.projectId)) as Json | null);
  const size = resolutionOf(project);
  // The task client uploads the references from disk, so it gets them as absolute paths.
  const absolute = (relative: string) => deps.files.buildAbsoluteProjectPath(project as { projectPath?: string }, relative) || relative;
  let done = 0;
  let current = "";
  const stopped = () => {
    status.warning(pair("分镜图片生成已停止", "Storyboard image generation stopped"), current, undefined, true);
    toast.info(pair("已停止分镜图片生成", "Storyboard image generation stopped"));
  };
  status.running(pair("开始生成参考生图分镜图", "Starting reference storyboard images"), pair(`待生成 ${n} 个`, `${countOf(n, "item")} pending`), status.createCountProgress({ completed: 0, total: n }), true);
  try {
    for (const row of eligible) {
      current = row.shot.sceneId;
      if (input.token.stopped) break;
      status.running(pair(`正在生成 ${row.shot.sceneId}`, `Generating ${row.shot.sceneId}`), row.prompt, status.createCountProgress({ completed: done, total: n }), true);
      const path = shotPicturePath(row.shot.sceneId);
      const service = await deps.tasks();
      const url = await service.image_auto_generate({
        project_code: projectCode(input.projectId),
        prompt: picturePrompt(row, styleOf(project), input.edited[row.shot.sceneId]),
        service_name: model.service,
        task_code: model.taskCode,
        width: size.width,
        height: size.height,
        aspect_ratio: size.aspectRatio,
        image_paths: row.found.map((f) => absolute(f.path)),
        mode: row.found.length ? "edit" : undefined,
        output_filename: path,
        check_cancelled_callback: () => input.token.stopped,
      });
      await deps.files.downloadFile(input.projectId, path, url);
      done += 1;
      input.onDone?.(row.shot.sceneId, path);
    }
    if (input.token.stopped) stopped();
    else {
      toast.success(pair(`已生成 ${done} 张分镜图`, `Generated ${countOf(done, "storyboard image")}`));
      status.success(pair("参考生图分镜图生成完成", "Reference storyboard images complete"), pair(`完成 ${done}/${n}`, `completed ${done}/${n}`), status.createCountProgress({ completed: done, total: n }), true);
    }
  } catch (error) {
    // A stop during the remote task ends the wait with the task client's cancellation: a stop, not a failure.
    if (input.token.stopped || isStopError(error)) {
      stopped();
      return done;
    }
    const message = messageOf(error) || pair("生成分镜图片失败", "Failed to generate storyboard images");
    toast.error(message);
    status.error(pair("参考生图分镜图生成失败", "Reference storyboard image generation failed"), message, undefined, true);
  }
  return done;
}
