// The workspace's long work (generations, imports, uploads, local builds) lives here for the life of
// the window, not in a section's view: a section that is left and shown again finds its runs as they
// stand. Only Stop and the project's cancellation end a run; each run has its own AbortController, so
// a stop never outlives the runs it was meant for.
import { useCallback, useSyncExternalStore } from "react";
import { PROJECT_CANCELLATION_EVENT, type ProjectCancellationDetail } from "@/lib/tasks/projectCancellation";
import { cancelledText, isTaskCancelled } from "@/lib/tasks/taskErrors";
import { errorText } from "@/lib/errors";

export type RunStatus = "running" | "stopping";

/** Where a run belongs: a project's section and the kind of work ("generate", "import", ...). */
export interface RunScope {
  readonly projectId: string;
  readonly sectionId: string;
  readonly kind: string;
}

export interface RunInfo<P = unknown> extends RunScope {
  readonly id: number;
  readonly status: RunStatus;
  /** What the run last reported (counts, a message); shown by whichever view is mounted. */
  readonly progress: P | undefined;
  readonly startedAt: number;
  /** Free text naming what the run works on (a shot id, a character), so views can mark it. */
  readonly target?: string;
}

export interface RunContext<P = unknown> {
  readonly id: number;
  readonly signal: AbortSignal;
  /** For loops and the task client's `check_cancelled_callback`. */
  readonly stopped: () => boolean;
  progress(value: P): void;
  /** Throws the stop as an AbortError once Stop was pressed. */
  throwIfStopped(): void;
}

export interface StartRunOptions {
  /** Several runs of the kind may go at once (one per target); otherwise a second start is refused. */
  readonly parallel?: boolean;
  readonly target?: string;
}

interface Entry {
  info: RunInfo;
  controller: AbortController;
}

type Listener = () => void;

let nextId = 1;
let runs = new Map<number, Entry>();
// Bumped on every change, so snapshots of a scope stay referentially stable between changes.
let revision = 0;
const listeners = new Set<Listener>();
const endListeners = new Set<(scope: RunScope) => void>();
const changeCounters = new Map<string, number>();
let cancellationHooked = false;
// Bodies that have not returned, also those a reset forgot: tests wait for them before the window goes.
const unsettled = new Set<Promise<unknown>>();

const sectionKey = (projectId: string, sectionId: string) => `${projectId}\u0000${sectionId}`;

function emit(): void {
  revision += 1;
  snapshotCache.clear();
  for (const listener of [...listeners]) listener();
}

function matches(info: RunInfo, projectId: string, sectionId?: string, kind?: string, target?: string): boolean {
  return (
    info.projectId === projectId &&
    (sectionId === undefined || info.sectionId === sectionId) &&
    (kind === undefined || info.kind === kind) &&
    (target === undefined || info.target === target)
  );
}

function hookProjectCancellation(): void {
  if (cancellationHooked || typeof window === "undefined") return;
  cancellationHooked = true;
  window.addEventListener(PROJECT_CANCELLATION_EVENT, (event) => {
    const detail = (event as CustomEvent<ProjectCancellationDetail>).detail;
    if (detail?.projectId) stopRuns({ projectId: detail.projectId }, detail.reason);
  });
}

/** The runs of a scope that have not returned; any field left out matches every value. */
export function listRuns(filter: { projectId: string; sectionId?: string; kind?: string; target?: string }): RunInfo[] {
  const out: RunInfo[] = [];
  for (const { info } of runs.values()) if (matches(info, filter.projectId, filter.sectionId, filter.kind, filter.target)) out.push(info);
  return out;
}

/** True from the moment a run is started until its body returns, stopped or not. */
export function isRunBusy(filter: { projectId: string; sectionId?: string; kind?: string; target?: string }): boolean {
  return listRuns(filter).length > 0;
}

/**
 * Starts `body` as a run of `scope`. Answers null, without calling `body`, when a run of the same
 * kind (and target, for parallel runs) has not returned yet, including one that is stopping.
 */
export function startRun<T, P = unknown>(scope: RunScope, body: (run: RunContext<P>) => Promise<T>, options: StartRunOptions = {}): Promise<T> | null {
  hookProjectCancellation();
  const busy = options.parallel
    ? isRunBusy({ ...scope, target: options.target ?? "" })
    : isRunBusy({ projectId: scope.projectId, sectionId: scope.sectionId, kind: scope.kind });
  if (busy) return null;
  const id = nextId++;
  const controller = new AbortController();
  const info: RunInfo<P> = {
    projectId: scope.projectId,
    sectionId: scope.sectionId,
    kind: scope.kind,
    id,
    status: "running",
    progress: undefined,
    startedAt: Date.now(),
    target: options.target ?? "",
  };
  runs = new Map(runs).set(id, { info, controller });
  emit();
  const context: RunContext<P> = {
    id,
    signal: controller.signal,
    stopped: () => controller.signal.aborted,
    progress: (value) => {
      const entry = runs.get(id);
      if (!entry) return;
      runs = new Map(runs).set(id, { ...entry, info: { ...entry.info, progress: value } });
      emit();
    },
    throwIfStopped: () => {
      if (controller.signal.aborted) throw stopError(controller.signal);
    },
  };
  const finish = () => {
    if (!runs.has(id)) return;
    runs = new Map(runs);
    runs.delete(id);
    emit();
    notifySectionChanged(scope.projectId, scope.sectionId);
    for (const listener of [...endListeners]) listener(scope);
  };
  let promise: Promise<T>;
  try {
    promise = Promise.resolve(body(context));
  } catch (error) {
    promise = Promise.reject(error);
  }
  const settled = promise.finally(finish);
  const tracked: Promise<unknown> = settled.catch(() => undefined).finally(() => unsettled.delete(tracked));
  unsettled.add(tracked);
  return settled;
}

