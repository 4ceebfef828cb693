// The asset files the video-clip section knows of: one listing per folder, read in one bundle,
// and the lookups of a role's pictures, videos and voice in it.
import { newerReferenceVideo } from "@/lib/assets/mediaFiles";
import { episodeLabel } from "@/lib/storyboard";
import { LOCAL_REFERENCE_SUFFIX, fileNameOf, parseWardrobeName, pathExtension, sanitizeName, stemOf } from "./referenceInfo";

export interface AssetFileIndex {
  /** File names per listed folder, in listing order. */
  files: Record<string, string[]>;
  /** Modification times (ms) of the reference videos that have both an uploaded and a local form. */
  times: Record<string, number>;
}

export const CHARACTERS_DIR = "assets/characters";
export const MULTI_VIEW_DIR = "assets/characters/multi-view";
export const ROLE_VIDEO_DIR = "assets/characters/videos";
export const ROLE_VIDEO_THUMB_DIR = "assets/characters/videos/thumbnails";
export const ROLE_VIDEO_HIDDEN_THUMB_DIR = "assets/characters/videos/.thumbnails";
export const VOICES_DIR = "assets/characters/voices";
export const WARDROBE_ROOT = "assets/wardrobe";
export const SCENE_DIRS = ["assets/scene", "assets/scenes"] as const;
export const PROPS_DIR = "assets/props";

export const BASE_INDEX_DIRS = [
  CHARACTERS_DIR,
  MULTI_VIEW_DIR,
  ROLE_VIDEO_DIR,
  ROLE_VIDEO_THUMB_DIR,
  ROLE_VIDEO_HIDDEN_THUMB_DIR,
  VOICES_DIR,
  WARDROBE_ROOT,
  ...SCENE_DIRS,
  PROPS_DIR,
];

type LookupKind = "image" | "video" | "audio";
const EXTENSIONS: Record<LookupKind, readonly string[]> = {
  image: ["png", "jpg", "jpeg", "webp"],
  video: ["mp4", "mov", "m4v"],
  audio: ["mp3", "wav", "m4a", "aac"],
};

/** The folders listed for an index, given the folder names inside assets/wardrobe. */
export function assetIndexDirectories(wardrobeFolders: readonly string[]): string[] {
  const dirs = [...BASE_INDEX_DIRS];
  for (const folder of wardrobeFolders) {
    const name = fileNameOf(folder);
    if (!/^EP\d+$/i.test(name)) continue;
    const base = `${WARDROBE_ROOT}/${name}`;
    dirs.push(base, `${base}/videos`, `${base}/videos/thumbnails`);
  }
  return dirs;
}

export interface IndexStore {
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
  readProjectFileBundle(projectId: string, relativeDirs: string[], relativePaths: string[]): Promise<{ filesByDirectory: Record<string, string[]> }>;
}

/** Reads the modification time of a project-relative file; failures count as 0. */
export type ModifiedTimeReader = (relativePath: string) => Promise<number>;

/** The index of a bundle's listings; the times of plain/local video pairs are read only for pairs. */
export async function assetFileIndexFromListings(filesByDirectory: Record<string, string[]>, dirs: readonly string[], timeOf?: ModifiedTimeReader): Promise<AssetFileIndex> {
  const files: Record<string, string[]> = {};
  for (const dir of dirs) files[dir] = Array.isArray(filesByDirectory[dir]) ? [...filesByDirectory[dir]] : [];
  const index: AssetFileIndex = { files, times: {} };
  if (timeOf) {
    const paths = pairedVideoPaths(index);
    const times = await Promise.all(paths.map((path) => timeOf(path).catch(() => 0)));
    paths.forEach((path, i) => {
      index.times[path] = Number(times[i]) || 0;
    });
  }
  return index;
}

