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
