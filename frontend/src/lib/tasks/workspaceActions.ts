// Local actions of the workspace (one per project, section and action) with progress, logs and
// stop requests. Every change that carries a message also goes to the status channel.
import { useCallback, useSyncExternalStore } from "react";
import { errorText } from "@/lib/errors";
import { taskText } from "./taskErrors";
import { publishWorkspaceStatus, type WorkspaceStatusState } from "@/lib/workspaceStatus";

export type WorkspaceActionStatus = "running" | "cancelling" | "success" | "error" | "cancelled";
export type WorkspaceActionLogLevel = "info" | "warning" | "success" | "error";

export interface WorkspaceActionLog {
  time: number;
  level: WorkspaceActionLogLevel;
  message: string;
  detail?: string;
}

export interface WorkspaceActionStart {
  projectId: string;
  sectionId: string;
  actionId: string;
  label: string;
  startMessage?: string;
  backendTaskNoCreatedMessage?: string;
  backendTaskNoUpdatedMessage?: string;
  [field: string]: unknown;
}

export interface WorkspaceActionEntry extends WorkspaceActionStart {
  key: string;
  status: WorkspaceActionStatus;
  progress: { percent: number; completed: number; total: 100 };
  logs: WorkspaceActionLog[];
  cancelRequested: boolean;
  startedAt: number;
  updatedAt: number;
  backendTaskNo?: string;
  errorMessage?: string;
}

export interface WorkspaceActionHandle {
  key: string;
  isCancelRequested(): boolean;
  setBackendTaskNo(taskNo: string): void;
  progress(percent: number, message: string, detail?: string): void;
  success(message: string, detail?: string): void;
  cancelled(message: string, detail?: string): void;
  error(message: string, error?: unknown): void;
}

type Listener = () => void;

export const workspaceActionKey = (projectId: string, sectionId: string, actionId: string) => `${projectId}:${sectionId}:${actionId}`;

const isActive = (entry: WorkspaceActionEntry | undefined) => entry?.status === "running" || entry?.status === "cancelling";

const STATUS_STATE: Record<WorkspaceActionStatus, WorkspaceStatusState> = {
  running: "running",
  cancelling: "running",
  success: "success",
  error: "error",
  cancelled: "idle",
};

export class WorkspaceActionStore {
  private entries = new Map<string, WorkspaceActionEntry>();
  private listeners = new Set<Listener>();

  start(fields: WorkspaceActionStart): WorkspaceActionHandle {
    const key = workspaceActionKey(fields.projectId, fields.sectionId, fields.actionId);
    if (isActive(this.entries.get(key))) return this.handle(key);
    const now = Date.now();
    const message = fields.startMessage ?? taskText(`${fields.label}开始`, `${fields.label} started`);
    const entry: WorkspaceActionEntry = {
      ...fields,
      key,
      status: "running",
      progress: { percent: 0, completed: 0, total: 100 },
      logs: [{ time: now, level: "info", message }],
      cancelRequested: false,
      startedAt: now,
      updatedAt: now,
    };
    this.commit(key, entry, message);
    return this.handle(key);
  }

  cancel(key: string, message = taskText("已请求停止本地任务", "Stop requested for the local task")): void {
    this.change(key, message, (entry) => (isActive(entry) ? { status: "cancelling", cancelRequested: true, log: { level: "info" } } : null));
  }

  cancelProjectTasks(projectId: string, message = taskText("已停止本地任务", "Local tasks stopped")): void {
    for (const entry of [...this.entries.values()]) {
      if (entry.projectId !== projectId || !isActive(entry)) continue;
      this.change(entry.key, message, () => ({ status: "cancelled", cancelRequested: true, log: { level: "info" } }));
    }
  }

  get(key: string): WorkspaceActionEntry | undefined {
    return this.entries.get(key);
  }

  getByAction(projectId: string, sectionId: string, actionId: string): WorkspaceActionEntry | undefined {
    return this.entries.get(workspaceActionKey(projectId, sectionId, actionId));
  }

