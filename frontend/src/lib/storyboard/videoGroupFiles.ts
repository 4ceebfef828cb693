// The video-group side of storyboard edits: when a part's shots are renumbered its groups no
// longer fit and its clips are filed under old ids.
import { SCRIPT_FOLDER, videoGroupFileName, videoGroupPromptFileName } from "./files";
import { onProjectFileChain, updateProjectTextFile, type ProjectTextStore } from "./fileChain";
import { isObject, parseJsonText, toJsonFileText, type JsonObject } from "./values";

export const VIDEO_OUTPUT_FOLDER = "output/videos";
export const CONFIRMATION_FILE = "video_group_confirmation.json";
export const CONFIRMATION_PATH = `${SCRIPT_FOLDER}/${CONFIRMATION_FILE}`;
export const CLIP_INDEX_FILE = "reference_to_video_clip_index.json";
export const CLIP_INDEX_PATH = `${VIDEO_OUTPUT_FOLDER}/${CLIP_INDEX_FILE}`;

export interface GroupFileStore extends ProjectTextStore {
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
}

function readObject(text: string): JsonObject {
  try {
    const value = parseJsonText(text);
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

/** The confirmation without the part's entry, the part marked for regrouping when it had groups. */
export function markPartForRegroup(confirmation: JsonObject, part: number, hadGroupFiles: boolean): { value: JsonObject; changed: boolean } {
  const value: JsonObject = { ...confirmation };
  let hadEntry = false;
  if (isObject(value.parts)) {
    const parts: JsonObject = {};
    for (const [key, entry] of Object.entries(value.parts)) {
      if (Number.parseInt(key, 10) === part) hadEntry = true;
      else parts[key] = entry;
    }
    value.parts = parts;
  }
  if (!hadEntry && !hadGroupFiles) return { value: confirmation, changed: false };
  const listed = Array.isArray(value.needs_regroup_parts) ? value.needs_regroup_parts : [];
  const numbers = new Set<number>();
  for (const item of [...listed, part]) {
    const number = Number(item);
    if (Number.isInteger(number) && number > 0) numbers.add(number);
  }
  value.needs_regroup_parts = [...numbers].sort((a, b) => a - b);
  return { value, changed: true };
}

export interface GroupInvalidation {
  deletedFiles: string[];
  confirmationChanged: boolean;
}

/** Deletes the part's group and prompt files and asks for the part to be grouped again. */
export async function invalidateVideoGroups(store: GroupFileStore, projectId: string, part: number): Promise<GroupInvalidation> {
  const existing = new Set((await store.listProjectFiles(projectId, SCRIPT_FOLDER).catch(() => [] as string[])).map((name) => name.toLowerCase()));
  const deletedFiles = [videoGroupFileName(part), videoGroupPromptFileName(part)].filter((name) => existing.has(name.toLowerCase()));
  // Each deletion waits on the file's chain, so a write of the file queued before it is not undone after it.
  for (const name of deletedFiles) {
    const path = `${SCRIPT_FOLDER}/${name}`;
    await onProjectFileChain(projectId, path, () => store.deleteProjectFiles(projectId, [path]));
  }
  const confirmationChanged = await updateProjectTextFile(store, projectId, CONFIRMATION_PATH, (text) => {
    const { value, changed } = markPartForRegroup(readObject(text), part, deletedFiles.length > 0);
    return { text: changed ? toJsonFileText(value) : null, result: changed };
  });
  return { deletedFiles, confirmationChanged };
}

/** The clip index with the part's shots moved to their new ids; a shot without a new id loses its clip. */
export function remapClipIndexEntries(index: JsonObject, oldSceneIds: readonly string[], mapping: Readonly<Record<string, string>>): { value: JsonObject; changed: boolean } {
  const old = new Set(oldSceneIds.map((id) => id.toUpperCase()));
  const upperMapping = new Map(Object.entries(mapping).map(([from, to]) => [from.toUpperCase(), to]));
  const kept: [string, unknown][] = [];
  const moved: [string, unknown][] = [];
  let changed = false;
  for (const [key, value] of Object.entries(index)) {
    const upper = key.trim().toUpperCase();
    if (!old.has(upper)) {
      kept.push([key, value]);
      continue;
    }
    const next = upperMapping.get(upper);
    if (next !== key) changed = true;
    if (next) moved.push([next, value]);
  }
  if (!changed) return { value: index, changed: false };
  const value: JsonObject = {};
  for (const [key, entry] of kept) value[key] = entry;
  for (const [key, entry] of moved) value[key] = entry;
  return { value, changed: true };
}

/** Rewrites the clip index on its chain after a part's shots were renumbered; true when it changed. */
export function remapClipIndex(store: ProjectTextStore, projectId: string, oldSceneIds: readonly string[], mapping: Readonly<Record<string, string>>): Promise<boolean> {
  return updateProjectTextFile(store, projectId, CLIP_INDEX_PATH, (text) => {
    const { value, changed } = remapClipIndexEntries(readObject(text), oldSceneIds, mapping);
    return { text: changed ? toJsonFileText(value) : null, result: changed };
  });
}
