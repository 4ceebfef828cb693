// What the section shows of the shots' references: the missing list with its summary and red
// parts, and the counts of each card.
import { useCallback, useEffect, useMemo, useState } from "react";
import { listMissingImages, missingImagesScan, shotReferenceCounts, summarizeMissingByKind, type MissingAssetItem, type PickText, type ShotReferenceCounts, type StoryboardRecord } from "@/lib/storyboard";
import type { ReferenceData } from "./referenceData";

export interface ReferenceView {
  /** "场景（1个）、角色（2个）" for the part (or all parts); "" when nothing is missing or the index is not loaded. */
  missingSummary: (part: number | null) => string;
  missingParts: ReadonlySet<number>;
  /** Card counts; null until the picture index is loaded. */
  countsOf: (shot: StoryboardRecord) => ShotReferenceCounts | null;
}

/** Shots scanned for missing pictures at once; a longer list is scanned `SCAN_SLICE` a task. */
const SCAN_AT_ONCE = 5000;
const SCAN_SLICE = 2500;
const NOTHING_MISSING: MissingAssetItem[] = [];

/**
 * The missing pictures of the shots: worked out at once for a usual list, a slice per task for a
 * long one, so that a part of 20,000 shots never holds the page for long; the last answer stays
 * until the new one is whole.
 */
function useMissingImages(shots: readonly StoryboardRecord[], references: ReferenceData): MissingAssetItem[] {
  const direct = useMemo(
    () =>
      !references.loaded
        ? NOTHING_MISSING
        : shots.length <= SCAN_AT_ONCE
          ? listMissingImages(shots, references.payloads, references.index.pictures, references.index.referenceVideos, references.wardrobeEntries, references.ignores, references.mainOnly)
          : null,
    [references, shots],
  );
  const [sliced, setSliced] = useState<MissingAssetItem[]>(NOTHING_MISSING);
  useEffect(() => {
    if (direct !== null) return;
    const scanner = missingImagesScan(references.payloads, references.index.pictures, references.index.referenceVideos, references.wardrobeEntries, references.ignores, references.mainOnly);
    let at = 0;
    let timer: ReturnType<typeof setTimeout>;
    const step = () => {
      scanner.add(shots.slice(at, at + SCAN_SLICE));
      at += SCAN_SLICE;
      if (at < shots.length) timer = setTimeout(step, 0);
      else setSliced(scanner.items());
    };
    timer = setTimeout(step, 0);
    return () => clearTimeout(timer);
  }, [direct, references, shots]);
  return direct ?? sliced;
}

export function useReferenceView(shots: readonly StoryboardRecord[], references: ReferenceData, pick: PickText): ReferenceView {
  const missing = useMissingImages(shots, references);
  const missingParts = useMemo(() => new Set(missing.flatMap((item) => item.partNumbers)), [missing]);
  const missingSummary = useCallback((part: number | null) => summarizeMissingByKind(missing, part, pick), [missing, pick]);
  // One answer per shot and picture index, so a memoised card sees the same counts again.
  const countsOf = useMemo(() => {
    if (!references.loaded) return () => null;
    const answers = new WeakMap<StoryboardRecord, ShotReferenceCounts>();
    return (shot: StoryboardRecord) => {
      let counts = answers.get(shot);
      if (!counts) {
        counts = shotReferenceCounts({
          record: shot,
          imageAssets: references.index.pictures,
          referenceVideoAssets: references.index.referenceVideos,
          wardrobeEntries: references.wardrobeEntries,
          ignoreMap: references.ignores,
          mainOnly: references.mainOnly,
        });
        answers.set(shot, counts);
      }
      return counts;
    };
  }, [references]);
  return { missingSummary, missingParts, countsOf };
}
