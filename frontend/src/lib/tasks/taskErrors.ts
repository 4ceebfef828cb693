// The task client's own failures. Each carries a kind, so a caller tells a stop from a failure
// without reading the text, and the text follows the interface language.
import { pair } from "@/i18n";

export const TASK_CANCELLED_MESSAGE = "任务已被用户取消";
export const TASK_CANCELLED_MESSAGE_EN = "Task cancelled by user";

export type TaskErrorKind = "cancelled" | "invalid-input" | "request" | "reply" | "local-file" | "upload" | "task-failed";

export class TaskError extends Error {
  readonly kind: TaskErrorKind;
  constructor(kind: TaskErrorKind, message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "TaskError";
    this.kind = kind;
  }
}

/** A text of the task client in the interface language. */
export const taskText = (zh: string, en: string): string => pair(zh, en);

/** The cancellation text in the interface language. */
export const cancelledText = (): string => taskText(TASK_CANCELLED_MESSAGE, TASK_CANCELLED_MESSAGE_EN);

export const taskCancelledError = (): TaskError => new TaskError("cancelled", cancelledText());

export const invalidInput = (zh: string, en: string): TaskError => new TaskError("invalid-input", taskText(zh, en));

/**
 * Whether a text holds the cancellation text in either language: a record or a message written
 * under the other language, or wrapped into a caller's own message, still reads as a stop.
 */
export function isCancelledText(text: string): boolean {
  return text.includes(TASK_CANCELLED_MESSAGE) || text.includes(TASK_CANCELLED_MESSAGE_EN);
}

/** Whether an error is the task client's cancellation: by its kind, else by its text (callers rethrow a record's message). */
export function isTaskCancelled(error: unknown): boolean {
  if (error instanceof TaskError) return error.kind === "cancelled";
  if (error instanceof Error) return isCancelledText(error.message);
  return typeof error === "string" && isCancelledText(error);
}
