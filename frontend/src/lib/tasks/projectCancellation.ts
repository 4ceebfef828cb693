// Per-window project cancellation: closing a workspace raises the project's version, and every
// waiting loop of that project notices at its next check. The member service is never told.
import { taskText } from "./taskErrors";
import { workspaceActionStore } from "./workspaceActions";

export const PROJECT_CANCELLATION_EVENT = "lumetra:workspace-project-cancellation";
export const DEFAULT_CANCELLATION_REASON = "项目窗口已关闭，已请求停止当前项目任务";

export interface ProjectCancellationDetail {
  projectId: string;
  projectCode: string;
  reason: string;
  version: number;
  timestamp: number;
}

const versionsById = new Map<string, number>();
const versionsByCode = new Map<string, number>();

/** The code every remote task of the project is submitted under. */
export function toProjectCode(projectId: unknown): string {
  return String(projectId ?? "").trim().replace(/-/g, "").toUpperCase();
}

export function requestProjectTaskCancellation(projectId: string, reason = taskText(DEFAULT_CANCELLATION_REASON, "The project window was closed; its tasks were asked to stop")): ProjectCancellationDetail | undefined {
  const id = String(projectId ?? "").trim();
  if (!id) return undefined;
  const code = toProjectCode(id);
  // Ids that differ only in case or hyphens share one code: its version must still grow.
  const version = Math.max(versionsById.get(id) ?? 0, code ? versionsByCode.get(code) ?? 0 : 0) + 1;
  versionsById.set(id, version);
  if (code) versionsByCode.set(code, version);
  workspaceActionStore.cancelProjectTasks(id, reason);
  const detail: ProjectCancellationDetail = { projectId: id, projectCode: code, reason, version, timestamp: Date.now() };
  if (typeof window !== "undefined") window.dispatchEvent(new CustomEvent(PROJECT_CANCELLATION_EVENT, { detail }));
  return detail;
}

export function onProjectTaskCancellation(projectId: string, handler: (detail: ProjectCancellationDetail) => void): () => void {
  const id = String(projectId ?? "").trim();
  if (!id || typeof window === "undefined") return () => undefined;
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<ProjectCancellationDetail>).detail;
    if (detail?.projectId === id) handler(detail);
  };
  window.addEventListener(PROJECT_CANCELLATION_EVENT, listener);
  return () => window.removeEventListener(PROJECT_CANCELLATION_EVENT, listener);
}

/** True once the project was cancelled after this call. */
export function createProjectCancellationChecker(projectCodeOrId: unknown): () => boolean {
  const code = toProjectCode(projectCodeOrId);
  const seen = versionsByCode.get(code) ?? 0;
  return () => code !== "" && (versionsByCode.get(code) ?? 0) > seen;
}
