// Free videos: the model items and their rules, the checks before a task, the task record and its
// view, generation on both request paths, resuming tasks left running, subtitle removal and
// loading a task's parameters back. The controller holds the section view's state outside React.
import { toProjectRelativePath } from "@/lib/paths";
import { videoGroupProfile, videoModelProfileId, VIDEO_GROUP_PROFILES, type VideoGroupProfile, type VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { describeError, isSuccessStatus, normalizeStatus, resultUrl, type TaskRecord } from "@/lib/tasks/taskService";
import { isCancelledText } from "@/lib/tasks/taskErrors";
import type { GenerationTaskService, ReferenceAssetConfig } from "@/lib/tasks/generationTaskService";
import { sumReferenceDurations } from "@/lib/durations";
import { stopRuns, type RunContext } from "@/lib/workspace/runs";
import { mediaKindOf, type MediaItem, type MediaLists } from "./referenceMedia";
import {
  TASK_RECORDS_DIR,
  USER_CANCELLED_TEXT,
  cleanErrorText,
  distinctPaths,
  fileNameOf,
  formatStamp,
  isAbsolutePath,
  isHttpUrl,
  isObject,
  isRunningLike,
  isStale,
  parseRecord,
  recordText,
  RecordViewCache,
  startReads,
  RunningTaskRegistry,
  sameOrder,
  safeFileName,
  sortNewestFirst,
  textOf,
  type JsonObject,
} from "./taskRecords";

export const FREE_VIDEO_TASK_TYPE = "free_video_generation";
export const FREE_VIDEO_MODEL_GROUP = "premium_pipeline_free_video_model_dropdown";
export const FREE_VIDEO_REFS_DIR = "assets/script/free_video_refs";
export const FREE_VIDEO_MAX_RUNNING = 10;
export const FREE_VIDEO_STALE_SECONDS = 2700;
export const DEFAULT_VIDEO_TASK_CODE = "sd_reference";
export const VIDEO_ASPECT_RATIOS = ["9:16", "16:9", "3:4", "4:3"] as const;
const HAPPY_HORSE_CODES = ["r2v_happy_horse_10_en", "r2v_happy_horse_10_cn", "ref2v_happy_horse_bailian"];
export const KLING_OMNI_CODES = ["r2v_kling_30_omni_cn", "r2v_kling_30_omni_en", "t2v_kling_omni_video"];
export const KLING_OMNI_SERVICE = "kling_omni_video";

export type FreeVideoMode = "reference_image" | "first_last_frames";

// ---- model items ------------------------------------------------------------------------------

export interface FreeVideoModel {
  name: string;
  task_code: string;
  profile_id: VideoGroupProfileId;
  subtitle: string;
  description: string;
  request_type: string;
  service?: string;
  type?: string;
  assetEnabled?: boolean;
  assetGroupEnabled?: boolean;
  assetGroupTaskCode?: string;
  assetTaskCode?: string;
}

const firstText = (...values: unknown[]) => values.map((v) => textOf(v).trim()).find((t) => t !== "") ?? "";

/** A switch of a model item: true, false, or undefined when it says neither. */
export function readSwitch(value: unknown): boolean | undefined {
  if (value === true || value === 1) return true;
  if (value === false || value === 0) return false;
  const text = typeof value === "string" ? value.trim().toLowerCase() : "";
  if (["true", "1", "yes", "y"].includes(text)) return true;
  if (["false", "0", "no", "n"].includes(text)) return false;
  return undefined;
}

/** The asset switches of an item, from the value object, then the entry, then its `extra`. */
export function readAssetSwitches(...sources: JsonObject[]): Pick<FreeVideoModel, "assetEnabled" | "assetGroupEnabled" | "assetGroupTaskCode" | "assetTaskCode"> {
  const pickSwitch = (a: string, b: string) => {
    for (const s of sources) {
      const v = readSwitch(s[a] ?? s[b]);
      if (v !== undefined) return v;
    }
    return undefined;
  };
  const pickText = (a: string, b: string) => firstText(...sources.flatMap((s) => [s[a], s[b]]));
  const out: ReturnType<typeof readAssetSwitches> = {};
  const enabled = pickSwitch("assetEnabled", "asset_enabled");
  const groupEnabled = pickSwitch("assetGroupEnabled", "asset_group_enabled");
  const groupCode = pickText("assetGroupTaskCode", "asset_group_task_code");
  const assetCode = pickText("assetTaskCode", "asset_task_code");
  if (enabled !== undefined) out.assetEnabled = enabled;
  if (groupEnabled !== undefined) out.assetGroupEnabled = groupEnabled;
  if (groupCode) out.assetGroupTaskCode = groupCode;
  if (assetCode) out.assetTaskCode = assetCode;
  return out;
}

export function readFreeVideoModels(answer: unknown, english = false): FreeVideoModel[] {
  const items = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer[FREE_VIDEO_MODEL_GROUP]) ? (answer[FREE_VIDEO_MODEL_GROUP] as unknown[]) : [];
  const out: FreeVideoModel[] = [];
  for (const entry of items) {
    if (!isObject(entry)) continue;
    const value = isObject(entry.value) ? entry.value : {};
    const name = firstText(entry.name, entry.title, value.title, entry.service) || (english ? "Untitled model" : "未命名模型");
    const taskCode = firstText(value.taskCode, value.task_code, entry.task_code, entry.taskCode);
    if (!taskCode) continue;
    const configured = firstText(value.profileId, value.profile_id, entry.profileId, entry.profile_id);
    let profile = videoModelProfileId(taskCode, configured);
    if (profile === "standard-15s" && !Object.hasOwn(VIDEO_GROUP_PROFILES, configured) && /seedance 2\.5/i.test(name)) profile = "seedance-2.5-30s";
    const service = firstText(value.service, entry.service);
    const type = firstText(entry.type);
    const model: FreeVideoModel = {
      name,
      task_code: taskCode,
      profile_id: profile,
      subtitle: firstText(entry.subtitle, value.subtitle, entry.description, value.description, entry.desc, entry.service_desc, entry.note, entry.annotation),
      description: firstText(entry.description, value.description, entry.desc, entry.service_desc, entry.note, entry.annotation, entry.subtitle, value.subtitle),
      request_type: firstText(value.requestType, value.request_type, entry.request_type, entry.type, value.service, entry.service) || "bailian_video",
      ...(service ? { service } : {}),
      ...(type ? { type } : {}),
      ...readAssetSwitches(value, entry),
    };
    out.push(model);
  }
  return out;
}

