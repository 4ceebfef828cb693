// What free image and free video task records share: the stamp, the time of a record, error
// cleaning, the status classes, the history order and the per-window registry of running tasks.
import { countOf } from "@/i18n";
import { isRunBusy, listRuns, startRun, type RunContext } from "@/lib/workspace/runs";

export type JsonObject = Record<string, unknown>;

export const TASK_RECORDS_DIR = "task_records";
export const USER_CANCELLED_TEXT = "任务已被用户取消";

export const isObject = (value: unknown): value is JsonObject => value !== null && typeof value === "object" && !Array.isArray(value);
export const textOf = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");
/** The first value with text, trimmed. */
export const firstText = (...values: unknown[]) => values.map((v) => textOf(v).trim()).find((t) => t !== "") ?? "";
export { isHttpUrl } from "@/lib/paths";
export const isAbsolutePath = (value: string) => value.startsWith("/") || /^[A-Za-z]:[\\/]/.test(value) || value.startsWith("\\\\");

/** The text written for a record: two-space indent and a final line feed. */
export const recordText = (record: unknown) => `${JSON.stringify(record, null, 2)}\n`;

const two = (n: number) => String(n).padStart(2, "0");

/** Local time as YYYYMMDD_HHMMSS_mmm. */
export function formatStamp(date: Date): string {
  return (
    `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}_` +
    `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}_${String(date.getMilliseconds()).padStart(3, "0")}`
  );
}

/** The JSON object of a record text; null for invalid JSON or a non-object. */
export function parseRecord(text: string): JsonObject | null {
  try {
    const value = JSON.parse(text);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

/** The first non-empty of the texts, trimmed, with runs of blanks other than line breaks made one space. */
export function cleanErrorText(...values: unknown[]): string {
  for (const value of values) {
    const text = textOf(value).trim();
    if (text) return text.replace(/[ \t\r\f\v]+/g, " ");
  }
  return "";
}

const RUNNING_LIKE = new Set(["running", "generating", "pending", "queued", "processing"]);
export const isRunningLike = (status: unknown) => RUNNING_LIKE.has(textOf(status).trim().toLowerCase());
export const isCancelledLike = (status: unknown) => /cancell?ed/i.test(textOf(status));

interface ParsedTime {
  ms: number;
  /** HH:MM:SS when the text holds the wall clock directly. */
  clock?: string;
}

function parseTimeText(raw: string): ParsedTime | null {
  const text = raw.trim().replace(/^task_/i, "").replace(/\.json$/i, "");
  const stamp = /^(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})(?:_(\d{1,3}))?/.exec(text);
  const compact = stamp ? null : /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})/.exec(text);
  const parts = stamp ?? compact;
  if (parts) {
    const [, y, mo, d, h, mi, s] = parts;
    const millis = stamp && stamp[7] ? Number(stamp[7].padEnd(3, "0")) : 0;
    const ms = new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), millis).getTime();
    return Number.isFinite(ms) ? { ms, clock: `${h}:${mi}:${s}` } : null;
  }
  if (/^\d{10,13}$/.test(text)) return { ms: text.length === 10 ? Number(text) * 1000 : Number(text) };
  const parsed = text ? Date.parse(text) : NaN;
  return Number.isFinite(parsed) ? { ms: parsed } : null;
}

/** The time of a record in milliseconds, from its created-at text or else its task id; null when none. */
export function recordTimeMs(createdAt: string, taskId: string): number | null {
  return (parseTimeText(createdAt) ?? parseTimeText(taskId))?.ms ?? null;
}

/** HH:MM:SS of a card. */
export function displayTime(createdAt: string, taskId: string): string {
  const parsed = parseTimeText(createdAt) ?? parseTimeText(taskId);
  if (parsed) {
    if (parsed.clock) return parsed.clock;
    const d = new Date(parsed.ms);
    return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  }
  return createdAt || taskId.replace(/^task_/, "") || "unknown";
}

export function isStale(createdAt: string, taskId: string, maxAgeSeconds: number, now: number): boolean {
  const time = recordTimeMs(createdAt, taskId);
  return time === null || now - time >= maxAgeSeconds * 1000;
}

export interface HistoryEntry {
  taskId: string;
  createdAt: string;
}

/** Newest first; records without a time last; equal times by the greater created-at text (or id). */
export function sortNewestFirst<T extends HistoryEntry>(entries: T[]): T[] {
  const keyed = entries.map((entry) => ({ entry, time: recordTimeMs(entry.createdAt, entry.taskId), text: entry.createdAt || entry.taskId }));
  keyed.sort((a, b) => {
    if (a.time !== b.time) {
      if (a.time === null) return 1;
      if (b.time === null) return -1;
      return b.time - a.time;
    }
    return a.text < b.text ? 1 : a.text > b.text ? -1 : 0;
  });
  return keyed.map((k) => k.entry);
}

/**
 * The task ids this window is running per project and section, for one kind of task. Each task runs
 * as a run of the workspace store, so it outlives the section view, has its own stop and is stopped
 * by the project's cancellation.
 */
export class RunningTaskRegistry {
  constructor(readonly kind: string) {}

  private scope(projectId: string, sectionId: string) {
    return { projectId, sectionId, kind: this.kind };
  }

  ids(projectId: string, sectionId: string): ReadonlySet<string> {
    return new Set(listRuns(this.scope(projectId, sectionId)).map((r) => r.target ?? ""));
  }

  has(projectId: string, sectionId: string, taskId: string) {
    return isRunBusy({ ...this.scope(projectId, sectionId), target: taskId });
  }

  size(projectId: string, sectionId: string) {
    return listRuns(this.scope(projectId, sectionId)).length;
  }