  getAll(): WorkspaceActionEntry[] {
    return [...this.entries.values()];
  }

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private handle(key: string): WorkspaceActionHandle {
    return {
      key,
      isCancelRequested: () => this.entries.get(key)?.cancelRequested === true,
      setBackendTaskNo: (taskNo) => this.setBackendTaskNo(key, taskNo),
      progress: (percent, message, detail) =>
        this.change(key, message, (entry) => {
          const clamped = Math.min(99, Math.max(0, Number.isFinite(percent) ? percent : 0));
          return {
            status: entry.cancelRequested ? "cancelling" : "running",
            progress: { percent: clamped, completed: Math.round(clamped), total: 100 },
            log: { level: "info", detail },
          };
        }),
      success: (message, detail) =>
        this.change(key, message, () => ({ status: "success", progress: { percent: 100, completed: 100, total: 100 }, log: { level: "success", detail } })),
      cancelled: (message, detail) => this.change(key, message, () => ({ status: "cancelled", cancelRequested: true, log: { level: "info", detail } })),
      error: (message, error) => {
        const text = errorText(error);
        this.change(key, message, () => ({ status: "error", errorMessage: text, log: { level: "error", detail: text } }));
      },
    };
  }

  private setBackendTaskNo(key: string, raw: string): void {
    const entry = this.entries.get(key);
    const taskNo = String(raw ?? "").trim();
    if (!entry || !taskNo || taskNo === entry.backendTaskNo) return;
    const now = Date.now();
    const log: WorkspaceActionLog = entry.backendTaskNo
      ? { time: now, level: "warning", message: entry.backendTaskNoUpdatedMessage ?? "后端任务编号已更新", detail: `TaskNo: ${entry.backendTaskNo} -> ${taskNo}` }
      : { time: now, level: "info", message: entry.backendTaskNoCreatedMessage ?? "后端任务已创建", detail: `TaskNo: ${taskNo}` };
    this.commit(key, { ...entry, backendTaskNo: taskNo, logs: [...entry.logs, log], updatedAt: now });
  }

  private change(
    key: string,
    message: string,
    update: (entry: WorkspaceActionEntry) =>
      | (Partial<Pick<WorkspaceActionEntry, "status" | "progress" | "cancelRequested" | "errorMessage">> & {
          log: { level: WorkspaceActionLogLevel; detail?: string };
        })
      | null,
  ): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    const patch = update(entry);
    if (!patch) return;
    const { log, ...fields } = patch;
    const now = Date.now();
    const line: WorkspaceActionLog = { time: now, level: log.level, message };
    if (log.detail !== undefined && log.detail !== null) line.detail = String(log.detail);
    this.commit(key, { ...entry, ...fields, logs: [...entry.logs, line], updatedAt: now }, message);
  }

  private commit(key: string, entry: WorkspaceActionEntry, message?: string): void {
    const next = new Map(this.entries);
    next.set(key, entry);
    this.entries = next;
    if (message !== undefined) {
      const newest = entry.logs[entry.logs.length - 1];
      publishWorkspaceStatus({
        projectId: entry.projectId,
        sectionId: entry.sectionId,
        taskKey: entry.key,
        state: STATUS_STATE[entry.status],
        source: entry.label,
        message,
        detail: newest?.detail,
        progress: { completed: entry.progress.completed, total: 100 },
      });
    }
    for (const listener of [...this.listeners]) listener();
  }
}

/** The one store of this window. */
export const workspaceActionStore = new WorkspaceActionStore();

/** The current entry of one action; re-renders on every change of the store. */
export function useWorkspaceAction(projectId: string, sectionId: string, actionId: string, store: WorkspaceActionStore = workspaceActionStore) {
  const read = useCallback(() => store.getByAction(projectId, sectionId, actionId), [store, projectId, sectionId, actionId]);
  return useSyncExternalStore(store.subscribe, read, read);
}

/** Whether starting the identify action `actionId` would run beside a conflicting one. */
export function hasIdentifyActionConflict(actionId: string, entries: readonly Pick<WorkspaceActionEntry, "actionId" | "status">[]): boolean {
  return entries.some(
    (entry) =>
      (entry.status === "running" || entry.status === "cancelling") &&
      (entry.actionId === actionId || (actionId === "identify-all" && entry.actionId.startsWith("identify-")) || entry.actionId === "identify-all"),
  );
}