/** One folder listing and one bundle read. */
export async function loadAssetFileIndex(projectId: string, store: IndexStore, timeOf?: ModifiedTimeReader): Promise<AssetFileIndex> {
  const wardrobeFolders = await store.listProjectDirectories(projectId, WARDROBE_ROOT).catch(() => [] as string[]);
  const dirs = assetIndexDirectories(Array.isArray(wardrobeFolders) ? wardrobeFolders : []);
  const bundle = await store.readProjectFileBundle(projectId, dirs, []);
  return assetFileIndexFromListings(bundle?.filesByDirectory ?? {}, dirs, timeOf);
}

const isVideoDir = (dir: string) => dir === ROLE_VIDEO_DIR || /^assets\/wardrobe\/EP\d+\/videos$/i.test(dir);

function pairedVideoPaths(index: AssetFileIndex): string[] {
  const paths: string[] = [];
  for (const [dir, names] of Object.entries(index.files)) {
    if (!isVideoDir(dir)) continue;
    const videos = names.filter((name) => EXTENSIONS.video.includes(pathExtension(name)));
    const stems = new Set(videos.map((name) => stemOf(name).toLowerCase()));
    for (const name of videos) {
      const stem = stemOf(name).toLowerCase();
      const partner = stem.endsWith(LOCAL_REFERENCE_SUFFIX) ? stem.slice(0, -LOCAL_REFERENCE_SUFFIX.length) : `${stem}${LOCAL_REFERENCE_SUFFIX}`;
      if (stems.has(partner)) paths.push(`${dir}/${name}`);
    }
  }
  return paths;
}

/** Adds a file the section made itself (no duplicate, case-insensitive); a new video is the newest. */
export function addIndexFile(index: AssetFileIndex, relativePath: string, modifiedMs = Date.now()): void {
  const path = relativePath.replace(/\\/g, "/");
  const slash = path.lastIndexOf("/");
  const dir = path.slice(0, slash);
  const name = path.slice(slash + 1);
  const list = (index.files[dir] ??= []);
  if (!list.some((item) => item.toLowerCase() === name.toLowerCase())) list.push(name);
  if (EXTENSIONS.video.includes(pathExtension(name))) index.times[`${dir}/${name}`] = modifiedMs;
}

/** True when the index lists this project-relative file. */
export function indexHasFile(index: AssetFileIndex, relativePath: string): boolean {
  const path = relativePath.replace(/\\/g, "/");
  const slash = path.lastIndexOf("/");
  if (slash < 0) return false;
  const list = index.files[path.slice(0, slash)];
  const name = path.slice(slash + 1).toLowerCase();
  return Boolean(list?.some((item) => item.toLowerCase() === name));
}

/** The name and its sanitised form. */
export function nameVariants(name: string): string[] {
  const trimmed = String(name ?? "").trim();
  if (!trimmed) return [];
  return [...new Set([trimmed, sanitizeName(trimmed)])];
}

/** The first file of the folders, in listing order, whose stem is one of the stems. */
export function findInIndex(index: AssetFileIndex, dir: string, stems: readonly string[], kind: LookupKind): string | null {
  const wanted = new Set(stems.map((stem) => stem.toLowerCase()).filter(Boolean));
  if (!wanted.size) return null;
  for (const name of index.files[dir] ?? []) {
    if (EXTENSIONS[kind].includes(pathExtension(name)) && wanted.has(stemOf(name).toLowerCase())) return `${dir}/${name}`;
  }
  return null;
}

const firstOf = (index: AssetFileIndex, steps: ReadonlyArray<[string, string[]]>, kind: LookupKind) => {
  for (const [dir, stems] of steps) {
    const found = findInIndex(index, dir, stems, kind);
    if (found) return found;
  }
  return null;
};

const suffixed = (names: string[], suffixes: string[]) => names.flatMap((name) => suffixes.map((suffix) => name + suffix));

export const findMainPicture = (index: AssetFileIndex, name: string) => findInIndex(index, CHARACTERS_DIR, nameVariants(name), "image");