export interface ModelRules {
  limits: VideoGroupProfile;
  minDuration: number;
  maxDuration: number;
  happyHorse: boolean;
  klingOmni: boolean;
  whitelistUsable: boolean;
  whitelistOn: boolean;
  note: string;
}

export function modelRules(model: FreeVideoModel | undefined, english = false): ModelRules {
  const profile = model?.profile_id ?? "standard-15s";
  const limits = videoGroupProfile(profile);
  const seedance = /seedance 2\.5/i.test(model?.name ?? "");
  const happyHorse = !!model && HAPPY_HORSE_CODES.includes(model.task_code);
  const klingOmni = !!model && (textOf(model.service).trim() === KLING_OMNI_SERVICE || KLING_OMNI_CODES.includes(model.task_code));
  const whitelistOn = model?.assetEnabled === false ? false : model?.assetEnabled === true ? true : !happyHorse;
  const { maxImages: i, maxVideos: v, maxAudios: a, maxVideoDurationSeconds: vs, maxAudioDurationSeconds: as } = limits;
  const note = happyHorse
    ? english
      ? "Happy Horse supports up to 9 reference images, does not require whitelisting, and does not support audio or video references."
      : "快乐马最多支持 9 张参考图片，不需要报白，不支持音频或视频参考。"
    : english
      ? `The current model supports up to ${i} images, ${v} videos, and ${a} audio files. Total reference video duration cannot exceed ${vs}s, and total reference audio duration cannot exceed ${as}s.`
      : `当前模型最多支持 ${i} 张图片、${v} 个视频、${a} 个音频；所有参考视频总时长不超过 ${vs} 秒，所有参考音频总时长不超过 ${as} 秒。`;
  return {
    limits,
    minDuration: profile === "wan3-30s-1055" ? 3 : 4,
    maxDuration: profile === "wan3-30s-1055" || seedance ? 30 : 15,
    happyHorse,
    klingOmni,
    whitelistUsable: !!model && !happyHorse && !klingOmni,
    whitelistOn,
    note,
  };
}

export const clampDuration = (duration: number, rules: Pick<ModelRules, "minDuration" | "maxDuration">) => Math.min(rules.maxDuration, Math.max(rules.minDuration, Math.trunc(duration)));

// ---- the files of a task ----------------------------------------------------------------------

export interface TaskFiles {
  images: string[];
  videos: string[];
  audios: string[];
  referenceImages: string[];
  referenceVideos: string[];
  whitelist: string[];
}

const unique = (paths: string[]) => [...new Set(paths.filter((p) => p.trim() !== ""))];
const pathsOf = (items: MediaItem[]) => items.map((i) => i.path);

export function taskFiles(lists: MediaLists, rules: ModelRules): TaskFiles {
  const whitelist = rules.whitelistUsable ? pathsOf(lists.whitelist) : [];
  const wlImages = whitelist.filter((p) => mediaKindOf(p) === "image");
  const wlVideos = whitelist.filter((p) => mediaKindOf(p) === "video");
  return {
    images: unique([...wlImages, ...pathsOf(lists.images)]),
    videos: rules.happyHorse ? [] : unique([...wlVideos, ...pathsOf(lists.videos)]),
    audios: rules.happyHorse ? [] : unique(pathsOf(lists.audios)),
    referenceImages: unique(pathsOf(lists.images)),
    referenceVideos: unique(pathsOf(lists.videos)),
    whitelist: unique(whitelist),
  };
}

/** The first failed check's text, or "" when the task may start. */
export async function checkFreeVideoTask(
  input: { prompt: string; mode: FreeVideoMode; model: FreeVideoModel | undefined; files: TaskFiles; absolute: (path: string) => string },
  durationOf: (path: string) => Promise<unknown>,
  english = false,
): Promise<string> {
  const pick = (zh: string, en: string) => (english ? en : zh);
  const rules = modelRules(input.model, english);
  const { limits } = rules;
  if (!input.prompt.trim()) return pick("请输入视频描述。", "Enter a video prompt.");
  if (!input.model) return pick("生成视频模型未加载，请稍后重试。", "The video model is not loaded. Please try again later.");
  if (rules.happyHorse && input.mode === "first_last_frames") return pick("快乐马不支持首尾帧。", "Happy Horse does not support first/last frames.");
  const { images, videos, audios } = input.files;
  if (input.mode === "first_last_frames" && (images.length < 1 || images.length > 2)) return pick("首尾帧模式需要 1-2 张图片。", "First/last frame mode requires 1-2 images.");
  if (images.length > limits.maxImages) return pick(`参考图片和报白图片合计不能超过 ${limits.maxImages} 张。`, `Reference and whitelisted images cannot exceed ${limits.maxImages} in total.`);
  if (videos.length > limits.maxVideos) return pick(`参考视频和报白视频合计不能超过 ${limits.maxVideos} 个。`, `Reference and whitelisted videos cannot exceed ${limits.maxVideos} in total.`);
  if (audios.length > limits.maxAudios) return pick(`参考音频不能超过 ${limits.maxAudios} 个。`, `Reference audio files cannot exceed ${limits.maxAudios}.`);
  if (videos.length && (await sumReferenceDurations(unique(videos.map(input.absolute)), durationOf)) > limits.maxVideoDurationSeconds) {
    return pick(`所有参考视频总时长不能超过 ${limits.maxVideoDurationSeconds} 秒。`, `Total reference video duration cannot exceed ${limits.maxVideoDurationSeconds} seconds.`);
  }
  if (audios.length && (await sumReferenceDurations(unique(audios.map(input.absolute)), durationOf)) > limits.maxAudioDurationSeconds) {
    return pick(`所有参考音频总时长不能超过 ${limits.maxAudioDurationSeconds} 秒。`, `Total reference audio duration cannot exceed ${limits.maxAudioDurationSeconds} seconds.`);
  }
  return "";
}

