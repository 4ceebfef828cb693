// What the workspace status bar and the window make of the status lines the sections publish.
import { translateStatusText } from "@/i18n";
import { DEFAULT_STATUS_SOURCE, type WorkspaceStatusEvent, type WorkspaceStatusState } from "@/lib/workspaceStatus";

export type StatusProgress = { completed: number; total: number };

/** One status line as the bar keeps it. */
export interface StatusEntry {
  id: string;
  state: WorkspaceStatusState | string;
  message: string;
  detail?: string;
  source: string;
  progress?: StatusProgress;
  timestamp: number;
  projectId?: string;
  sectionId?: string;
  taskKey?: string;
}

export type IncomingStatus = Omit<Partial<WorkspaceStatusEvent>, "progress"> & { progress?: StatusProgress | null };

export const HISTORY_LIMIT = 80;
export const ROTATION_INTERVAL_MS = 3200;

export interface StatusBarState {
  current: StatusEntry;
  /** The last running entry per key, in the order the keys first ran. */
  active: ReadonlyMap<string, StatusEntry>;
  /** Newest first. */
  history: readonly StatusEntry[];
}

export function initialStatusEntry(message: string, detail: string): StatusEntry {
  return { id: "workspace-initial", state: "idle", message, detail, source: DEFAULT_STATUS_SOURCE, timestamp: Date.now() };
}

export function initialStatusBarState(first: StatusEntry): StatusBarState {
  return { current: first, active: new Map(), history: [] };
}

/** Whether a status line belongs to the window of this project. */
export function isForProject(event: { projectId?: string | null } | null | undefined, projectId: string): boolean {
  return !!event && (!event.projectId || event.projectId === projectId);
}

export function statusBarKey(event: IncomingStatus, current: StatusEntry): string {
  return `${event.sectionId || "workspace"}|${event.taskKey || event.source || current.source}`;
}

const TASK_NUMBER = /(TaskNo|任务编号|任务编码)\s*[:：]/i;

export function namesTaskNumber(detail: string | undefined): boolean {
  return !!detail && TASK_NUMBER.test(detail);
}

function belongsInHistory(entry: StatusEntry, history: readonly StatusEntry[]): boolean {
  if (entry.state !== "running") return true;
  if (!namesTaskNumber(entry.detail)) return false;
  return !history.some((h) => h.state === "running" && h.source === entry.source && h.detail === entry.detail);
}

function randomSuffix(): string {
  return Math.random().toString(36).slice(2, 10);
}

/** Merges an incoming status line into the bar's state. */
export function applyStatusEvent(state: StatusBarState, event: IncomingStatus, now = Date.now()): StatusBarState {
  const key = statusBarKey(event, state.current);
  const running = event.state === "running";
  let base = state.active.get(key);
  if (!base) base = running ? { ...state.current, detail: undefined, progress: undefined } : state.current;
  const merged: StatusEntry = { ...base };
  for (const field of ["state", "message", "detail", "source", "projectId", "sectionId", "taskKey"] as const) {
    const value = event[field];
    if (value !== undefined && value !== null) (merged as unknown as Record<string, unknown>)[field] = value;
  }
  if ("progress" in event) merged.progress = event.progress ?? undefined;
  merged.timestamp = typeof event.timestamp === "number" && Number.isFinite(event.timestamp) ? event.timestamp : now;
  merged.id = `${merged.timestamp}-${randomSuffix()}`;

  const history = belongsInHistory(merged, state.history) ? [merged, ...state.history].slice(0, HISTORY_LIMIT) : state.history;
  const active = new Map(state.active);
  if (merged.state === "running") active.set(key, merged);
  else active.delete(key);
  return { current: merged, active, history };
}

/** The section shown changed: the current line names it. */
export function applySectionTitle(state: StatusBarState, title: string, detail: string): StatusBarState {
  return { ...state, current: { ...state.current, detail, source: title } };
}

/** The entry the bar shows: a running one in turn, else the current one. */
export function shownStatusEntry(state: StatusBarState, rotationIndex: number): StatusEntry {
  const active = [...state.active.values()];
  if (active.length === 0) return state.current;
  return active[((rotationIndex % active.length) + active.length) % active.length];
}

/** Clearing keeps only the shown line. */
export function clearHistory(state: StatusBarState, shown: StatusEntry): StatusBarState {
  return { ...state, history: [shown] };
}

export function progressPercent(progress: StatusProgress | undefined | null): number {
  if (!progress || !(progress.total > 0)) return 0;
  const value = Math.round((progress.completed / progress.total) * 100);
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

export function hasUsableProgress(progress: StatusProgress | undefined | null): progress is StatusProgress {
  return !!progress && progress.total > 0;
}

export type StatusLabelKey = "running" | "completed" | "warning" | "failed" | "idle";

export function stateLabelKey(state: string): StatusLabelKey {
  if (state === "running") return "running";
  if (state === "success") return "completed";
  if (state === "warning") return "warning";
  if (state === "error") return "failed";
  return "idle";
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

/** HH:MM:SS in 24-hour form, as the UI language writes it. */
export function formatStatusTime(timestamp: number, uiLanguage: string): string {
  const locale = /^en/i.test(uiLanguage) ? "en-US" : "zh-CN";
  try {
    return new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" }).format(timestamp);
  } catch {
    const d = new Date(timestamp);
    return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  }
}

/** An entry in the language the bar shows; the default reporter is named by the bar itself. */
export function localizeStatusEntry(entry: StatusEntry, language: string): StatusEntry {
  const localized: StatusEntry = {
    ...entry,
    message: translateStatusText(entry.message, language),
    source: entry.source === DEFAULT_STATUS_SOURCE ? entry.source : translateStatusText(entry.source, language),
  };
  if (entry.detail !== undefined) localized.detail = translateStatusText(entry.detail, language);
  return localized;
}

export function formatHistoryLine(entry: StatusEntry, uiLanguage: string): string {
  const progress = entry.progress ? `${entry.progress.completed}/${entry.progress.total}` : "-";
  const line = `[${formatStatusTime(entry.timestamp, uiLanguage)}] ${entry.state} · ${entry.source} · ${progress} · ${entry.message}`;
  return entry.detail ? `${line} · ${entry.detail}` : line;
}

/** The window's own key of a running line: section, source and task key. */
export function runningStatusKey(event: IncomingStatus): string {
  return `${event.sectionId || "workspace"}|${event.source || DEFAULT_STATUS_SOURCE}|${event.taskKey || ""}`;
}

/** The running keys after a status line; the same set when nothing changed. */
export function applyRunningKeys(keys: ReadonlySet<string>, event: IncomingStatus | null | undefined, projectId: string): ReadonlySet<string> {
  if (!event || !isForProject(event, projectId) || !event.state) return keys;
  const key = runningStatusKey(event);
  if (event.state === "running") {
    if (keys.has(key)) return keys;
    return new Set(keys).add(key);
  }
  if (!keys.has(key)) return keys;
  const next = new Set(keys);
  next.delete(key);
  return next;
}
