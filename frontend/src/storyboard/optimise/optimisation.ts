// Storyboard optimisation: a chat task reviews each part's storyboard (against its script outside
// redraw projects) and answers a repaired one with a summary, kept beside the storyboard until it
// is applied; applying keeps the replaced storyboard in the history folder.
import {
  CLIP_INDEX_FILE,
  CONFIRMATION_FILE,
  HISTORY_FOLDER,
  REDRAW_SOURCE_ASSETS_FOLDER,
  SCRIPT_FOLDER,
  SCRIPT_PARTS_FOLDER,
  buildStoryboardRepairPrompt,
  episodeLabel,
  historyFileName,
  invalidateVideoGroups,
  isObject,
  normalizePartStoryboard,
  onProjectFileChain,
  optimisationFileName,
  optimisationPartOf,
  optimisationSummary,
  readStoryboardAiJson,
  readTextOrEmpty,
  remapClipIndex,
  resolveStoryboardFile,
  sendArtifactUpdate,
  storyboardPartOf,
  storyboardRecordsOf,
  storyboardSceneProfiles,
  toJsonFileText,
  toProjectCode,
  updateProjectTextFile,
  type PickText,
} from "@/lib/storyboard";
import { REDRAW_STORYBOARD_OPTIMIZE_TASK_CODE, storyboardOptimizeTaskCode } from "@/lib/tasks/taskCodes";
import { chatPercent, taskLanguage, type StoryboardChatService } from "../generation";
import { isStopError } from "@/lib/workspace/runs";
import type { SectionStore } from "../sectionModel";

export type OptimisationTaskStatus = "queued" | "running" | "success" | "skipped" | "error";

export interface OptimisationResult {
  fileName: string;
  content: string;
  summary: string;
  isApplied: boolean;
  isValid: boolean;
}

export interface OptimisationTaskState {
  status: OptimisationTaskStatus;
  progress: number;
  taskNo: string;
  message: string;
}

export interface OptimisationRow {
  partNum: number;
  storyboardFile: string;
  sourceScriptFile: string;
  result: OptimisationResult | null;
  taskState: OptimisationTaskState | null;
  isAdopting: boolean;
}

export const INVALID_RESULT_SUMMARY: [string, string] = ["优化结果不是有效 JSON", "The optimization result is not valid JSON"];

export function optimisationTaskCode(redraw: boolean): string {
  return redraw ? REDRAW_STORYBOARD_OPTIMIZE_TASK_CODE : storyboardOptimizeTaskCode(taskLanguage());
}

/** One row per part with a storyboard file, with the part's script part file when there is one. */
export function optimisationRows(storyboardFiles: readonly string[], scriptParts: readonly string[], scriptPartOf: (name: string) => number): OptimisationRow[] {
  const rows = new Map<number, OptimisationRow>();
  for (const name of storyboardFiles) {
    const part = storyboardPartOf(name);
    if (part <= 0 || rows.has(part)) continue;
    const sourceScriptFile = scriptParts.find((file) => scriptPartOf(file) === part) ?? "";
    rows.set(part, { partNum: part, storyboardFile: name, sourceScriptFile, result: null, taskState: null, isAdopting: false });
  }
  return [...rows.values()].sort((a, b) => a.partNum - b.partNum);
}

function isStoryboardObject(value: unknown): boolean {
  return isObject(value) && Array.isArray(value.chapters);
}

/** A result as listed: invalid when it is not JSON or has no chapters; applied when it reads as the storyboard. */
export function readOptimisationResult(fileName: string, content: string, storyboardText: string, pick: PickText): OptimisationResult {
  let payload: unknown;
  try {
    payload = JSON.parse(content);
  } catch {
    payload = undefined;
  }
  if (!isStoryboardObject(payload)) return { fileName, content, summary: pick(...INVALID_RESULT_SUMMARY), isApplied: false, isValid: false };
  return { fileName, content, summary: optimisationSummary(payload), isApplied: content.trim() === storyboardText.trim(), isValid: true };
}

/** The results beside the storyboards of the given rows, by part. */
export async function loadOptimisationResults(store: SectionStore, projectId: string, rows: readonly Pick<OptimisationRow, "partNum" | "storyboardFile">[], pick: PickText): Promise<Map<number, OptimisationResult>> {
  const names = await store.listProjectFiles(projectId, SCRIPT_FOLDER, "json");
  const byPart = new Map(rows.map((row) => [row.partNum, row.storyboardFile]));
  const results = new Map<number, OptimisationResult>();
  for (const name of names) {
    if (!/^opt_part\d+\.json$/i.test(name)) continue;
    const part = optimisationPartOf(name);
    const storyboardFile = byPart.get(part);
    if (!storyboardFile || results.has(part)) continue;
    const [content, storyboard] = await Promise.all([store.readProjectTextFile(projectId, `${SCRIPT_FOLDER}/${name}`), readTextOrEmpty(store, projectId, `${SCRIPT_FOLDER}/${storyboardFile}`)]);
    results.set(part, readOptimisationResult(name, content, storyboard, pick));
  }
  return results;
}

