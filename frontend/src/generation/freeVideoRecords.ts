// Free video task records: the stored record, the card read from it, and status answers merged in.
import { isSuccessStatus, normalizeStatus, resultUrl, type TaskRecord } from "@/lib/tasks/taskRecords";
import { isCancelledText } from "@/lib/tasks/taskErrors";
import { cleanErrorText, distinctPaths, firstText, isHttpUrl, isObject, textOf, USER_CANCELLED_TEXT, type JsonObject } from "./taskRecords";

export const FREE_VIDEO_TASK_TYPE = "free_video_generation";
export const FREE_VIDEO_STALE_SECONDS = 2700;

export interface FreeVideoTaskView {
  taskId: string;
  createdAt: string;
  status: string;
  videoPath: string;
  error: string;
  prompt: string;
  mode: string;
  aspectRatio: string;
  duration: number;
  modelName: string;
  referenceCount: number;
  remoteTaskNo: string;
  remoteStatus: string;
  remoteProgress: number | null;
  resultUrl: string;
  params: JsonObject;
}

const PATH_LISTS = ["image_files", "video_files", "audio_files", "reference_image_files", "reference_video_files", "asset_whitelist_files", "asset_whitelist_file_paths"];

export function isFreeVideoRecord(record: JsonObject): boolean {
  const type = textOf(record.task_type).trim();
  if (type) return type === FREE_VIDEO_TASK_TYPE;
  if ("task_type" in record && record.task_type !== undefined && record.task_type !== null && record.task_type !== "") return false;
  if (record.image_path !== undefined) return false;
  const params = isObject(record.params) ? record.params : {};
  if ("video_path" in record) return true;
  if (["video_files", "reference_video_files", "audio_files", "asset_whitelist_files", "asset_whitelist_file_paths"].some((k) => Array.isArray(params[k]) && params[k].length > 0)) return true;
  return ["duration", "durationSeconds", "duration_seconds"].some((k) => params[k] !== undefined);
}

export function readFreeVideoRecord(record: JsonObject | null, fileName: string, english = false): FreeVideoTaskView | null {
  if (!record || !isFreeVideoRecord(record)) return null;
  const params = isObject(record.params) ? record.params : {};
  const model = isObject(params.model_config) ? params.model_config : {};
  const durationValue = Math.trunc(Number(params.duration ?? params.durationSeconds ?? params.duration_seconds));
  const progress = Number(record.remote_progress);
  return {
    taskId: textOf(record.task_id) || "task_unknown",
    createdAt: [record.timestamp, record.created_at, record.createdAt, record.created_time, record.createdTime, record.submit_time, record.submitTime].map(textOf).find((t) => t !== "") ?? fileName,
    status: textOf(record.status).trim() || "pending",
    videoPath: textOf(record.video_path),
    error: cleanErrorText(record.error, record.error_message, record.message),
    prompt: textOf(params.prompt),
    mode: textOf(params.mode) || "reference_image",
    aspectRatio: textOf(params.aspect_ratio) || "9:16",
    duration: durationValue > 0 ? durationValue : 5,
    modelName: textOf(model.name) || textOf(model.service) || (english ? "Default model" : "默认模型"),
    referenceCount: distinctPaths(...PATH_LISTS.map((k) => params[k])).length,
    remoteTaskNo: firstText(record.remote_task_no, record.remoteTaskNo, record.task_no, record.taskNo),
    remoteStatus: textOf(record.remote_status),
    remoteProgress: record.remote_progress === null || record.remote_progress === undefined || !Number.isFinite(progress) ? null : progress,
    resultUrl: textOf(record.result_url),
    params,
  };
}

const FAILED_LIKE = new Set(["failed", "failure", "error", "timeout", "timed_out"]);
const CANCELLED_EXACT = new Set(["cancelled", "canceled"]);
export const isFailedLike = (status: unknown) => FAILED_LIKE.has(normalizeStatus(status));
export const isCancelledExactly = (status: unknown) => CANCELLED_EXACT.has(normalizeStatus(status));
export const isVideoTerminal = (status: unknown) => isSuccessStatus(status) || isFailedLike(status) || isCancelledExactly(status);

/** The service's error text of a status answer. */
export const remoteMessage = (answer: TaskRecord) => cleanErrorText(answer.errorMessage, answer.error_message, answer.errorMsg, answer.message, answer.error, answer.msg);

/** Merges keys whose new value is present; the others of the stored record stay. */
export function mergeRecord(record: JsonObject, patch: JsonObject): JsonObject {
  const out = { ...record };
  for (const [key, value] of Object.entries(patch)) if (value !== undefined) out[key] = value;
  return out;
}

/** The remote fields a status answer adds to a record. */
export function remoteFields(answer: TaskRecord, knownTaskNo = ""): JsonObject {
  const progress = Number(answer.progress);
  const url = resultUrl(answer, "videoUrl");
  const error = remoteMessage(answer);
  return {
    remote_task_no: firstText(answer.taskNo, answer.task_no, knownTaskNo) || undefined,
    remote_status: textOf(answer.status) || undefined,
    remote_progress: typeof answer.progress === "number" || (typeof answer.progress === "string" && answer.progress.trim() !== "" && Number.isFinite(progress)) ? progress : null,
    result_url: url || undefined,
    remote_error: error || undefined,
    remote_result: answer,
  };
}

/** Where a resumed clip is saved: the stored output path, else one made from the record's stamp. */
export function resumeOutputPath(record: JsonObject): string {
  const params = isObject(record.params) ? record.params : {};
  const stored = firstText(record.output_path, record.outputPath, record.video_path, params.output_path, params.outputPath);
  if (stored && !isHttpUrl(stored)) return stored;
  const stamp = firstText(record.timestamp, record.created_at, record.createdAt, textOf(record.task_id).replace(/^task_/, ""));
  return `videos/reference_video_${stamp}.mp4`;
}

/** "任务已被用户取消" for any cancellation by the user, else the error text. */
export function failureText(error: string, english: boolean): string {
  if (isCancelledText(error) || /user\s+cancell?ed|cancell?ed\s+by\s+the\s+user/i.test(error)) return english ? "Task was cancelled by the user" : USER_CANCELLED_TEXT;
  return error || (english ? "Video generation failed" : "视频生成失败");
}
