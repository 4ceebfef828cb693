// Small view states (a chosen part, an open group) kept per key for the life of the window, so a
// section that is switched away from and back comes back as the user left it.
import { useCallback, useSyncExternalStore } from "react";

const MAX_KEYS = 200;

// Map order is use order (least recent first).
const values = new Map<string, unknown>();
const listeners = new Map<string, Set<() => void>>();

export function readWindowMemory<T>(key: string): T | undefined {
  return values.get(key) as T | undefined;
}

export function writeWindowMemory<T>(key: string, value: T): void {
  const old = values.get(key);
  values.delete(key);
  values.set(key, value);
  while (values.size > MAX_KEYS) values.delete(values.keys().next().value as string);
  if (!Object.is(old, value)) for (const listener of listeners.get(key) ?? []) listener();
}

/** Forgets every key (tests). */
export function resetWindowMemory(): void {
  values.clear();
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

/** A state kept under `key` for the window; `fallback` stands in until something is written. */
export function useWindowMemory<T>(key: string, fallback: T): [T, (next: T | ((old: T) => T)) => void] {
  const stored = useSyncExternalStore(
    useCallback((listener: () => void) => subscribe(key, listener), [key]),
    () => values.get(key),
  );
  const value = values.has(key) ? (stored as T) : fallback;
  const set = useCallback(
    (next: T | ((old: T) => T)) => {
      const old = values.has(key) ? (values.get(key) as T) : fallback;
      writeWindowMemory(key, typeof next === "function" ? (next as (old: T) => T)(old) : next);
    },
    // The fallback only fills a key never written; a new one each render changes nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [key],
  );
  return [value, set];
}
