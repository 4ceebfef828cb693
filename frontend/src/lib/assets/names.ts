// Name rules of assets: when two names are the same asset, and how a name becomes a file name.
// Every asset file of a project is named through these, so they must never change shape.

const ZERO_WIDTH = /\u200B|\u200C|\u200D|\uFEFF/g;
const UNSAFE_RUN = /[\\/:*?"<>|]+/g;

/** The comparison key of an asset name; two assets are the same when their keys are equal and non-empty. */
export function assetNameKey(name: unknown): string {
  return String(name ?? "")
    .trim()
    .replace(ZERO_WIDTH, "")
    .replace(/\u3000/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
}

/** True when both names are the same non-empty asset. */
export function sameAssetName(a: unknown, b: unknown): boolean {
  const key = assetNameKey(a);
  return key !== "" && key === assetNameKey(b);
}

/** A name made safe for a file name, without trimming first (the storyboard's naming). */
export function safeAssetFileName(name: unknown): string {
  const stem = String(name ?? "")
    .replace(UNSAFE_RUN, "_")
    .replace(/^\.+|\.+$/g, "");
  return stem || "asset";
}

/** The file stem of an asset's media files. */
export function assetFileStem(name: unknown): string {
  return safeAssetFileName(String(name ?? "").trim());
}

/** A stem with white space turned into "_" as well; used for stage pictures and older wardrobe names. */
export function underscoreFileStem(name: unknown): string {
  const stem = String(name ?? "")
    .trim()
    .replace(UNSAFE_RUN, "_")
    .replace(/\s+/g, "_");
  return stem || "unnamed";
}

/** A stem of letters, digits, "_" and "-" only (shot ids). */
export function idStem(value: unknown): string {
  const stem = String(value ?? "")
    .replace(/[^A-Za-z0-9_-]+/g, "_")
    .replace(/_+/g, "_")
    .replace(/^_+|_+$/g, "");
  return stem || "NA";
}

export interface WardrobeRange {
  name?: unknown;
  from_sc?: unknown;
  to_sc?: unknown;
}

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : value == null ? "" : String(value).trim();
}

/** The file stem of a wardrobe entry: name, first and last shot of its range. */
export function wardrobeStem(entry: WardrobeRange): string {
  const from = text(entry.from_sc) || "SC";
  const to = text(entry.to_sc) || from;
  return `${assetFileStem(entry.name)}_${assetFileStem(from)}_${assetFileStem(to)}`;
}

/** The older form of a wardrobe stem, still looked up and cleaned up. */
export function wardrobeLegacyStem(entry: WardrobeRange): string {
  const from = text(entry.from_sc) || "SC";
  const to = text(entry.to_sc) || from;
  return `${underscoreFileStem(entry.name)}_${idStem(from)}_${idStem(to)}`;
}

/** Both stems of a wardrobe entry, the current one first, without repeats. */
export function wardrobeStems(entry: WardrobeRange): string[] {
  return [...new Set([wardrobeStem(entry), wardrobeLegacyStem(entry)])];
}

/** "EP" and the part number padded to at least two digits. */
export function episodeLabel(part: number): string {
  return `EP${String(Math.trunc(part)).padStart(2, "0")}`;
}
