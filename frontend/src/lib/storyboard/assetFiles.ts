// Asset files of the project as the storyboard scan found them, and how they match names.
import { safeAssetFileName } from "@/lib/assets/names";
import { lastPathSegment, withoutExtension } from "./files";

export interface PictureAsset {
  label: string;
  name: string;
  relativePath: string;
  previewUrl: string;
  matchKeys: string[];
}

export interface MediaAsset {
  name: string;
  relativePath: string;
  previewUrl: string;
  matchKeys: string[];
}

export type ReferenceKind = "character" | "scene" | "prop";

export const CHARACTER_MAIN_LABEL = "角色";
export const CHARACTER_TURNAROUND_LABEL = "角色三视图";
export const CHARACTER_HANDDRAW_LABEL = "角色手绘图";
export const WARDROBE_LABEL_WORD = "换装";

function distinct(keys: string[]): string[] {
  return [...new Set(keys.filter(Boolean))];
}

/** The lower-cased names a picture file answers to. */
export function pictureMatchKeys(fileName: string): string[] {
  const base = withoutExtension(fileName).toLowerCase();
  return distinct([
    base,
    base.replace(/^scene_/, ""),
    base.replace(/^prop_/, ""),
    base.replace(/(?:_three_views?|_3view)$/, ""),
    base.replace(/_三视图$/, ""),
  ]);
}

/** The lower-cased names a voice file answers to. */
export function voiceMatchKeys(fileName: string): string[] {
  const base = withoutExtension(fileName).toLowerCase();
  const plain = base.replace(/_from_ref_video$/i, "");
  return distinct([base, plain, safeAssetFileName(base).toLowerCase(), safeAssetFileName(plain).toLowerCase()]);
}

/** The keys a name is looked up by: itself and its file-safe form, lower-cased. */
const matchKeyCache = new Map<string, readonly string[]>();

export function nameMatchKeys(name: string): string[] {
  const trimmed = String(name ?? "").trim();
  if (!trimmed) return [];
  let keys = matchKeyCache.get(trimmed);
  if (!keys) {
    if (matchKeyCache.size >= 10_000) matchKeyCache.clear();
    keys = distinct([trimmed.toLowerCase(), safeAssetFileName(trimmed).toLowerCase()]);
    matchKeyCache.set(trimmed, keys);
  }
  return [...keys];
}

/** A scanned picture with its match keys. */
export function toPictureAsset(label: string, relativePath: string, previewUrl: string): PictureAsset {
  const fileName = lastPathSegment(relativePath);
  return { label, name: withoutExtension(fileName), relativePath, previewUrl, matchKeys: pictureMatchKeys(fileName) };
}

/** A scanned voice file with its match keys. */
export function toVoiceAsset(relativePath: string, previewUrl: string): MediaAsset {
  const fileName = lastPathSegment(relativePath);
  return { name: withoutExtension(fileName), relativePath, previewUrl, matchKeys: voiceMatchKeys(fileName) };
}

export function assetMatchesName(asset: { matchKeys: readonly string[] }, name: string): boolean {
  return nameMatchKeys(name).some((key) => asset.matchKeys.includes(key));
}

/** The kind a picture shows, by the folder label it was found under. */
export function pictureKind(label: string): ReferenceKind {
  if (label.includes("道具")) return "prop";
  if (label.includes("场景") || label.includes("环境")) return "scene";
  return "character";
}

/** True when a picture counts as a reference of the kind. */
export function pictureCountsFor(label: string, kind: ReferenceKind): boolean {
  if (kind === "character") return label.includes("角色");
  if (kind === "scene") return label.includes("场景") || label.includes("环境");
  return label.includes("道具");
}

// Positions of the pictures by match key, per picture list (lists are rebuilt, never edited, once scanned).
const pictureKeyIndexes = new WeakMap<readonly PictureAsset[], { length: number; byKey: Map<string, number[]> }>();

function pictureKeyIndex(pictures: readonly PictureAsset[]): Map<string, number[]> {
  let index = pictureKeyIndexes.get(pictures);
  if (!index || index.length !== pictures.length) {
    const byKey = new Map<string, number[]>();
    pictures.forEach((picture, position) => {
      for (const key of picture.matchKeys) {
        const positions = byKey.get(key);
        if (!positions) byKey.set(key, [position]);
        else if (positions[positions.length - 1] !== position) positions.push(position);
      }
    });
    index = { length: pictures.length, byKey };
    pictureKeyIndexes.set(pictures, index);
  }
  return index.byKey;
}

/** The first picture (in list order) that matches the name and whose label is accepted. */
export function findPicture(pictures: readonly PictureAsset[], name: string, accept: (label: string) => boolean): PictureAsset | undefined {
  const keys = nameMatchKeys(name);
  if (keys.length === 0) return undefined;
  const index = pictureKeyIndex(pictures);
  const positions = [...new Set(keys.flatMap((key) => index.get(key) ?? []))].sort((a, b) => a - b);
  for (const position of positions) {
    const picture = pictures[position];
    if (picture && accept(picture.label) && keys.some((key) => picture.matchKeys.includes(key))) return picture;
  }
  return undefined;
}

export const pictureOfKind = (pictures: readonly PictureAsset[], kind: ReferenceKind, name: string) => findPicture(pictures, name, (label) => pictureCountsFor(label, kind));
export const wardrobePicture = (pictures: readonly PictureAsset[], assetName: string) => findPicture(pictures, assetName, (label) => label.includes(WARDROBE_LABEL_WORD));

/** The preview of a picture file: that of the scanned picture whose keys meet the file's. */
export function picturePreviewOf(fileName: string, pictures: readonly PictureAsset[]): string {
  const keys = pictureMatchKeys(fileName);
  return pictures.find((picture) => picture.matchKeys.some((key) => keys.includes(key)))?.previewUrl ?? "";
}

export interface VideoPreview {
  source: string;
  localPath: string;
  title: string;
  isLocalFile: true;
  resourceUrl: string;
}

/** What the player window is opened with for a character's reference video. */
export function referenceVideoPreview(video: MediaAsset, absolutePath: string, characterName: string): VideoPreview {
  return { source: absolutePath, localPath: absolutePath, title: `角色参考视频 - ${characterName}`, isLocalFile: true, resourceUrl: video.relativePath };
}
