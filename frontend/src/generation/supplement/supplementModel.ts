// Clip revisions of video groups: group keys, the groups of the grouping files, the task file and
// its writes, the model items, syncing running records, revision file names and listings.
import { videoGroupProfile, videoModelProfileId, type VideoGroupProfile, type VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import { describeError, isSuccessStatus, normalizeStatus, resultUrl, type TaskRecord } from "@/lib/tasks/taskRecords";
import { readAssetSwitches } from "../freeVideoModels";
import { onProjectFileChain } from "@/lib/storyboard/fileChain";
import { isObject, recordText, textOf, type JsonObject } from "../taskRecords";

export const TASK_FILE = "assets/script/scene_group_supplement_tasks.json";
export const REQUESTS_FILE = "assets/script/scene_group_supplement_requests.json";
export const UPLOAD_DIR = "assets/script/scene_group_supplement_refs";
export { CLIP_INDEX_PATH as CLIP_INDEX } from "@/lib/storyboard/videoGroupFiles";
export const SUPPLEMENT_MODEL_GROUP = "premium_pipeline_supplement_video_model_dropdown";
export const MAX_ACTIVE = 10;
export const SYNC_INTERVAL_MS = 10_000;

const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });
export const compareSceneIds = (a: string, b: string) => collator.compare(a, b);
export const sortSceneIds = (ids: readonly string[]) => [...ids].sort(compareSceneIds);

/** "<episode>::<sorted ids joined by |>". */
export function groupKey(sceneIds: readonly string[]): string {
  const sorted = sortSceneIds(sceneIds);
  const first = sorted[0] ?? "";
  const cut = first.indexOf("_");
  return `${cut > 0 ? first.slice(0, cut) : "EP00"}::${sorted.join("|")}`;
}

export function supplementFolder(sceneIds: readonly string[]): string {
  const first = sortSceneIds(sceneIds)[0] ?? "";
  const cut = first.indexOf("_");
  return `output/videos/reference_video_clips/${cut > 0 ? first.slice(0, cut) : "EP01"}/supplement`;
}

const two = (n: number) => String(n).padStart(2, "0");
const scPartOf = (id: string) => /SC\d+$/i.exec(id)?.[0] ?? id;

/** The revision clip's project path for a selection. */
export function revisionClipPath(selected: readonly string[], taskCode: string, date: Date, recordId: string): string {
  const sorted = sortSceneIds(selected);
  const first = sorted[0] ?? "";
  const cut = first.indexOf("_");
  const episode = cut > 0 ? first.slice(0, cut) : "EP00";
  const scenes = sorted.length > 1 ? `${scPartOf(first)}_${scPartOf(sorted[sorted.length - 1])}` : scPartOf(first);
  const time = `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}_${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
  const id8 = recordId.replace(/[^A-Za-z0-9]/g, "").slice(-8);
  return `${supplementFolder(sorted)}/${episode}_${scenes}_${taskCode}_${time}_${id8}.mp4`;
}

/** Local time as YYYY-MM-DD HH:MM:SS. */
export const localTime = (date: Date) =>
  `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;

export function newTaskRecordId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ? `task_${uuid.replace(/-/g, "")}` : `task_${Date.now()}_${Math.random().toString(36).slice(2, 10).padEnd(8, "0")}`;
}

// ---- groups ---------------------------------------------------------------------------------

const DIGITS = ["", "一", "二", "三", "四", "五", "六", "七", "八", "九"];
const ALL_DIGITS = ["零", ...DIGITS.slice(1)];

export function chineseNumeral(n: number): string {
  if (n <= 0) return String(n);
  if (n < 10) return DIGITS[n];
  if (n < 20) return `十${DIGITS[n - 10]}`;
  if (n < 100) return `${DIGITS[Math.floor(n / 10)]}十${DIGITS[n % 10]}`;
  return String(n)
    .split("")
    .map((d) => ALL_DIGITS[Number(d)])
    .join("");
}

export const groupTitle = (order: number, english: boolean) => (english ? `Group ${order}` : `第${chineseNumeral(order)}组`);

export interface VideoGroup {
  id: string;
  part: number;
  order: number;
  sceneIds: string[];
  summary: string;
}

