// Generating the storyboard of each script part with a remote chat task.
import { distributionProfile } from "@/lib/profile";
import {
  SCRIPT_FOLDER,
  SCRIPT_PARTS_FOLDER,
  buildStoryboardPartPrompt,
  chineseCollator,
  createSemaphore,
  firstText,
  isObject,
  normalizePartStoryboard,
  readStoryboardAiJson,
  readTextOrEmpty,
  scriptPartOf,
  listStoryboardFiles,
  partStoryboardFile,
  storyboardRecordsOf,
  toJsonFileText,
  toProjectCode,
  updateProjectTextFile,
  DEFAULT_STORYBOARD_PROJECT_LABEL,
  REFERENCE_IMAGE_NEW_PROJECT_LABEL,
  type NewStoryboardSceneProfile,
  type PickText,
  type RoleProfile,
  type StoryboardRecord,
} from "@/lib/storyboard";
import { errorText } from "@/lib/errors";
import { isStopError } from "@/lib/workspace/runs";
import { selectStoryboardTaskCode } from "@/lib/tasks/taskCodes";
import type { SectionStore } from "./sectionModel";

export type Pacing = "premium" | "fast_short_drama";

export interface StoryboardChatService {
  generate_assets_characters(projectCode: string, content: string, taskCode: string, preferBackendTimeout?: boolean, check?: () => boolean, onProgress?: (status: { progress?: number; taskNo?: string }) => void): Promise<string>;
}

export interface GenerationOptions {
  store: SectionStore;
  service: StoryboardChatService;
  projectId: string;
  project: Record<string, unknown> | null;
  parts: readonly number[];
  overwrite: boolean;
  pacing: Pacing;
  flowVariant: "premium-pipeline" | "reference-image-new";
  stop: { readonly stopped: boolean };
  pick?: PickText;
  onStatus?: (message: string, detail: string, percent: number) => void;
  /** A part's storyboard was written: its file name and records, for the section to show at once. */
  onPartWritten?: (fileName: string, records: StoryboardRecord[]) => void;
}

export interface GenerationOutcome {
  generated: string[];
  skipped: string[];
  failed: string[];
  stopped: boolean;
}

/** A task's progress as the status shows it: 1..99, 1 when missing. */
export function chatPercent(progress: unknown): number {
  const value = Number(progress);
  return Number.isFinite(value) && value > 0 ? Math.min(99, Math.max(1, Math.round(value))) : 1;
}

export const taskLanguage = () => (distributionProfile.uiLanguage.startsWith("en") ? "en" : "zh");

export function generationTaskCode(options: Pick<GenerationOptions, "project" | "pacing" | "flowVariant">): string {
  const mode = String(options.project?.projectMode ?? "解说模式");
  const script = String(options.project?.scriptLanguage ?? "中文剧本");
  if (options.flowVariant === "reference-image-new") {
    const english = script === "英文剧本";
    const plot = mode === "剧情模式";
    return english ? (plot ? "scene_breakdown_plot_en_ref2i" : "scene_breakdown_commentary_en_ref2i") : plot ? "scene_breakdown_plot_ref2i" : "scene_breakdown_commentary_ref2i";
  }
  return selectStoryboardTaskCode(options.pacing, taskLanguage(), mode, script);
}

function listOf(payload: unknown, keys: string[]): unknown[] {
  if (!isObject(payload)) return [];
  for (const key of keys) if (Array.isArray(payload[key])) return payload[key] as unknown[];
  return [];
}

const entryName = (entry: unknown) => (typeof entry === "string" ? entry.trim() : isObject(entry) ? firstText(entry, ["name", "名称", "名字"]) : "");

function parseLenient(text: string): unknown {
  try {
    return text.trim() ? JSON.parse(text) : {};
  } catch {
    return {};
  }
}

/** The text after "origin:" up to the ";" that starts the next labelled view. */
export function anchorOrigin(anchor: unknown): string {
  const text = String(anchor ?? "");
  const match = /origin:([\s\S]*?)(?:[;；](?=\s*(?:appearance|forward|left|right|back)\s*:)|$)/i.exec(text);
  return match ? match[1].trim() : "";
}

/** The role, scene and prop lists the storyboard prompts name; a missing or broken file counts as empty. */
export async function readAssetLists(store: SectionStore, projectId: string) {
  const read = async (name: string) => parseLenient(await readTextOrEmpty(store, projectId, `${SCRIPT_FOLDER}/${name}`));
  const [characters, sets, props] = await Promise.all([read("step1_out.json"), read("sets.json"), read("props.json")]);
  const roles: RoleProfile[] = listOf(characters, ["characters", "角色"])
    .map((entry) => ({ name: entryName(entry), background: isObject(entry) ? firstText(entry, ["background"]) : "" }))
    .filter((role) => role.name);
  const scenes: NewStoryboardSceneProfile[] = listOf(sets, ["sets", "场景"])
    .map((entry) => ({ name: entryName(entry), "anchor.origin": isObject(entry) ? anchorOrigin(entry.anchor) : "" }))
    .filter((scene) => scene.name);
  const propNames = listOf(props, ["props", "道具"]).map(entryName).filter(Boolean);
  return { roles, scenes, propNames };
}

