// The per-section publisher of status lines: a repeat of the same line shortly after is dropped.
import { useMemo, useRef } from "react";
import { DEFAULT_STATUS_SOURCE, publishWorkspaceStatus, type WorkspaceStatusEvent, type WorkspaceStatusState } from "@/lib/workspaceStatus";

export interface StatusProgress {
  completed: number;
  total: number;
}

export interface PublishOptions {
  force?: boolean;
  source?: string;
  taskKey?: string;
  state: WorkspaceStatusState;
  message: string;
  detail?: string;
  progress?: StatusProgress;
}

type StateMethod = (message: string, detail?: string, progress?: StatusProgress, forceOrTaskKey?: boolean | string, taskKey?: string) => void;

export interface WorkspaceStatusPublisher {
  publish(options: PublishOptions): void;
  idle: StateMethod;
  running: StateMethod;
  success: StateMethod;
  warning: StateMethod;
  error: StateMethod;
  createCountProgress(counts: { completed: number; total: number }): StatusProgress;
  createPercentProgress(options: { percent: number; total?: number }): StatusProgress;
}

export function createCountProgress({ completed, total }: { completed: number; total: number }): StatusProgress {
  return { completed: Math.max(0, completed), total: Math.max(0, total) };
}

export function createPercentProgress({ percent, total = 100 }: { percent: number; total?: number }): StatusProgress {
  const whole = Math.max(1, total);
  const clamped = Math.min(100, Math.max(0, percent));
  return { completed: Math.round((clamped / 100) * whole), total: whole };
}

/** Builds a publisher outside React; the hook keeps one per section instance. */
export function createWorkspaceStatusPublisher(options: {
  projectId: string;
  sectionId?: string;
  source?: string;
  dedupeWindowMs?: number;
}): WorkspaceStatusPublisher {
  const { projectId, sectionId, source: hookSource, dedupeWindowMs = 800 } = options;
  let last: { signature: string; at: number } | null = null;

  const publish = ({ force = false, source, taskKey, state, message, detail, progress }: PublishOptions) => {
    const from = source || hookSource || DEFAULT_STATUS_SOURCE;
    const now = Date.now();
    const signature = [state, message, detail, from, progress ? `${progress.completed}/${progress.total}` : "none", taskKey]
      .map((part) => part ?? "")
      .join("|");
    if (!force && last && last.signature === signature && now - last.at < dedupeWindowMs) return;
    last = { signature, at: now };
    publishWorkspaceStatus({ projectId, sectionId, source: from, taskKey, timestamp: now, state, message, detail, progress } as WorkspaceStatusEvent);
  };

  const method =
    (state: WorkspaceStatusState): StateMethod =>
    (message, detail, progress, forceOrTaskKey, taskKey) => {
      const force = typeof forceOrTaskKey === "boolean" ? forceOrTaskKey : false;
      const key = taskKey ?? (typeof forceOrTaskKey === "string" ? forceOrTaskKey : undefined);
      publish({ force, taskKey: key, state, message, detail, progress });
    };

  return {
    publish,
    idle: method("idle"),
    running: method("running"),
    success: method("success"),
    warning: method("warning"),
    error: method("error"),
    createCountProgress,
    createPercentProgress,
  };
}

export function useWorkspaceStatus(options: { projectId: string; sectionId?: string; source?: string; dedupeWindowMs?: number }): WorkspaceStatusPublisher {
  const { projectId, sectionId, source, dedupeWindowMs = 800 } = options;
  const instance = useRef<{ key: string; publisher: WorkspaceStatusPublisher } | null>(null);
  const key = [projectId, sectionId, source, dedupeWindowMs].join("\u0000");
  return useMemo(() => {
    if (!instance.current || instance.current.key !== key) {
      instance.current = { key, publisher: createWorkspaceStatusPublisher({ projectId, sectionId, source, dedupeWindowMs }) };
    }
    return instance.current.publisher;
  }, [key, projectId, sectionId, source, dedupeWindowMs]);
}
