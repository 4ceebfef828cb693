// The front end's own client of the member service's generation-task paths.
import { convertFileSrc } from "@/host";
import { frontendLogger } from "@/lib/logger";
import { activeRemoteTaskRegistry, isTerminalStatus } from "./activeTasks";
import { createProjectCancellationChecker } from "./projectCancellation";
import { TASK_CANCELLED_MESSAGE, TaskError, cancelledText, invalidInput, taskText } from "./taskErrors";
import { describeError, lastPathComponent, type TaskRecord } from "./taskRecords";

export * from "./taskRecords";

export const TASK_CLIENT_VERSION = "2.1.0.3";
export const DEFAULT_TASK_API_BASE_URL = "https://api.lumetra.cn";
export const TASK_LOG_TARGET = "frontend.task-service";
export { TASK_CANCELLED_MESSAGE };

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;
export type Sleep = (ms: number) => Promise<void>;

export interface ProjectFileStore {
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
}

export interface TaskServiceOptions {
  baseUrl?: string;
  authToken?: string | null;
  /** Seconds per HTTP call; 0 or less means none. */
  timeout?: number;
  /** Seconds between status polls. */
  pollInterval?: number;
  clientVersion?: string;
  projectFileStore?: ProjectFileStore | null;
  mediaDurationResolver?: (path: string) => Promise<unknown>;
  fetch?: FetchLike;
  sleep?: Sleep;
  [option: string]: unknown;
}

export interface WaitOptions {
  poll_interval?: number | null;
  check_cancelled_callback?: (() => boolean) | null;
  on_progress?: ((record: TaskRecord) => unknown) | null;
  timeout?: number;
}

export interface SubmitTaskOptions extends WaitOptions {
  project_code: string;
  task_code?: string | null;
  input_params?: Record<string, unknown> | null;
  files?: string[] | null;
  sleep_after_submit?: number | null;
  on_submitted?: ((data: TaskRecord) => unknown) | null;
}

/** A reply outside 2xx; the message is the one callers already show. */
export class HttpStatusError extends TaskError {
  readonly status: number;
  constructor(message: string, status: number) {
    super("request", message);
    this.name = "HttpStatusError";
    this.status = status;
  }
}

// A status poll that fails on the way (network, time-out, 5xx) says nothing about the remote task,
// which runs on and is paid for: poll again a few times before giving up.
export const STATUS_POLL_RETRY_DELAYS_MS: readonly number[] = [1000, 2000, 4000];

/** Whether a failed call may succeed when repeated: a transport failure or a 5xx reply. */
export function isTransientRequestError(error: unknown): boolean {
  if (error instanceof HttpStatusError) return error.status >= 500;
  if (error instanceof TypeError) return true;
  const name = error instanceof Error || (typeof error === "object" && error !== null) ? String((error as { name?: unknown }).name ?? "") : "";
  return name === "TimeoutError" || name === "AbortError";
}

const realSleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);
const nonBlankText = (value: unknown) => (typeof value === "string" && value.trim() ? value.trim() : "");

function parseBody(text: string): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

const bodyText = (raw: string, parsed: unknown) => (typeof parsed === "string" ? raw : JSON.stringify(parsed));

function timeoutSignal(seconds: unknown): AbortSignal | undefined {
  const value = Number(seconds);
  return typeof seconds === "number" && Number.isFinite(value) && value > 0 ? AbortSignal.timeout(value * 1000) : undefined;
}

// The asset scheme hands a reply to the web view in small pieces, and the web view's cost per piece
// grows with the size of the reply it belongs to: a large file comes several times faster as a run
// of ranged reads than as one reply.
const LOCAL_READ_RANGE = 4 * 1024 * 1024;

/** The range a 206 reply carries ("bytes first-last/size"), or null. */
function contentRange(reply: Response): { from: number; to: number; size: number } | null {
  const m = /^bytes (\d+)-(\d+)\/(\d+)$/.exec((reply.headers.get("Content-Range") ?? "").trim());
  if (!m) return null;
  const [from, to, size] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return from <= to && to < size ? { from, to, size } : null;
}

function withoutContentType(headers: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(headers).filter(([name]) => name.toLowerCase() !== "content-type"));
}