/** The stored name of a copied outside file. */
export function freeVideoCopyPath(stamp: string, index: number, fileName: string): string {
  const safe = safeFileName(fileName, { collapse: true }).replace(/^_+|_+$/g, "").slice(0, 96) || "file";
  return `${FREE_VIDEO_REFS_DIR}/${stamp}_${String(index).padStart(2, "0")}_${safe}`;
}

// ---- records and their views --------------------------------------------------------------------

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

// ---- the controller ---------------------------------------------------------------------------

export const freeVideoRegistry = new RunningTaskRegistry("free-video");
/** Subtitle removals of the free video section, one per task. */
export const freeVideoEraseRegistry = new RunningTaskRegistry("free-video-erase");

export interface VideoStatusLine {
  state: "running" | "success" | "warning" | "error";
  message: string;
  detail?: string;
  percent?: number;
  taskKey?: string;
  force?: boolean;
}

export interface FreeVideoFiles {
  get(projectId: string): Promise<{ projectPath?: string | null; projectName?: string; [key: string]: unknown } | null>;
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  copyLocalFileToProject(projectId: string, sourceFilePath: string, relativePath: string): Promise<string>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
}

export type VideoTaskClient = Pick<GenerationTaskService, "upload_file" | "submit_task_auto" | "get_task_status" | "wait_for_completion" | "s2v_generate_reference_video" | "smart_erase_video">;

export interface FreeVideoControllerOptions {
  projectId: string;
  sectionId: string;
  files: FreeVideoFiles;
  taskClient: () => Promise<VideoTaskClient>;
  loadModelItems: () => Promise<unknown>;
  durationOf: (path: string) => Promise<unknown>;
  status: (line: VideoStatusLine) => void;
  toast: { success(text: string): void; warning(text: string): void; error(text: string): void };
  english?: () => boolean;
  now?: () => Date;
  registry?: RunningTaskRegistry;
  /** How often the progress estimate is published, in milliseconds. */
  estimateIntervalMs?: number;
}

export interface FreeVideoState {
  project: { projectPath?: string | null; projectName?: string; [key: string]: unknown } | null;
  tasks: FreeVideoTaskView[];
  loading: boolean;
  running: number;
  models: FreeVideoModel[];
  modelName: string;
  modelError: string;
  mode: FreeVideoMode;
  prompt: string;
  aspectRatio: string;
  duration: number;
  erasing: ReadonlySet<string>;
}

export interface LoadedParameters {
  prompt: string;
  whitelist: string[];
  images: string[];
  videos: string[];
  audios: string[];
}

export class FreeVideoController {
  private state: FreeVideoState;
  private readonly listeners = new Set<() => void>();
  private sequence = 0;
  private readonly views = new RecordViewCache<FreeVideoTaskView>();
  private readonly registry: RunningTaskRegistry;
  private readonly now: () => Date;
  /** Resumed tasks in flight, for callers that wait for them. */
  readonly resuming = new Set<Promise<void>>();

  constructor(private readonly options: FreeVideoControllerOptions) {
    this.registry = options.registry ?? freeVideoRegistry;
    this.now = options.now ?? (() => new Date());
    this.state = {
      project: null,
      tasks: [],
      loading: false,
      running: Math.min(FREE_VIDEO_MAX_RUNNING, this.registry.size(options.projectId, options.sectionId)),
      models: [],
      modelName: "",
      modelError: "",
      mode: "reference_image",
      prompt: "",
      aspectRatio: "9:16",
      duration: 5,
      erasing: new Set(),
    };
  }

  private english() {
    return this.options.english?.() ?? false;
  }

