// Small view states (a chosen part, an open group) kept per key for the life of the window, so a
// section that is switched away from and back comes back as the user left it.
import { useCallback, useSyncExternalStore } from "react";

const MAX_KEYS = 200;

// Map order is use order (least recent first).
const values = new Map<string, unknown>();
// Keys that hold work in progress (queues, statuses of runs) are never evicted.
const kept = new Set<string>();
const listeners = new Map<string, Set<() => void>>();

export function readWindowMemory<T>(key: string): T | undefined {
  return values.get(key) as T | undefined;
}

export function writeWindowMemory<T>(key: string, value: T, keep = false): void {
  const old = values.get(key);
  values.delete(key);
  values.set(key, value);
  if (keep) kept.add(key);
  if (values.size - kept.size > MAX_KEYS) {
    for (const candidate of values.keys()) {
      if (values.size - kept.size <= MAX_KEYS) break;
      if (!kept.has(candidate)) values.delete(candidate);
    }
  }
  if (!Object.is(old, value)) for (const listener of listeners.get(key) ?? []) listener();
}

/** Forgets every key (tests). */
export function resetWindowMemory(): void {
  values.clear();
  kept.clear();
}

function subscribe(key: string, listener: () => void): () => void {
  let set = listeners.get(key);
  if (!set) listeners.set(key, (set = new Set()));
  set.add(listener);
  return () => {
    set.delete(listener);
    if (!set.size) listeners.delete(key);
  };
}

/**
 * A state kept under `key` for the window; `fallback` stands in until something is written. `keep`
 * exempts the key from eviction: use it for state of running work, not for view positions.
 */
export function useWindowMemory<T>(key: string, fallback: T, keep = false): [T, (next: T | ((old: T) => T)) => void] {
  const stored = useSyncExternalStore(
    useCallback((listener: () => void) => subscribe(key, listener), [key]),
    () => values.get(key),
  );
  const value = values.has(key) ? (stored as T) : fallback;
  const set = useCallback(
    (next: T | ((old: T) => T)) => {
      const old = values.has(key) ? (values.get(key) as T) : fallback;
      writeWindowMemory(key, typeof next === "function" ? (next as (old: T) => T)(old) : next, keep);
    },
    // The fallback only fills a key never written; a new one each render changes nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [key, keep],
  );
  return [value, set];
}

/** The window-wide key of a section's state (a queue, statuses, a remembered choice). */
export const sectionStateKey = (projectId: string, sectionId: string, name: string) => `section\u0000${projectId}\u0000${sectionId}\u0000${name}`;

/** State of a section that outlives its view and is never evicted (see `useWindowMemory`). */
export function useSectionState<T>(projectId: string, sectionId: string, name: string, fallback: T): [T, (next: T | ((old: T) => T)) => void] {
  return useWindowMemory(sectionStateKey(projectId, sectionId, name), fallback, true);
}
