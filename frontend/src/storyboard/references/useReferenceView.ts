// What the section shows of the shots' references: the missing list with its summary and red
// parts, and the counts of each card.
import { useCallback, useMemo } from "react";
import { missingImagesScan, shotReferenceCounts, summarizeMissingByKind, type MissingAssetItem, type PickText, type ShotReferenceCounts, type StoryboardRecord } from "@/lib/storyboard";
import type { ReferenceData } from "./referenceData";
import { useRecordScan } from "./useRecordScan";

export interface ReferenceView {
  /** "场景（1个）、角色（2个）" for the part (or all parts); "" when nothing is missing or the index is not loaded. */
  missingSummary: (part: number | null) => string;
  missingParts: ReadonlySet<number>;
  /** Card counts; null until the picture index is loaded. */
  countsOf: (shot: StoryboardRecord) => ShotReferenceCounts | null;
}

const NOTHING_MISSING: MissingAssetItem[] = [];

/** The missing pictures of the shots; the last answer stays until the new one is whole. */
function useMissingImages(shots: readonly StoryboardRecord[], references: ReferenceData): readonly MissingAssetItem[] {
  const start = useCallback(
    () => missingImagesScan(references.payloads, references.index.pictures, references.index.referenceVideos, references.wardrobeEntries, references.ignores, references.mainOnly),
    [references],
  );
  return useRecordScan(shots, references.loaded ? start : null, NOTHING_MISSING).items;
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