/**
 * Puts a result in place of the part's storyboard, keeping the storyboard as it was in the history
 * folder first: a failed backup leaves the storyboard untouched.
 */
export async function applyOptimisationResult(store: SectionStore, projectId: string, part: number, result: OptimisationResult | null, pick: PickText): Promise<string> {
  if (!result || !result.isValid) throw new Error(pick("优化结果不存在或不是有效 JSON", "The optimization result is missing or is not valid JSON"));
  const fileName = await resolveStoryboardFile(store, projectId, part);
  const path = `${SCRIPT_FOLDER}/${fileName}`;
  const before = await onProjectFileChain(projectId, path, async () => {
    const text = await store.readProjectTextFile(projectId, path);
    await updateProjectTextFile(store, projectId, `${HISTORY_FOLDER}/${historyFileName(fileName)}`, () => ({ text, result: undefined }));
    await store.writeProjectTextFile(projectId, path, result.content);
    return text;
  });
  await followShotListChange(store, projectId, part, fileName, before, result.content);
  return fileName;
}

function shotIdsOf(fileName: string, text: string): string[] {
  try {
    return storyboardRecordsOf(fileName, JSON.parse(text)).map((record) => record.sceneId);
  } catch {
    return [];
  }
}

/**
 * A result that changes the part's shot list leaves its groups on shots that are gone or moved: the
 * groups are dropped for a regroup (as after an insertion or deletion) and clips stay only on ids
 * the new list still holds.
 */
async function followShotListChange(store: SectionStore, projectId: string, part: number, fileName: string, before: string, after: string): Promise<void> {
  const oldIds = shotIdsOf(fileName, before);
  const newIds = shotIdsOf(fileName, after);
  if (oldIds.length === newIds.length && oldIds.every((id, i) => id === newIds[i])) return;
  const kept = new Set(newIds);
  const mapping = Object.fromEntries(oldIds.filter((id) => kept.has(id)).map((id) => [id, id]));
  const invalidation = await invalidateVideoGroups(store, projectId, part);
  const clipIndexChanged = await remapClipIndex(store, projectId, oldIds, mapping);
  const changedFiles = [...invalidation.deletedFiles, CONFIRMATION_FILE];
  if (clipIndexChanged) changedFiles.push(CLIP_INDEX_FILE);
  sendArtifactUpdate({ projectId, artifact: "video-groups", changedFiles });
}

export interface OptimiseOptions {
  store: SectionStore;
  service: StoryboardChatService;
  projectId: string;
  rows: readonly OptimisationRow[];
  redraw: boolean;
  skipExisting: boolean;
  autoApply: boolean;
  pick: PickText;
  stop: { readonly stopped: boolean };
  /** The section's loaded scene assets, used when the sets file cannot be read. */
  fallbackScenes?: unknown;
  onRow: (part: number, change: Partial<OptimisationRow>) => void;
  onStatus?: (message: string, detail: string, percent: number) => void;
}

export interface OptimiseOutcome {
  succeeded: number[];
  failed: number[];
  skipped: number[];
  /** Nothing ran: every chosen part already had a result. */
  allSkipped: boolean;
}

const taskState = (status: OptimisationTaskStatus, progress: number, message = "", taskNo = ""): OptimisationTaskState => ({ status, progress, taskNo, message });

async function readScenes(store: SectionStore, projectId: string, redraw: boolean, fallback: unknown): Promise<unknown> {
  const path = redraw ? `${REDRAW_SOURCE_ASSETS_FOLDER}/sets.json` : `${SCRIPT_FOLDER}/sets.json`;
  try {
    return JSON.parse(await store.readProjectTextFile(projectId, path));
  } catch {
    return fallback ?? [];
  }
}