function sceneIdsOf(value: unknown): string[] {
  if (typeof value === "string") return value.trim() ? [value.trim()] : [];
  return Array.isArray(value) ? value.map(textOf).map((t) => t.trim()).filter(Boolean) : [];
}

export function readGroupingFile(fileName: string, text: string): VideoGroup[] {
  const part = Number(/part(\d+)\.json$/i.exec(fileName)?.[1] ?? 0);
  const data = JSON.parse(text) as unknown;
  const members: [string, unknown, number][] = Array.isArray(data)
    ? data.map((v, i) => [String(i + 1), v, i])
    : isObject(data)
      ? Object.entries(data).map(([k, v], i) => [k, v, i])
      : [];
  const out: VideoGroup[] = [];
  for (const [key, raw, position] of members) {
    const member = isObject(raw) ? raw : { group: raw };
    const first = ["group", "scenes", "scene_ids", "items"].map((k) => member[k]).find((v) => v !== undefined);
    const sceneIds = sceneIdsOf(first);
    if (sceneIds.length === 0) continue;
    const asNumber = Number.parseInt(key, 10);
    const order = Number.isFinite(asNumber) && String(asNumber) === key.trim() ? asNumber : position + 1;
    const summary = ["summary", "reason", "分组原因"].map((k) => textOf(member[k]).trim()).find((t) => t) ?? "可补镜头分组";
    out.push({ id: `EP${two(part)}-${order}`, part, order, sceneIds, summary });
  }
  return out;
}

/** The new selection must be adjacent positions in the group's scene order. */
export function isAdjacentSelection(groupSceneIds: readonly string[], selection: readonly string[]): boolean {
  if (selection.length === 0) return true;
  const positions = selection.map((id) => groupSceneIds.indexOf(id)).sort((a, b) => a - b);
  if (positions.some((p) => p < 0)) return false;
  return positions.every((p, i) => i === 0 || p === positions[i - 1] + 1);
}

// ---- task records -----------------------------------------------------------------------------

export interface TaskRecordFields extends JsonObject {
  selected_scene_ids?: string[];
  status?: string;
  status_text?: string;
  model_key?: string;
  output_path?: string;
  task_no?: string;
  error?: string;
}

/** The task records of a group entry; an older entry with a status and no `tasks` is "legacy". */
export function tasksOf(entry: unknown): Record<string, JsonObject> {
  if (!isObject(entry)) return {};
  if (isObject(entry.tasks)) return Object.fromEntries(Object.entries(entry.tasks).filter(([, v]) => isObject(v))) as Record<string, JsonObject>;
  if (entry.status !== undefined) return { legacy: entry };
  return {};
}

/** Among running records (else all), the one updated last; the last in file order on a tie. */
export function currentTaskRecord(entry: unknown): { id: string; record: JsonObject } | null {
  const all = Object.entries(tasksOf(entry));
  const running = all.filter(([, r]) => textOf(r.status) === "running");
  const pool = running.length ? running : all;
  let best: [string, JsonObject] | null = null;
  for (const item of pool) {
    const time = textOf(item[1].updated_at) || textOf(item[1].created_at);
    const bestTime = best ? textOf(best[1].updated_at) || textOf(best[1].created_at) : "";
    if (!best || time >= bestTime) best = item;
  }
  return best ? { id: best[0], record: best[1] } : null;
}

export interface GroupInfo {
  key: string;
  title: string;
  sceneIds: string[];
}

/** The task file with one record written: the group entry reads as its current task. */
export function withTaskRecord(file: JsonObject, group: GroupInfo, recordId: string, patch: TaskRecordFields, now: Date, relative: (path: string) => string): JsonObject {
  const old = isObject(file[group.key]) ? (file[group.key] as JsonObject) : {};
  const tasks = { ...tasksOf(old) };
  const fields: JsonObject = { ...patch };
  if (typeof fields.output_path === "string" && fields.output_path) fields.output_path = relative(fields.output_path);
  const record: JsonObject = { ...(tasks[recordId] ?? {}) };
  for (const [k, v] of Object.entries(fields)) if (v !== undefined) record[k] = v;
  record.task_record_id = recordId;
  record.group_key = group.key;
  record.group_title = group.title;
  record.scene_ids = group.sceneIds;
  if (!textOf(record.created_at)) record.created_at = localTime(now);
  record.updated_at = localTime(now);
  tasks[recordId] = record;
  const entryTasks = { tasks };
  const current = currentTaskRecord(entryTasks)?.record ?? record;
  const { tasks: _ignored, ...oldRest } = old;
  void _ignored;
  return { ...file, [group.key]: { ...oldRest, ...current, tasks, group_key: group.key, group_title: group.title, scene_ids: group.sceneIds, updated_at: localTime(now) } };
}