function summarise(endpoint: string, body: unknown): Record<string, unknown> {
  const source = isObject(body) && isObject(body.data) ? body.data : isObject(body) ? body : {};
  const first = (...keys: string[]) => keys.map((k) => source[k]).find((v) => v !== undefined && v !== null);
  const out: Record<string, unknown> = {};
  let taskNo = first("taskNo", "task_no", "taskId", "task_id");
  const statusPath = /^\/member\/task\/status\/([^?]+)/.exec(endpoint);
  if (taskNo === undefined && statusPath) {
    try {
      taskNo = decodeURIComponent(statusPath[1]);
    } catch {
      taskNo = statusPath[1];
    }
  }
  const entries: [string, unknown][] = [
    ["taskNo", taskNo],
    ["taskId", first("id")],
    ["taskCode", first("taskCode", "task_code")],
    ["taskName", first("taskName", "task_name")],
    ["taskStatus", first("status")],
    ["taskProgress", first("progress")],
  ];
  for (const [key, value] of entries) if (value !== undefined) out[key] = value;
  return out;
}

// ---- the client ----------------------------------------------------------------------------

export class TaskService {
  readonly baseUrl: string;
  readonly authToken: string | null;
  readonly timeout: number;
  readonly pollInterval: number;
  readonly clientVersion: string;
  readonly projectFileStore: ProjectFileStore | null;
  readonly mediaDurationResolver?: (path: string) => Promise<unknown>;
  protected readonly fetchImpl: FetchLike;
  protected readonly sleep: Sleep;
  protected readonly options: TaskServiceOptions;

  constructor(options: TaskServiceOptions = {}) {
    this.options = options;
    const base = String(options.baseUrl ?? "").trim();
    this.baseUrl = (base || DEFAULT_TASK_API_BASE_URL).replace(/\/+$/, "");
    this.authToken = typeof options.authToken === "string" ? options.authToken : null;
    this.timeout = typeof options.timeout === "number" ? options.timeout : 120;
    this.pollInterval = typeof options.pollInterval === "number" && Number.isFinite(options.pollInterval) ? options.pollInterval : 2;
    this.clientVersion = options.clientVersion || TASK_CLIENT_VERSION;
    this.projectFileStore = options.projectFileStore ?? null;
    this.mediaDurationResolver = options.mediaDurationResolver;
    this.fetchImpl = options.fetch ?? ((input, init) => fetch(input, init));
    this.sleep = options.sleep ?? realSleep;
  }

  protected log(level: "info" | "warn" | "error", message: string, details: Record<string, unknown>): Promise<void> {
    return frontendLogger[level](message, details, TASK_LOG_TARGET);
  }

  buildHeaders(headers: Record<string, string> = {}): Record<string, string> {
    const has = (name: string) => Object.keys(headers).some((key) => key.toLowerCase() === name.toLowerCase());
    const out: Record<string, string> = { ...headers };
    if (!has("Accept")) out.Accept = "*/*";
    if (!has("Content-Type")) out["Content-Type"] = "application/json";
    out["Lumetra-Client-Version"] = this.clientVersion;
    if (this.authToken && this.authToken.trim()) out.Authorization = `Bearer ${this.authToken}`;
    return out;
  }

  /** Whether a download address belongs to the service: same scheme, host and port, inside its path. */
  protected isServiceUrl(url: string): boolean {
    try {
      const target = new URL(url);
      const base = new URL(this.baseUrl);
      if (target.protocol !== base.protocol || target.hostname !== base.hostname || target.port !== base.port) return false;
      const basePath = base.pathname.replace(/\/+$/, "");
      return basePath === "" || target.pathname === basePath || target.pathname.startsWith(`${basePath}/`);
    } catch {
      return false;
    }
  }

  async requestJson(method: string, endpoint: string, request: { body?: string | null; headers?: Record<string, string>; timeout?: number } = {}): Promise<unknown> {
    const url = `${this.baseUrl}${endpoint}`;
    const timeout = request.timeout ?? this.timeout;
    await this.log("info", "[TaskService] HTTP request start", { method, endpoint, url, body: request.body ?? null, timeout });
    const started = Date.now();
    const response = await this.fetchImpl(url, {
      method,
      headers: this.buildHeaders(request.headers),
      body: request.body ?? undefined,
      signal: timeoutSignal(timeout),
    });
    const raw = await response.text();
    const parsed = parseBody(raw);
    await this.log("info", "[TaskService] HTTP response received", {
      method,
      endpoint,
      url,
      ok: response.ok,
      status: response.status,
      statusText: response.statusText,
      elapsedMs: Date.now() - started,
      ...summarise(endpoint, parsed),
      body: parsed,
    });
    if (!response.ok) throw new HttpStatusError(taskText(`请求失败: ${method} ${endpoint} (${response.status}) ${bodyText(raw, parsed)}`, `Request failed: ${method} ${endpoint} (${response.status}) ${bodyText(raw, parsed)}`).trim(), response.status);
    return parsed;
  }