/** Optimises the chosen rows at once; each row fails on its own and writes only its own files. */
export async function optimiseStoryboards(options: OptimiseOptions): Promise<OptimiseOutcome> {
  const { store, projectId, pick } = options;
  const chosen = options.rows.filter((row) => options.redraw || row.sourceScriptFile);
  if (!chosen.length) throw new Error(pick("请先选择分片", "Select at least one episode"));
  const skipped = options.skipExisting ? chosen.filter((row) => row.result) : [];
  for (const row of skipped) options.onRow(row.partNum, { taskState: taskState("skipped", 100) });
  const running = chosen.filter((row) => !skipped.includes(row));
  const outcome: OptimiseOutcome = { succeeded: [], failed: [], skipped: skipped.map((row) => row.partNum), allSkipped: running.length === 0 };
  if (!running.length) return outcome;
  for (const row of running) options.onRow(row.partNum, { taskState: taskState("queued", 0) });

  const total = running.length;
  const progress = new Map<number, number>(running.map((row) => [row.partNum, 1]));
  let finished = 0;
  const report = (part: number, taskNo = "") => {
    const values = [...progress.values()];
    const average = Math.round(values.reduce((sum, value) => sum + value, 0) / values.length);
    const detail = `${finished}/${total}｜${episodeLabel(part)}${taskNo ? `｜TaskNo: ${taskNo}` : ""}`;
    options.onStatus?.(pick("正在优化分镜脚本", "Optimizing storyboards"), detail, Math.min(99, Math.max(1, average)));
  };
  options.onStatus?.(pick("正在优化分镜脚本", "Optimizing storyboards"), pick(`0/${total}｜正在提交任务`, `0/${total} | Submitting tasks`), 1);

  const scenes = await readScenes(store, projectId, options.redraw, options.fallbackScenes);
  const taskCode = optimisationTaskCode(options.redraw);
  const projectCode = toProjectCode(projectId);
  const autoApply = options.autoApply;

  await Promise.all(
    running.map(async (row) => {
      const part = row.partNum;
      const setRow = (change: Partial<OptimisationRow>) => options.onRow(part, change);
      try {
        setRow({ taskState: taskState("running", 1) });
        const scriptText = options.redraw ? "" : await readTextOrEmpty(store, projectId, `${SCRIPT_PARTS_FOLDER}/${row.sourceScriptFile}`);
        if (!options.redraw && !scriptText.trim()) throw new Error(pick(`剧本原文内容为空：${row.sourceScriptFile}`, `The source script is empty: ${row.sourceScriptFile}`));
        const storyboardText = await readTextOrEmpty(store, projectId, `${SCRIPT_FOLDER}/${row.storyboardFile}`);
        if (!storyboardText.trim()) throw new Error(pick(`分镜脚本内容为空：${row.storyboardFile}`, `The storyboard is empty: ${row.storyboardFile}`));
        const prompt = buildStoryboardRepairPrompt({
          sourceScriptText: options.redraw ? null : scriptText,
          storyboardText,
          sceneProfiles: storyboardSceneProfiles(storyboardText, scenes),
        });
        const answer = await options.service.generate_assets_characters(projectCode, prompt, taskCode, true, () => options.stop.stopped, (status) => {
          const percent = chatPercent(status?.progress);
          const taskNo = String(status?.taskNo ?? "").trim();
          progress.set(part, percent);
          setRow({ taskState: taskState("running", percent, "", taskNo) });
          report(part, taskNo);
        });
        if (options.stop.stopped) throw new Error(pick("分镜脚本优化已停止", "Storyboard optimization stopped"));
        const value = readStoryboardAiJson(answer);
        if (!isStoryboardObject(value)) throw new Error(pick("优化结果缺少 chapters 字段", "The optimization result is missing the chapters field"));
        const content = toJsonFileText(normalizePartStoryboard(value, part));
        const fileName = optimisationFileName(part);
        await updateProjectTextFile(store, projectId, `${SCRIPT_FOLDER}/${fileName}`, () => ({ text: content, result: undefined }));
        let result = readOptimisationResult(fileName, content, storyboardText, pick);
        setRow({ result });
        if (autoApply && !result.isApplied) {
          try {
            await applyOptimisationResult(store, projectId, part, result, pick);
          } catch (error) {
            throw new Error(pick(`自动采用失败：${errorMessage(error)}`, `Automatic apply failed: ${errorMessage(error)}`), { cause: error });
          }
          result = { ...result, isApplied: true };
          setRow({ result });
        }
        outcome.succeeded.push(part);
        setRow({ taskState: taskState("success", 100) });
      } catch (error) {
        outcome.failed.push(part);
        // The run's own stop (the task client's cancellation too) shows as the stop, not as the failure.
        const stopped = options.stop.stopped || isStopError(error);
        setRow({ taskState: taskState("error", 100, stopped ? pick("分镜脚本优化已停止", "Storyboard optimization stopped") : errorMessage(error)) });
      } finally {
        finished += 1;
        progress.set(part, 100);
        report(part);
      }
    }),
  );
  return outcome;
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));
