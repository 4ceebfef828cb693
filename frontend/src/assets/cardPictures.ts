// What each picture slot of a card shows: its file, the version that busts the cache, whether a
// job draws it now and the error of its last job.
import type { AssetItem } from "@/lib/assets/items";
import type { PictureState } from "./AssetCard";
import { portraitSlot, propPictureSlot, scenePictureSlot, turnaroundSlot, wardrobePictureSlot } from "./jobs/imageJobs";
import { pictureVersion } from "./jobs/imageState";

export interface PictureSources {
  projectId: string;
  projectPath: string;
  generatingSlots: ReadonlySet<string>;
  slotErrors: Readonly<Record<string, string>>;
}

function pictureOf(sources: PictureSources, slot: string, path: string | null | undefined): PictureState {
  return {
    path,
    version: path ? pictureVersion(sources.projectId, sources.projectPath, path) : 0,
    generating: sources.generatingSlots.has(slot),
    error: sources.slotErrors[slot] ?? null,
  };
}

export function cardPictures(sources: PictureSources, item: AssetItem): { main: PictureState; turnaround?: PictureState } {
  switch (item.kind) {
    case "character":
      return { main: pictureOf(sources, portraitSlot(item.name), item.imagePath), turnaround: pictureOf(sources, turnaroundSlot(item.name), item.threeViewImagePath) };
    case "scene":
      return { main: pictureOf(sources, scenePictureSlot(item.name), item.imagePath) };
    case "prop":
      return { main: pictureOf(sources, propPictureSlot(item.name), item.imagePath) };
    case "wardrobe":
      return { main: pictureOf(sources, wardrobePictureSlot(item.name), item.imagePath) };
  }
}
