import { i18n, translateStatusText } from "@/i18n";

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

/** Publishes a status entry to this window's status channel (it does not cross windows). */
export function publishWorkspaceStatus(entry: WorkspaceStatusEvent): void {
  const language = i18n.language;
  const detail: WorkspaceStatusEvent = {
    ...entry,
    message: translateStatusText(entry.message ?? "", language),
    source: translateStatusText(entry.source ?? "", language),
    timestamp: entry.timestamp ?? Date.now(),
  };
  if (entry.detail !== undefined) detail.detail = translateStatusText(entry.detail, language);
  window.dispatchEvent(new CustomEvent(WORKSPACE_STATUS_EVENT, { detail }));
}
