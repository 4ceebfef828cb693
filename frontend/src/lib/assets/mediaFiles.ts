// Where each asset's pictures, videos and voices are written, and every name a lookup also finds.
import { assetFileStem, episodeLabel, underscoreFileStem, wardrobeStems, wardrobeStem, idStem, type WardrobeRange } from "./names";
import type { AssetMediaIndex, MediaKind } from "./mediaIndex";

export const CHARACTER_DIR = "assets/characters";
export const TURNAROUND_DIR = "assets/characters/multi-view";
export const CHARACTER_VIDEO_DIR = "assets/characters/videos";
export const CHARACTER_VIDEO_THUMB_DIR = "assets/characters/videos/thumbnails";
export const VOICE_DIR = "assets/characters/voices";
export const SCENE_DIR = "assets/scene";
export const PROP_DIR = "assets/props";
export const WARDROBE_DIR = "assets/wardrobe";
export const STAGE_DIR = "assets/env";
export const SCRIPT_DIR = "assets/script";

export const LOCAL_REFERENCE_SUFFIX = "_local_voice_reference";
export const FROM_REF_VIDEO_SUFFIX = "_from_ref_video";
export const ORIGINAL_GENERATED_SUFFIX = "_original_generated";

/** One place a lookup searches: a folder, the file stems it accepts and the medium. */
export interface MediaLookup {
  folder: string;
  stems: string[];
  kind: MediaKind;
}

// In first-seen order, without empties; a loop, as every item of a load makes several.
function uniq(values: readonly string[]): string[] {
  const out: string[] = [];
  for (const value of values) if (value && !out.includes(value)) out.push(value);
  return out;
}
const nameAndStem = (name: string) => uniq([name.trim(), assetFileStem(name)]);

// ---- written paths ------------------------------------------------------------------------------

export const characterPortraitPath = (name: string) => `${CHARACTER_DIR}/${assetFileStem(name)}.jpg`;
export const characterTurnaroundPath = (name: string) => `${TURNAROUND_DIR}/${assetFileStem(name)}_three_view.jpg`;
export const characterVideoPath = (name: string) => `${CHARACTER_VIDEO_DIR}/${assetFileStem(name)}.mp4`;
export const characterVideoThumbnailPath = (name: string) => `${CHARACTER_VIDEO_THUMB_DIR}/${assetFileStem(name)}.jpg`;
export const characterLocalReferenceVideoPath = (name: string) => `${CHARACTER_VIDEO_DIR}/${assetFileStem(name)}${LOCAL_REFERENCE_SUFFIX}.mp4`;
export const characterLocalReferenceThumbnailPath = (name: string) =>
  `${CHARACTER_VIDEO_THUMB_DIR}/${assetFileStem(name)}${LOCAL_REFERENCE_SUFFIX}.jpg`;
export const characterVoicePath = (name: string, extension: "wav" | "mp3" = "wav") => `${VOICE_DIR}/${assetFileStem(name)}.${extension}`;
export const characterRefVideoVoicePath = (name: string) => `${VOICE_DIR}/${assetFileStem(name)}${FROM_REF_VIDEO_SUFFIX}.wav`;
export const characterOriginalGeneratedVoicePath = (name: string, extension: "wav" | "mp3" = "wav") =>
  `${VOICE_DIR}/${assetFileStem(name)}${ORIGINAL_GENERATED_SUFFIX}.${extension}`;
/** Generated pictures are png, uploaded ones jpg. */
export const scenePicturePath = (name: string, generated: boolean) => `${SCENE_DIR}/scene_${assetFileStem(name)}.${generated ? "png" : "jpg"}`;
export const propPicturePath = (name: string, generated: boolean) => `${PROP_DIR}/prop_${assetFileStem(name)}.${generated ? "png" : "jpg"}`;

export const wardrobeFolder = (part: number) => `${WARDROBE_DIR}/${episodeLabel(part)}`;
export const wardrobePicturePath = (entry: WardrobeRange, part: number) => `${wardrobeFolder(part)}/${wardrobeStem(entry)}.jpg`;
export const wardrobeReferenceVideoPath = (entry: WardrobeRange, part: number) =>
  `${wardrobeFolder(part)}/videos/${wardrobeStem(entry)}${LOCAL_REFERENCE_SUFFIX}.mp4`;
export const wardrobeReferenceThumbnailPath = (entry: WardrobeRange, part: number) =>
  `${wardrobeFolder(part)}/videos/thumbnails/${wardrobeStem(entry)}${LOCAL_REFERENCE_SUFFIX}.jpg`;

/** The stage-picture folder of a shot: assets/env/EPnn/SCnn, or EP00/<id stem> for other ids. */
export function stageFolder(shotId: string): string {
  const match = /^(EP\d+)_(SC\d+)$/i.exec(shotId.trim());
  return match ? `${STAGE_DIR}/${match[1]!.toUpperCase()}/${match[2]!.toUpperCase()}` : `${STAGE_DIR}/EP00/${idStem(shotId)}`;
}

