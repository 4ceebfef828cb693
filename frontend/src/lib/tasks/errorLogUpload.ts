// Sending the member's error report with its zipped logs.
import { convertFileSrc } from "@/host";
import { isObject, text } from "./generationTaskCore";
import { ReferenceVideoTasks } from "./referenceVideoTasks";
import { TaskError, taskText } from "./taskErrors";
import { describeError, lastPathComponent } from "./taskService";

export class ErrorLogUpload extends ReferenceVideoTasks {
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
