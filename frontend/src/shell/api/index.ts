export * from "./commands";
export { errorText } from "./errorText";
export { frontendLogger, formatLogMessage, redact, type LogLevel } from "./logger";
export { publishWorkspaceStatus, WORKSPACE_STATUS_EVENT, type WorkspaceStatusEvent } from "./workspaceStatus";
export { copyTextToClipboard } from "./clipboard";
export { sumReferenceDurations } from "./durations";
export { resolveTaskServiceOptions, type TaskServiceOptions } from "./taskServiceOptions";