  /** Runs `body` as the task `taskId`; null when that task already runs in this window. */
  run<T>(projectId: string, sectionId: string, taskId: string, body: (run: RunContext) => Promise<T>): Promise<T> | null {
    return startRun(this.scope(projectId, sectionId), body, { parallel: true, target: taskId });
  }
}

const FORBIDDEN = '<>:"/\\|?*';

/** `<file name>` safe for a project path: forbidden and control characters become "_". */
export function safeFileName(name: string, options: { collapse: boolean }): string {
  let out = "";
  let lastWasBad = false;
  for (const ch of name) {
    const bad = ch.charCodeAt(0) < 0x20 || FORBIDDEN.includes(ch);
    if (bad && !(options.collapse && lastWasBad)) out += "_";
    else if (!bad) out += ch;
    lastWasBad = bad;
  }
  return out;
}

export const fileNameOf = (path: string) => String(path ?? "").split(/[\\/]/).pop() ?? "";

/** Distinct non-empty texts of several lists, in order. */
export function distinctPaths(...lists: unknown[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const list of lists) {
    if (!Array.isArray(list)) continue;
    for (const item of list) {
      const text = textOf(item).trim();
      if (text && !seen.has(text)) {
        seen.add(text);
        out.push(text);
      }
    }
  }
  return out;
}

/**
 * The views of the record files a section read last time, by file name. A refresh reads every file
 * again, but a finished record whose text did not change keeps its view: no parse, and its card
 * is not drawn again. Running records are never kept: their state depends on the clock and the
 * registry.
 */
export class RecordViewCache<V extends { status: string }> {
  private readonly entries = new Map<string, { text: string; english: boolean; view: V | null }>();
  private listing: readonly string[] = [];

  /** The file names of the last listing, in its order. */
  get lastListing(): readonly string[] {
    return this.listing;
  }

  /** The kept view (null: not a record of this kind), or undefined when the file must be read. */
  get(name: string, text: string, english: boolean): V | null | undefined {
    const entry = this.entries.get(name);
    return entry && entry.text === text && entry.english === english ? entry.view : undefined;
  }

  set(name: string, text: string, english: boolean, view: V | null) {
    if (view && isRunningLike(view.status)) this.entries.delete(name);
    else this.entries.set(name, { text, english, view });
  }

  /** Keeps only the files of the last listing. */
  retain(names: readonly string[]) {
    this.listing = names;
    const keep = new Set(names);
    for (const name of this.entries.keys()) if (!keep.has(name)) this.entries.delete(name);
  }
}

/**
 * The reads of a refresh: the files of the last listing are asked for at once, while the folder is
 * listed again, so the listing's round trip no longer comes before them. A file the new listing
 * adds is read when asked for; the answer for a file gone is dropped. `read` never rejects.
 */
export function startReads(names: readonly string[], read: (name: string) => Promise<string>): (name: string) => Promise<string> {
  const started = new Map<string, Promise<string>>();
  for (const name of names) started.set(name, read(name));
  return (name) => {
    const early = started.get(name);
    started.delete(name);
    return early ?? read(name);
  };
}

/** The old list when the new one holds the same views in the same order, so nothing is drawn again. */
export function sameOrder<T>(old: readonly T[], next: T[]): T[] {
  return old.length === next.length && old.every((item, i) => item === next[i]) ? (old as T[]) : next;
}

/** The counts that head a task history. */
export function countTasks(tasks: readonly { status: string }[]) {
  return {
    total: tasks.length,
    success: tasks.filter((t) => t.status === "success").length,
    failed: tasks.filter((t) => t.status === "failed").length,
  };
}

/** The history's counts: "{n} 个历史任务｜{s} 个成功｜{f} 个失败". */
export function historyCountsText(tasks: readonly { status: string }[], pick: (zh: string, en: string) => string): string {
  const { total, success, failed } = countTasks(tasks);
  return pick(`${total} 个历史任务｜${success} 个成功｜${failed} 个失败`, `${countOf(total, "historical task")} | ${success} successful | ${failed} failed`);
}

export interface RecordHistoryRead<V extends { status: string; taskId: string }> {
  views: RecordViewCache<V>;
  /** Lists the record files; asked first, while the files of the last listing are read. */
  list: () => Promise<string[]>;
  /** One file's text; never rejects. */
  read: (name: string) => Promise<string>;
  english: boolean;
  toView: (raw: JsonObject | null, name: string, english: boolean) => V | null;
  /** True for a task this window runs: its card stays as read. */
  runsHere: (taskId: string) => boolean;
  /** A record read afresh, not run here: its card, after ending or resuming it where needed. */
  settle: (raw: JsonObject, view: V, name: string) => Promise<V | null>;
}

/** The cards of a section's task records, newest first. */
export async function readRecordHistory<V extends { status: string; taskId: string; createdAt: string }>(history: RecordHistoryRead<V>): Promise<V[]> {
  const { views, english } = history;
  const listing = history.list();
  const readRecord = startReads(views.lastListing, history.read);
  const sorted = [...(await listing)].sort().reverse();
  views.retain(sorted);
  const cards = await Promise.all(
    sorted.map(async (name): Promise<V | null> => {
      const text = await readRecord(name);
      const kept = views.get(name, text, english);
      if (kept !== undefined) return kept;
      const raw = parseRecord(text);
      const view = history.toView(raw, name, english);
      views.set(name, text, english, view);
      if (!raw || !view) return null;
      if (history.runsHere(view.taskId)) return view;
      return history.settle(raw, view, name);
    }),
  );
  return sortNewestFirst(cards.filter((v) => v !== null));
}