export interface QueueFiles {
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
}

const MISSING_FILE = /项目文本文件不存在|project text file does not exist/i;

/** The file could not be read as JSON; it is left as it is rather than replaced. */
export class UnreadableFileError extends Error {
  constructor(path: string, english: boolean) {
    super(english ? `The project file is not valid JSON and was left unchanged: ${path}` : `项目文件不是有效的 JSON，已保留原文件未写入：${path}`);
    this.name = "UnreadableFileError";
  }
}

/**
 * Changes a JSON project file on the window's one chain for that file: each change rereads it, so
 * writers in the window never drop each other's entries. A missing or empty file reads as
 * `empty()`; a file that cannot be read or parsed fails the change and is never overwritten.
 */
export function updateJsonFile<T>(files: QueueFiles, projectId: string, path: string, empty: () => T, change: (value: T) => T, english = false): Promise<void> {
  return onProjectFileChain(projectId, path, async () => {
    let text = "";
    try {
      text = await files.readProjectTextFile(projectId, path);
    } catch (error) {
      if (!MISSING_FILE.test(describeError(error))) throw error;
    }
    let value: T;
    if (!text.trim()) value = empty();
    else {
      try {
        value = JSON.parse(text) as T;
      } catch {
        throw new UnreadableFileError(path, english);
      }
    }
    await files.writeProjectTextFile(projectId, path, recordText(change(value)));
  });
}

// ---- models ------------------------------------------------------------------------------------

export interface SupplementModel {
  name: string;
  service: string;
  task_code: string;
  profileId: VideoGroupProfileId;
  request_type: string;
  type?: string;
  assetEnabled?: boolean;
  assetGroupEnabled?: boolean;
  assetGroupTaskCode?: string;
  assetTaskCode?: string;
}

export function readSupplementModels(answer: unknown): SupplementModel[] {
  const items = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer[SUPPLEMENT_MODEL_GROUP]) ? (answer[SUPPLEMENT_MODEL_GROUP] as unknown[]) : [];
  const out: SupplementModel[] = [];
  for (const entry of items) {
    if (!isObject(entry)) continue;
    const value = isObject(entry.value) ? entry.value : {};
    const extra = isObject(entry.extra) ? entry.extra : {};
    const service = textOf(value.service).trim();
    const taskCode = (textOf(value.taskCode) || textOf(value.task_code)).trim();
    if (!service || !taskCode) continue;
    const type = (textOf(value.type) || textOf(extra.type)).trim();
    out.push({
      name: (textOf(entry.title) || textOf(value.title) || textOf(entry.code)).trim(),
      service,
      task_code: taskCode,
      profileId: videoModelProfileId(taskCode, textOf(value.profileId) || textOf(value.profile_id) || textOf(extra.profileId) || textOf(extra.profile_id)),
      request_type: (textOf(value.requestType) || textOf(value.request_type) || service).trim(),
      ...(type ? { type } : {}),
      ...readAssetSwitches(value, entry, extra),
    });
  }
  return out;
}

export const supplementLimits = (model: SupplementModel | undefined): VideoGroupProfile => videoGroupProfile(model?.profileId ?? "standard-15s");

// ---- syncing -------------------------------------------------------------------------------------

const URL_KEYS = ["videoUrl", "video_url", "resultUrl", "url"];