/** True for a stage picture "<nn>_character_<stem>.<ext>" of exactly this character. */
export function isStagePictureOf(fileName: string, characterName: string): boolean {
  const dot = fileName.lastIndexOf(".");
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  const match = /^\d+_character_(.+)$/i.exec(stem);
  return !!match && match[1]!.toLowerCase() === underscoreFileStem(characterName).toLowerCase();
}

// ---- read variants ------------------------------------------------------------------------------

export const characterPortraitLookup = (name: string): MediaLookup => ({ folder: CHARACTER_DIR, stems: nameAndStem(name), kind: "image" });

export function characterTurnaroundLookup(name: string): MediaLookup {
  const bases = nameAndStem(name);
  const stems = bases.flatMap((base) => [`${base}_three_view`, `${base}_three_views`, `${base}_3view`]);
  return { folder: TURNAROUND_DIR, stems: uniq([...stems, `${name.trim()}_三视图`]), kind: "image" };
}

export const characterVideoLookup = (name: string): MediaLookup => ({ folder: CHARACTER_VIDEO_DIR, stems: nameAndStem(name), kind: "video" });
export const characterLocalReferenceLookup = (name: string): MediaLookup => ({
  folder: CHARACTER_VIDEO_DIR,
  stems: [`${assetFileStem(name)}${LOCAL_REFERENCE_SUFFIX}`],
  kind: "video",
});
export const characterLocalReferenceThumbnailLookup = (name: string): MediaLookup => ({
  folder: CHARACTER_VIDEO_THUMB_DIR,
  stems: [`${assetFileStem(name)}${LOCAL_REFERENCE_SUFFIX}`],
  kind: "image",
});
export const characterVoiceLookup = (name: string): MediaLookup => ({ folder: VOICE_DIR, stems: nameAndStem(name), kind: "audio" });
export const characterRefVideoVoiceLookup = (name: string): MediaLookup => ({
  folder: VOICE_DIR,
  stems: nameAndStem(name).map((stem) => `${stem}${FROM_REF_VIDEO_SUFFIX}`),
  kind: "audio",
});

export function scenePictureLookup(name: string): MediaLookup {
  const stem = assetFileStem(name);
  return { folder: SCENE_DIR, stems: uniq([`scene_${stem}`, name.trim(), stem]), kind: "image" };
}

export function propPictureLookup(name: string): MediaLookup {
  const stem = assetFileStem(name);
  return { folder: PROP_DIR, stems: uniq([`prop_${stem}`, stem, name.trim()]), kind: "image" };
}

export const wardrobePictureLookup = (entry: WardrobeRange, part: number): MediaLookup => ({
  folder: wardrobeFolder(part),
  stems: wardrobeStems(entry),
  kind: "image",
});

/** The older wardrobe pictures removed when the picture is replaced or the entry deleted. */
export function olderWardrobeLookups(entry: WardrobeRange, part: number): MediaLookup[] {
  const stems = wardrobeStems(entry);
  const unpadded = `${WARDROBE_DIR}/EP${Math.trunc(part)}`;
  const folders = [`${wardrobeFolder(part)}/handdraw`, `${wardrobeFolder(part)}/clothing`];
  if (unpadded !== wardrobeFolder(part)) folders.push(unpadded, `${unpadded}/handdraw`, `${unpadded}/clothing`);
  return folders.map((folder) => ({ folder, stems, kind: "image" }));
}

export const wardrobeReferenceLookups = (entry: WardrobeRange, part: number): MediaLookup[] => {
  const stems = wardrobeStems(entry).map((stem) => `${stem}${LOCAL_REFERENCE_SUFFIX}`);
  return [
    { folder: `${wardrobeFolder(part)}/videos`, stems, kind: "video" },
    { folder: `${wardrobeFolder(part)}/videos/thumbnails`, stems, kind: "image" },
  ];
};

/** Every file found by the lookups, except the one about to be written. */
export async function filesToReplace(index: AssetMediaIndex, lookups: readonly MediaLookup[], keep?: string | null): Promise<string[]> {
  const found = await Promise.all(lookups.map((lookup) => index.findAll(lookup.folder, lookup.stems, lookup.kind)));
  const keepKey = keep?.toLowerCase();
  return uniq(found.flat()).filter((path) => path.toLowerCase() !== keepKey);
}

/**
 * Of an uploaded and a locally made reference video of one look, the one written last; on equal
 * times (or two unreadable ones) the local one. Either may be missing.
 */
export function newerReferenceVideo<T>(plain: T | null | undefined, local: T | null | undefined, plainTimeMs: unknown, localTimeMs: unknown): T | null {
  if (!plain || !local) return local ?? plain ?? null;
  const time = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return time(plainTimeMs) > time(localTimeMs) ? plain : local;
}

export const lookupFile = (index: AssetMediaIndex, lookup: MediaLookup) => index.find(lookup.folder, lookup.stems, lookup.kind);
