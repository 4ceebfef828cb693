// One copy of each reference in a list.
import { comparablePath, normalizeReferenceAssetInfos, type ReferenceAssetInfo, type ReferenceInput } from "./referenceInfo";

function dedupeKey(ref: ReferenceAssetInfo): string {
  if (ref.kind === "other") return `other\n${ref.media_type}\n${comparablePath(ref.path)}`;
  return `${ref.kind}\n${ref.media_type}\n${ref.name.toLowerCase()}\n${ref.reference_subtype.toLowerCase()}`;
}

/** Drops repeats (the first wins) and normalises. */
export function dedupeReferences(list: readonly (ReferenceInput | ReferenceAssetInfo)[]): ReferenceAssetInfo[] {
  const normalized = normalizeReferenceAssetInfos(list);
  const seen = new Set<string>();
  return normalizeReferenceAssetInfos(
    normalized.filter((ref) => {
      const key = dedupeKey(ref);
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    }),
  );
}
