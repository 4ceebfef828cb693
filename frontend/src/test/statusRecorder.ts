// A status publisher and toasts that record what a run reported, for tests of runs that take them
// as dependencies.
import { createCountProgress, createPercentProgress, type WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";

export interface Line {
  state: string;
  message: string;
  detail?: string;
  progress?: { completed: number; total: number };
  force?: unknown;
}

export interface RecordedToasts {
  success(text: string): void;
  info(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export function recorder() {
  const lines: Line[] = [];
  const toasts: [string, string][] = [];
  const method = (state: string) => (message: string, detail?: string, progress?: { completed: number; total: number }, force?: unknown) =>
    void lines.push({ state, message, detail, progress, force });
  const status = {
    publish: () => undefined,
    idle: method("idle"),
    running: method("running"),
    success: method("success"),
    warning: method("warning"),
    error: method("error"),
    createCountProgress,
    createPercentProgress,
  } as WorkspaceStatusPublisher;
  const toast = Object.fromEntries(["success", "info", "warning", "error"].map((k) => [k, (t: string) => void toasts.push([k, t])])) as unknown as RecordedToasts;
  return { lines, toasts, status, toast };
}
