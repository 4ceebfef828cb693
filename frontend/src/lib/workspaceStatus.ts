export type WorkspaceStatusState = "idle" | "running" | "success" | "warning" | "error";

export interface WorkspaceStatusEvent {
  projectId: string;
  sectionId: string;
  source: string;
  taskKey: string;
  state: WorkspaceStatusState;
  message: string;
  detail?: string;
  progress?: { completed: number; total: number };
  timestamp?: number;
}

export const WORKSPACE_STATUS_EVENT = "workspace-status-update";

/** Who reports a line that names no reporter; the status bar shows it in the member's language. */
export const DEFAULT_STATUS_SOURCE = "Workspace";

/**
 * Publishes a status entry to this window's status channel (it does not cross windows).
 * Lines go out as the section wrote them: the status bar renders them in the language it shows,
 * so a line published before the window's language is known still reads right.
 */
export function publishWorkspaceStatus(entry: WorkspaceStatusEvent): void {
  const detail: WorkspaceStatusEvent = { ...entry, message: entry.message ?? "", source: entry.source ?? "", timestamp: entry.timestamp ?? Date.now() };
  window.dispatchEvent(new CustomEvent(WORKSPACE_STATUS_EVENT, { detail }));
}