  async readLocalFileBytes(file_path: string, timeout: number = this.timeout): Promise<{ bytes: Uint8Array<ArrayBuffer>; contentType: string }> {
    const { parts, contentType } = await this.readLocalFile(file_path, timeout, (reply) => reply.arrayBuffer());
    const bytes = new Uint8Array(parts.reduce((n, part) => n + part.byteLength, 0));
    let at = 0;
    for (const part of parts) {
      bytes.set(new Uint8Array(part), at);
      at += part.byteLength;
    }
    return { bytes, contentType };
  }

  async upload_file(file_path: string, field_name = "file", prefix = ""): Promise<string> {
    // Blobs straight from the replies: the bytes never become a script array, and are not copied
    // again into the multipart body.
    const { path, parts, contentType } = await this.readLocalFile(file_path, this.timeout, (reply) => reply.blob());
    return this.uploadLocalFileBytes({ file_path: path, file_bytes: new Blob(parts), content_type: contentType, field_name, prefix });
  }

  /**
   * Reads a local file through the asset scheme in ranges of `LOCAL_READ_RANGE` bytes (the whole
   * reply when the server ignores the range), each taken by `take`, in order.
   */
  private async readLocalFile<T>(file_path: string, timeout: number, take: (reply: Response) => Promise<T>): Promise<{ path: string; parts: T[]; contentType: string }> {
    const path = String(file_path ?? "").trim();
    if (!path) throw invalidInput("file_path 不能为空", "file_path must not be empty");
    const assetUrl = convertFileSrc(path);
    await this.log("info", "[TaskService] upload local file read start", { filePath: path, assetUrl });
    const signal = timeoutSignal(timeout);
    const get = async (from?: number): Promise<Response> => {
      const headers = from === undefined ? undefined : { Range: `bytes=${from}-${from + LOCAL_READ_RANGE - 1}` };
      try {
        return await this.fetchImpl(assetUrl, { method: "GET", headers, signal });
      } catch (error) {
        throw new TaskError("local-file", taskText(`读取本地文件请求失败: ${path}：${describeError(error)}`, `Failed to request the local file: ${path}: ${describeError(error)}`), { cause: error });
      }
    };
    const body = async (reply: Response): Promise<T> => {
      try {
        return await take(reply);
      } catch (error) {
        throw new TaskError("local-file", taskText(`读取本地文件内容失败: ${path}：${describeError(error)}`, `Failed to read the local file's content: ${path}: ${describeError(error)}`), { cause: error });
      }
    };
    let response = await get(0);
    // An empty file has no first range.
    if (response.status === 416) response = await get();
    const contentType = response.headers.get("Content-Type") ?? "";
    await this.log("info", "[TaskService] upload local file read response", { filePath: path, ok: response.ok, status: response.status, contentType });
    if (!response.ok) throw new TaskError("local-file", taskText(`读取本地文件失败: ${path}`, `Failed to read the local file: ${path}`));
    const parts = [await body(response)];
    if (response.status !== 206) return { path, parts, contentType };
    const first = contentRange(response);
    if (!first || first.from !== 0) throw new TaskError("local-file", taskText(`读取本地文件失败: ${path}`, `Failed to read the local file: ${path}`));
    // A file that changes size or answers another range on the way is not read as a mix.
    for (let next = first.to + 1; next < first.size; ) {
      const reply = await get(next);
      const range = reply.status === 206 ? contentRange(reply) : null;
      if (!range || range.from !== next || range.size !== first.size) throw new TaskError("local-file", taskText(`读取本地文件失败: ${path}`, `Failed to read the local file: ${path}`));
      parts.push(await body(reply));
      next = range.to + 1;
    }
    return { path, parts, contentType };
  }

