// A pass over the shots worked out at once for a usual list and a slice per task for a long one, so
// that a part of 20,000 shots never holds the page for long.
import { useEffect, useMemo, useState } from "react";
import type { RecordScan, StoryboardRecord } from "@/lib/storyboard";

/** Shots scanned at once; a longer list is scanned `SCAN_SLICE` a task. */
export const SCAN_AT_ONCE = 5000;
export const SCAN_SLICE = 2500;

export interface ScanAnswer<T> {
  /** The last whole answer: the one for these shots unless `pending`. */
  items: readonly T[];
  /** A long list's scan is still on its way; `items` are of the list before (none at first). */
  pending: boolean;
}

/**
 * The items of `start`'s scan over `shots`; none while `start` is null. Give a stable `start`
 * (memoised on what the scan reads): each new one scans again.
 */
export function useRecordScan<T>(shots: readonly StoryboardRecord[], start: (() => RecordScan<T>) | null, none: readonly T[]): ScanAnswer<T> {
  const direct = useMemo(() => {
    if (!start) return none;
    if (shots.length > SCAN_AT_ONCE) return null;
    const scan = start();
    scan.add(shots);
    return scan.items();
  }, [none, shots, start]);
  const [sliced, setSliced] = useState<{ shots: readonly StoryboardRecord[] | null; start: (() => RecordScan<T>) | null; items: readonly T[] }>({ shots: null, start: null, items: none });
  useEffect(() => {
    if (direct !== null || !start) return;
    const scan = start();
    let at = 0;
    let timer: ReturnType<typeof setTimeout>;
    const step = () => {
      scan.add(shots.slice(at, at + SCAN_SLICE));
      at += SCAN_SLICE;
      if (at < shots.length) timer = setTimeout(step, 0);
      else setSliced({ shots, start, items: scan.items() });
    };
    timer = setTimeout(step, 0);
    return () => clearTimeout(timer);
  }, [direct, shots, start]);
  if (direct !== null) return { items: direct, pending: false };
  return { items: sliced.items, pending: sliced.shots !== shots || sliced.start !== start };
}
