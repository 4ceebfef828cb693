// Scene and prop steps: loading, identifying per part, pictures per entry, uploads.
import { isStopError } from "@/lib/workspace/runs";
import { baseName, byPart, jsonText, messageOf, partOf, projectCode, storyboardFiles, trimmed, type Files, type Json, type SectionDeps, type StopToken } from "../common";
import {
  assetPrompt,
  availableFiles,
  currentPicture,
  identificationPrompt,
  imageModelItems,
  parseIdentification,
  readScenePropsFile,
  recordPicture,
  SCENE_PROPS_DIR,
  scenePropPicturePath,
  scenePropsFileName,
  writeScenePropsDoc,
  type AssetEntry,
  type ImageModelItem,
  type Kind,
  type ScenePropsFile,
  type ShotItem,
} from "./model";
import { pair } from "../texts";

export interface ScenePropsData {
  files: ScenePropsFile[];
  storyboards: { part: number; path: string }[];
  models: ImageModelItem[];
  available: string[];
}

export async function readScenePropsFiles(files: Files, projectId: string, jsonNames: string[]): Promise<ScenePropsFile[]> {
  const list = byPart(jsonNames.map((n) => ({ name: baseName(n), part: partOf(n, "scene_props_step1_part") }))).filter((f) => f.part !== null);
  return Promise.all(
    list.map(async (f) => {
      const path = `assets/script/${f.name}`;
      const raw = await files.readProjectTextFile(projectId, path);
      return readScenePropsFile(raw.trim() ? JSON.parse(raw) : {}, f.part ?? 0, path);
    }),
  );
}

export async function loadSceneProps(files: Files, projectId: string, fetchModels: () => Promise<unknown>): Promise<ScenePropsData> {
  const [models, jsons, sceneFiles, characterFiles] = await Promise.all([
    fetchModels().catch(() => []),
    files.listProjectFiles(projectId, "assets/script", "json"),
    files.listProjectFiles(projectId, SCENE_PROPS_DIR),
    files.listProjectFiles(projectId, "assets/characters"),
  ]);
  const storyboards = (await storyboardFiles(files, projectId)).map((b) => ({ part: b.part, path: b.path }));
  return {
    files: await readScenePropsFiles(files, projectId, jsons),
    storyboards,
    models: imageModelItems(models),
    available: [...availableFiles(SCENE_PROPS_DIR, sceneFiles), ...availableFiles("assets/characters", characterFiles)],
  };
}

export interface StepCallbacks {
  progress(text: string): void;
  error(text: string): void;
}

function finishStep(deps: SectionDeps, ui: StepCallbacks, stopped: boolean, stoppedText: string, doneText: string) {
  ui.progress(stopped ? stoppedText : doneText);
  if (stopped) deps.status.warning(stoppedText);
  else deps.status.success(doneText);
}

function failStep(deps: SectionDeps, ui: StepCallbacks, title: string, message: string) {
  ui.error(message);
  ui.progress(title);
  deps.status.error(title, message);
}

export async function identify(
  input: { projectId: string; storyboards: { part: number; path: string }[]; loaded: ScenePropsFile[]; overwrite: boolean; token: StopToken },
  deps: SectionDeps,
  ui: StepCallbacks,
): Promise<boolean> {
  const { status } = deps;
  // Each step's progress is also the section's status line, so the bar and its history follow it.
  const say = (text: string, detail?: string) => {
    ui.progress(text);
    status.running(text, detail);
  };
  say(pair("正在识别场景和道具...", "Identifying scenes and props..."));
  try {
    for (let i = 0; i < input.storyboards.length; i++) {
      if (input.token.stopped) break;
      const board = input.storyboards[i];
      const ep = `EP${String(board.part).padStart(2, "0")}`;
      if (!input.overwrite && input.loaded.some((f) => f.part === board.part)) {
        say(pair(`已跳过 ${ep}，已有识别结果`, `Skipped ${ep}: already identified`));
        continue;
      }
      const line = pair(`正在识别 ${ep}（${i + 1}/${input.storyboards.length}）`, `Identifying ${ep} (${i + 1}/${input.storyboards.length})`);
      say(line, board.path);
      const storyboard = await deps.files.readProjectTextFile(input.projectId, board.path);
      const service = await deps.tasks();
      const onProgress = (record: Json) => {
        if (trimmed(record?.taskNo)) status.running(line, `TaskNo: ${trimmed(record.taskNo)}`);
      };
      const reply = await service.submit_assets_desc(projectCode(input.projectId), identificationPrompt(board.part, storyboard), "scene_props_step1_ref2v_mode", onProgress, () => input.token.stopped, 300);
      if (input.token.stopped) break;
      const doc = parseIdentification(String(reply ?? ""));
      await deps.files.writeProjectTextFile(input.projectId, `assets/script/${scenePropsFileName(board.part)}`, jsonText(doc));
    }
    finishStep(deps, ui, input.token.stopped, pair("已停止识别", "Identification stopped"), pair("场景道具识别完成", "Scene and prop identification complete"));
    return true;
  } catch (error) {
    // A stop during the remote task ends its wait with the task client's cancellation text.
    if (input.token.stopped || isStopError(error)) {
      finishStep(deps, ui, true, pair("已停止识别", "Identification stopped"), "");
      return true;
    }
    failStep(deps, ui, pair("场景道具识别失败", "Scene and prop identification failed"), messageOf(error));
    return false;
  }
}

