// What a task record says and the text of a failure: pure readers, without the task client, so a
// view can show records and errors before its first task loads the client.
import { isTerminalStatus } from "./activeTasks";
import { taskText } from "./taskErrors";

export const SUCCESS_TASK_STATUSES: readonly string[] = ["success", "succeeded", "completed", "complete", "done"];
export const TERMINAL_TASK_STATUSES: readonly string[] = [...SUCCESS_TASK_STATUSES, "failed", "failure", "error", "cancelled", "canceled", "timeout", "timed_out"];

export type TaskRecord = Record<string, unknown>;
export const normalizeStatus = (status: unknown) => (typeof status === "string" ? status.trim().toLowerCase() : "");
export const isSuccessStatus = (status: unknown) => SUCCESS_TASK_STATUSES.includes(normalizeStatus(status));
export const isTerminalTaskStatus = (status: unknown) => isTerminalStatus(status);

/** The text of a caught failure. */
export function describeError(error: unknown): string {
  if (error instanceof Error && error.message.trim()) return error.message;
  if (typeof error === "string" && error.trim()) return error;
  if (error === null || error === undefined || error === "") return taskText("未知错误", "Unknown error");
  const text = String(error);
  return text || taskText("未知错误", "Unknown error");
}

export const lastPathComponent = (path: string) => String(path ?? "").split(/[\\/]/).filter(Boolean).pop() ?? "";

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);

// ---- result readers -------------------------------------------------------------------------

/** `resultData` as an object (a JSON text of one too, when `parseText`), else {}. */
export function resultObject(record: TaskRecord | null | undefined, parseText = false): Record<string, unknown> {
  const data = record?.resultData;
  if (isObject(data)) return data;
  if (parseText && typeof data === "string") {
    try {
      const parsed = JSON.parse(data);
      if (isObject(parsed)) return parsed;
    } catch {
      // not JSON
    }
  }
  return {};
}

const nonBlankText = (value: unknown) => (typeof value === "string" && value.trim() ? value.trim() : "");
const snake = (key: string) => key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

function urlCandidates(key: string): string[] {
  const keys = [key, snake(key), "resultUrl", "result_url", "url", "outputUrl", "output_url", "downloadUrl", "download_url", "fileUrl", "file_url"];
  if (["video", "videourl", "video_url"].includes(key.toLowerCase())) keys.push("videoUrl", "video_url", "video", "mp4Url", "mp4_url");
  return [...new Set(keys)];
}

/** The result address of a record for `key` ("videoUrl", "audioUrl", ...). */
export function resultUrl(record: TaskRecord | null | undefined, key = "url"): string {
  if (!record) return "";
  const data = record.resultData;
  if (typeof data === "string" && /^https?:\/\//i.test(data.trim())) return data.trim();
  const object = resultObject(record, true);
  const candidates = urlCandidates(key);
  for (const source of [object, record]) {
    for (const candidate of candidates) {
      const value = nonBlankText(source[candidate]);
      if (value) return value;
    }
  }
  for (const list of ["images", "videos", "audios", "files", "items", "outputs", "results"]) {
    const items = object[list];
    if (!Array.isArray(items)) continue;
    for (const item of items) {
      const text = nonBlankText(item);
      if (text) return text;
      if (isObject(item)) {
        for (const candidate of candidates) {
          const value = nonBlankText(item[candidate]);
          if (value) return value;
        }
      }
    }
  }
  return "";
}

/** The first of `keys` in the result, then at the record's top level, then in the result's lists. */
export function namedResultField(record: TaskRecord | null | undefined, keys: string[]): unknown {
  if (!record) return undefined;
  const object = resultObject(record, true);
  for (const key of keys) {
    const value = object[key] ?? record[key];
    if (value !== undefined && value !== null && value !== "") return value;
  }
  for (const list of ["images", "videos", "audios", "files", "items"]) {
    const items = object[list];
    if (!Array.isArray(items)) continue;
    for (const item of items) {
      if (!isObject(item)) continue;
      for (const key of keys) if (item[key] !== undefined && item[key] !== null && item[key] !== "") return item[key];
    }
  }
  return undefined;
}

/** The first non-blank text of `keys` in the result or at the record's top level, trimmed. */
export function resultTextField(record: TaskRecord | null | undefined, keys: string[]): string {
  if (!record) return "";
  const object = resultObject(record, true);
  for (const key of keys) {
    const value = object[key] ?? record[key];
    const text = typeof value === "string" ? value.trim() : value === undefined || value === null ? "" : typeof value === "object" ? JSON.stringify(value) : String(value).trim();
    if (text) return text;
  }
  return "";
}
