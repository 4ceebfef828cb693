// Typed wrappers of the back end's commands: one call per method, no caching
// or retries; failures reach the caller as the back end's error text.
import { invoke } from "@/host";
import { frontendLogger } from "./logger";

type Json = Record<string, unknown>;

/** Keeps only the keys whose value was given. */
function defined(record: Json): Json {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined));
}

export const settingsApi = {
  get: <T = Json>() => invoke<T>("get_settings"),
  save: (settings: Json) => invoke("save_settings", { settings }),
  async openExternal(url: string): Promise<void> {
    let parsed: URL;
    try {
      parsed = new URL(url);
    } catch {
      throw new Error("Invalid URL");
    }
    const scheme = parsed.protocol.replace(/:$/, "").toLowerCase();
    if (scheme !== "http" && scheme !== "https") throw new Error("Unsupported URL scheme");
    await invoke("open_external", { url });
  },
  pickDirectory: (defaultPath?: string | null) =>
    invoke<string | null>("pick_directory", defined({ defaultPath })),
};

export interface LumetraAuthState {
  token: string | null;
  userInfo: Json | null;
}

export interface LumetraAuthSession {
  memberId?: unknown;
  userInfo: Json | null;
  region?: string;
  uiLanguage?: string;
  token: string;
  expiresIn?: number;
}

export type LumetraPasswordLoginRequest = { username: string; password: string } | { email: string; password: string };
export interface LumetraPhoneLoginRequest {
  phone: string;
  smsCode: string;
}

export const authApi = {
  loginPassword: (payload: LumetraPasswordLoginRequest) => invoke<LumetraAuthSession>("lumetra_auth_login", { payload }),
  sendLoginSmsCode: (phone: string) => invoke("lumetra_auth_send_login_sms_code", { phone }),
  loginPhone: (payload: LumetraPhoneLoginRequest) => invoke<LumetraAuthSession>("lumetra_auth_login_phone", { payload }),
  sendRegisterSmsCode: (phone: string) => invoke("lumetra_auth_send_register_sms_code", { phone }),
  registerPhone: (payload: Json) => invoke("lumetra_auth_register_phone", { payload }),
  registerEmail: (payload: Json) => invoke("lumetra_auth_register_email", { payload }),
  createRechargeHandoff: () => invoke<{ token?: string }>("lumetra_auth_create_recharge_handoff"),
  getState: () => invoke<LumetraAuthState | null>("lumetra_auth_get_state"),
  refreshSession: () => invoke<LumetraAuthState>("lumetra_auth_refresh_session"),
  logout: () => invoke<null>("lumetra_auth_logout"),
  getBaseUrl: () => invoke<string>("lumetra_get_base_url"),
};

export interface TransactionFilters {
  keyword?: string;
  type?: string;
  startTime?: string;
  endTime?: string;
  includeRecharge?: boolean;
}

export const memberApi = {
  getBalance: <T = Json>() => invoke<T>("lumetra_member_get_balance"),
  getTransactions: <T = Json>(pageNum = 1, pageSize = 10, filters: TransactionFilters = {}) =>
    invoke<T>(
      "lumetra_member_get_transactions",
      defined({
        pageNum,
        pageSize,
        keyword: filters.keyword,
        type: filters.type,
        startTime: filters.startTime,
        endTime: filters.endTime,
        includeRecharge: filters.includeRecharge,
      }),
    ),
  getVoices: <T = unknown>(languageCode = "zh-CN") => invoke<T>("lumetra_member_get_voices", { languageCode }),
  createVoice: <T = unknown>(payload: Json) => invoke<T>("lumetra_member_create_voice", { payload }),
};

export const payApi = {
  createWechatQrCode: <T = Json>(args: Json) => invoke<T>("lumetra_pay_create_wechat_qrcode", args),
  queryWechatOrder: <T = Json>(orderNo: string) => invoke<T>("lumetra_pay_query_wechat_order", { orderNo }),
};

export const subscriptionApi = {
  listProducts: <T = unknown>() => invoke<T>("lumetra_subscription_list_products"),
  getCurrent: <T = unknown>() => invoke<T>("lumetra_subscription_get_current"),
  createOrder: <T = Json>(payload: Json) => invoke<T>("lumetra_subscription_create_order", { payload }),
  getOrder: <T = Json>(orderNo: string) => invoke<T>("lumetra_subscription_get_order", { orderNo }),
  listOrders: <T = Json>(pageNum = 1, pageSize = 10) => invoke<T>("lumetra_subscription_list_orders", { pageNum, pageSize }),
  closeOrder: <T = unknown>(orderNo: string) => invoke<T>("lumetra_subscription_close_order", { orderNo }),
};