export interface Candidate {
  shot: ShotItem;
  kind: Kind;
  entry: AssetEntry;
}

export function pictureCandidates(files: ScenePropsFile[], selectedParts: number[], skipExisting: boolean, available: string[]): Candidate[] {
  const parts = selectedParts.length ? selectedParts : [...new Set(files.filter((f) => f.shots.length).map((f) => f.part))];
  const have = new Set(available);
  return files
    .filter((f) => parts.includes(f.part))
    .flatMap((f) => f.shots)
    .flatMap((shot) => [...shot.scenes.map((entry) => ({ shot, kind: "scene" as Kind, entry })), ...shot.props.map((entry) => ({ shot, kind: "prop" as Kind, entry }))])
    .filter((c) => c.entry.name.trim())
    .filter((c) => !skipExisting || !currentPicture(c.entry) || !have.has(currentPicture(c.entry)));
}

/** Records the picture on the shot in its file and writes the file back in its layout. */
export async function recordOnShot(files: Files, projectId: string, all: ScenePropsFile[], shot: ShotItem, kind: Kind, name: string, path: string): Promise<ScenePropsFile[]> {
  const index = all.findIndex((f) => f.path === shot.sourceFile);
  if (index < 0) return all;
  const next = recordPicture(all[index], shot.sceneId, kind, name, path);
  const written = { ...next, doc: writeScenePropsDoc(next) };
  await files.writeProjectTextFile(projectId, next.path, jsonText(written.doc));
  return all.map((f, i) => (i === index ? readScenePropsFile(written.doc, f.part, f.path) : f));
}

export async function generatePictures(
  input: { projectId: string; candidates: Candidate[]; files: ScenePropsFile[]; available: string[]; model: ImageModelItem; regenerateDescription: boolean; token: StopToken },
  deps: SectionDeps,
  ui: StepCallbacks & { files(next: ScenePropsFile[], available: string[]): void },
): Promise<boolean> {
  let files = input.files;
  const available = [...input.available];
  const { status } = deps;
  const say = (text: string, detail?: string) => {
    ui.progress(text);
    status.running(text, detail);
  };
  say(pair("正在生成场景道具图片...", "Generating scene and prop images..."));
  try {
    for (let i = 0; i < input.candidates.length; i++) {
      if (input.token.stopped) break;
      const c = input.candidates[i];
      const line = pair(`正在生成${c.kind === "scene" ? "场景" : "道具"}「${c.entry.name}」（${i + 1}/${input.candidates.length}）`, `Generating ${c.kind === "scene" ? "scene" : "prop"} "${c.entry.name}" (${i + 1}/${input.candidates.length})`);
      say(line, undefined);
      const path = scenePropPicturePath(c.kind, c.entry.name);
      const service = await deps.tasks();
      const url = await service.image_auto_generate({
        project_code: projectCode(input.projectId),
        prompt: assetPrompt(c.kind, c.entry, input.regenerateDescription),
        service_name: input.model.service,
        task_code: input.model.taskCode,
        width: 1280,
        height: 720,
        aspect_ratio: "16:9",
        output_filename: path,
        on_progress: (record: Json) => {
          if (trimmed(record?.taskNo)) status.running(line, `TaskNo: ${trimmed(record.taskNo)}`);
        },
        check_cancelled_callback: () => input.token.stopped,
      });
      await deps.files.downloadFile(input.projectId, path, url);
      files = await recordOnShot(deps.files, input.projectId, files, c.shot, c.kind, c.entry.name, path);
      if (!available.includes(path)) available.push(path);
      ui.files(files, available);
    }
    finishStep(deps, ui, input.token.stopped, pair("已停止出图", "Image generation stopped"), pair("场景道具图片生成完成", "Scene and prop images complete"));
    return true;
  } catch (error) {
    if (input.token.stopped || isStopError(error)) {
      finishStep(deps, ui, true, pair("已停止出图", "Image generation stopped"), "");
      return true;
    }
    failStep(deps, ui, pair("场景道具图片生成失败", "Scene and prop image generation failed"), messageOf(error));
    return false;
  }
}

export async function uploadPicture(projectId: string, source: string, all: ScenePropsFile[], shot: ShotItem, kind: Kind, name: string, files: Files): Promise<ScenePropsFile[]> {
  const path = scenePropPicturePath(kind, name);
  await files.copyLocalFileToProject(projectId, source, path);
  return recordOnShot(files, projectId, all, shot, kind, name, path);
}