export function findTurnaround(index: AssetFileIndex, name: string): string | null {
  const names = nameVariants(name);
  return firstOf(
    index,
    [
      [MULTI_VIEW_DIR, [...suffixed(names, ["_three_view", "_three_views", "_3view", "_三视图"]), ...names]],
      [CHARACTERS_DIR, suffixed(names, ["_three_view"])],
    ],
    "image",
  );
}

function newerOfPair(index: AssetFileIndex, dir: string, names: string[]): string | null {
  const plain = findInIndex(index, dir, names, "video");
  const local = findInIndex(index, dir, suffixed(names, [LOCAL_REFERENCE_SUFFIX]), "video");
  return newerReferenceVideo(plain, local, plain ? index.times[plain] : 0, local ? index.times[local] : 0);
}

/** The role's reference video: the uploaded or the locally made one, whichever was written last. */
export const findRoleReferenceVideo = (index: AssetFileIndex, name: string) => newerOfPair(index, ROLE_VIDEO_DIR, nameVariants(name));

/** The poster of a role reference video (by the video's own stem when given). */
export function findReferenceVideoPoster(index: AssetFileIndex, name: string, videoPath?: string | null): string | null {
  const names = videoPath ? [stemOf(videoPath)] : [...nameVariants(name), ...suffixed(nameVariants(name), [LOCAL_REFERENCE_SUFFIX])];
  return firstOf(
    index,
    [
      [ROLE_VIDEO_THUMB_DIR, names],
      [ROLE_VIDEO_HIDDEN_THUMB_DIR, [...names, ...suffixed(names, ["_group_reference", "_storyboard_reference", "_card", "_media_thumb"])]],
    ],
    "image",
  );
}

export const findVoiceFile = (index: AssetFileIndex, name: string) =>
  findInIndex(index, VOICES_DIR, [...nameVariants(name), ...suffixed(nameVariants(name), ["_from_ref_video"])], "audio");

const wardrobeDir = (part: number) => `${WARDROBE_ROOT}/${episodeLabel(part)}`;

export function findWardrobeTurnaround(index: AssetFileIndex, wardrobeName: string): string | null {
  const parsed = parseWardrobeName(wardrobeName);
  if (!parsed) return null;
  return findInIndex(index, wardrobeDir(parsed.part), nameVariants(parsed.name), "image");
}

export function findWardrobeReferenceVideo(index: AssetFileIndex, wardrobeName: string): string | null {
  const parsed = parseWardrobeName(wardrobeName);
  if (!parsed) return null;
  return newerOfPair(index, `${wardrobeDir(parsed.part)}/videos`, nameVariants(parsed.name));
}

export function findWardrobeVideoPoster(index: AssetFileIndex, wardrobeName: string, videoPath?: string | null): string | null {
  const parsed = parseWardrobeName(wardrobeName);
  if (!parsed) return null;
  const names = videoPath ? [stemOf(videoPath)] : [...nameVariants(parsed.name), ...suffixed(nameVariants(parsed.name), [LOCAL_REFERENCE_SUFFIX])];
  return findInIndex(index, `${wardrobeDir(parsed.part)}/videos/thumbnails`, names, "image");
}

const sceneStems = (name: string, prefix: string) => {
  const trimmed = String(name ?? "").trim();
  const safe = sanitizeName(trimmed);
  return [...new Set([`${prefix}${safe}`, safe, `${prefix}${trimmed}`, trimmed])];
};

export const findScenePicture = (index: AssetFileIndex, name: string) =>
  firstOf(
    index,
    SCENE_DIRS.map((dir) => [dir, sceneStems(name, "scene_")] as [string, string[]]),
    "image",
  );

export const findPropPicture = (index: AssetFileIndex, name: string) => findInIndex(index, PROPS_DIR, sceneStems(name, "prop_"), "image");

/** Where a scene or prop picture would conventionally lie, even when there is none. */
export const conventionalPicturePath = (kind: "scene" | "prop", name: string) =>
  kind === "scene" ? `${SCENE_DIRS[0]}/scene_${sanitizeName(String(name).trim())}.png` : `${PROPS_DIR}/prop_${sanitizeName(String(name).trim())}.png`;