/** Generates the storyboards of the chosen parts; a part's failure leaves the others running. */
export async function generateStoryboards(options: GenerationOptions): Promise<GenerationOutcome> {
  const { store, projectId } = options;
  const pick = options.pick ?? ((zh: string) => zh);
  if (!options.parts.length) throw new Error(pick("请先选择至少一个分片", "Select at least one episode first"));
  if (!options.project) throw new Error(pick("项目不存在或已被删除", "The project does not exist or was deleted"));
  const wanted = new Set(options.parts);
  const partFiles = (await store.listProjectTextFiles(projectId, SCRIPT_PARTS_FOLDER))
    .filter((name) => wanted.has(scriptPartOf(name)))
    .sort(chineseCollator.compare);
  if (!partFiles.length) throw new Error(pick("未找到可处理的分片文件，请先完成剧本导入/拆分", "No script part files to process. Import and split the script first."));
  const [assets, storyboardFiles] = await Promise.all([readAssetLists(store, projectId), listStoryboardFiles(store, projectId)]);
  const total = partFiles.length;
  const outcome: GenerationOutcome = { generated: [], skipped: [], failed: [], stopped: false };
  options.onStatus?.(
    pick(`开始生成分镜，共 ${total} 个分片`, `Starting storyboard generation for ${total} ${total === 1 ? "episode" : "episodes"}`),
    pick(`角色 ${assets.roles.length}｜场景 ${assets.scenes.length}｜道具 ${assets.propNames.length}`, `${assets.roles.length} characters | ${assets.scenes.length} scenes | ${assets.propNames.length} props`),
    1,
  );
  const taskCode = generationTaskCode(options);
  const projectCode = toProjectCode(projectId);
  const pool = createSemaphore(Math.min(50, total));
  let done = 0;
  await Promise.all(
    partFiles.map((fileName, index) =>
      pool.run(async () => {
        if (options.stop.stopped) {
          outcome.stopped = true;
          return;
        }
        options.onStatus?.(pick("正在生成分镜", "Generating storyboards"), `${index + 1}/${total} ${fileName}`, Math.max(1, Math.round((index / total) * 100)));
        try {
          const part = scriptPartOf(fileName);
          if (!part) throw new Error(pick(`无法从分片文件名提取 part 编号: ${fileName}`, `Cannot read the part number from the file name: ${fileName}`));
          // The part's own file, as listed (a one-digit name too), else the name written for it.
          const targetName = partStoryboardFile(storyboardFiles, part);
          const target = `${SCRIPT_FOLDER}/${targetName}`;
          if (!options.overwrite && (await readTextOrEmpty(store, projectId, target)).trim()) {
            outcome.skipped.push(targetName);
            return;
          }
          const text = await store.readProjectTextFile(projectId, `${SCRIPT_PARTS_FOLDER}/${fileName}`);
          if (!text.trim()) throw new Error(pick(`分片文件内容为空: ${fileName}`, `The script part is empty: ${fileName}`));
          const prompt = buildStoryboardPartPrompt({
            partFileName: fileName,
            partText: text,
            roleProfiles: assets.roles,
            sceneProfiles: assets.scenes,
            propNames: assets.propNames,
            projectLabel: options.flowVariant === "reference-image-new" ? REFERENCE_IMAGE_NEW_PROJECT_LABEL : DEFAULT_STORYBOARD_PROJECT_LABEL,
          });
          const answer = await options.service.generate_assets_characters(projectCode, prompt, taskCode, true, () => options.stop.stopped, (status) => {
            const percent = chatPercent(status?.progress);
            options.onStatus?.(pick("远端分镜任务处理中", "Remote storyboard task processing"), status?.taskNo ? `TaskNo: ${status.taskNo}` : fileName, percent);
          });
          if (options.stop.stopped) {
            outcome.stopped = true;
            return;
          }
          const payload = normalizePartStoryboard(readStoryboardAiJson(answer), part);
          const records = storyboardRecordsOf(targetName, payload);
          // A reply without a shot would replace the part's storyboard with an empty one.
          if (!records.length) throw new Error(pick("AI 未返回任何分镜", "The AI returned no shots"));
          await updateProjectTextFile(store, projectId, target, () => ({ text: toJsonFileText(payload), result: undefined }));
          outcome.generated.push(targetName);
          options.onPartWritten?.(targetName, records);
        } catch (error) {
          // The task client's own cancellation is the stop, not a failure of the part.
          if (options.stop.stopped || isStopError(error)) outcome.stopped = true;
          else outcome.failed.push(`${fileName}: ${errorText(error)}`);
        } finally {
          done += 1;
          options.onStatus?.(pick("正在生成分镜", "Generating storyboards"), `${done}/${total}`, Math.max(1, Math.round((done / total) * 100)));
        }
      }),
    ),
  );
  return outcome;
}
