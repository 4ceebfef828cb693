// One load of a project's assets: list files, storyboard annotations, wardrobe entries and the
// items with their media, all from one media index.
import { buildAbsoluteProjectPath, type ProjectFolderHolder } from "@/lib/paths";
import { mediaApi } from "@/lib/api";
import { annotateAssets, writeChangedAnnotations } from "./annotate";
import { buildAssetItems, type AssetItemLists } from "./items";
import { PROJECT_ASSET_PATHS, SOURCE_ASSET_PATHS, readAssetPayloads, type AssetPayloads } from "./listFiles";
import { AssetMediaIndex } from "./mediaIndex";
import { defaultAssetFileStore, type AssetFileStore } from "./projectJson";
import { emptyStoryboardScan, scanStoryboard, type StoryboardAssetScan } from "./storyboardScan";
import { loadWardrobeEntries, type LoadedWardrobeEntry } from "./wardrobeFiles";

export interface LoadAssetsOptions {
  store?: AssetFileStore;
  english?: boolean;
  /** Where the project folder is, for file modification times. */
  project?: ProjectFolderHolder | null;
  modifiedTimeMs?: (relativePath: string) => Promise<number>;
  /** Also load the redraw source assets. */
  includeSourceAssets?: boolean;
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
    const absolute = buildAbsoluteProjectPath(options.project, relativePath);
    if (!absolute) return 0;
    try {
      return Number(await mediaApi.getFileModifiedTimeMs(absolute)) || 0;
    } catch {
      return 0;
    }
  };
}

export async function loadProjectAssets(projectId: string, options: LoadAssetsOptions = {}): Promise<LoadedAssets> {
  const store = options.store ?? defaultAssetFileStore;
  const index = new AssetMediaIndex(projectId, store);
  const [raw, scan, wardrobeEntries, sourcePayloads] = await Promise.all([
    readAssetPayloads(projectId, PROJECT_ASSET_PATHS, store),
    scanStoryboard(index, store),
    loadWardrobeEntries(index, store),
    options.includeSourceAssets ? readAssetPayloads(projectId, SOURCE_ASSET_PATHS, store) : Promise.resolve(null),
  ]);
  const annotatedPayloads = annotateAssets(raw, scan);
  const payloads: AssetPayloads = { characters: annotatedPayloads.characters, scenes: annotatedPayloads.scenes, props: annotatedPayloads.props };
  const modifiedTimeMs = modifiedTimeReader(options);
  const [annotated, items, sourceItems] = await Promise.all([
    writeChangedAnnotations(projectId, annotatedPayloads, { store, scan }),
    buildAssetItems(payloads, scan, index, { english: options.english, wardrobeEntries, modifiedTimeMs }),
    sourcePayloads
      ? buildAssetItems(sourcePayloads, emptyStoryboardScan(), index, { english: options.english, idPrefix: "source-", modifiedTimeMs })
      : Promise.resolve(null),
  ]);
  return { payloads, sourcePayloads, scan, wardrobeEntries, items, sourceItems, annotated };
}
