// One load of a project's assets: list files, storyboard annotations, wardrobe entries and the
// items with their media, all from one media index.
import { buildAbsoluteProjectPath, type ProjectFolderHolder } from "@/lib/paths";
import { mediaApi } from "@/lib/api";
import { annotateAssets, writeChangedAnnotations } from "./annotate";
import { buildAssetItems, type AssetItemLists } from "./items";
import { PROJECT_ASSET_PATHS, SOURCE_ASSET_PATHS, readAssetPayloads, type AssetPayloads } from "./listFiles";
import { CHARACTER_DIR, CHARACTER_VIDEO_DIR, PROP_DIR, SCENE_DIR, TURNAROUND_DIR, VOICE_DIR } from "./mediaFiles";
import { AssetMediaIndex, MEDIA_EXTENSIONS, type MediaKind } from "./mediaIndex";
import { defaultAssetFileStore, type AssetFileStore } from "./projectJson";
import { emptyStoryboardScan, scanStoryboard, type StoryboardAssetScan } from "./storyboardScan";
import { loadWardrobeEntries, type LoadedWardrobeEntry } from "./wardrobeFiles";

export interface LoadAssetsOptions {
  store?: AssetFileStore;
  english?: boolean;
  /** Where the project folder is, for file modification times; may still be on its way. */
  project?: ProjectFolderHolder | null | Promise<ProjectFolderHolder | null>;
  modifiedTimeMs?: (relativePath: string) => Promise<number>;
  /**
   * Also load the redraw source assets. It may still be on its way (read from the project record):
   * the rest of the load does not wait for it, but nothing is written before it is known, and a
   * failed one fails the load.
   */
  includeSourceAssets?: boolean | Promise<boolean>;
}

export interface LoadedAssets {
  payloads: AssetPayloads;
  sourcePayloads: AssetPayloads | null;
  scan: StoryboardAssetScan;
  wardrobeEntries: LoadedWardrobeEntry[];
  items: AssetItemLists;
  sourceItems: AssetItemLists | null;
  /** The list files the annotations rewrote. */
  annotated: Array<"character" | "scene" | "prop">;
}

function modifiedTimeReader(options: LoadAssetsOptions) {
  if (options.modifiedTimeMs) return options.modifiedTimeMs;
  return async (relativePath: string) => {
    const absolute = buildAbsoluteProjectPath(await options.project, relativePath);
    if (!absolute) return 0;
    try {
      return Number(await mediaApi.getFileModifiedTimeMs(absolute)) || 0;
    } catch {
      return 0;
    }
  };
}

// The folders every item's lookups list. Listed from the start, beside the list files, so the
// lookups do not wait for a second round of calls.
const ITEM_FOLDERS: ReadonlyArray<[string, MediaKind]> = [
  [CHARACTER_DIR, "image"],
  [TURNAROUND_DIR, "image"],
  [CHARACTER_VIDEO_DIR, "video"],
  [VOICE_DIR, "audio"],
  [SCENE_DIR, "image"],
  [PROP_DIR, "image"],
];

export async function loadProjectAssets(projectId: string, options: LoadAssetsOptions = {}): Promise<LoadedAssets> {
  const store = options.store ?? defaultAssetFileStore;
  const index = new AssetMediaIndex(projectId, store);
  const listed = ITEM_FOLDERS.flatMap(([folder, kind]) => MEDIA_EXTENSIONS[kind].map((extension) => index.list(folder, extension)));
  const [raw, scan, wardrobeEntries, sourcePayloads] = await Promise.all([
    readAssetPayloads(projectId, PROJECT_ASSET_PATHS, store),
    scanStoryboard(index, store),
    loadWardrobeEntries(index, store),
    Promise.resolve(options.includeSourceAssets).then((include) => (include ? readAssetPayloads(projectId, SOURCE_ASSET_PATHS, store) : null)),
  ]);
  const annotatedPayloads = annotateAssets(raw, scan);
  const payloads: AssetPayloads = { characters: annotatedPayloads.characters, scenes: annotatedPayloads.scenes, props: annotatedPayloads.props };
  const modifiedTimeMs = modifiedTimeReader(options);
  // With every listing in, the items are found without a wait each.
  await Promise.all(listed);
  const [annotated, items, sourceItems] = await Promise.all([
    writeChangedAnnotations(projectId, annotatedPayloads, { store, scan }),
    buildAssetItems(payloads, scan, index, { english: options.english, wardrobeEntries, modifiedTimeMs }),
    sourcePayloads
      ? buildAssetItems(sourcePayloads, emptyStoryboardScan(), index, { english: options.english, idPrefix: "source-", modifiedTimeMs })
      : Promise.resolve(null),
  ]);
  return { payloads, sourcePayloads, scan, wardrobeEntries, items, sourceItems, annotated };
}