  async uploadLocalFileBytes(input: { file_path: string; file_bytes: Uint8Array<ArrayBuffer> | Blob; content_type?: string; field_name?: string; prefix?: string }): Promise<string> {
    const path = String(input.file_path ?? "").trim();
    if (!path) throw invalidInput("file_path 不能为空", "file_path must not be empty");
    const fieldName = input.field_name || "file";
    const prefix = input.prefix ?? "";
    const fileName = lastPathComponent(path) || "file";
    const blob = new Blob([input.file_bytes], { type: input.content_type || "application/zip" });
    const form = new FormData();
    form.append(fieldName, blob, fileName);
    form.append("overwrite", "true");
    const url = `${this.baseUrl}/member/task/upload?path=${encodeURIComponent(prefix)}`;
    await this.log("info", "[TaskService] upload request start", { url, filePath: path, fileName, fileSize: blob.size, fieldName, prefix });
    const started = Date.now();
    let response: Response;
    try {
      response = await this.fetchImpl(url, { method: "POST", headers: withoutContentType(this.buildHeaders()), body: form, signal: timeoutSignal(this.timeout) });
    } catch (error) {
      throw new TaskError("upload", taskText(`上传文件请求失败: ${path}：${describeError(error)}`, `Upload request failed: ${path}: ${describeError(error)}`), { cause: error });
    }
    let raw: string;
    try {
      raw = await response.text();
    } catch (error) {
      throw new TaskError("upload", taskText(`读取上传响应失败: ${path}：${describeError(error)}`, `Failed to read the upload reply: ${path}: ${describeError(error)}`), { cause: error });
    }
    const parsed = parseBody(raw);
    await this.log("info", "[TaskService] upload response received", {
      url,
      filePath: path,
      ok: response.ok,
      status: response.status,
      statusText: response.statusText,
      elapsedMs: Date.now() - started,
      body: parsed,
    });
    if (!response.ok) throw new TaskError("upload", taskText(`上传文件失败: ${path} (${response.status}) ${bodyText(raw, parsed)}`, `Upload failed: ${path} (${response.status}) ${bodyText(raw, parsed)}`).trim());
    const data = isObject(parsed) ? parsed.data : undefined;
    const uploaded = isObject(data) && typeof data.url === "string" ? data.url.trim() : "";
    if (!uploaded) throw new TaskError("upload", taskText(`上传结果缺少 url: ${path}`, `The upload reply has no url: ${path}`));
    return uploaded;
  }

  private async downloadFrom(url: string, save_path: string | null | undefined, retries: number | null | undefined, withToken: boolean): Promise<Uint8Array<ArrayBuffer> | string | null> {
    const attempts = 1 + Math.max(0, Math.floor(Number(retries ?? 3)) || 0);
    const headers = withoutContentType(this.buildHeaders());
    if (!withToken) delete headers.Authorization;
    let lastError: unknown = null;
    for (let attempt = 0; attempt < attempts; attempt++) {
      try {
        const response = await this.fetchImpl(url, { method: "GET", headers, signal: timeoutSignal(this.timeout) });
        if (!response.ok) throw new TaskError("request", taskText(`下载文件失败: ${url} (${response.status})`, `Download failed: ${url} (${response.status})`));
        const bytes = new Uint8Array(await response.arrayBuffer());
        if (save_path) {
          await this.log("info", "[TaskService] download_file: the web layer writes no files; returning the remote URL", { fileUrl: url, savePath: save_path });
          return url;
        }
        return bytes;
      } catch (error) {
        lastError = error;
        if (attempt < attempts - 1) await this.sleep(1000);
      }
    }
    await this.log("error", "[TaskService] download_file failed", { fileUrl: url, error: describeError(lastError) });
    return null;
  }

  async download_file(file_url: string, save_path: string | null = null, retries: number = 3): Promise<Uint8Array<ArrayBuffer> | string | null> {
    const url = String(file_url ?? "").trim();
    if (!url) throw invalidInput("file_url 不能为空", "file_url must not be empty");
    return this.downloadFrom(url, save_path, retries, this.isServiceUrl(url));
  }

  async download_file_by_id(file_id: string, save_path: string | null = null, retries: number = 3): Promise<Uint8Array<ArrayBuffer> | string | null> {
    const id = String(file_id ?? "").trim();
    if (!id) throw invalidInput("file_id 不能为空", "file_id must not be empty");
    return this.downloadFrom(`${this.baseUrl}/member/task/download/${encodeURIComponent(id)}`, save_path, retries, true);
  }

  async get_config(key: string): Promise<unknown> {
    const reply = await this.requestJson("GET", `/client/config/${encodeURIComponent(String(key ?? "").trim())}`);
    const data = isObject(reply) ? reply.data : undefined;
    const value = isObject(data) ? data.configValue : undefined;
    if (value === null || value === undefined) {
      const msg = isObject(reply) ? nonBlankText(reply.msg) : "";
      throw new TaskError("reply", msg || taskText("配置获取失败", "Failed to get the configuration"));
    }
    if (typeof value === "string") {
      try {
        return JSON.parse(value);
      } catch {
        return value;
      }
    }
    return value;
  }

  _get_config(key: string): Promise<unknown> {
    return this.get_config(key);
  }

