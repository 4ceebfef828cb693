// Every media file of one asset as a lookup finds it: what deletions and merges remove.
import { AssetMediaIndex } from "@/lib/assets/mediaIndex";
import {
  CHARACTER_VIDEO_THUMB_DIR,
  FROM_REF_VIDEO_SUFFIX,
  LOCAL_REFERENCE_SUFFIX,
  ORIGINAL_GENERATED_SUFFIX,
  VOICE_DIR,
  characterLocalReferenceLookup,
  characterLocalReferenceThumbnailLookup,
  characterPortraitLookup,
  characterTurnaroundLookup,
  characterVideoLookup,
  characterVoiceLookup,
  filesToReplace,
  olderWardrobeLookups,
  propPictureLookup,
  scenePictureLookup,
  wardrobePictureLookup,
  wardrobeReferenceLookups,
  type MediaLookup,
} from "@/lib/assets/mediaFiles";
import { assetFileStem } from "@/lib/assets/names";
import type { AssetRecord } from "@/lib/assets/records";
import type { LibraryFileStore } from "./projectFiles";

export function characterFileLookups(name: string, options: { voices?: boolean; localReference?: boolean } = {}): MediaLookup[] {
  const stem = assetFileStem(name);
  const lookups = [characterPortraitLookup(name), characterTurnaroundLookup(name), characterVideoLookup(name)];
  lookups.push({ folder: CHARACTER_VIDEO_THUMB_DIR, stems: [name.trim(), stem], kind: "image" });
  if (options.localReference !== false) lookups.push(characterLocalReferenceLookup(name), characterLocalReferenceThumbnailLookup(name));
  if (options.voices !== false) {
    lookups.push(characterVoiceLookup(name), {
      folder: VOICE_DIR,
      stems: [name.trim(), stem].flatMap((s) => [`${s}${FROM_REF_VIDEO_SUFFIX}`, `${s}${ORIGINAL_GENERATED_SUFFIX}`]),
      kind: "audio",
    });
  }
  return lookups;
}

export const localReferenceLookups = (name: string) => [characterLocalReferenceLookup(name), characterLocalReferenceThumbnailLookup(name)];
export const sceneFileLookups = (name: string) => [scenePictureLookup(name)];
export const propFileLookups = (name: string) => [propPictureLookup(name)];
export const wardrobeFileLookups = (entry: AssetRecord, part: number) => [
  wardrobePictureLookup(entry, part),
  ...olderWardrobeLookups(entry, part),
  ...wardrobeReferenceLookups(entry, part),
];

/** Deletes the files the lookups find (a fresh listing); answers how many were removed. */
export async function deleteFound(store: LibraryFileStore, projectId: string, lookups: readonly MediaLookup[], keep?: string | null): Promise<string[]> {
  const index = new AssetMediaIndex(projectId, store);
  const files = await filesToReplace(index, lookups, keep);
  if (files.length) await store.deleteProjectFiles(projectId, files);
  return files;
}

export { LOCAL_REFERENCE_SUFFIX };
