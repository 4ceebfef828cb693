import { mediaApi } from "@/lib/api";

export type DurationOf = (path: string) => Promise<unknown>;

const probeDuration: DurationOf = async (path) => (await mediaApi.getDuration(path))?.duration;

/** Total length of the given media files in whole seconds (each distinct path probed once). */
export async function sumReferenceDurations(paths: string[], durationOf: DurationOf = probeDuration): Promise<number> {
  const cache = new Map<string, Promise<unknown>>();
  let total = 0;
  for (const raw of paths) {
    const path = (raw ?? "").trim();
    if (!path) continue;
    let pending = cache.get(path);
    if (!pending) {
      pending = durationOf(path);
      cache.set(path, pending);
    }
    const value = Number(await pending);
    if (!Number.isFinite(value) || value < 0) throw new Error(`Invalid reference video duration: ${path}`);
    total += value;
  }
  return Math.ceil(total);
}

/** What a remembered duration needs: the file's modification time and its probe. */
export interface DurationSource {
  /** Milliseconds, or null when the time cannot be read. */
  modifiedMs(path: string): Promise<number | null>;
  /** Seconds as the media command answers them (anything but a number is unmeasured). */
  duration(path: string): Promise<unknown>;
}

const mediaSource: DurationSource = {
  modifiedMs: (path) => mediaApi.getFileModifiedTimeMs(path),
  duration: async (path) => (await mediaApi.getDuration(path))?.duration,
};

// Probes run under the media process limiter (a few at once, starts spaced out), so a section that
// is opened again would wait the whole pacing for answers it already had. Reading a file's time
// runs no tool; a file written since its probe has another time and is probed again.
const KNOWN_LIMIT = 4000;
const known = new Map<string, { modifiedMs: number; seconds: number }>();

/**
 * The file's duration, probed once per modification time for the life of the window. Only measured
 * positive values are kept: a failure or an unreadable time is asked again next time.
 */
export async function knownMediaDuration(path: string, source: DurationSource = mediaSource): Promise<number | null> {
  const time = await source.modifiedMs(path).catch(() => null);
  const stamp = typeof time === "number" && Number.isFinite(time) && time > 0 ? time : null;
  const hit = known.get(path);
  if (stamp !== null && hit?.modifiedMs === stamp) return hit.seconds;
  const answer = await source.duration(path);
  const seconds = typeof answer === "number" ? answer : null;
  known.delete(path);
  if (stamp !== null && seconds !== null && Number.isFinite(seconds) && seconds > 0) {
    known.set(path, { modifiedMs: stamp, seconds });
    if (known.size > KNOWN_LIMIT) known.delete(known.keys().next().value as string);
  }
  return seconds;
}

/** Forgets every remembered duration (tests). */
export const forgetMediaDurations = () => known.clear();
