// One method per kind of generation work, on top of the task protocol client.
import SparkMD5 from "spark-md5";
import { sumReferenceDurations } from "@/lib/durations";
import { createProjectCancellationChecker } from "./projectCancellation";
import {
  describeError,
  isSuccessStatus,
  lastPathComponent,
  namedResultField,
  resultObject,
  resultTextField,
  resultUrl,
  TaskService,
  type TaskRecord,
  type TaskServiceOptions,
} from "./taskService";
import { TaskError, isCancelledText, taskText } from "./taskErrors";
import { convertFileSrc } from "@/host";

type Progress = ((record: TaskRecord) => unknown) | null | undefined;
type Check = (() => boolean) | null | undefined;
type MediaType = "image" | "video" | "audio";

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);
const text = (value: unknown) => (typeof value === "string" ? value.trim() : value === undefined || value === null ? "" : String(value).trim());
const INLINE_REFERENCE = /^(https?:|data:|blob:|asset:)/i;
export const isRemoteReference = (value: string) => INLINE_REFERENCE.test(value.trim());

/** Base64 of the trimmed text's UTF-8 bytes. */
export function encodeChatMessage(content: string): string {
  const bytes = new TextEncoder().encode(String(content ?? "").trim());
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

const chatInput = (content: string) => ({ userMessage: encodeChatMessage(content), type: "chat" });

const CHAT_KEYS = ["response", "content", "text", "result", "output", "message"];

export function normalize_chat_text(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value.trim();
  if (Array.isArray(value)) {
    for (const item of value) {
      const normalised = normalize_chat_text(item);
      if (normalised) return normalised;
    }
    return JSON.stringify(value);
  }
  if (typeof value === "object") {
    const record = value as Record<string, unknown>;
    for (const key of [...CHAT_KEYS, "rawResponse", "data"]) {
      if (!(key in record)) continue;
      const normalised = normalize_chat_text(record[key]);
      if (normalised) return normalised;
    }
    return JSON.stringify(value);
  }
  return String(value).trim();
}

export function extract_chat_response(record: TaskRecord | null | undefined): string {
  if (!record) return "";
  const fromResult = normalize_chat_text(record.resultData);
  if (fromResult) return fromResult;
  for (const key of CHAT_KEYS) {
    const value = normalize_chat_text(record[key]);
    if (value) return value;
  }
  return "";
}

/** Drops absent values; null stays. */
function compact(record: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined));
}