  private pick(zh: string, en: string) {
    return this.english() ? en : zh;
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = () => this.state;

  update(patch: Partial<FreeVideoState>) {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  /** Stops this section's generations, resumes and subtitle removals (a project cancellation does it too). */
  cancel() {
    const { projectId, sectionId } = this.options;
    stopRuns({ projectId, sectionId, kind: this.registry.kind });
    stopRuns({ projectId, sectionId, kind: freeVideoEraseRegistry.kind });
  }

  get selectedModel(): FreeVideoModel | undefined {
    return this.state.models.find((m) => m.name === this.state.modelName);
  }

  get rules(): ModelRules {
    return modelRules(this.selectedModel, this.english());
  }

  selectModel(name: string) {
    const model = this.state.models.find((m) => m.name === name);
    this.update({ modelName: name, duration: clampDuration(this.state.duration, modelRules(model)) });
  }

  private folder() {
    return String(this.state.project?.projectPath ?? "").replace(/[\\/]+$/, "");
  }

  /** A relative path joined to the project folder; addresses and absolute paths stay. */
  absolute(path: string): string {
    if (!path || isHttpUrl(path) || isAbsolutePath(path)) return path;
    const folder = this.folder();
    return folder ? `${folder}/${path.replace(/\\/g, "/").replace(/^\/+/, "")}` : path;
  }

  private releaseSlot() {
    this.update({ running: Math.max(0, this.state.running - 1) });
  }

  private putTask(view: FreeVideoTaskView) {
    const exists = this.state.tasks.some((t) => t.taskId === view.taskId);
    this.update({ tasks: exists ? this.state.tasks.map((t) => (t.taskId === view.taskId ? view : t)) : [view, ...this.state.tasks] });
  }

  private async write(record: JsonObject) {
    await this.options.files.writeProjectTextFile(this.options.projectId, `${TASK_RECORDS_DIR}/${textOf(record.task_id)}.json`, recordText(record));
  }

  private view(record: JsonObject) {
    return readFreeVideoRecord(record, `${textOf(record.task_id)}.json`, this.english())!;
  }

  async loadModels(): Promise<void> {
    try {
      const models = readFreeVideoModels(await this.options.loadModelItems(), this.english());
      const keep = models.some((m) => m.name === this.state.modelName);
      const modelName = keep ? this.state.modelName : models[0]?.name ?? "";
      const model = models.find((m) => m.name === modelName);
      this.update({ models, modelName, modelError: "", duration: clampDuration(this.state.duration, modelRules(model)) });
    } catch (error) {
      this.update({ models: [], modelName: "", modelError: describeError(error) });
    }
  }

  private nextStamp() {
    this.sequence += 1;
    return `${formatStamp(this.now())}_${String(this.sequence).padStart(3, "0")}`;
  }

  /** Each distinct path once: addresses as they are, project paths relative, outside files copied. */
  private async storeReferences(paths: string[], stamp: string): Promise<Map<string, string>> {
    const { files, projectId } = this.options;
    const stored = new Map<string, string>();
    const byKey = new Map<string, string>();
    let copies = 0;
    for (const path of paths) {
      const key = path.replace(/\\/g, "/");
      const known = byKey.get(key);
      if (known !== undefined) {
        stored.set(path, known);
        continue;
      }
      let value: string;
      if (isHttpUrl(path)) value = path;
      else if (isAbsolutePath(path)) {
        const relative = this.folder() ? toProjectRelativePath(this.state.project, path) : "";
        const inside = relative && this.folder() && key.startsWith(`${this.folder().replace(/\\/g, "/")}/`);
        if (inside) value = relative;
        else {
          if (!this.folder()) throw new Error(this.pick("当前项目路径未加载，无法保存本地参考文件。", "The current project path is not loaded, so local reference files cannot be saved."));
          const target = freeVideoCopyPath(stamp, copies, fileNameOf(path));
          copies += 1;
          await files.copyLocalFileToProject(projectId, path, target);
          value = target;
        }
      } else value = key.replace(/^\/+/, "");
      byKey.set(key, value);
      stored.set(path, value);
    }
    return stored;
  }

  async generate(lists: MediaLists): Promise<void> {
    const { projectId, sectionId, toast, status } = this.options;
    if (this.state.running >= FREE_VIDEO_MAX_RUNNING) {
      const text = this.pick("当前已有 10 个任务正在运行。", "There are already 10 video tasks running.");
      toast.warning(text);
      status({ state: "warning", message: this.pick("并发限制", "Concurrency limit"), detail: text, force: true });
      return;
    }
    this.update({ running: this.state.running + 1 });
    let taskId = "";
    try {
      const model = this.selectedModel;
      const rules = this.rules;
      const files = taskFiles(lists, rules);
      const prompt = this.state.prompt.trim();
      const mode = this.state.mode;
      const check = await checkFreeVideoTask({ prompt, mode, model, files, absolute: (p) => this.absolute(p) }, this.options.durationOf, this.english()).catch((e) => describeError(e));
      if (check || !model) {
        toast.warning(check);
        status({ state: "warning", message: this.pick("自由生成视频校验失败", "Free video validation failed"), detail: check, force: true });
        return;
      }
      const stamp = this.nextStamp();
      taskId = `task_${stamp}`;
      const outputPath = `videos/reference_video_${stamp}.mp4`;

      let stored: Map<string, string>;
      try {
        const project = await this.options.files.get(projectId);
        this.update({ project });
        stored = await this.storeReferences([...files.images, ...files.videos, ...files.audios, ...files.whitelist], stamp);
      } catch (error) {
        const text = describeError(error);
        toast.error(this.pick(`保存参考文件失败：${text}`, `Failed to save reference files: ${text}`));
        status({ state: "error", message: this.pick("保存参考文件失败", "Failed to save reference files"), detail: text, force: true });
        taskId = "";
        return;
      }
      const as = (list: string[]) => list.map((p) => stored.get(p) ?? p);
      const params: JsonObject = {
        prompt,
        mode,
        aspect_ratio: this.state.aspectRatio,
        duration: this.state.duration,
        model_config: model,
        image_files: as(files.images),
        video_files: as(files.videos),
        audio_files: as(files.audios),
        reference_image_files: as(files.referenceImages),
        reference_video_files: as(files.referenceVideos),
        asset_whitelist_files: as(files.whitelist),
        ...(rules.whitelistOn && files.whitelist.length ? { asset_whitelist_file_paths: as(files.whitelist) } : {}),
      };
      let record: JsonObject = { task_id: taskId, timestamp: stamp, task_type: FREE_VIDEO_TASK_TYPE, params, output_path: outputPath, status: "running" };
      this.putTask(this.view(record));
      const task = { taskId, record, model, rules, files, mode, prompt, outputPath, duration: this.state.duration, aspectRatio: this.state.aspectRatio, set: (r: JsonObject) => (record = r) };
      await this.registry.run(projectId, sectionId, taskId, (run) => this.runTask(task, run));
    } finally {
      this.releaseSlot();
    }
  }

  private async runTask(task: {
    taskId: string;
    record: JsonObject;
    model: FreeVideoModel;
    rules: ModelRules;
    files: TaskFiles;
    mode: FreeVideoMode;
    prompt: string;
    outputPath: string;
    duration: number;
    aspectRatio: string;
    set: (record: JsonObject) => void;
  }, run: RunContext) {
    const { projectId, status, toast } = this.options;
    const key = task.taskId;
    let record = task.record;
    let estimate = 2;
    let lastEstimateAt = 0;
    const started = this.now().getTime();
    const durationText = () => this.pick(`${task.duration} 秒视频 · 预计约 ${task.duration} 分钟`, `${task.duration}s video · estimated about ${task.duration} min`);
    const timer = setInterval(() => {
      const now = this.now().getTime();
      if (now - lastEstimateAt < 250) return;
      lastEstimateAt = now;
      estimate = Math.min(95, 2 + ((95 - 2) * (now - started)) / (task.duration * 60_000));
      status({ state: "running", message: this.pick("视频生成进度", "Video generation progress"), detail: durationText(), percent: Math.round(estimate), taskKey: key });
    }, this.options.estimateIntervalMs ?? 1000);
    // Writes of one record follow each other; each is the whole accumulated record.
    let writes: Promise<void> = Promise.resolve();
    const save = (patch: JsonObject) => {
      record = mergeRecord(record, patch);
      task.set(record);
      this.putTask(this.view(record));
      const snapshot = record;
      writes = writes.then(() => this.write(snapshot)).catch(() => undefined);
      return writes;
    };
    const onReport = (answer: TaskRecord) => {
      void save(remoteFields(answer, textOf(record.remote_task_no)));
      const reported = Number(answer.progress);
      const percent = Math.min(95, Math.max(estimate, Number.isFinite(reported) && reported > 0 ? reported : 0));
      const taskNo = textOf(record.remote_task_no);
      status({ state: "running", message: this.pick("等待远端生成结果", "Waiting for remote result"), detail: taskNo ? `TaskNo: ${taskNo}` : this.pick("处理中", "Processing"), percent: Math.round(percent), taskKey: key, force: true });
    };
    try {
      status({ state: "running", message: this.pick("任务已保存，提交中...", "Task saved, submitting..."), detail: task.taskId, percent: 1, taskKey: key, force: true });
      await this.write(record);
      const client = await this.options.taskClient();
      const projectCode = toProjectCode(projectId);
      const taskCode = task.model.task_code || DEFAULT_VIDEO_TASK_CODE;
      const abs = (list: string[]) => list.map((p) => this.absolute(p));
      let url: string;
      if (textOf(task.model.service).trim() === KLING_OMNI_SERVICE) {
        const upload = async (list: string[], category: string) => {
          const out: JsonObject[] = [];
          for (const path of abs(list)) {
            if (run.stopped()) break;
            const uploaded = await client.upload_file(path);
            const name = fileNameOf(path);
            const dot = name.lastIndexOf(".");
            out.push({ Type: "Url", Category: category, Url: uploaded, ObjectId: (dot > 0 ? name.slice(0, dot) : "") || name });
          }
          return out;
        };
        const [images, videos, audios] = await Promise.all([upload(task.files.images, "Image"), upload(task.files.videos, "Video"), upload(task.files.audios, "Audio")]);
        const final = await client.submit_task_auto({
          project_code: projectCode,
          task_code: taskCode,
          input_params: {
            type: KLING_OMNI_SERVICE,
            prompt: task.prompt,
            fileInfos: [...images, ...videos, ...audios],
            videoReferenceDuration: task.files.videos.length ? await sumReferenceDurations(unique(abs(task.files.videos)), this.options.durationOf) : 0,
            durationSeconds: task.duration,
            aspectRatio: task.aspectRatio,
          },
          poll_interval: 3,
          sleep_after_submit: 2,
          check_cancelled_callback: run.stopped,
          on_submitted: onReport,
          on_progress: onReport,
        });
        await save(remoteFields(final, textOf(record.remote_task_no)));
        if (textOf(final.status) && isVideoTerminal(final.status) && !isSuccessStatus(final.status)) {
          throw new Error(remoteMessage(final) || this.pick("远端视频任务失败", "Remote video task failed"));
        }
        url = resultUrl(final, "videoUrl");
      } else {
        const whitelist = task.rules.whitelistOn && task.files.whitelist.length ? abs(task.files.whitelist) : [];
        const assetConfig: ReferenceAssetConfig = {};
        if (task.model.assetGroupEnabled !== undefined) assetConfig.asset_group_enabled = task.model.assetGroupEnabled;
        if (task.model.assetGroupTaskCode) assetConfig.asset_group_task_code = task.model.assetGroupTaskCode;
        if (task.model.assetTaskCode) assetConfig.asset_task_code = task.model.assetTaskCode;
        url = await client.s2v_generate_reference_video(projectCode, {
          prompt: task.prompt,
          task_code: taskCode,
          mode: task.mode,
          image_paths: abs(task.files.images),
          video_paths: abs(task.files.videos),
          audio_paths: abs(task.files.audios),
          auto_asset_whitelist: whitelist.length > 0,
          whitelist_paths: whitelist.length ? whitelist : null,
          duration_seconds: task.duration,
          aspect_ratio: task.aspectRatio,
          generate_audio: true,
          on_progress: onReport,
          check_cancelled_callback: run.stopped,
          cache_project_id: projectId,
          pre_whitelisted_asset_uris: null,
          on_submitted: onReport,
          asset_config: Object.keys(assetConfig).length ? assetConfig : null,
        });
      }
      url = textOf(url).trim();
      if (!url || !isHttpUrl(url)) throw new Error(this.pick("任务成功但未返回视频URL", "Task succeeded but no video URL was returned."));
      await save({ result_url: url });
      status({ state: "running", message: this.pick("下载并保存生成视频", "Downloading and saving generated video"), detail: task.outputPath, percent: 96, taskKey: key, force: true });
      await this.options.files.downloadFile(projectId, task.outputPath, url);
      await save({ status: "success", video_path: task.outputPath, result_url: url });
      status({ state: "success", message: this.pick("自由生成视频任务已完成", "Free video task completed"), detail: task.outputPath, percent: 100, taskKey: key, force: true });
      toast.success(this.pick("视频生成完成，结果已保存到项目目录。", "Video generation completed and the result was saved to the project folder."));
    } catch (error) {
      const text = describeError(error);
      await save({ status: "failed", error: text });
      status({ state: "error", message: this.pick("自由生成视频任务失败", "Free video task failed"), detail: text, taskKey: key, force: true });
      toast.error(this.pick(`视频生成失败：${text}`, `Video generation failed: ${text}`));
    } finally {
      clearInterval(timer);
      await writes;
    }
  }

  /** Merges a status answer; downloads a success's clip. Answers the new record. */
  private async applyAnswer(record: JsonObject, answer: TaskRecord): Promise<JsonObject> {
    let next = mergeRecord(record, remoteFields(answer, textOf(record.remote_task_no)));
    const status = answer.status;
    const url = resultUrl(answer, "videoUrl");
    if (isSuccessStatus(status) && url) {
      const outputPath = resumeOutputPath(record);
      try {
        await this.options.files.downloadFile(this.options.projectId, outputPath, url);
        next = mergeRecord(next, { status: "success", video_path: outputPath, result_url: url });
      } catch (error) {
        next = mergeRecord(next, { status: "success", video_path: url, result_url: url, download_error: describeError(error) });
      }
    } else if (isCancelledExactly(status)) next = mergeRecord(next, { status: "cancelled", error: remoteMessage(answer) || USER_CANCELLED_TEXT });
    else if (isFailedLike(status)) next = mergeRecord(next, { status: "failed", error: remoteMessage(answer) || this.pick("远端视频任务失败", "Remote video task failed") });
    else if (isVideoTerminal(status)) next = mergeRecord(next, { status: "failed", error: remoteMessage(answer) || this.pick("远端任务完成但没有返回视频 URL", "Remote task finished but returned no video URL.") });
    return next;
  }

  private async writeIfChanged(before: JsonObject, after: JsonObject) {
    if (recordText(before) !== recordText(after)) await this.write(after).catch(() => undefined);
  }

  async loadHistory(): Promise<void> {
    const { projectId, sectionId, files, status, toast } = this.options;
    this.update({ loading: true });
    status({ state: "running", message: this.pick("加载自由生成视频任务", "Loading free video tasks"), detail: "task_records/*.json" });
    let project: FreeVideoState["project"] | undefined;
    try {
      // Nothing waits for the project record but a remote call, a write and the end; the files of the
      // last listing are read beside the new listing, the files it adds once it arrives.
      const projectRead = files.get(projectId);
      projectRead.then((p) => void (project = p), () => undefined);
      const listing = files.listProjectFiles(projectId, TASK_RECORDS_DIR, "json");
      const readRecord = startReads(this.views.lastListing, (name) => files.readProjectTextFile(projectId, `${TASK_RECORDS_DIR}/${name}`).catch(() => ""));
      const names = await listing;
      const sorted = [...names].sort().reverse();
      this.views.retain(sorted);
      const now = this.now().getTime();
      const english = this.english();
      // The task client is only needed for records still running remotely.
      let client: Promise<VideoTaskClient> | null = null;
      const clientOnce = () => (client ??= this.options.taskClient());
      const queued: JsonObject[] = [];
      // Records whose status query failed now: nobody polls them, so they hold no slot.
      const unreachable = new Set<string>();
      const views = await Promise.all(
        sorted.map(async (name) => {
          const text = await readRecord(name);
          const kept = this.views.get(name, text, english);
          if (kept !== undefined) return kept;
          const raw = parseRecord(text);
          const view = readFreeVideoRecord(raw, name, english);
          this.views.set(name, text, english, view);
          if (!raw || !view) return null;
          if (this.registry.has(projectId, sectionId, view.taskId)) return view;
          if (!isRunningLike(view.status)) return view;
          await projectRead;
          let record = raw;
          if (isRunningLike(view.status) && view.remoteTaskNo) {
            try {
              record = await this.applyAnswer(raw, await (await clientOnce()).get_task_status(view.remoteTaskNo));
              if (isRunningLike(record.status) && !isVideoTerminal(record.remote_status)) queued.push(record);
            } catch (error) {
              const text = describeError(error);
              // A query that failed at an earlier load too, on a record past the stale age, ends it:
              // otherwise it would show running for ever.
              const failedBefore = textOf(raw.remote_recover_error).trim() !== "";
              if (failedBefore && isStale(view.createdAt, view.taskId, FREE_VIDEO_STALE_SECONDS, now)) {
                record = mergeRecord(raw, { status: "cancelled", remote_task_no: view.remoteTaskNo, remote_recover_error: text, error: view.error || USER_CANCELLED_TEXT });
              } else {
                record = mergeRecord(raw, { remote_task_no: view.remoteTaskNo, remote_recover_error: text });
                unreachable.add(view.taskId);
              }
            }
          } else if (isRunningLike(view.status) && isStale(view.createdAt, view.taskId, FREE_VIDEO_STALE_SECONDS, now)) {
            record = mergeRecord(raw, { status: "cancelled", error: view.error || USER_CANCELLED_TEXT });
          }
          // Most records are finished and untouched: nothing to compare, write or read again.
          if (record === raw) return view;
          await this.writeIfChanged(raw, record);
          return readFreeVideoRecord(record, name, english);
        }),
      );
      project = await projectRead;
      const tasks = sortNewestFirst(views.filter((v): v is FreeVideoTaskView => v !== null));
      const running = Math.min(FREE_VIDEO_MAX_RUNNING, Math.max(this.registry.size(projectId, sectionId), tasks.filter((t) => isRunningLike(t.status) && !unreachable.has(t.taskId)).length));
      this.update({ project, tasks: sameOrder(this.state.tasks, tasks), running, loading: false });
      const total = tasks.length;
      const success = tasks.filter((t) => t.status === "success").length;
      const failed = tasks.filter((t) => t.status === "failed").length;
      status({
        state: "success",
        message: this.pick("自由生成视频任务已加载", "Free video tasks loaded"),
        detail: this.pick(`${total} 个历史任务｜${success} 个成功｜${failed} 个失败`, `${total} historical tasks | ${success} successful | ${failed} failed`),
      });
      if (queued.length > 0) {
        const resolved = await clientOnce();
        for (const record of queued) {
          const taskId = textOf(record.task_id);
          if (this.registry.has(projectId, sectionId, taskId)) continue;
          const started = this.resume(record, resolved);
          if (!started) continue;
          const done: Promise<void> = started.finally(() => this.resuming.delete(done));
          this.resuming.add(done);
        }
      }
    } catch (error) {
      const text = describeError(error);
      toast.error(this.pick(`加载自由生成视频任务失败：${text}`, `Failed to load free video tasks: ${text}`));
      status({ state: "error", message: this.pick("加载自由生成视频任务失败", "Failed to load free video tasks"), detail: text });
    } finally {
      // A load that failed after reading the project still shows its folder.
      const patch: Partial<FreeVideoState> = {};
      if (this.state.loading) patch.loading = false;
      if (project && this.state.project !== project) patch.project = project;
      if (Object.keys(patch).length > 0) this.update(patch);
    }
  }

  private resume(stored: JsonObject, client: VideoTaskClient): Promise<void> | null {
    const { projectId, sectionId } = this.options;
    return this.registry.run(projectId, sectionId, textOf(stored.task_id), (run) => this.resumeRun(stored, client, run));
  }

  private async resumeRun(stored: JsonObject, client: VideoTaskClient, run: RunContext): Promise<void> {
    const { status } = this.options;
    const taskId = textOf(stored.task_id);
    const taskNo = textOf(stored.remote_task_no) || firstText(stored.remoteTaskNo, stored.task_no, stored.taskNo);
    let record = stored;
    const percentOf = (value: unknown) => {
      const n = Number(value);
      return value === null || value === undefined || value === "" || !Number.isFinite(n) ? 35 : Math.max(1, Math.min(95, n));
    };
    try {
      status({ state: "running", message: this.pick("恢复远端视频任务轮询", "Recovering remote video task"), detail: `TaskNo: ${taskNo}`, percent: percentOf(record.remote_progress), taskKey: taskId, force: true });
      const final = await client.wait_for_completion(taskNo, {
        timeout: 0,
        poll_interval: 3,
        check_cancelled_callback: run.stopped,
        on_progress: async (answer: TaskRecord) => {
          if (isVideoTerminal(answer.status)) return;
          const next = mergeRecord(record, remoteFields(answer, taskNo));
          await this.writeIfChanged(record, next);
          record = next;
          this.putTask(this.view(record));
          status({ state: "running", message: this.pick("等待远端生成结果", "Waiting for remote result"), detail: `TaskNo: ${taskNo}`, percent: percentOf(answer.progress), taskKey: taskId, force: true });
        },
      });
      const next = await this.applyAnswer(record, final);
      await this.writeIfChanged(record, next);
      record = next;
      this.putTask(this.view(record));
      const view = this.view(record);
      if (view.status === "success") {
        status({ state: "success", message: this.pick("自由生成视频任务已恢复完成", "Recovered video task completed"), detail: view.videoPath, percent: 100, taskKey: taskId, force: true });
      } else if (isCancelledExactly(view.status)) {
        status({ state: "warning", message: this.pick("自由生成视频任务已取消", "Recovered video task cancelled"), detail: view.error || USER_CANCELLED_TEXT, taskKey: taskId, force: true });
      } else {
        status({ state: "error", message: this.pick("自由生成视频任务失败", "Free video task failed"), detail: view.error || remoteMessage(final) || this.pick("远端视频任务失败", "Remote video task failed"), taskKey: taskId, force: true });
      }
      this.releaseSlot();
    } catch (error) {
      const text = describeError(error);
      const next = mergeRecord(record, { remote_task_no: taskNo, remote_recover_error: text });
      await this.writeIfChanged(record, next);
      this.putTask(this.view(next));
      status({ state: "warning", message: this.pick("恢复远端视频任务中断", "Remote video recovery interrupted"), detail: `TaskNo: ${taskNo}\n${text}`, taskKey: taskId, force: true });
    }
  }

  /** The lists and prompt of a stored task, with relative paths made absolute. */
  async loadParameters(view: FreeVideoTaskView): Promise<LoadedParameters | null> {
    const { projectId, files, toast } = this.options;
    try {
      const project = this.state.project ?? (await files.get(projectId));
      this.update({ project });
    } catch (error) {
      const text = describeError(error);
      toast.error(this.pick(`加载任务参数失败：${text}`, `Failed to load task parameters: ${text}`));
      return null;
    }
    const p = view.params;
    const list = (value: unknown) => distinctPaths(value);
    const whitelist = distinctPaths(p.asset_whitelist_files, p.asset_whitelist_file_paths);
    const without = (paths: string[]) => paths.filter((x) => !whitelist.includes(x));
    const images = list(p.reference_image_files).length ? list(p.reference_image_files) : without(list(p.image_files));
    const videos = list(p.reference_video_files).length ? list(p.reference_video_files) : without(list(p.video_files));
    const abs = (paths: string[]) => paths.map((x) => this.absolute(x));
    const modelName = textOf(isObject(p.model_config) ? p.model_config.name : "");
    // A named model missing from the list falls back to the first; the default-model label keeps the current one.
    const named = modelName && modelName !== "默认模型" && modelName !== "Default model";
    const model = named ? (this.state.models.find((m) => m.name === modelName) ?? this.state.models[0]) : this.selectedModel;
    const stored = Math.trunc(Number(p.duration));
    this.update({
      prompt: textOf(p.prompt),
      mode: textOf(p.mode) === "first_last_frames" ? "first_last_frames" : "reference_image",
      aspectRatio: textOf(p.aspect_ratio) || "9:16",
      duration: clampDuration(stored > 0 ? stored : 5, modelRules(model)),
      ...(model ? { modelName: model.name } : {}),
    });
    toast.success(this.pick("已加载任务参数", "Task parameters loaded"));
    return { prompt: textOf(p.prompt), whitelist: abs(whitelist), images: abs(images), videos: abs(videos), audios: abs(list(p.audio_files)) };
  }

  /** Removes burnt-in subtitles of a finished clip, overwriting it. Confirmation is the caller's. */
  async removeSubtitles(view: FreeVideoTaskView): Promise<void> {
    const { projectId, files, toast, status } = this.options;
    if (!view.videoPath) {
      toast.warning(this.pick("当前任务暂无可处理视频", "This task has no video to process."));
      return;
    }
    let project = this.state.project;
    try {
      project = project ?? (await files.get(projectId));
      this.update({ project });
    } catch (error) {
      const text = describeError(error);
      toast.error(this.pick(`读取项目路径失败：${text}`, `Failed to read project path: ${text}`));
      return;
    }
    const relative = isHttpUrl(view.videoPath) ? "" : isAbsolutePath(view.videoPath) ? (view.videoPath.replace(/\\/g, "/").startsWith(`${this.folder()}/`) ? toProjectRelativePath(project, view.videoPath) : "") : toProjectRelativePath(project, view.videoPath);
    if (!relative || isHttpUrl(relative) || !this.folder()) {
      toast.warning(this.pick("当前视频不是项目内本地文件，无法直接覆盖去字幕结果。", "This video is not a local project file, so it cannot be overwritten with the subtitle-removed result."));
      return;
    }
    const key = `${view.taskId}:subtitle-removal`;
    const id = view.taskId.replace(/^task_/, "");
    const { sectionId } = this.options;
    await freeVideoEraseRegistry.run(projectId, sectionId, view.taskId, async (run) => {
      this.update({ erasing: new Set([...this.state.erasing, view.taskId]) });
      status({ state: "running", message: this.pick("去字幕处理中", "Removing subtitles"), detail: view.taskId, percent: 5, taskKey: key, force: true });
      try {
        const client = await this.options.taskClient();
        const url = await client.smart_erase_video(
          toProjectCode(projectId),
          this.absolute(relative),
          Math.max(1, view.duration),
          "ai_smart_erase",
          (answer) => {
            const n = Number(answer.progress);
            const taskNo = firstText(answer.taskNo, answer.task_no);
            status({ state: "running", message: this.pick("去字幕处理中", "Removing subtitles"), detail: taskNo ? `TaskNo: ${taskNo}` : view.taskId, percent: Number.isFinite(n) && answer.progress !== null && answer.progress !== undefined ? Math.min(95, Math.max(8, n)) : 35, taskKey: key, force: true });
          },
          run.stopped,
        );
        await files.downloadFile(projectId, relative, url);
        const path = `${TASK_RECORDS_DIR}/${view.taskId}.json`;
        const stored = parseRecord(await files.readProjectTextFile(projectId, path).catch(() => "")) ?? {};
        const record = mergeRecord(
          { task_id: view.taskId, timestamp: view.createdAt, params: view.params, ...stored },
          { task_type: FREE_VIDEO_TASK_TYPE, status: "success", video_path: relative, error: "" },
        );
        await this.write(record);
        this.putTask(this.view(record));
        status({ state: "success", message: this.pick("去字幕完成", "Subtitles removed"), detail: relative, percent: 100, taskKey: key, force: true });
        toast.success(this.pick(`${id} 去字幕完成`, `${id} subtitles removed`));
      } catch (error) {
        const text = describeError(error);
        status({ state: "error", message: this.pick("去字幕失败", "Failed to remove subtitles"), detail: text, taskKey: key, force: true });
        toast.error(this.pick(`去字幕失败：${text}`, `Failed to remove subtitles: ${text}`));
      } finally {
        const erasing = new Set(this.state.erasing);
        erasing.delete(view.taskId);
        this.update({ erasing });
      }
    });
  }
}

/** "任务已被用户取消" for any cancellation by the user, else the error text. */
export function failureText(error: string, english: boolean): string {
  if (isCancelledText(error) || /user\s+cancell?ed|cancell?ed\s+by\s+the\s+user/i.test(error)) return english ? "Task was cancelled by the user" : USER_CANCELLED_TEXT;
  return error || (english ? "Video generation failed" : "视频生成失败");
}
