// The clip files a run writes: tail-frame paths, the history archive and the three clip indices.
// Each index write rereads the file on its chain and merges, so other runs' entries survive.
import { episodeLabel, isObject, nextHistoryPath, onProjectFileChain, padNumber, readTextOrEmpty, VIDEO_OUTPUT_FOLDER, type JsonObject, type ProjectTextStore } from "@/lib/storyboard";

export const FAILURE_INDEX_PATH = `${VIDEO_OUTPUT_FOLDER}/reference_to_video_clip_failure_index.json`;
export const LAST_FRAME_INDEX_PATH = `${VIDEO_OUTPUT_FOLDER}/reference_to_video_clip_last_frame_index.json`;
export const CLIP_INDEX_FILE_PATH = `${VIDEO_OUTPUT_FOLDER}/reference_to_video_clip_index.json`;

export interface ClipFileStore extends ProjectTextStore {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  moveProjectFile(projectId: string, sourceRelativePath: string, targetRelativePath: string): Promise<unknown>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
}

/** JSON of the section's files: two spaces, no trailing newline. */
export const sectionJsonText = (value: unknown) => JSON.stringify(value, null, 2);

function readObject(text: string): JsonObject {
  try {
    const value = text.trim() ? JSON.parse(text) : {};
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

const TAIL_EXTENSIONS = new Set(["png", "jpg", "jpeg", "webp"]);

/** "output/videos/last_frames/EP03/GROUP02_12.5s_last_frame.jpg" for a clip of part 3. */
export function tailFramePath(part: number, order: number, clipPath: string, remoteUrl: string): string {
  const segments = String(clipPath ?? "").replace(/\\/g, "/").split("/").filter(Boolean);
  const name = segments.pop() ?? "";
  const stem = name.replace(/\.[^.]*$/, "") || `GROUP${padNumber(order)}`;
  const base = segments.length >= 2 ? segments.slice(0, -1).join("/") : segments.length === 1 ? "" : VIDEO_OUTPUT_FOLDER;
  const urlPath = String(remoteUrl ?? "").split(/[?#]/)[0];
  const ext = /\.([A-Za-z0-9]+)$/.exec(urlPath)?.[1]?.toLowerCase() ?? "";
  const folder = [base || (segments.length ? "" : VIDEO_OUTPUT_FOLDER), "last_frames", episodeLabel(part)].filter(Boolean).join("/");
  return `${folder}/${stem}_last_frame.${TAIL_EXTENSIONS.has(ext) ? ext : "jpg"}`;
}

const underVideos = (path: string) => /^output\/videos\//i.test(path);

/** Moves the group's older clips into the history folder next to each; answers the moved paths. */
export async function archiveOldClips(
  store: ClipFileStore,
  projectId: string,
  group: { order: number; clipPaths: readonly string[] },
  targetPath: string,
): Promise<string[]> {
  const folder = targetPath.slice(0, targetPath.lastIndexOf("/"));
  const names = await store.listProjectFiles(projectId, folder, "mp4").catch(() => [] as string[]);
  const prefixes = [`group${padNumber(group.order)}_`, `group${group.order}_`];
  const candidates = new Set<string>();
  const present = new Set(names.map((name) => `${folder}/${name}`.toLowerCase()));
  if (present.has(targetPath.toLowerCase())) candidates.add(targetPath);
  for (const name of names) if (prefixes.some((prefix) => name.toLowerCase().startsWith(prefix))) candidates.add(`${folder}/${name}`);
  for (const path of group.clipPaths) if (path) candidates.add(path.replace(/\\/g, "/"));
  const moved: string[] = [];
  for (const path of candidates) {
    if (!underVideos(path)) continue;
    const own = path.slice(0, path.lastIndexOf("/"));
    if (own.toLowerCase() === folder.toLowerCase() && !present.has(path.toLowerCase())) continue;
    const history = await store.listProjectFiles(projectId, `${own}/history`).catch(() => [] as string[]);
    try {
      await store.moveProjectFile(projectId, path, nextHistoryPath(path, history));
      moved.push(path);
    } catch (error) {
      // A clip of another folder that is already gone needs no archive.
      if (own.toLowerCase() === folder.toLowerCase()) throw error;
    }
  }
  return moved;
}

/** Rereads the index, applies the run's changes and writes it back. */
export function mergeIndexFile(store: ProjectTextStore, projectId: string, path: string, set: Record<string, unknown>, removed: readonly string[] = []): Promise<JsonObject> {
  return onProjectFileChain(projectId, path, async () => {
    const value = readObject(await readTextOrEmpty(store, projectId, path));
    for (const key of removed) delete value[key];
    Object.assign(value, set);
    await store.writeProjectTextFile(projectId, path, sectionJsonText(value));
    return value;
  });
}

export async function readIndexFile(store: ProjectTextStore, projectId: string, path: string): Promise<JsonObject> {
  return readObject(await readTextOrEmpty(store, projectId, path));
}

/** The failure messages by group id; a text value is the message. */
export function failureMessages(index: JsonObject): Map<string, string> {
  const result = new Map<string, string>();
  for (const [key, raw] of Object.entries(index)) {
    const message = typeof raw === "string" ? raw : isObject(raw) ? [raw.errorMessage, raw.error_message, raw.message, raw.error].find((v) => typeof v === "string" && v.trim()) : "";
    if (typeof message === "string" && message.trim()) result.set(key, message.trim());
  }
  return result;
}

/** The tail frame of a group from the last-frame index: the local file first, else the address. */
export function tailFrameOf(index: JsonObject, key: string, absolute: (path: string) => string): string {
  const raw = index[key];
  if (typeof raw === "string") return raw.trim();
  if (!isObject(raw)) return "";
  const local = [raw.localPath, raw.local_path, raw.path].find((v) => typeof v === "string" && v.trim()) as string | undefined;
  if (local) return absolute(local.trim());
  const url = [raw.lastFrameUrl, raw.last_frame_url, raw.tailFrameUrl, raw.tail_frame_url, raw.url].find((v) => typeof v === "string" && v.trim()) as string | undefined;
  return url?.trim() ?? "";
}