  async get_task_status(task_no: string): Promise<TaskRecord> {
    const taskNo = String(task_no ?? "").trim();
    if (!taskNo) throw invalidInput("task_id 不能为空", "task_id must not be empty");
    const reply = await this.requestJson("GET", `/member/task/status/${encodeURIComponent(taskNo)}`);
    const data = isObject(reply) ? reply.data : undefined;
    if (data === undefined || data === null) {
      const msg = isObject(reply) ? nonBlankText(reply.msg) : "";
      throw new TaskError("reply", msg || taskText("响应数据为空", "The reply holds no data"));
    }
    const record = (isObject(data) ? data : { value: data }) as TaskRecord;
    if (isTerminalStatus(record.status)) activeRemoteTaskRegistry.remove(taskNo);
    return record;
  }

  /** One status poll, repeated after transient failures; null when cancelled while waiting to repeat. */
  private async pollStatus(task_no: string, cancelled?: (() => boolean) | null): Promise<TaskRecord | null> {
    for (let attempt = 0; ; attempt++) {
      try {
        return await this.get_task_status(task_no);
      } catch (error) {
        const delay = STATUS_POLL_RETRY_DELAYS_MS[attempt];
        if (delay === undefined || !isTransientRequestError(error)) throw error;
        await this.log("warn", "[TaskService] status poll failed, retrying", { taskNo: task_no, attempt: attempt + 1, delayMs: delay, error: describeError(error) });
        for (let left = delay; left > 0; left -= 200) {
          if (cancelled?.()) return null;
          await this.sleep(Math.min(200, left));
        }
        if (cancelled?.()) return null;
      }
    }
  }

  async wait_for_completion(task_no: string, options: WaitOptions = {}): Promise<TaskRecord> {
    const interval = typeof options.poll_interval === "number" && Number.isFinite(options.poll_interval) ? options.poll_interval : this.pollInterval;
    for (;;) {
      if (options.check_cancelled_callback?.()) return { taskNo: task_no, status: "cancelled", errorMessage: cancelledText() };
      const record = await this.pollStatus(task_no, options.check_cancelled_callback);
      if (!record) return { taskNo: task_no, status: "cancelled", errorMessage: cancelledText() };
      if (options.on_progress) await options.on_progress(record);
      if (isTerminalStatus(record.status)) return record;
      await this.sleep(Math.max(interval, 0.1) * 1000);
    }
  }

  async submit_task_auto(options: SubmitTaskOptions): Promise<TaskRecord> {
    const projectCode = String(options.project_code ?? "").trim();
    if (!projectCode) throw invalidInput("project_code 不能为空", "project_code must not be empty");
    const taskCode = String(options.task_code ?? "").trim() || "script";
    const projectCancelled = createProjectCancellationChecker(projectCode);
    const cancelled = () => projectCancelled() || options.check_cancelled_callback?.() === true;

    const body = JSON.stringify({ projectCode, taskCode, files: options.files ?? null, inputParams: options.input_params ?? {} });
    const reply = await this.requestJson("POST", "/member/task/submit", { body });
    const data = isObject(reply) ? reply.data : undefined;
    if (!isObject(data)) {
      const msg = isObject(reply) ? nonBlankText(reply.msg) : "";
      throw new TaskError("reply", msg || taskText("任务提交失败", "Task submission failed"));
    }
    const taskNo = String(data.taskNo ?? "").trim();
    if (!taskNo) throw new TaskError("reply", taskText("响应中未找到 taskNo", "No taskNo in the reply"));

    if (!isTerminalStatus(data.status)) {
      const memberId = data.memberId === undefined || data.memberId === null ? "" : String(data.memberId).trim();
      activeRemoteTaskRegistry.add({
        taskNo,
        projectCode: nonBlankText(data.projectCode) || projectCode,
        taskCode: nonBlankText(data.taskCode) || taskCode,
        ...(memberId ? { memberId } : {}),
      });
    }
    if (options.on_submitted) await options.on_submitted(data);
    if (String(data.executionMode ?? "ASYNC").toUpperCase() === "SYNC") return data;

    const firstWait = Number(options.sleep_after_submit ?? (options.sleep_after_submit === null ? 0 : 2));
    let left = Number.isFinite(firstWait) && firstWait > 0 ? firstWait * 1000 : 0;
    while (left > 0) {
      if (cancelled()) return { projectCode, taskCode, taskNo, status: "cancelled", errorMessage: cancelledText() };
      const step = Math.min(200, left);
      await this.sleep(step);
      left -= step;
    }
    return this.wait_for_completion(taskNo, { poll_interval: options.poll_interval, on_progress: options.on_progress, check_cancelled_callback: cancelled });
  }
}