export const configApi = {
  get: <T = unknown>(configKey: string, options: { useCache?: boolean; forceRefresh?: boolean } = {}) =>
    invoke<T>("lumetra_config_get", defined({ configKey, useCache: options.useCache, forceRefresh: options.forceRefresh })),
  getSelectStyle: <T = Json>(options: { forceRefresh?: boolean; region?: string } = {}) =>
    invoke<T>("lumetra_config_get_select_style", defined({ forceRefresh: options.forceRefresh, region: options.region })),
};

export const styleApi = {
  saveCustom: <T = Json>(args: Json) => invoke<T>("lumetra_style_save_custom", args),
  deleteCustom: <T = unknown>(args: Json) => invoke<T>("lumetra_style_delete_custom", args),
};

/** The client kind sent with every announcement and notification call. */
export const CLIENT_KIND = "desktop";

export interface NoticeRow extends Json {
  announcementId: string;
  title: string;
}

function normalizeRows(rows: unknown): NoticeRow[] {
  if (!Array.isArray(rows)) return [];
  return rows
    .filter((row): row is Json => !!row && typeof row === "object" && typeof row.title === "string" && row.title.trim() !== "")
    .map((row) => ({ ...row, announcementId: String(row.announcementId ?? "") }) as NoticeRow);
}

function rowsOf(answer: unknown): unknown {
  if (Array.isArray(answer)) return answer;
  return answer && typeof answer === "object" ? (answer as Json).rows : undefined;
}

function noticeApi(kind: "announcement" | "notification", historyPageSize: number) {
  const listUnread = async (lang: string, pageNum = 1, pageSize = 50) =>
    normalizeRows(rowsOf(await invoke(`lumetra_${kind}_list_unread`, { client: CLIENT_KIND, lang, pageNum, pageSize })));
  const markRead = <T = unknown>(id: unknown, lang: string) =>
    invoke<T>(`lumetra_${kind}_mark_read`, { id, client: CLIENT_KIND, lang });
  const fetchHistory = (lang: string, pageNum: number, pageSize: number) =>
    invoke<unknown>(`lumetra_${kind}_list_history`, { client: CLIENT_KIND, lang, pageNum, pageSize });
  return { listUnread, markRead, fetchHistory, historyPageSize };
}

const announcements = noticeApi("announcement", 20);
const notifications = noticeApi("notification", 50);

export const announcementApi = {
  listUnread: announcements.listUnread,
  markRead: announcements.markRead,
  async listHistory(lang: string, pageNum = 1, pageSize = 20): Promise<Json> {
    const answer = await announcements.fetchHistory(lang, pageNum, pageSize);
    const record = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as Json) : {};
    return { ...record, rows: normalizeRows(record.rows) };
  },
};

export const notificationApi = {
  listUnread: notifications.listUnread,
  markRead: notifications.markRead,
  async listHistory(lang: string, pageNum = 1, pageSize = 50): Promise<{ rows: NoticeRow[]; total: number }> {
    const answer = await notifications.fetchHistory(lang, pageNum, pageSize);
    const record = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as Json) : {};
    return { rows: normalizeRows(record.rows), total: typeof record.total === "number" ? record.total : Number(record.total ?? 0) || 0 };
  },
  startStream: () => invoke<number>("lumetra_notification_stream_start"),
  stopStream: <T = unknown>(generation: number) => invoke<T>("lumetra_notification_stream_stop", { generation }),
};

export interface ResourceStatus {
  ready: boolean;
  ffmpeg?: unknown;
  ffprobe?: unknown;
  message?: string;
}

export interface ResourceProgressEvent {
  name?: string;
  phase: "checking" | "downloading" | "extracting" | "verifying" | "done" | "error";
  progress: number;
  message?: string;
}

export const RESOURCE_PROGRESS_EVENT = "resource://progress";

export const resourceApi = {
  getStatus: (uiLanguage?: string) => invoke<ResourceStatus>("resource_get_status", defined({ uiLanguage })),
  startBootstrap: <T = Json>(uiLanguage?: string) => invoke<T>("resource_start_bootstrap", defined({ uiLanguage })),
};