function localTimestamp(date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())} ${p(date.getHours())}:${p(date.getMinutes())}:${p(date.getSeconds())}`;
}

function parseLocalTimestamp(value: unknown): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text(value));
  if (!m) return null;
  const time = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]).getTime();
  return Number.isFinite(time) ? time : null;
}

const ASSET_CACHE_TTL_MS = 600 * 3600 * 1000;
export const ASSET_URI_CACHE_FILE = "asset_uri_cache.json";
export const ASSET_GROUP_FILE = "asset_group.json";

// Read-change-write of one project file runs one at a time in this window: two writers that
// each reread and rewrite the whole file would otherwise drop each other's entries.
const projectFileChains = new Map<string, Promise<unknown>>();
function inProjectFileChain<T>(projectId: string, file: string, work: () => Promise<T>): Promise<T> {
  const key = `${projectId}\u0000${file}`;
  const previous = projectFileChains.get(key) ?? Promise.resolve();
  const next = previous.then(work, work);
  const tail = next.catch(() => undefined);
  projectFileChains.set(key, tail);
  void tail.then(() => {
    if (projectFileChains.get(key) === tail) projectFileChains.delete(key);
  });
  return next;
}

const REAL_PERSON_PATTERNS = [
  /input.*?(?:image|video).*?(?:contains?|includes?|detected).*?real\s+person/is,
  /real\s+person.*?(?:input|reference).*?(?:image|video)/is,
  /(?:输入|参考)[^。；;\r\n]*?(?:图片|图像|视频)[^。；;\r\n]*?(?:包含|检测到|存在)[^。；;\r\n]*?(?:真人|真实人物|人脸)/,
  /(?:真人|真实人物|人脸)[^。；;\r\n]*?(?:输入|参考)[^。；;\r\n]*?(?:图片|图像|视频)/,
];
export const isRealPersonRejection = (message: string) => REAL_PERSON_PATTERNS.some((pattern) => pattern.test(message));

export function normalizeReferenceVideoAssetPlatformTaskCode(taskCode: unknown): string {
  const code = text(taskCode);
  if (code === "sd_reference_transcode" || code === "sd_reference_fast_transcode") return "sd_reference_transcode";
  if (code === "sd_reference_tressavel_transcode" || code === "sd_reference_fast_tressavel_transcode") return "sd_reference_tressavel_transcode";
  return code;
}
export const referenceVideoAssetCreateTaskCode = (platform: string) =>
  platform === "sd_reference_tressavel_transcode" ? "sd_asset_create_tressavel" : "sd_asset_create";
export const referenceVideoAssetGroupCreateTaskCode = (platform: string) =>
  platform === "sd_reference_tressavel_transcode" ? "sd_asset_group_create_tressavel" : "sd_asset_group_create";

export interface ReferenceAssetConfig {
  asset_group_enabled?: boolean | null;
  asset_group_task_code?: string | null;
  asset_task_code?: string | null;
}

interface AssetContext {
  projectCode: string;
  cacheProjectId: string;
  platformTaskCode: string;
  assetTaskCode: string;
  assetTaskCodeConfigured: boolean;
  groupTaskCode: string;
  groupTaskCodeConfigured: boolean;
  groupEnabled: boolean;
  check: () => boolean;
  groupId?: Promise<string>;
}

export function resolveReferenceVideoAssetWhitelistTaskCodes(taskCode: unknown, config: ReferenceAssetConfig | null | undefined = {}) {
  const platformTaskCode = normalizeReferenceVideoAssetPlatformTaskCode(taskCode);
  const assetCode = text(config?.asset_task_code);
  const groupCode = text(config?.asset_group_task_code);
  return {
    platformTaskCode,
    assetTaskCode: assetCode || referenceVideoAssetCreateTaskCode(platformTaskCode),
    assetTaskCodeConfigured: assetCode !== "",
    groupTaskCode: groupCode || referenceVideoAssetGroupCreateTaskCode(platformTaskCode),
    groupTaskCodeConfigured: groupCode !== "",
    groupEnabled: config?.asset_group_enabled !== false,
  };
}

export interface ReferenceVideoOptions {
  prompt?: string;
  task_code?: string;
  mode?: string | null;
  image_paths?: string[] | null;
  video_paths?: string[] | null;
  audio_paths?: string[] | null;
  auto_asset_whitelist?: boolean;
  whitelist_paths?: string[] | null;
  duration_seconds?: number | null;
  aspect_ratio?: string | null;
  generate_audio?: boolean;
  timeout?: number;
  on_progress?: Progress;
  check_cancelled_callback?: Check;
  cache_project_id?: string | null;
  pre_whitelisted_asset_uris?: Record<string, string> | null;
  on_submitted?: ((data: TaskRecord) => unknown) | null;
  asset_config?: ReferenceAssetConfig | null;
}

export interface ImageAutoOptions {
  project_code: string;
  service_name?: string | null;
  task_code?: string | null;
  prompt?: string | null;
  negative_prompt?: string | null;
  width?: number | null;
  height?: number | null;
  aspect_ratio?: string | null;
  mode?: string | null;
  image_paths?: string[] | null;
  image_urls?: string[] | null;
  output_filename?: string | null;
  poll_interval?: number | null;
  on_progress?: Progress;
  check_cancelled_callback?: Check;
}

export interface ChatTaskOptions {
  content: string;
  task_code?: string | null;
  emptyMessage?: string;
  poll_interval?: number | null;
  sleep_after_submit?: number | null;
  on_progress?: Progress;
  check_cancelled_callback?: Check;
  fallbackTaskCode?: string | null;
}

export interface VideoTaskOptions {
  task_code: string;
  input_params?: Record<string, unknown> | null;
  files?: string[] | null;
  poll_interval?: number | null;
  sleep_after_submit?: number | null;
  on_progress?: Progress;
  on_submitted?: ((data: TaskRecord) => unknown) | null;
  check_cancelled_callback?: Check;
  errorMessage?: string;
}

const HANDDRAW_PROMPT = "将图片转为铅笔手绘风，保持完全一致的颜色比例，注意发色、肤色和瞳色也要保持一致";

function modeByCount(count: number) {
  return count === 0 ? "generate" : count === 1 ? "edit" : "compose";
}

function cleanOptimizedPrompt(answer: string): string {
  let value = answer.trim();
  const fenced = /```[A-Za-z0-9_-]*[^\S\r\n]*\r?\n?([\s\S]*?)```/.exec(value);
  if (fenced) value = fenced[1];
  value = value.trim();
  const label = /^(?:(?:优化后|改写后)的?)?(?:视频)?\s*(?:prompt|提示词|正文)\s*[:：]/i;
  value = value.replace(label, "").trimStart();
  value = value.replace(/^(?:优化结果|最终结果|输出内容)\s*[:：]/, "").trimStart();
  let lines = value.split(/\r?\n/).map((line) => line.replace(/\s+$/, ""));
  const dropBlank = () => {
    while (lines.length && !lines[0].trim()) lines = lines.slice(1);
  };
  dropBlank();
  const bareLabel = /^(?:(?:优化后|改写后)的?)?(?:视频)?\s*(?:prompt|提示词|正文|结果)$/i;
  while (lines.length && bareLabel.test(lines[0].trim())) {
    lines = lines.slice(1);
    dropBlank();
  }
  return lines.join("\n").trim();
}

export class GenerationTaskService extends TaskService {
  readonly referenceAssetGroupLocks = new Map<string, Promise<string>>();
  readonly referenceAssetUriLocks = new Map<string, Promise<string>>();

  constructor(options: TaskServiceOptions = {}) {
    super(options);
  }

  // ---- helpers -------------------------------------------------------------------------------

  private requireProject(project_code: unknown): string {
    const code = text(project_code);
    if (!code) throw new TaskError("invalid-input", taskText("项目代码不能为空", "The project code must not be empty"));
    return code;
  }

  private failureOf(record: TaskRecord, fallback: string): Error {
    const message = text(record.errorMessage) || fallback;
    const cancelled = text(record.status).toLowerCase() === "cancelled" && isCancelledText(message);
    return new TaskError(cancelled ? "cancelled" : "task-failed", message);
  }

  async resolveReferenceUrls(entries: (string | null | undefined)[] | null | undefined): Promise<string[]> {
    const urls: string[] = [];
    for (const entry of entries ?? []) {
      const trimmed = text(entry);
      if (!trimmed) continue;
      urls.push(isRemoteReference(trimmed) ? trimmed : await this.upload_file(trimmed));
    }
    return urls;
  }

  private async uploadOptional(path: string | null | undefined): Promise<string | null> {
    const trimmed = text(path);
    if (!trimmed) return null;
    return isRemoteReference(trimmed) ? trimmed : this.upload_file(trimmed);
  }

  async readProjectJson(projectId: string, relativePath: string): Promise<Record<string, unknown>> {
    if (!this.projectFileStore) return {};
    let content = "";
    try {
      content = String((await this.projectFileStore.readProjectTextFile(projectId, relativePath)) ?? "");
    } catch {
      content = "";
    }
    if (!content.trim()) return {};
    try {
      const parsed = JSON.parse(content);
      return isObject(parsed) ? parsed : {};
    } catch {
      return {};
    }
  }

  async writeProjectJson(projectId: string, relativePath: string, value: unknown): Promise<void> {
    if (!this.projectFileStore) return;
    await this.projectFileStore.writeProjectTextFile(projectId, relativePath, `${JSON.stringify(value, null, 2)}\n`);
  }

  // ---- chat and text tasks -----------------------------------------------------------------

  async submit_chat_text_task(project_code: string, options: ChatTaskOptions): Promise<TaskRecord> {
    const projectCode = this.requireProject(project_code);
    const content = text(options?.content);
    if (!content) throw new TaskError("invalid-input", options?.emptyMessage || taskText("内容不能为空", "The content must not be empty"));
    return this.submit_task_auto({
      project_code: projectCode,
      task_code: options.task_code,
      input_params: chatInput(content),
      sleep_after_submit: options.sleep_after_submit ?? 2,
      poll_interval: options.poll_interval ?? 2,
      on_progress: options.on_progress,
      check_cancelled_callback: options.check_cancelled_callback,
    });
  }

  /** The chat answer of a successful record, re-read a few times when the service is late with it. */
  private async chatAnswerOf(record: TaskRecord): Promise<string> {
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, taskText("任务执行失败，未知错误", "The task failed with an unknown error"));
    let answer = extract_chat_response(record);
    const taskNo = text(record.taskNo);
    for (let attempt = 0; !answer && taskNo && attempt < 3; attempt++) {
      await this.sleep(1000);
      answer = extract_chat_response(await this.get_task_status(taskNo));
    }
    if (!answer) throw new TaskError("task-failed", taskText("任务成功但未返回有效内容", "Task succeeded but returned no valid content"));
    return answer;
  }

  async submit_chat_text_result(project_code: string, options: ChatTaskOptions): Promise<string> {
    const projectCode = this.requireProject(project_code);
    const content = text(options?.content);
    if (!content) throw new TaskError("invalid-input", options?.emptyMessage || taskText("内容不能为空", "The content must not be empty"));
    let record: TaskRecord;
    try {
      record = await this.submit_chat_text_task(projectCode, options);
    } catch (error) {
      const fallback = text(options.fallbackTaskCode);
      if (fallback && /getforcejson|forcejson|llmserviceconfig/i.test(describeError(error))) {
        return this.submit_assets_desc(projectCode, content, fallback, options.on_progress, options.check_cancelled_callback);
      }
      throw error;
    }
    return this.chatAnswerOf(record);
  }

  async submit_reference_chat_task(
    project_code: string,
    options: { content: string; task_type?: string | null; sleep_after_submit?: number | null; on_progress?: Progress; check_cancelled_callback?: Check; prefer_backend_timeout?: boolean },
  ): Promise<string> {
    const record = await this.submit_chat_text_task(project_code, {
      content: options?.content,
      task_code: options?.task_type,
      emptyMessage: taskText("小说内容不能为空", "The novel text must not be empty"),
      sleep_after_submit: options?.sleep_after_submit ?? 2,
      poll_interval: 2,
      on_progress: options?.on_progress,
      check_cancelled_callback: options?.check_cancelled_callback,
    });
    return this.chatAnswerOf(record);
  }

  private chatRecord(project_code: string, content: string, task_code: string, emptyMessage: string, first: number, poll: number, on_progress?: Progress, check?: Check) {
    return this.submit_chat_text_task(project_code, { content, task_code, emptyMessage, sleep_after_submit: first, poll_interval: poll, on_progress, check_cancelled_callback: check });
  }

  private async chatText(project_code: string, content: string, task_code: string, emptyMessage: string, on_progress?: Progress, check?: Check) {
    return this.chatAnswerOf(await this.chatRecord(project_code, content, task_code, emptyMessage, 2, 2, on_progress, check));
  }

  scene_breakdown_import_task(project_code: string, content: string, task_code = "scene_breakdown_import", poll_interval = 4, on_progress?: Progress, check?: Check) {
    return this.chatRecord(project_code, content, task_code || "scene_breakdown_import", taskText("导入分镜提示词不能为空", "The storyboard import prompt must not be empty"), 2, poll_interval, on_progress, check);
  }

  submit_character_appearance_desc(project_code: string, content: string, task_code = "character_desc", on_progress?: Progress, check?: Check) {
    return this.chatText(project_code, content, task_code || "character_desc", taskText("角色文本不能为空", "The character text must not be empty"), on_progress, check);
  }

  /** `timeout` is accepted for callers that pass one; the wait has no deadline. */
  submit_assets_desc(project_code: string, content: string, task_code = "set_desc_plus", on_progress?: Progress, check?: Check, _timeout?: number) {
    return this.chatText(project_code, content, task_code || "set_desc_plus", taskText("提示词不能为空", "The prompt must not be empty"), on_progress, check);
  }

  design_wardrobe(project_code: string, content: string, task_code = "character_wardrobe_ref_mode", on_progress?: Progress, check?: Check) {
    return this.chatText(project_code, content, task_code || "character_wardrobe_ref_mode", taskText("服装设计提示词不能为空", "The wardrobe design prompt must not be empty"), on_progress, check);
  }

  submit_set_and_props_desc(project_code: string, content: string, task_code = "identify_set_and_props_plus", on_progress?: Progress, check?: Check) {
    return this.chatRecord(project_code, content, task_code || "identify_set_and_props_plus", taskText("提示词不能为空", "The prompt must not be empty"), 3, 2, on_progress, check);
  }

  submit_voice_match(project_code: string, content: string, task_code = "voice_match", on_progress?: Progress) {
    return this.chatRecord(project_code, content, task_code || "voice_match", taskText("提示词不能为空", "The prompt must not be empty"), 3, 1, on_progress);
  }

  async optimize_ref2v_prompt(project_code: string, prompt: string, goal?: string | null, note?: string | null, script_language?: string | null, task_code?: string | null, on_progress?: Progress): Promise<string> {
    const body = text(prompt);
    if (!body) throw new TaskError("invalid-input", taskText("当前视频 Prompt 正文不能为空", "The video prompt text must not be empty"));
    const aim = text(goal) || "叙事连贯性";
    const extra = text(note);
    const language = text(script_language) || "中文剧本";
    const content = [
      "你是一个专门优化文生视频提示词的助手。",
      "请基于“当前视频 Prompt 正文”进行改写优化，并严格遵守以下要求：",
      "1. 只输出优化后的视频 Prompt 正文，不要输出解释、分析、标题、前后缀、Markdown、代码块、引号。",
      "2. 不要输出“参考图说明”、图片链接、图片 token、参考图参数、参考图顺序说明。",
      "3. 保留原始分镜的核心剧情、镜头意图、主体关系和动作方向。",
      "4. 如果优化目标是“叙事连贯性”，重点优化人物动作衔接、镜头切换自然度、时序逻辑和主体一致性。",
      "5. 如果优化目标是“有敏感信息无法生成”，请在尽量不改变原意的前提下，改写为更安全、更易通过生成审核的表达。",
      "6. 若用户提供补充说明，必须结合补充说明一起优化。",
      "7. 项目是英文剧本时，请输出英文视频 Prompt；项目是中文剧本时，请输出中文视频 Prompt。",
      "8. 输出内容必须可直接拼接回最终 Prompt 中使用。",
      "",
      `项目剧本语言：${language}`,
      `优化目标：${aim}`,
      `补充说明：${extra || "无"}`,
      "",
      "用户请求：",
      `${extra || aim}，帮我优化：${body}`,
    ].join("\n");
    const answer = await this.submit_chat_text_result(project_code, {
      content,
      task_code: text(task_code) || "ref2v_prompt_optimize",
      emptyMessage: taskText("当前视频 Prompt 正文不能为空", "The video prompt text must not be empty"),
      sleep_after_submit: 2,
      poll_interval: 1,
      on_progress,
      fallbackTaskCode: "set_desc_plus",
    });
    const cleaned = cleanOptimizedPrompt(answer);
    if (!cleaned) throw new TaskError("task-failed", taskText("Prompt 优化结果为空", "The prompt optimization returned nothing"));
    return cleaned;
  }

  generate_assets_characters(project_code: string, content: string, task_code = "character_design") {
    return this.submit_character_appearance_desc(project_code, content, task_code || "character_design");
  }

  generate_assets_sets(project_code: string, content: string, task_code = "set_design") {
    return this.submit_assets_desc(project_code, content, task_code || "set_design");
  }

  async generate_assets_props(project_code: string, content: string, task_code = "prop_design") {
    const record = await this.submit_set_and_props_desc(project_code, content, task_code || "prop_design");
    const answer = isSuccessStatus(record.status) ? extract_chat_response(record) : "";
    if (!answer) throw new TaskError("task-failed", text(record.errorMessage) || taskText("道具描述生成失败，未返回有效内容", "Prop description generation returned no valid content"));
    return answer;
  }

  // ---- speech synthesis ----------------------------------------------------------------------

  private async typedTask(project_code: string, task_code: string, input: Record<string, unknown>, first: number, poll: number, on_progress?: Progress, check?: Check) {
    return this.submit_task_auto({
      project_code: this.requireProject(project_code),
      task_code,
      input_params: compact(input),
      sleep_after_submit: first,
      poll_interval: poll,
      on_progress,
      check_cancelled_callback: check,
    });
  }

  async tts_generate_single_voice(
    project_code: string,
    voice_name: string,
    content: string,
    language = "auto",
    speed = 2.5,
    temperature = 1,
    topP = 0.8,
    topK = 30,
    repetitionPenalty = 10,
    lengthPenalty = 0,
    numBeams = 3,
    maxMelTokens = 600,
    on_progress?: Progress,
    check?: Check,
  ): Promise<unknown> {
    const record = await this.typedTask(
      project_code,
      "tts_single_voice",
      { type: "tts_single_voice", voiceName: voice_name, text: content, language, speed, temperature, topP, topK, repetitionPenalty, lengthPenalty, numBeams, maxMelTokens },
      0.5,
      1,
      on_progress,
      check,
    );
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, taskText("TTS生成失败，未知错误", "TTS generation failed with an unknown error"));
    return record.resultData;
  }

  // ---- images --------------------------------------------------------------------------------

  private imageUrlOf(record: TaskRecord): string {
    const result = resultObject(record, true);
    for (const value of [result.imageUrl, result.resultUrl, result.url, record.resultUrl]) {
      const url = text(value);
      if (url) return url;
    }
    return "";
  }

  private async imageTask(project_code: string, task_code: string, input: Record<string, unknown>, imageUrls: string[], poll: number, on_progress: Progress, check: Check, failure: string, noUrl: string, output?: string | null) {
    const record = await this.submit_task_auto({
      project_code: this.requireProject(project_code),
      task_code,
      input_params: input,
      files: imageUrls.length ? imageUrls : null,
      sleep_after_submit: 2,
      poll_interval: poll,
      on_progress,
      check_cancelled_callback: check,
    });
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, failure);
    const url = this.imageUrlOf(record);
    if (!url) throw new TaskError("task-failed", noUrl);
    if (text(output)) console.warn("[TaskService] image files are stored by the caller through the project download command; returning the remote URL", { output, url });
    return url;
  }

  async nanobanana_image_generate(
    project_code: string,
    prompt: string,
    negative_prompt?: string | null,
    width?: number | null,
    height?: number | null,
    mode?: string | null,
    reference_paths?: string[] | null,
    aspect_ratio: string | null = "16:9",
    task_code = "nanobanana_image",
    output_file_name?: string | null,
    poll_interval = 2,
    on_progress?: Progress,
    check?: Check,
  ): Promise<string> {
    const imageUrls = await this.resolveReferenceUrls(reference_paths);
    const input = compact({
      type: "nano_image",
      mode: text(mode) || modeByCount(imageUrls.length),
      prompt: text(prompt),
      negativePrompt: negative_prompt ?? undefined,
      aspectRatio: text(aspect_ratio) || "16:9",
      width: width ?? undefined,
      height: height ?? undefined,
      imageUrls: imageUrls.length ? imageUrls : undefined,
    });
    return this.imageTask(project_code, task_code || "nanobanana_image", input, imageUrls, poll_interval, on_progress, check, taskText("NanoBanana 远程生图失败", "NanoBanana image generation failed"), taskText("NanoBanana 远程生图成功但未返回图片URL", "NanoBanana image generation returned no image URL"), output_file_name);
  }

  async runninghub_image_generate(
    project_code: string,
    prompt: string,
    negative_prompt?: string | null,
    width?: number | null,
    height?: number | null,
    aspect_ratio?: string | null,
    reference_paths?: string[] | null,
    mode?: string | null,
    task_code = "rh_image_generate",
    output_file_name?: string | null,
    poll_interval = 2,
    on_progress?: Progress,
    check?: Check,
  ): Promise<string> {
    const imageUrls = await this.resolveReferenceUrls(reference_paths);
    const input = compact({
      type: "runninghub_image",
      prompt: text(prompt),
      negativePrompt: negative_prompt ?? undefined,
      aspectRatio: text(aspect_ratio) || undefined,
      width: width ?? undefined,
      height: height ?? undefined,
      imageUrls: imageUrls.length ? imageUrls : undefined,
      mode: text(mode) || modeByCount(imageUrls.length),
    });
    return this.imageTask(project_code, task_code || "rh_image_generate", input, imageUrls, poll_interval, on_progress, check, taskText("RunningHub 图片生成失败", "RunningHub image generation failed"), taskText("RunningHub 图片生成成功但未返回图片URL", "RunningHub image generation returned no image URL"), output_file_name);
  }

  async image_auto_generate(options: ImageAutoOptions): Promise<string> {
    const service = text(options.service_name).toLowerCase();
    const taskCode = text(options.task_code);
    const routes = ["seedream", "nanobanana", "nano_image", "runninghub_image"];
    if (!routes.includes(service)) throw new TaskError("invalid-input", taskText(`未知的服务: ${options.service_name ?? ""}`, `Unknown service: ${options.service_name ?? ""}`));
    const references = [...(options.image_paths ?? []), ...(options.image_urls ?? [])].map(text).filter(Boolean);
    const urls = await this.resolveReferenceUrls(references);
    const poll = options.poll_interval ?? 2;
    const given = text(options.mode);
    const runninghub = (mode: string) =>
      this.runninghub_image_generate(options.project_code, options.prompt ?? "", options.negative_prompt, options.width, options.height, options.aspect_ratio, urls, mode, taskCode || undefined, options.output_filename, poll, options.on_progress, options.check_cancelled_callback);
    if (service === "seedream") return runninghub(given || (urls.length ? "edit" : modeByCount(0)));
    if (service === "runninghub_image") return runninghub(given || modeByCount(urls.length));
    if (taskCode.startsWith("runninghub_")) return runninghub(given || (urls.length ? "edit" : modeByCount(0)));
    return this.nanobanana_image_generate(
      options.project_code,
      options.prompt ?? "",
      options.negative_prompt,
      options.width,
      options.height,
      given || (urls.length ? "compose" : "generate"),
      urls,
      text(options.aspect_ratio) || "16:9",
      taskCode || undefined,
      options.output_filename,
      poll,
      options.on_progress,
      options.check_cancelled_callback,
    );
  }

  generate_assets_handdraw(options: {
    project_code: string;
    service_name?: string | null;
    task_code?: string | null;
    prompt?: string | null;
    width?: number | null;
    height?: number | null;
    aspect_ratio?: string | null;
    source_image_path: string;
    output_path?: string | null;
    poll_interval?: number | null;
    on_progress?: Progress;
    check_cancelled_callback?: Check;
  }): Promise<string> {
    return this.image_auto_generate({
      project_code: options.project_code,
      service_name: options.service_name,
      task_code: options.task_code,
      prompt: text(options.prompt) || HANDDRAW_PROMPT,
      width: options.width,
      height: options.height,
      aspect_ratio: options.aspect_ratio,
      mode: "edit",
      image_paths: [options.source_image_path],
      output_filename: options.output_path,
      poll_interval: options.poll_interval,
      on_progress: options.on_progress,
      check_cancelled_callback: options.check_cancelled_callback,
    });
  }

  // ---- videos --------------------------------------------------------------------------------

  async submit_video_task_result(project_code: string, options: VideoTaskOptions): Promise<{ videoUrl: string; lastFrameUrl: string; taskResult: TaskRecord }> {
    const message = options.errorMessage || taskText("视频生成失败", "Video generation failed");
    const record = await this.submit_task_auto({
      project_code: this.requireProject(project_code),
      task_code: options.task_code,
      input_params: compact(options.input_params ?? {}),
      files: options.files ?? null,
      sleep_after_submit: options.sleep_after_submit ?? 30,
      poll_interval: options.poll_interval ?? 3,
      on_progress: options.on_progress,
      on_submitted: options.on_submitted,
      check_cancelled_callback: options.check_cancelled_callback,
    });
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, message);
    const videoUrl = resultUrl(record, "videoUrl");
    if (!videoUrl) throw new TaskError("task-failed", taskText(`${message}：未返回视频URL`, `${message}: no video URL returned`));
    const tail = namedResultField(record, ["lastFrameUrl", "last_frame_url", "lastFrame", "last_frame", "tailFrameUrl", "tail_frame_url"]);
    return { videoUrl, lastFrameUrl: typeof tail === "string" ? tail.trim() : "", taskResult: record };
  }

  async submit_video_task(project_code: string, options: VideoTaskOptions): Promise<string> {
    return (await this.submit_video_task_result(project_code, options)).videoUrl;
  }

  private async uploadedInputs(paths: Record<string, string | null | undefined>): Promise<{ values: Record<string, string | null>; files: string[] }> {
    const values: Record<string, string | null> = {};
    const files: string[] = [];
    for (const [key, path] of Object.entries(paths)) {
      const url = await this.uploadOptional(path);
      values[key] = url;
      if (url) files.push(url);
    }
    return { values, files };
  }

  private orNull = (value: unknown) => (value === undefined ? null : value);

  async comfy_i2v_generate_video(project_code: string, task_code = "comfyui_image_to_video", prompt?: string | null, negative_prompt?: string | null, image_path?: string | null, durationSeconds?: number | null, width?: number | null, height?: number | null, on_progress?: Progress, check?: Check) {
    const { values, files } = await this.uploadedInputs({ imageFile: image_path });
    return this.submit_video_task(project_code, {
      task_code: task_code || "comfyui_image_to_video",
      input_params: { type: "comfyui_image_to_video", prompt: this.orNull(prompt), negativePrompt: this.orNull(negative_prompt), imageFile: values.imageFile, durationSeconds: this.orNull(durationSeconds), width: this.orNull(width), height: this.orNull(height) },
      files: files.length ? files : null,
      on_progress,
      check_cancelled_callback: check,
      errorMessage: taskText("ComfyUI I2V视频生成失败", "ComfyUI I2V video generation failed"),
    });
  }

  async wan_video_generate_video(project_code: string, task_code: string, prompt?: string | null, negative_prompt?: string | null, image_path?: string | null, durationSeconds?: number | null, resolution?: string | null, aspectRatio?: string | null, width?: number | null, height?: number | null, on_progress?: Progress, check?: Check) {
    const { values, files } = await this.uploadedInputs({ imageFile: image_path });
    return this.submit_video_task(project_code, {
      task_code,
      input_params: {
        type: "bailian_video",
        prompt: this.orNull(prompt),
        resolution: this.orNull(resolution),
        aspectRatio: this.orNull(aspectRatio),
        negativePrompt: this.orNull(negative_prompt),
        imageFile: values.imageFile,
        durationSeconds: this.orNull(durationSeconds),
        width: this.orNull(width),
        height: this.orNull(height),
      },
      files: files.length ? files : null,
      on_progress,
      check_cancelled_callback: check,
      errorMessage: taskText("万相视频生成失败", "Wan video generation failed"),
    });
  }

  async s2v_generate_video(project_code: string, video_path?: string | null, audio_path?: string | null, image_path?: string | null, durationSeconds?: number | null, width?: number | null, height?: number | null, fps?: number | null, on_progress?: Progress, check?: Check) {
    const { values, files } = await this.uploadedInputs({ videoFile: video_path, audioFile: audio_path, imageFile: image_path });
    return this.submit_video_task(project_code, {
      task_code: "s2v_generate",
      input_params: { type: "common_speech_to_video", videoFile: values.videoFile, audioFile: values.audioFile, imageFile: values.imageFile, durationSeconds: this.orNull(durationSeconds), width: this.orNull(width), height: this.orNull(height), fps: this.orNull(fps) },
      files,
      on_progress,
      check_cancelled_callback: check,
      errorMessage: taskText("S2V视频生成失败", "S2V video generation failed"),
    });
  }

  async kling_s2v_generate_video(project_code: string, video_path?: string | null, audio_path?: string | null, image_path?: string | null, durationSeconds?: number | null, sessionId?: string | null, faceId?: string | null, width?: number | null, height?: number | null, fps?: number | null, on_progress?: Progress, check?: Check) {
    const { values, files } = await this.uploadedInputs({ videoFile: video_path, audioFile: audio_path, imageFile: image_path });
    return this.submit_video_task(project_code, {
      task_code: "s2v_kling_identify_face_video",
      input_params: {
        type: "kling_identify_face_video",
        videoFile: values.videoFile,
        audioFile: values.audioFile,
        imageFile: values.imageFile,
        durationSeconds: this.orNull(durationSeconds),
        width: this.orNull(width),
        height: this.orNull(height),
        fps: this.orNull(fps),
        sessionId: this.orNull(sessionId),
        faceId: this.orNull(faceId),
      },
      files,
      on_progress,
      check_cancelled_callback: check,
      errorMessage: taskText("可灵视频生成失败", "Kling video generation failed"),
    });
  }

  async smart_erase_video(project_code: string, video_path: string, duration: number, task_code = "ai_smart_erase", on_progress?: Progress, check?: Check): Promise<string> {
    const path = text(video_path);
    if (!path) throw new TaskError("invalid-input", taskText("视频文件路径不能为空", "The video file path must not be empty"));
    const url = await this.upload_file(path);
    const record = await this.submit_task_auto({
      project_code: this.requireProject(project_code),
      task_code: task_code || "ai_smart_erase",
      input_params: { type: "tencentcloud_mps_smart_erase", url, durationSeconds: Math.max(1, Number(duration) || 0) },
      files: [url],
      sleep_after_submit: 2,
      poll_interval: 3,
      on_progress,
      check_cancelled_callback: check,
    });
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, taskText("智能擦除失败，未知错误", "Smart erase failed with an unknown error"));
    const video = resultUrl(record, "videoUrl");
    if (!video) throw new TaskError("task-failed", taskText("智能擦除任务成功但未返回视频URL", "Smart erase succeeded but returned no video URL"));
    return video;
  }

  // ---- faces and audio -----------------------------------------------------------------------

  async s2v_detect_faces(project_code: string, image_path?: string | null, video_path?: string | null, minConfidence = 0.5, description?: string | null, task_code = "s2v_face_rec_and_match", detection_type?: string | null, on_progress?: Progress) {
    const kling = detection_type === "kling_identify_face";
    const input = kling
      ? { type: "kling_identify_face", videoUrl: await this.uploadOptional(video_path), description: this.orNull(description) }
      : { type: "face_detect", imageFile: await this.uploadOptional(image_path), description: this.orNull(description), minConfidence };
    const record = await this.typedTask(project_code, task_code || "s2v_face_rec_and_match", input, 2, 2, on_progress);
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, taskText("S2V人脸检测失败，未知错误", "S2V face detection failed with an unknown error"));
    return resultObject(record, true);
  }

  async submit_seed_audio_task(project_code: string, prompt: string, task_code: string, image_paths?: string[] | null, video_paths?: string[] | null, audio_paths?: string[] | null, durationSeconds?: number | null, _timeout?: number, on_progress?: Progress, check?: Check, on_submitted?: ((data: TaskRecord) => unknown) | null): Promise<string> {
    const body = text(prompt);
    if (!body) throw new TaskError("invalid-input", taskText("音频生成提示词不能为空", "The audio prompt must not be empty"));
    const [imageUrls, videoUrls, audioUrls] = [await this.resolveReferenceUrls(image_paths), await this.resolveReferenceUrls(video_paths), await this.resolveReferenceUrls(audio_paths)];
    const record = await this.submit_task_auto({
      project_code: this.requireProject(project_code),
      task_code,
      input_params: { prompt: body, durationSeconds: this.orNull(durationSeconds), imageUrls, videoUrls, audioUrls },
      sleep_after_submit: 2,
      poll_interval: 3,
      on_progress,
      on_submitted,
      check_cancelled_callback: check,
    });
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, taskText("Seed Audio 音频生成失败", "Seed Audio generation failed"));
    const url = resultUrl(record, "audioUrl");
    if (!url) throw new TaskError("task-failed", taskText("Seed Audio 音频生成成功但未返回音频URL", "Seed Audio succeeded but returned no audio URL"));
    return url;
  }

  // ---- reference assets ----------------------------------------------------------------------

  async asset_generate_volc_asset_group(project_code: string, name: string, description?: string | null, project_name?: string | null, task_code = "sd_asset_group_create", poll_interval = 2, on_progress?: Progress, check?: Check): Promise<string> {
    const record = await this.typedTask(
      project_code,
      task_code || "sd_asset_group_create",
      { type: "volc_asset_group", name, description: text(description) || undefined, projectName: text(project_name) || undefined },
      2,
      poll_interval,
      on_progress,
      check,
    );
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, "创建资产组失败，未知错误");
    const id = resultTextField(record, ["groupId", "group_id", "providerGroupId"]);
    if (!id) throw new Error("创建资产组失败");
    return id;
  }

  async asset_generate_volc_asset(project_code: string, group_id: string | null | undefined, url: string, name: string, asset_type: string, project_name?: string | null, task_code = "sd_asset_create", poll_interval = 2, on_progress?: Progress, check?: Check): Promise<string> {
    const record = await this.typedTask(
      project_code,
      task_code || "sd_asset_create",
      {
        type: "volc_asset",
        groupId: group_id || undefined,
        url: text(url) || undefined,
        name: text(name) || undefined,
        assetType: text(asset_type) || undefined,
        projectName: text(project_name) || undefined,
      },
      2,
      poll_interval,
      on_progress,
      check,
    );
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, "创建资产失败，未知错误");
    const uri = resultTextField(record, ["asset_uri", "assetUri"]);
    if (!uri) throw new Error("创建资产失败");
    return uri;
  }

  calculateReferenceVideoDuration(videoPaths: string[]): Promise<number> {
    const local = videoPaths.map(text).filter((p) => p && !isRemoteReference(p));
    return this.mediaDurationResolver ? sumReferenceDurations(local, this.mediaDurationResolver) : sumReferenceDurations(local);
  }

  shouldUseAssetUri(mediaType: MediaType, autoWhitelist: boolean, whitelist: Set<string> | null, path: string): boolean {
    return mediaType !== "audio" && autoWhitelist && (!whitelist || whitelist.has(path));
  }

  private assetContext(project_code: string, task_code: unknown, config: ReferenceAssetConfig | null | undefined, cacheProjectId: unknown, check: () => boolean): AssetContext {
    return { projectCode: text(project_code), cacheProjectId: text(cacheProjectId), check, ...resolveReferenceVideoAssetWhitelistTaskCodes(task_code, config) };
  }

  private cacheUsable(ctx: AssetContext): boolean {
    return ctx.cacheProjectId !== "" && this.projectFileStore !== null;
  }

  private validCacheEntry(ctx: AssetContext, entry: unknown): string {
    if (!isObject(entry)) return "";
    const uri = text(entry.asset_uri);
    if (!uri) return "";
    if ((text(entry.platform_task_code) || "sd_reference_transcode") !== ctx.platformTaskCode) return "";
    const entryAssetCode = text(entry.asset_task_code);
    if ((ctx.assetTaskCodeConfigured || entryAssetCode) && entryAssetCode !== ctx.assetTaskCode) return "";
    if ((entry.asset_group_enabled === undefined ? true : entry.asset_group_enabled !== false) !== ctx.groupEnabled) return "";
    const written = parseLocalTimestamp(entry.updated_time);
    if (written === null || Date.now() - written > ASSET_CACHE_TTL_MS) return "";
    return uri;
  }

  async readReferenceVideoCachedAssetUri(ctx: AssetContext, mediaType: MediaType, md5: string): Promise<string> {
    if (!this.cacheUsable(ctx)) return "";
    const cache = await this.readProjectJson(ctx.cacheProjectId, ASSET_URI_CACHE_FILE);
    const byType = cache[mediaType];
    return isObject(byType) ? this.validCacheEntry(ctx, byType[md5]) : "";
  }

  async writeReferenceVideoAssetUriCache(ctx: AssetContext, mediaType: MediaType, md5: string, fileName: string, assetUri: string): Promise<void> {
    if (!this.cacheUsable(ctx)) return;
    await inProjectFileChain(ctx.cacheProjectId, ASSET_URI_CACHE_FILE, async () => {
      const cache = await this.readProjectJson(ctx.cacheProjectId, ASSET_URI_CACHE_FILE);
      const byType = isObject(cache[mediaType]) ? (cache[mediaType] as Record<string, unknown>) : {};
      byType[md5] = {
        platform_task_code: ctx.platformTaskCode,
        asset_task_code: ctx.assetTaskCode,
        asset_group_enabled: ctx.groupEnabled,
        file_name: fileName,
        content_md5: md5,
        asset_uri: assetUri,
        updated_time: localTimestamp(),
      };
      cache[mediaType] = byType;
      await this.writeProjectJson(ctx.cacheProjectId, ASSET_URI_CACHE_FILE, cache);
    });
  }

  async ensureReferenceVideoAssetGroup(ctx: AssetContext): Promise<string> {
    const key = [ctx.cacheProjectId || "__memory__", ctx.platformTaskCode, ctx.groupTaskCode].join(":");
    const pending = this.referenceAssetGroupLocks.get(key);
    if (pending) return pending;
    const work = (async () => {
      if (this.cacheUsable(ctx)) {
        const stored = await this.readProjectJson(ctx.cacheProjectId, ASSET_GROUP_FILE);
        const id = text(stored.asset_group_id);
        const storedGroupCode = text(stored.asset_group_task_code);
        const sameGroupCode = ctx.groupTaskCodeConfigured ? storedGroupCode === ctx.groupTaskCode : !storedGroupCode || storedGroupCode === ctx.groupTaskCode;
        if (id && (text(stored.platform_task_code) || "sd_reference_transcode") === ctx.platformTaskCode && sameGroupCode) return id;
      }
      const id = await this.asset_generate_volc_asset_group(ctx.projectCode, ctx.projectCode, null, null, ctx.groupTaskCode, 2, undefined, ctx.check);
      if (this.cacheUsable(ctx)) {
        await inProjectFileChain(ctx.cacheProjectId, ASSET_GROUP_FILE, () =>
          this.writeProjectJson(ctx.cacheProjectId, ASSET_GROUP_FILE, {
            platform_task_code: ctx.platformTaskCode,
            asset_group_task_code: ctx.groupTaskCode,
            project_code: ctx.projectCode,
            asset_group_id: id,
            asset_group_name: ctx.projectCode,
            updated_time: localTimestamp(),
          }),
        );
      }
      return id;
    })();
    this.referenceAssetGroupLocks.set(key, work);
    void work.then(
      () => this.referenceAssetGroupLocks.delete(key),
      () => this.referenceAssetGroupLocks.delete(key),
    );
    return work;
  }

  private groupIdFor(ctx: AssetContext): Promise<string> {
    if (!ctx.groupEnabled) return Promise.resolve("");
    ctx.groupId ??= this.ensureReferenceVideoAssetGroup(ctx);
    return ctx.groupId;
  }

  async createOrReuseReferenceVideoAssetUri(ctx: AssetContext, path: string, mediaType: MediaType): Promise<string> {
    const { bytes, contentType } = await this.readLocalFileBytes(path);
    const md5 = SparkMD5.ArrayBuffer.hash(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
    const fileName = lastPathComponent(path) || "file";
    const key = [ctx.cacheProjectId || "__memory__", ctx.platformTaskCode, ctx.assetTaskCode, ctx.groupEnabled ? "grouped" : "direct", mediaType, md5].join(":");
    const pending = this.referenceAssetUriLocks.get(key);
    if (pending) return pending;
    const work = (async () => {
      const cached = await this.readReferenceVideoCachedAssetUri(ctx, mediaType, md5);
      if (cached) {
        await this.log("info", "[TaskService] reference asset whitelist cache hit", {
          projectCode: ctx.projectCode,
          cacheProjectId: ctx.cacheProjectId,
          mediaType,
          fileName,
          contentMd5: md5,
          assetUri: cached,
        });
        return cached;
      }
      const groupId = await this.groupIdFor(ctx);
      const url = await this.uploadLocalFileBytes({ file_path: path, file_bytes: bytes, content_type: contentType, field_name: "file", prefix: "" });
      const again = await this.readReferenceVideoCachedAssetUri(ctx, mediaType, md5);
      if (again) return again;
      const assetType = mediaType === "video" ? "Video" : mediaType === "audio" ? "Audio" : "Image";
      const uri = await this.asset_generate_volc_asset(ctx.projectCode, groupId || null, url, ctx.projectCode, assetType, null, ctx.assetTaskCode, 2, undefined, ctx.check);
      await this.writeReferenceVideoAssetUriCache(ctx, mediaType, md5, fileName, uri);
      return uri;
    })();
    this.referenceAssetUriLocks.set(key, work);
    void work.then(
      () => this.referenceAssetUriLocks.delete(key),
      () => this.referenceAssetUriLocks.delete(key),
    );
    return work;
  }

  async resolveReferenceVideoMediaUrls(
    ctx: AssetContext,
    lists: Record<MediaType, string[]>,
    autoWhitelist: boolean,
    whitelist: Set<string> | null,
    preWhitelisted: Map<string, string>,
  ): Promise<Record<MediaType, string[]>> {
    const resolveList = async (mediaType: MediaType, paths: string[]) => {
      const out: string[] = [];
      for (const path of paths) {
        if (isRemoteReference(path)) out.push(path);
        else if (this.shouldUseAssetUri(mediaType, autoWhitelist, whitelist, path)) out.push(preWhitelisted.get(path) ?? (await this.createOrReuseReferenceVideoAssetUri(ctx, path, mediaType)));
        else out.push(await this.upload_file(path));
      }
      return out;
    };
    const [image, video, audio] = await Promise.all([resolveList("image", lists.image), resolveList("video", lists.video), resolveList("audio", lists.audio)]);
    return { image, video, audio };
  }

  async s2v_generate_reference_video_with_result(project_code: string, ...rest: unknown[]): Promise<{ videoUrl: string; lastFrameUrl: string; taskResult: TaskRecord }> {
    const options = referenceVideoOptions(rest);
    const clean = (list: string[] | null | undefined) => (list ?? []).map(text).filter(Boolean);
    const lists: Record<MediaType, string[]> = { image: clean(options.image_paths), video: clean(options.video_paths), audio: clean(options.audio_paths) };
    const autoWhitelist = options.auto_asset_whitelist === true;
    const preWhitelisted = new Map<string, string>();
    for (const [path, uri] of Object.entries(options.pre_whitelisted_asset_uris ?? {})) if (text(path) && text(uri)) preWhitelisted.set(text(path), text(uri));
    const projectCancelled = createProjectCancellationChecker(project_code);
    const cancelled = () => projectCancelled() || options.check_cancelled_callback?.() === true;
    const taskCode = text(options.task_code);
    const ctx = this.assetContext(project_code, taskCode, options.asset_config, options.cache_project_id, cancelled);
    const videoReferenceDuration = await this.calculateReferenceVideoDuration(lists.video);

    const run = async (whitelist: Set<string> | null, retried: boolean): Promise<{ videoUrl: string; lastFrameUrl: string; taskResult: TaskRecord }> => {
      try {
        const urls = await this.resolveReferenceVideoMediaUrls(ctx, lists, autoWhitelist, whitelist, preWhitelisted);
        return await this.submit_video_task_result(project_code, {
          task_code: taskCode,
          input_params: {
            type: "bailian_video",
            prompt: options.prompt ?? null,
            mode: options.mode ?? null,
            videoUrls: urls.video,
            videoReferenceDuration,
            audioUrls: urls.audio,
            imageUrls: urls.image,
            durationSeconds: options.duration_seconds ?? null,
            aspectRatio: options.aspect_ratio ?? null,
            generateAudio: options.generate_audio !== false,
          },
          on_progress: options.on_progress,
          on_submitted: options.on_submitted,
          check_cancelled_callback: cancelled,
          errorMessage: taskText("视频生成失败", "Video generation failed"),
        });
      } catch (error) {
        const message = describeError(error);
        if (retried || !autoWhitelist || !whitelist || !isRealPersonRejection(message) || cancelled()) throw error;
        const missing = [...new Set([...lists.image, ...lists.video].filter((p) => !isRemoteReference(p)))].filter((p) => !whitelist.has(p));
        if (missing.length === 0) throw error;
        const widened = new Set([...whitelist, ...missing]);
        await this.log("warn", "[TaskService] real-person reference rejected; retrying after expanding the asset whitelist", {
          projectCode: text(project_code),
          taskCode,
          error: message,
          addedWhitelistPathCount: missing.length,
          totalWhitelistPathCount: widened.size,
        });
        return run(widened, true);
      }
    };
    const given = options.whitelist_paths ? new Set(options.whitelist_paths.map(text).filter(Boolean)) : null;
    return run(given, false);
  }

  async s2v_generate_reference_video(project_code: string, ...rest: unknown[]): Promise<string> {
    return (await this.s2v_generate_reference_video_with_result(project_code, ...rest)).videoUrl;
  }

  // ---- support -------------------------------------------------------------------------------

  async upload_error_log(detail: string, zip_path: string, timeout = 60): Promise<true> {
    if (!text(detail)) throw new TaskError("invalid-input", taskText("错误描述不能为空", "The error description must not be empty"));
    const path = text(zip_path);
    if (!path) throw new TaskError("invalid-input", taskText("日志文件路径不能为空", "The log file path must not be empty"));
    if (!path.toLowerCase().endsWith(".zip")) throw new TaskError("invalid-input", taskText("日志文件必须是ZIP格式", "The log file must be a ZIP archive"));
    const signal = Number.isFinite(timeout) && timeout > 0 ? AbortSignal.timeout(timeout * 1000) : undefined;
    let read: Response;
    try {
      read = await this.fetchImpl(convertFileSrc(path), { method: "GET", signal });
    } catch (error) {
      throw new TaskError("local-file", taskText(`读取日志文件失败: ${path}：${describeError(error)}`, `Failed to read the log file: ${path}: ${describeError(error)}`), { cause: error });
    }
    if (!read.ok) throw new TaskError("local-file", taskText(`读取日志文件失败: ${path}`, `Failed to read the log file: ${path}`));
    const bytes = new Uint8Array(await read.arrayBuffer());
    const form = new FormData();
    form.append("detail", detail);
    form.append("file", new Blob([bytes], { type: read.headers.get("Content-Type") || "application/zip" }), lastPathComponent(path) || "error-log.zip");
    const headers = Object.fromEntries(Object.entries(this.buildHeaders()).filter(([name]) => name !== "Content-Type"));
    const url = `${this.baseUrl}/member/task/errorLog`;
    await this.log("info", "[TaskService] error log upload start", { url, zipPath: path, fileSize: bytes.byteLength });
    const response = await this.fetchImpl(url, { method: "POST", headers, body: form, signal });
    const raw = await response.text();
    await this.log("info", "[TaskService] error log upload response received", { url, ok: response.ok, status: response.status, body: raw });
    if (!response.ok) throw new TaskError("upload", taskText(`上传错误日志失败: ${path} (${response.status}) ${raw}`, `Failed to upload the error log: ${path} (${response.status}) ${raw}`).trim());
    let envelope: unknown = null;
    try {
      envelope = JSON.parse(raw);
    } catch {
      envelope = null;
    }
    if (isObject(envelope) && envelope.code === 200) return true;
    throw new TaskError("upload", (isObject(envelope) && text(envelope.msg)) || taskText("上传失败，未知错误", "Upload failed with an unknown error"));
  }
}

const REFERENCE_POSITIONAL: (keyof ReferenceVideoOptions)[] = [
  "prompt",
  "task_code",
  "mode",
  "image_paths",
  "video_paths",
  "audio_paths",
  "auto_asset_whitelist",
  "whitelist_paths",
  "duration_seconds",
  "aspect_ratio",
  "generate_audio",
  "timeout",
  "on_progress",
  "check_cancelled_callback",
  "cache_project_id",
  "pre_whitelisted_asset_uris",
  "on_submitted",
  "asset_config",
];

/** The reference-video arguments, given either as one options object or in their listed order. */
function referenceVideoOptions(rest: unknown[]): ReferenceVideoOptions {
  if (rest.length === 1 && isObject(rest[0])) return rest[0] as ReferenceVideoOptions;
  const options: Record<string, unknown> = {};
  REFERENCE_POSITIONAL.forEach((name, index) => {
    if (rest[index] !== undefined) options[name] = rest[index];
  });
  return options as ReferenceVideoOptions;
}