/** The clip address of a status answer, as syncing reads it. */
export function syncedVideoUrl(answer: TaskRecord): string {
  const data = isObject(answer.resultData) ? answer.resultData : {};
  for (const key of URL_KEYS) {
    const v = textOf(data[key]).trim();
    if (v) return v;
  }
  for (const key of ["videoUrl", "resultUrl"]) {
    const v = textOf(answer[key]).trim();
    if (v) return v;
  }
  for (const list of ["videos", "files", "items"]) {
    const items = data[list];
    if (!Array.isArray(items)) continue;
    for (const item of items) {
      if (!isObject(item)) continue;
      for (const key of URL_KEYS) {
        const v = textOf(item[key]).trim();
        if (v) return v;
      }
    }
  }
  return resultUrl(answer, "videoUrl");
}

export type SyncOutcome =
  | { kind: "running" }
  | { kind: "download"; url: string }
  | { kind: "end"; status: "failed" | "cancelled"; text: string };

const FAILED_WORDS = new Set(["failed", "failure", "error", "timeout", "timed_out"]);
const CANCELLED_WORDS = new Set(["cancelled", "canceled"]);

/** What a status answer means for a running record. Every final word of the task client ends it. */
export function syncOutcome(answer: TaskRecord, outputPath: string, english: boolean): SyncOutcome {
  const status = normalizeStatus(answer.status);
  const pick = (zh: string, en: string) => (english ? en : zh);
  if (isSuccessStatus(status)) {
    const url = syncedVideoUrl(answer);
    if (!url) return { kind: "end", status: "failed", text: pick("远端任务已完成，但未返回视频 URL", "Remote task completed but did not return a video URL") };
    if (!outputPath) return { kind: "end", status: "failed", text: pick("远端任务已完成，但本地缺少输出路径", "Remote task completed but the local output path is missing") };
    if (!/^https?:\/\//i.test(url)) return { kind: "end", status: "failed", text: pick("任务成功但未返回视频URL", "Task succeeded but no video URL was returned.") };
    return { kind: "download", url };
  }
  if (CANCELLED_WORDS.has(status) || FAILED_WORDS.has(status)) {
    const message = ["errorMessage", "error_message", "message", "error", "msg"].map((k) => textOf(answer[k]).trim()).find((t) => t);
    return { kind: "end", status: CANCELLED_WORDS.has(status) ? "cancelled" : "failed", text: message || pick(`远端任务已结束：${status}`, `Remote task ended: ${status}`) };
  }
  return { kind: "running" };
}

// ---- revisions -----------------------------------------------------------------------------------

export interface Revision {
  path: string;
  sceneIds: string[];
  current: boolean;
  ready: boolean;
}

/** The revision files of a group among the names of its supplement folder, greatest path first. */
export function revisionsOfGroup(fileNames: readonly string[], groupSceneIds: readonly string[], outputPath: string): Revision[] {
  const folder = supplementFolder(groupSceneIds);
  const sorted = sortSceneIds(groupSceneIds);
  const scNumbers = sorted.map((id) => Number(/SC(\d+)$/i.exec(id)?.[1] ?? NaN));
  const out: Revision[] = [];
  for (const name of fileNames) {
    if (!/\.mp4$/i.test(name)) continue;
    const found = [...name.matchAll(/SC(\d+)/gi)].map((m) => Number(m[1]));
    const positions = found.map((n) => scNumbers.indexOf(n));
    if (found.length === 0 || positions.some((p) => p < 0)) continue;
    const covered = sorted.slice(Math.min(...positions), Math.max(...positions) + 1);
    const path = `${folder}/${name}`;
    out.push({ path, sceneIds: covered, current: path === outputPath, ready: true });
  }
  out.sort((a, b) => (a.path < b.path ? 1 : a.path > b.path ? -1 : 0));
  if (outputPath && !out.some((r) => r.path === outputPath)) {
    const found = [...outputPath.matchAll(/SC(\d+)/gi)].map((m) => Number(m[1]));
    const positions = found.map((n) => scNumbers.indexOf(n)).filter((p) => p >= 0);
    const covered = positions.length ? sorted.slice(Math.min(...positions), Math.max(...positions) + 1) : sorted;
    out.unshift({ path: outputPath, sceneIds: covered, current: true, ready: false });
  }
  return out;
}

export const sceneListText = (ids: readonly string[]) => ids.map((id) => id.replace(/^EP\d+_/i, "")).join("、");

// ---- source clips and the asset dialog ---------------------------------------------------------

/**
 * A group's source clip from its clip index path: re-rooted under output/videos, so a project moved
 * from another folder or machine still finds its clips. An address stays as it is; a path that climbs
 * out with ".." has no place in the project and falls back to "<first scene id>.mp4".
 */
export function sourceClipPath(indexPath: string, firstSceneId: string): string {
  const raw = indexPath.trim();
  if (/^https?:\/\//i.test(raw)) return raw;
  const fallback = firstSceneId ? `output/videos/${firstSceneId}.mp4` : "";
  if (!raw) return fallback;
  const parts = raw.replace(/\\/g, "/").split("/");
  const absolute = raw.startsWith("/") || /^[A-Za-z]:[\\/]/.test(raw);
  const pair = parts.findIndex((p, i) => p.toLowerCase() === "output" && parts[i + 1]?.toLowerCase() === "videos");
  const videos = parts.findIndex((p) => p.toLowerCase() === "videos");
  let rest: string[] | null = null;
  if (pair >= 0) rest = parts.slice(pair + 2);
  else if (videos >= 0) rest = parts.slice(videos + 1);
  else if (!absolute) rest = parts;
  if (rest) {
    const kept = rest.filter((p) => p && p !== ".");
    if (kept.length && !kept.includes("..")) return `output/videos/${kept.join("/")}`;
    return fallback;
  }
  return raw;
}

export interface PickerCounts {
  image: number;
  video: number;
  audio: number;
  over: boolean;
}

/** The editor's references together with the dialog's new choices, against the model's limits. */
export function pickerCounts(current: readonly { mediaType: string; path: string }[], chosen: readonly { mediaType: string; relativePath: string }[], limits: Pick<VideoGroupProfile, "maxImages" | "maxVideos" | "maxAudios">): PickerCounts {
  const have = new Set(current.map((r) => r.path));
  const all = [...current.map((r) => r.mediaType), ...chosen.filter((c) => !have.has(c.relativePath)).map((c) => c.mediaType)];
  const count = (t: string) => all.filter((m) => m === t).length;
  const image = count("image");
  const video = count("video");
  const audio = count("audio");
  return { image, video, audio, over: image > limits.maxImages || video > limits.maxVideos || audio > limits.maxAudios };
}

// ---- reference cards ----------------------------------------------------------------------------

const TRAILING_MEDIA_WORD = /[\s_\-·.]*(?:图片|图像|视频|音频|音色|参考图|image|picture|photo|video|audio|voice)$/i;
const LEADING_PLACE_WORD = /^(?:场景|布景|道具|scene|set|prop)(?:[\s_\-·:：]+|(?=[^\sA-Za-z]))/i;

/** A name without its file extension, trailing media-type words and a leading scene, set or prop word. */
function cleanName(raw: string): string {
  let name = raw.trim().replace(/\.[A-Za-z0-9]{1,5}$/, "");
  for (let previous = ""; previous !== name; ) {
    previous = name;
    name = name.replace(TRAILING_MEDIA_WORD, "").trim();
  }
  return name.replace(LEADING_PLACE_WORD, "").trim();
}

export const fileStemOf = (path: string) => (path.split(/[\\/]/).pop() ?? "").replace(/\.[^.]+$/, "");

/** What a reference card shows: its cleaned name, else its cleaned file stem, else "参考文件". */
export function referenceCardName(reference: { name: string; path: string }, english = false): string {
  return cleanName(reference.name) || cleanName(fileStemOf(reference.path)) || (english ? "Reference file" : "参考文件");
}

/** A record's status text as shown: the generation path stores Chinese texts in either language. */
export function shownStatusText(text: string, english: boolean): string {
  if (!english) return text;
  if (text === "正在补镜头生成视频") return "Generating clip revision video";
  const done = /^已完成：(.*)$/.exec(text);
  if (done) return `Completed: ${done[1]}`;
  const erased = /^已去字幕：(.*)$/.exec(text);
  if (erased) return `Subtitles removed: ${erased[1]}`;
  return text;
}
