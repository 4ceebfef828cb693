// The smallest client of the member service's task paths that the shell's screens need:
// file uploads (custom style pictures, problem reports) and task status reads (update check).
import { convertFileSrc } from "@/host";
import { resolveTaskServiceOptions } from "@/lib/api/taskServiceOptions";

const CLIENT_VERSION = "2.1.0.3";

export interface TaskClient {
  upload_file(filePath: string, fieldName?: string, prefix?: string): Promise<string>;
  upload_error_log(detail: string, zipPath: string, timeoutSeconds?: number): Promise<boolean>;
  get_task_status(taskNo: string): Promise<Record<string, unknown>>;
}

function parseBody(text: string): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

const bodyText = (body: unknown) => (typeof body === "string" ? body : JSON.stringify(body));

function signal(seconds: number): AbortSignal | undefined {
  return Number.isFinite(seconds) && seconds > 0 ? AbortSignal.timeout(seconds * 1000) : undefined;
}

async function readLocalFile(path: string, timeout: number): Promise<{ bytes: Blob; type: string }> {
  const response = await fetch(convertFileSrc(path), { signal: signal(timeout) });
  if (!response.ok) throw new Error(`读取本地文件失败: ${path} (${response.status})`);
  return { bytes: await response.blob(), type: response.headers.get("Content-Type") ?? "" };
}

export async function createTaskClient(options: { timeout?: number } = {}): Promise<TaskClient> {
  const resolved = await resolveTaskServiceOptions(options);
  const base = String(resolved.baseUrl ?? "").trim().replace(/\/+$/, "");
  const timeout = options.timeout ?? 120;
  const headers = (json: boolean): Record<string, string> => {
    const h: Record<string, string> = { Accept: "*/*", "Lumetra-Client-Version": CLIENT_VERSION };
    if (json) h["Content-Type"] = "application/json";
    if (resolved.authToken) h.Authorization = `Bearer ${resolved.authToken}`;
    return h;
  };

  async function postForm(url: string, form: FormData, seconds: number): Promise<{ ok: boolean; status: number; body: unknown }> {
    const response = await fetch(url, { method: "POST", headers: headers(false), body: form, signal: signal(seconds) });
    return { ok: response.ok, status: response.status, body: parseBody(await response.text()) };
  }

  return {
    async upload_file(filePath, fieldName = "file", prefix = "") {
      const { bytes, type } = await readLocalFile(filePath, timeout);
      const name = filePath.split(/[\\/]/).filter(Boolean).pop() || "file";
      const form = new FormData();
      form.append(fieldName, new Blob([bytes], { type: type || "application/zip" }), name);
      form.append("overwrite", "true");
      const reply = await postForm(`${base}/member/task/upload?path=${encodeURIComponent(prefix)}`, form, timeout);
      if (!reply.ok) throw new Error(`上传文件失败: ${filePath} (${reply.status}) ${bodyText(reply.body)}`.trim());
      const url = String(((reply.body as { data?: { url?: unknown } })?.data?.url ?? "") as string).trim();
      if (!url) throw new Error(`上传结果缺少 url: ${filePath}`);
      return url;
    },

    async upload_error_log(detail, zipPath, timeoutSeconds = 60) {
      if (!zipPath.toLowerCase().endsWith(".zip")) throw new Error("日志文件必须是ZIP格式");
      const { bytes } = await readLocalFile(zipPath, timeoutSeconds);
      const form = new FormData();
      form.append("detail", detail);
      form.append("file", new Blob([bytes], { type: "application/zip" }), zipPath.split(/[\\/]/).pop() || "logs.zip");
      const reply = await postForm(`${base}/member/task/errorLog`, form, timeoutSeconds);
      const envelope = (reply.body ?? {}) as { code?: unknown; msg?: unknown };
      if (reply.ok && Number(envelope.code) === 200) return true;
      throw new Error(typeof envelope.msg === "string" && envelope.msg ? envelope.msg : `HTTP ${reply.status}`);
    },

    async get_task_status(taskNo) {
      const endpoint = `/member/task/status/${encodeURIComponent(taskNo)}`;
      const response = await fetch(`${base}${endpoint}`, { headers: headers(true), signal: signal(timeout) });
      const body = parseBody(await response.text());
      if (!response.ok) throw new Error(`请求失败: GET ${endpoint} (${response.status}) ${bodyText(body)}`.trim());
      const data = (body as { data?: unknown })?.data;
      if (!data || typeof data !== "object") throw new Error(`任务状态缺少 data: ${taskNo}`);
      return data as Record<string, unknown>;
    },
  };
}
