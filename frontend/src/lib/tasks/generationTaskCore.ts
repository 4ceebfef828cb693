// The core every group of generation tasks builds on: checks, failures, uploads and project files.
import { TaskError, isCancelledText, taskText } from "./taskErrors";
import { isSuccessStatus, resultUrl, TaskService, type TaskRecord } from "./taskService";

export type Progress = ((record: TaskRecord) => unknown) | null | undefined;
export type Check = (() => boolean) | null | undefined;
export type MediaType = "image" | "video" | "audio";

export const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);
export const text = (value: unknown) => (typeof value === "string" ? value.trim() : value === undefined || value === null ? "" : String(value).trim());
const INLINE_REFERENCE = /^(https?:|data:|blob:|asset:)/i;
export const isRemoteReference = (value: string) => INLINE_REFERENCE.test(value.trim());

/** Drops absent values; null stays. */
export function compact(record: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined));
}

export const orNull = (value: unknown) => (value === undefined ? null : value);

export class GenerationTaskCore extends TaskService {
  protected requireProject(project_code: unknown): string {
    const code = text(project_code);
    if (!code) throw new TaskError("invalid-input", taskText("项目代码不能为空", "The project code must not be empty"));
    return code;
  }

  protected failureOf(record: TaskRecord, fallback: string): Error {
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

  protected async uploadOptional(path: string | null | undefined): Promise<string | null> {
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

  /** The address a successful record returns under `key`; else the record's failure, or `missing`. */
  protected resultAddress(record: TaskRecord, key: string, failure: string, missing: string): string {
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, failure);
    const url = resultUrl(record, key);
    if (!url) throw new TaskError("task-failed", missing);
    return url;
  }

  protected async typedTask(project_code: string, task_code: string, input: Record<string, unknown>, first: number, poll: number, on_progress?: Progress, check?: Check) {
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
}