export interface ProjectRecord extends Json {
  id: string;
  projectName: string;
  projectPath?: string;
}

/** Joins a project-relative path to the project folder; web addresses stay as they are. */
export function buildAbsoluteProjectPath(project: { projectPath?: string | null } | null | undefined, relativePath: string): string {
  const root = (project?.projectPath ?? "").replace(/[\\/]+$/, "");
  if (!root) return "";
  const path = (relativePath ?? "").trim();
  if (/^(https?:|data:|blob:|asset:)/i.test(path)) return path;
  if (path === root || path.startsWith(`${root}/`)) return path;
  const relative = path.replace(/\\/g, "/").replace(/^\/+/, "");
  return relative ? `${root}/${relative}` : root;
}

export const ProjectsApi = {
  list: <T = ProjectRecord[]>() => invoke<T>("list_projects"),
  get: <T = ProjectRecord>(projectId: string) => invoke<T>("get_project", { projectId }),
  create: <T = ProjectRecord>(input: Json) => invoke<T>("create_project", { input }),
  update: <T = ProjectRecord>(projectId: string, input: Json) => invoke<T>("update_project", { projectId, input }),
  remove: <T = unknown>(projectId: string) => invoke<T>("delete_project", { projectId }),
  openDirectory: (projectId: string) => invoke("open_project_directory", { projectId }),
  openProjectsRootDirectory: () => invoke("open_projects_root_directory"),
  async downloadFile(projectId: string, relativePath: string, url: string): Promise<string> {
    const target = "frontend.projects-api";
    const fields = { projectId, relativePath, url };
    const started = Date.now();
    void frontendLogger.info("[ProjectsApi] download file request start", fields, target);
    try {
      const localPath = await invoke<string>("download_project_file", fields);
      void frontendLogger.info(
        "[ProjectsApi] download file response received",
        { ...fields, localPath, elapsedMs: Date.now() - started },
        target,
      );
      return localPath;
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      void frontendLogger.error("[ProjectsApi] download file failed", { ...fields, elapsedMs: Date.now() - started, error: text }, target);
      throw error;
    }
  },
  copyLocalFileToProject: <T = unknown>(projectId: string, sourceFilePath: string, relativePath: string) =>
    invoke<T>("copy_local_file_to_project", { projectId, sourceFilePath, relativePath }),
  moveProjectFile: <T = unknown>(projectId: string, sourceRelativePath: string, targetRelativePath: string) =>
    invoke<T>("move_project_file", { projectId, sourceRelativePath, targetRelativePath }),
  deleteProjectFiles: <T = unknown>(projectId: string, relativePaths: string[]) =>
    invoke<T>("delete_project_files", { projectId, relativePaths }),
  scanLocalVideoFiles: <T = unknown>(directoryPath: string) => invoke<T>("scan_local_video_files", { directoryPath }),
  openLocalPath: (path: string) => invoke("open_local_path", { path }),
  listProjectTextFiles: <T = unknown>(projectId: string, relativeDir: string) =>
    invoke<T>("list_project_text_files", { projectId, relativeDir }),
  listProjectFiles: <T = unknown>(projectId: string, relativeDir: string, extension?: string | null) =>
    invoke<T>("list_project_files", defined({ projectId, relativeDir, extension })),
  listProjectDirectories: <T = unknown>(projectId: string, relativeDir: string) =>
    invoke<T>("list_project_directories", { projectId, relativeDir }),
  readProjectFileBundle: <T = unknown>(projectId: string, relativeDirs: string[], relativePaths: string[]) =>
    invoke<T>("read_project_file_bundle", { projectId, relativeDirs, relativePaths }),
  readProjectTextFile: (projectId: string, relativePath: string) =>
    invoke<string>("read_project_text_file", { projectId, relativePath }),
  writeProjectTextFile: <T = unknown>(projectId: string, relativePath: string, content: string) =>
    invoke<T>("write_project_text_file", { projectId, relativePath, content }),
  selectProjectScriptSourceFile: <T = unknown>(title: string, filterLabel: string, extensions: string[]) =>
    invoke<T>("select_project_script_source_file", { title, filterLabel, extensions }),
  readProjectScriptSourceFile: <T = unknown>(sourceFilePath: string) =>
    invoke<T>("read_project_script_source_file", { sourceFilePath }),
  processProjectScriptText: <T = unknown>(
    projectId: string,
    content: string,
    appendMode: boolean,
    uiLanguage: string,
    options: { splitMode?: string; splitLength?: number } = {},
  ) =>
    invoke<T>(
      "process_project_script_text",
      defined({ projectId, content, appendMode, uiLanguage, splitMode: options.splitMode, splitLength: options.splitLength }),
    ),
  buildAbsoluteProjectPath,
};

