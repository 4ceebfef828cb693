// The three clip indices in output/videos. Every write rereads its file on the window-wide chain
// and merges, so entries written by other runs (or other sections) survive.
import { buildAbsoluteProjectPath, toProjectRelativePath, type ProjectFolderHolder } from "@/lib/paths";
import { updateProjectTextFile, type ProjectTextStore } from "./fileChain";
import { CLIP_INDEX_PATH, VIDEO_OUTPUT_FOLDER } from "./videoGroupFiles";
import { isObject, parseJsonText, toJsonFileText, type JsonObject } from "./values";

export const FAILURE_INDEX_FILE = "reference_to_video_clip_failure_index.json";
export const FAILURE_INDEX_PATH = `${VIDEO_OUTPUT_FOLDER}/${FAILURE_INDEX_FILE}`;
export const LAST_FRAME_INDEX_FILE = "reference_to_video_clip_last_frame_index.json";
export const LAST_FRAME_INDEX_PATH = `${VIDEO_OUTPUT_FOLDER}/${LAST_FRAME_INDEX_FILE}`;

export interface ClipFailure {
  errorMessage: string;
  updatedAt: number;
}

export interface LastFrameEntry {
  lastFrameUrl: string;
  updatedAt: number;
  videoPath: string;
  localPath: string;
}

function readObject(text: string | null | undefined): JsonObject {
  try {
    const value = parseJsonText(text ?? "");
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

const str = (value: unknown) => (typeof value === "string" ? value.trim() : "");
const firstString = (entry: JsonObject, keys: readonly string[]) => {
  for (const key of keys) {
    const value = str(entry[key]);
    if (value) return value;
  }
  return "";
};
const numberOr = (value: unknown, fallback: number) => {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : Number.NaN;
  return Number.isFinite(number) ? number : fallback;
};

/** Shot id to project-relative clip path; empty paths dropped. */
export function readClipIndex(text: string | null | undefined): Record<string, string> {
  const index: Record<string, string> = {};
  for (const [key, value] of Object.entries(readObject(text))) {
    const path = str(value);
    if (path) index[key] = path;
  }
  return index;
}

/** The clip of a shot id, compared upper-cased. */
export function clipOfShot(index: Readonly<Record<string, string>>, sceneId: string): string {
  if (index[sceneId]) return index[sceneId];
  const wanted = sceneId.trim().toUpperCase();
  for (const [key, value] of Object.entries(index)) if (key.trim().toUpperCase() === wanted) return value;
  return "";
}

/** Group id to its last failure; a text value is the message. */
export function readFailureIndex(text: string | null | undefined, now = Date.now()): Record<string, ClipFailure> {
  const index: Record<string, ClipFailure> = {};
  for (const [key, value] of Object.entries(readObject(text))) {
    if (typeof value === "string") {
      if (value.trim()) index[key] = { errorMessage: value.trim(), updatedAt: now };
      continue;
    }
    if (!isObject(value)) continue;
    const errorMessage = firstString(value, ["errorMessage", "error_message", "message", "error"]);
    if (!errorMessage) continue;
    index[key] = { errorMessage, updatedAt: numberOr(value.updatedAt ?? value.updated_at, now) };
  }
  return index;
}

/** Group id to its tail frame; entries with neither an address nor a local path are dropped. */
export function readLastFrameIndex(text: string | null | undefined): Record<string, LastFrameEntry> {
  const index: Record<string, LastFrameEntry> = {};
  for (const [key, value] of Object.entries(readObject(text))) {
    let entry: LastFrameEntry;
    if (typeof value === "string") entry = { lastFrameUrl: value.trim(), updatedAt: 0, videoPath: "", localPath: "" };
    else if (isObject(value))
      entry = {
        lastFrameUrl: firstString(value, ["lastFrameUrl", "last_frame_url", "tailFrameUrl", "tail_frame_url", "url"]),
        updatedAt: numberOr(value.updatedAt ?? value.updated_at, 0),
        videoPath: firstString(value, ["videoPath", "video_path", "outputPath"]),
        localPath: firstString(value, ["localPath", "local_path", "path"]),
      };
    else continue;
    if (entry.lastFrameUrl || entry.localPath) index[key] = entry;
  }
  return index;
}

/** The tail frame to use: the saved picture in the project, else the remote address. */
export function groupTailFrame(entry: LastFrameEntry | undefined, project: ProjectFolderHolder | null | undefined): string {
  if (!entry) return "";
  const local = entry.localPath ? buildAbsoluteProjectPath(project, entry.localPath) : "";
  return local || entry.lastFrameUrl;
}

/** The index files are written as two-space JSON; the video-clip section adds no final newline. */
export function indexFileText(value: JsonObject, trailingNewline = false): string {
  return trailingNewline ? toJsonFileText(value) : JSON.stringify(value, null, 2);
}

function mergeIndex(
  store: ProjectTextStore,
  projectId: string,
  path: string,
  set: Readonly<Record<string, unknown>>,
  cleared: readonly string[] = [],
): Promise<JsonObject> {
  return updateProjectTextFile(store, projectId, path, (text) => {
    const current = readObject(text);
    let changed = false;
    for (const key of cleared) {
      if (key in current && !(key in set)) {
        delete current[key];
        changed = true;
      }
    }
    for (const [key, value] of Object.entries(set)) {
      current[key] = value;
      changed = true;
    }
    return { text: changed ? indexFileText(current) : null, result: current };
  });
}

/** Records clips by shot id; paths are stored project-relative. Answers the index as written. */
export function writeClipIndexEntries(
  store: ProjectTextStore,
  projectId: string,
  entries: Readonly<Record<string, string>>,
  project?: ProjectFolderHolder | null,
): Promise<JsonObject> {
  const set: Record<string, string> = {};
  for (const [sceneId, path] of Object.entries(entries)) {
    const relative = toProjectRelativePath(project, path);
    if (relative) set[sceneId] = relative;
  }
  return mergeIndex(store, projectId, CLIP_INDEX_PATH, set);
}

/** Sets the failures of this run and removes those it cleared. */
export function writeFailureIndexEntries(
  store: ProjectTextStore,
  projectId: string,
  set: Readonly<Record<string, ClipFailure>>,
  cleared: readonly string[] = [],
): Promise<JsonObject> {
  return mergeIndex(store, projectId, FAILURE_INDEX_PATH, set, cleared);
}

/** Records tail frames by group id; the clip and picture paths are stored project-relative. */
export function writeLastFrameIndexEntries(
  store: ProjectTextStore,
  projectId: string,
  set: Readonly<Record<string, LastFrameEntry>>,
  project?: ProjectFolderHolder | null,
): Promise<JsonObject> {
  const stored: Record<string, LastFrameEntry> = {};
  for (const [groupId, entry] of Object.entries(set)) {
    stored[groupId] = {
      ...entry,
      videoPath: entry.videoPath ? toProjectRelativePath(project, entry.videoPath) : "",
      localPath: entry.localPath ? toProjectRelativePath(project, entry.localPath) : "",
    };
  }
  return mergeIndex(store, projectId, LAST_FRAME_INDEX_PATH, stored);
}