/** Stops every run of the scope that has not returned; each keeps its own spent token. */
export function stopRuns(filter: { projectId: string; sectionId?: string; kind?: string; target?: string }, reason?: string): number {
  let count = 0;
  let next: Map<number, Entry> | null = null;
  for (const [id, entry] of runs) {
    if (!matches(entry.info, filter.projectId, filter.sectionId, filter.kind, filter.target)) continue;
    count += 1;
    if (!entry.controller.signal.aborted) entry.controller.abort(new DOMException(reason ?? cancelledText(), "AbortError"));
    if (entry.info.status !== "stopping") {
      next ??= new Map(runs);
      next.set(id, { ...entry, info: { ...entry.info, status: "stopping" } });
    }
  }
  if (next) {
    runs = next;
    emit();
  }
  return count;
}

function stopError(signal: AbortSignal): Error {
  const reason = signal.reason;
  if (reason instanceof Error) return reason;
  return new DOMException(typeof reason === "string" ? reason : cancelledText(), "AbortError");
}

/**
 * True when `error` is the run's own stop rather than a failure: the signal was aborted, the error is
 * an AbortError, or the task client's cancellation (by its kind, or its text in either language).
 */
export function isStopError(error: unknown, signal?: AbortSignal): boolean {
  if (signal?.aborted) return true;
  if (error instanceof DOMException && error.name === "AbortError") return true;
  if (error instanceof Error && error.name === "AbortError") return true;
  return isTaskCancelled(error) || isTaskCancelled(errorText(error));
}

/** Counts what finished in a section, so a view shown later (or now) reloads what a run wrote. */
export function notifySectionChanged(projectId: string, sectionId: string): void {
  const key = sectionKey(projectId, sectionId);
  changeCounters.set(key, (changeCounters.get(key) ?? 0) + 1);
  emit();
}

export function sectionChangeCount(projectId: string, sectionId: string): number {
  return changeCounters.get(sectionKey(projectId, sectionId)) ?? 0;
}

function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

const snapshotCache = new Map<string, RunInfo[]>();

function cachedList(filter: { projectId: string; sectionId?: string; kind?: string; target?: string }): RunInfo[] {
  const key = [filter.projectId, filter.sectionId ?? "\u0001", filter.kind ?? "\u0001", filter.target ?? "\u0001"].join("\u0000");
  let list = snapshotCache.get(key);
  if (!list) {
    list = listRuns(filter);
    snapshotCache.set(key, list);
  }
  return list;
}

/** The runs of a scope; re-renders when they change. */
export function useRuns<P = unknown>(projectId: string, sectionId?: string, kind?: string): RunInfo<P>[] {
  const read = useCallback(() => cachedList({ projectId, sectionId, kind }) as RunInfo<P>[], [projectId, sectionId, kind]);
  return useSyncExternalStore(subscribe, read, read);
}

/** True while any run of the scope has not returned (running or stopping). */
export function useRunBusy(projectId: string, sectionId?: string, kind?: string): boolean {
  return useRuns(projectId, sectionId, kind).length > 0;
}

/** Grows each time a run of the section ends or a writer calls `notifySectionChanged`; use it as a reload key. */
export function useSectionChanges(projectId: string, sectionId: string): number {
  const read = useCallback(() => sectionChangeCount(projectId, sectionId), [projectId, sectionId]);
  return useSyncExternalStore(subscribe, read, read);
}

/** Calls `listener` with the scope of every run that ends (returned, failed or stopped). */
export function onRunEnded(listener: (scope: RunScope) => void): () => void {
  endListeners.add(listener);
  return () => {
    endListeners.delete(listener);
  };
}

/** Forgets every run and counter (tests); runs still going are stopped first. */
export function resetRuns(): void {
  for (const { controller } of runs.values()) if (!controller.signal.aborted) controller.abort();
  runs = new Map();
  changeCounters.clear();
  emit();
}

/**
 * Stops every run and waits (at most `timeoutMs`) until each body has returned, those a reset forgot
 * included (tests: a body that publishes after its test file's window is gone fails the file).
 */
export async function settleRuns(timeoutMs = 15_000): Promise<void> {
  for (const { controller } of runs.values()) if (!controller.signal.aborted) controller.abort();
  if (unsettled.size === 0) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([Promise.all([...unsettled]), new Promise((resolve) => (timer = setTimeout(resolve, timeoutMs)))]);
  clearTimeout(timer);
}

// Exposed for tests that check snapshots stay stable between changes.
export const runRevision = () => revision;
