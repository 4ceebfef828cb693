// Where a group's clip, its tail frame, its older versions and its preview pictures live.
import { toProjectRelativePath, type ProjectFolderHolder } from "@/lib/paths";
import { createSemaphore } from "../concurrency";
import { episodeLabel } from "./shotIds";
import { clipOfShot } from "./clipIndices";
import { nextHistoryPath } from "./videoGroupMap";
import { VIDEO_OUTPUT_FOLDER } from "./videoGroupFiles";
import { padNumber, type PickText } from "./values";

export const TAIL_FRAME_FOLDER = "last_frames";
export const CLIP_THUMBNAIL_FOLDER = `${VIDEO_OUTPUT_FOLDER}/thumbnails`;

const TAIL_EXTENSIONS = new Set(["png", "jpg", "jpeg", "webp"]);

function splitPath(path: string): { folder: string; name: string } {
  const normalized = String(path ?? "").replace(/\\/g, "/");
  const slash = normalized.lastIndexOf("/");
  return { folder: slash >= 0 ? normalized.slice(0, slash) : "", name: normalized.slice(slash + 1) };
}

function stemOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The extension of a remote picture address (its path before "?" or "#") when it is a picture type, else jpg. */
export function tailFrameExtension(remoteUrl: string | null | undefined): string {
  const path = String(remoteUrl ?? "").split(/[?#]/)[0];
  const { name } = splitPath(path);
  const dot = name.lastIndexOf(".");
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  return TAIL_EXTENSIONS.has(extension) ? extension : "jpg";
}

/** "output/videos/last_frames/EP03/GROUP02_12.5s_last_frame.jpg" for that clip of group 2 of part 3. */
export function tailFramePathForClip(group: { partNum: number; order: number }, clipPath: string, remoteUrl?: string | null): string {
  const { folder, name } = splitPath(clipPath);
  const stem = stemOf(name) || `GROUP${padNumber(group.order)}`;
  const parent = folder.includes("/") ? folder.slice(0, folder.lastIndexOf("/")) : "";
  const base = folder ? parent || VIDEO_OUTPUT_FOLDER : VIDEO_OUTPUT_FOLDER;
  return `${base}/${TAIL_FRAME_FOLDER}/${episodeLabel(group.partNum)}/${stem}_last_frame.${tailFrameExtension(remoteUrl)}`;
}

/** The preview picture of a shot's clip, in output/videos/thumbnails. */
export function shotThumbnailPath(sceneId: string, clipPath: string): string {
  const stem = stemOf(splitPath(clipPath).name);
  return `${CLIP_THUMBNAIL_FOLDER}/${`${sceneId}_${stem}`.replace(/[^A-Za-z0-9_-]+/g, "_")}.jpg`;
}

/** The poster of a reference video: ".thumbnails/<stem>_media_thumb.jpg" beside it. */
export function referenceVideoThumbnailPath(videoPath: string): string {
  const { folder, name } = splitPath(videoPath);
  return `${folder ? `${folder}/` : ""}.thumbnails/${stemOf(name)}_media_thumb.jpg`;
}

export interface ThumbnailMedia {
  extractFirstFrame(videoFile: string, outputImage: string): Promise<string>;
  getFileModifiedTimeMs(path: string): Promise<number | null>;
}

const extractions = createSemaphore(3);
const pendingThumbnails = new Map<string, Promise<string>>();

async function modifiedTime(media: ThumbnailMedia, path: string): Promise<number | null> {
  try {
    const value = await media.getFileModifiedTimeMs(path);
    return typeof value === "number" && Number.isFinite(value) ? value : null;
  } catch {
    return null;
  }
}

/**
 * The thumbnail's path once it is there, extracted from the video's first frame only when it is
 * missing or older than the video. Paths are absolute. At most three extractions run at once and
 * requests for the same pair share one.
 */
export function ensureThumbnail(media: ThumbnailMedia, videoPath: string, thumbnailPath: string): Promise<string> {
  const key = `${videoPath}\u0000${thumbnailPath}`;
  const pending = pendingThumbnails.get(key);
  if (pending) return pending;
  const work = (async () => {
    const [thumbTime, videoTime] = await Promise.all([modifiedTime(media, thumbnailPath), modifiedTime(media, videoPath)]);
    if (thumbTime !== null && (videoTime === null || thumbTime >= videoTime)) return thumbnailPath;
    await extractions.run(() => media.extractFirstFrame(videoPath, thumbnailPath));
    return thumbnailPath;
  })();
  pendingThumbnails.set(key, work);
  const forget = () => {
    if (pendingThumbnails.get(key) === work) pendingThumbnails.delete(key);
  };
  work.then(forget, forget);
  return work;
}

export interface ClipArchiveStore {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  moveProjectFile(projectId: string, sourceRelativePath: string, targetRelativePath: string): Promise<boolean>;
}

export interface ArchivedClip {
  from: string;
  to: string;
}

export const archiveFailureText = (error: string, pick: PickText) => pick(`旧视频归档失败：${error}`, `Failed to archive existing video: ${error}`);

const underVideoOutput = (path: string) => path.toLowerCase().startsWith(`${VIDEO_OUTPUT_FOLDER}/`);

/**
 * Moves every older file of a group into the `history` folder beside it before a new clip is
 * saved at `targetPath`: the target itself, the folder's other clips of the group's order and
 * the clips of its shots. Only files under output/videos are touched. A move failure throws.
 */
export async function archiveGroupClips(
  store: ClipArchiveStore,
  projectId: string,
  group: { order: number; sceneIds: readonly string[] },
  targetPath: string,
  clipIndex: Readonly<Record<string, string>> = {},
  project?: ProjectFolderHolder | null,
): Promise<ArchivedClip[]> {
  const target = toProjectRelativePath(project, targetPath);
  const listings = new Map<string, Promise<string[]>>();
  const list = (folder: string) => {
    const key = folder.toLowerCase();
    let listing = listings.get(key);
    if (!listing) {
      listing = store.listProjectFiles(projectId, folder).catch(() => [] as string[]);
      listings.set(key, listing);
    }
    return listing;
  };

  const candidates: string[] = [];
  if (target) candidates.push(target);
  const targetFolder = splitPath(target).folder;
  if (target && targetFolder) {
    const prefixes = [`group${padNumber(group.order)}_`, `group${group.order}_`];
    for (const name of await list(targetFolder)) {
      const lower = name.toLowerCase();
      if (lower.endsWith(".mp4") && prefixes.some((prefix) => lower.startsWith(prefix))) candidates.push(`${targetFolder}/${name}`);
    }
  }
  for (const sceneId of group.sceneIds) {
    const clip = toProjectRelativePath(project, clipOfShot(clipIndex, sceneId));
    if (clip) candidates.push(clip);
  }

  const seen = new Set<string>();
  const archived: ArchivedClip[] = [];
  const historyNames = new Map<string, string[]>();
  for (const path of candidates) {
    const key = path.toLowerCase();
    if (seen.has(key) || !underVideoOutput(path)) continue;
    seen.add(key);
    const { folder, name } = splitPath(path);
    const names = await list(folder);
    if (!names.some((existing) => existing.toLowerCase() === name.toLowerCase())) continue;
    const historyFolder = `${folder}/history`;
    let inHistory = historyNames.get(historyFolder.toLowerCase());
    if (!inHistory) {
      inHistory = [...(await store.listProjectFiles(projectId, historyFolder).catch(() => [] as string[]))];
      historyNames.set(historyFolder.toLowerCase(), inHistory);
    }
    const to = nextHistoryPath(path, inHistory);
    const moved = await store.moveProjectFile(projectId, path, to);
    if (!moved) continue;
    inHistory.push(splitPath(to).name);
    archived.push({ from: path, to });
  }
  return archived;
}