export interface PreprocessOptions {
  srtFile?: string | null;
  fontSize?: number;
  subtitleMaxWidthRatio?: number;
  targetWidth?: number | null;
  targetHeight?: number | null;
}

export interface SegmentOptions {
  segmentSeconds?: number;
  minSegmentSeconds?: number | null;
  targetWidth?: number | null;
  targetHeight?: number | null;
}

export const mediaApi = {
  getVideoDimensions: <T = Json>(videoFile: string) => invoke<T>("media_get_video_dimensions", { videoFile }),
  getVideoMetadata: <T = Json>(videoFile: string) => invoke<T>("media_get_video_metadata", { videoFile }),
  getDuration: (path: string) => invoke<{ duration: number }>("media_get_duration", { path }),
  getAudioDuration: <T = unknown>(audioFile: string) => invoke<T>("media_get_audio_duration", { audioFile }),
  getFileModifiedTimeMs: (path: string) => invoke<number>("media_get_file_modified_time_ms", { path }),
  hasAudioStream: (videoFile: string) => invoke<boolean>("media_has_audio_stream", { videoFile }),
  extractAudioTrackToWav: <T = unknown>(videoFile: string, outputAudio: string) =>
    invoke<T>("media_extract_audio_track_to_wav", { videoFile, outputAudio }),
  mergeImagesContactSheet: (imageFiles: string[], outputImage: string) =>
    invoke<string>("media_merge_images_contact_sheet", { imageFiles, outputImage }),
  createReferenceVideoFromImageAndAudio: (imageFile: string, audioFile: string, outputVideo: string, maxDurationSeconds = 4) =>
    invoke<string>("media_create_reference_video_from_image_and_audio", { imageFile, audioFile, outputVideo, maxDurationSeconds }),
  preprocessVideoForConcat: <T = unknown>(inputVideo: string, outputVideo: string, options: PreprocessOptions = {}) =>
    invoke<T>(
      "media_preprocess_video_for_concat",
      defined({
        inputVideo,
        outputVideo,
        srtFile: options.srtFile ?? null,
        fontSize: options.fontSize,
        subtitleMaxWidthRatio: options.subtitleMaxWidthRatio,
        targetWidth: options.targetWidth ?? null,
        targetHeight: options.targetHeight ?? null,
      }),
    ),
  preprocessVideoSegments: <T = unknown>(inputVideo: string, outputDir: string, outputFileStem: string, options: SegmentOptions = {}) =>
    invoke<T>("media_preprocess_video_segments", {
      inputVideo,
      outputDir,
      outputFileStem,
      segmentSeconds: options.segmentSeconds ?? 300,
      minSegmentSeconds: options.minSegmentSeconds ?? null,
      targetWidth: options.targetWidth ?? null,
      targetHeight: options.targetHeight ?? null,
    }),
  applyVideoLabel: <T = unknown>(inputVideo: string, outputVideo: string, options: { text?: string; fontSize?: number } = {}) =>
    invoke<T>("media_apply_video_label", { inputVideo, outputVideo, text: options.text, fontSize: options.fontSize }),
  concatVideos: <T = unknown>(videoFiles: string[], outputFile: string) => invoke<T>("media_concat_videos", { videoFiles, outputFile }),
  extractFirstFrame: <T = unknown>(videoFile: string, outputImage: string) =>
    invoke<T>("media_extract_first_frame", { videoFile, outputImage }),
  extractLastFrame: <T = unknown>(videoFile: string, outputImage: string) =>
    invoke<T>("media_extract_last_frame", { videoFile, outputImage }),
  trimAudioToDuration: <T = unknown>(audioFile: string, maxDuration = 4, outputAudio?: string) =>
    invoke<T>("media_trim_audio_to_duration", defined({ audioFile, outputAudio, maxDuration })),
  getAudioDurationFromFilename: (audioFilename: string) =>
    invoke<number | null>("media_get_audio_duration_from_filename", { audioFilename }),
};
