// Work that must not hold back the frame just committed: it runs in a task after that frame.
import { useEffect } from "react";

/**
 * Runs `callback` in a task after the next frame, or after `fallbackMs` when no frame comes (a
 * hidden window paints none). Answers a function that cancels it.
 */
export function afterNextPaint(callback: () => void, fallbackMs?: number): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    clearTimeout(timer);
    timer = setTimeout(callback, 0);
  });
  if (fallbackMs !== undefined) {
    timer = setTimeout(() => {
      cancelAnimationFrame(frame);
      callback();
    }, fallbackMs);
  }
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** Fetches code a view will want soon, once the view's first frame has painted (or after 1 s). */
export function useLoadAfterPaint(load: () => Promise<unknown>): void {
  useEffect(() => afterNextPaint(() => void load().catch(() => undefined), 1_000), [load]);
}
