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
  /**
   * The last load of the project: when every file it read (and every modification time) reads the
   * same again, nothing needs writing and the language is the same, that load is answered as it is.
   */
  previous?: LoadedAssets | null;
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

// What one load read, call by call, so a later load can tell whether it would read the same.
type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };
interface Sources {
  store: AssetFileStore;
  modifiedTimeMs: (relativePath: string) => Promise<number>;
}
interface Read {
  replay(sources: Sources): Promise<unknown>;
  answer: Promise<Answer>;
}

class ReadLog {
  readonly reads = new Map<string, Read>();

  private record<T>(key: string, replay: (sources: Sources) => Promise<T>, sources: Sources): Promise<T> {
    const result = replay(sources);
    // Within one load a file read twice (around a write) keeps its first answer; such a load is never reused.
    if (!this.reads.has(key)) this.reads.set(key, { replay, answer: result.then((value) => ({ ok: true, value }), (error: unknown) => ({ ok: false, error })) });
    return result;
  }

  sources(inner: Sources): Sources {
    const store: AssetFileStore = {
      readProjectTextFile: (projectId, relativePath) => this.record(`read\n${projectId}\n${relativePath}`, (s) => s.store.readProjectTextFile(projectId, relativePath), inner),
      writeProjectTextFile: (projectId, relativePath, content) => inner.store.writeProjectTextFile(projectId, relativePath, content),
      listProjectFiles: (projectId, relativeDir, extension) =>
        this.record(`list\n${projectId}\n${relativeDir}\n${extension ?? ""}`, (s) => s.store.listProjectFiles(projectId, relativeDir, extension), inner),
    };
    return { store, modifiedTimeMs: (relativePath) => this.record(`time\n${relativePath}`, (s) => s.modifiedTimeMs(relativePath), inner) };
  }

  /** Whether everything `earlier` read answers the same now (what it read and this did not is read now). */
  async readsSameAs(earlier: ReadLog, sources: Sources): Promise<boolean> {
    for (const key of this.reads.keys()) if (!earlier.reads.has(key)) return false;
    const pairs = [...earlier.reads].map(([key, read]) => {
      const now = this.reads.get(key) ?? (read.replay(sources).catch(() => undefined), this.reads.get(key));
      return Promise.all([read.answer, now?.answer]);
    });
    for (const [before, now] of await Promise.all(pairs)) if (!now || !sameAnswer(before, now)) return false;
    return true;
  }
}

function sameAnswer(a: Answer, b: Answer): boolean {
  if (!a.ok || !b.ok) return !a.ok && !b.ok && String(a.error) === String(b.error);
  if (a.value === b.value) return true;
  if (Array.isArray(a.value) && Array.isArray(b.value)) return a.value.length === b.value.length && a.value.every((v, i) => v === (b.value as unknown[])[i]);
  return typeof a.value === "object" && typeof b.value === "object" && JSON.stringify(a.value) === JSON.stringify(b.value);
}

interface LoadInputs {
  english: boolean;
  reads: ReadLog;
}
const loadInputs = new WeakMap<LoadedAssets, LoadInputs>();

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
  const log = new ReadLog();
  const sources = log.sources({ store: options.store ?? defaultAssetFileStore, modifiedTimeMs: modifiedTimeReader(options) });
  const { store, modifiedTimeMs } = sources;
  const english = !!options.english;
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
  // With every listing in, the items are found without a wait each.
  await Promise.all(listed);
  // A read again that finds every file as the last load did makes that load again: it is kept
  // rather than built anew.
  const previous = options.previous;
  const before = previous ? loadInputs.get(previous) : undefined;
  const toWrite = annotatedPayloads.changed.characters || annotatedPayloads.changed.scenes || annotatedPayloads.changed.props;
  if (previous && before && before.english === english && !toWrite && (await log.readsSameAs(before.reads, sources))) return previous;
  const [annotated, items, sourceItems] = await Promise.all([
    writeChangedAnnotations(projectId, annotatedPayloads, { store, scan }),
    buildAssetItems(payloads, scan, index, { english, wardrobeEntries, modifiedTimeMs }),
    sourcePayloads
      ? buildAssetItems(sourcePayloads, emptyStoryboardScan(), index, { english, idPrefix: "source-", modifiedTimeMs })
      : Promise.resolve(null),
  ]);
  const loaded: LoadedAssets = { payloads, sourcePayloads, scan, wardrobeEntries, items, sourceItems, annotated };
  // A load that wrote is not made again by the same reads: the next one reads what it wrote.
  if (!toWrite) loadInputs.set(loaded, { english, reads: log });
  return loaded;
}
