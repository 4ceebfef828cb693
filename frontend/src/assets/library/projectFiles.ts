// The project files the library's merges and deletions walk through, read and written whole.
import { ProjectsApi } from "@/lib/api";
import { naturalSort } from "@/lib/paths";
import { readProjectText, projectJsonText } from "@/lib/assets/projectJson";
import { SCRIPT_DIR } from "@/lib/assets/mediaFiles";
import { ARTIFACT_UPDATED_EVENT, sendArtifactUpdate } from "@/lib/storyboard/artifacts";
import { updateProjectTextFile } from "@/lib/storyboard/fileChain";

export type LibraryFileStore = Pick<
  typeof ProjectsApi,
  "readProjectTextFile" | "writeProjectTextFile" | "listProjectFiles" | "deleteProjectFiles" | "moveProjectFile" | "copyLocalFileToProject"
>;

export const defaultLibraryStore: LibraryFileStore = ProjectsApi;

export interface JsonFile {
  relativePath: string;
  fileName: string;
  /** The part number in the name, or 0. */
  part: number;
  value: unknown;
}

const partOf = (fileName: string) => {
  const match = /_part(\d+)/i.exec(fileName);
  return match ? Number.parseInt(match[1]!, 10) : 0;
};

export async function listScriptJson(store: LibraryFileStore, projectId: string): Promise<string[]> {
  try {
    return naturalSort(await store.listProjectFiles(projectId, SCRIPT_DIR, "json"));
  } catch {
    return [];
  }
}

/** Reads the named files of a folder that parse; blank or broken ones are skipped. */
export async function readJsonFiles(store: LibraryFileStore, projectId: string, folder: string, names: readonly string[]): Promise<JsonFile[]> {
  const files: JsonFile[] = [];
  for (const fileName of names) {
    const relativePath = `${folder}/${fileName}`;
    const text = await readProjectText(store, projectId, relativePath);
    if (!text.trim()) continue;
    try {
      files.push({ relativePath, fileName, part: partOf(fileName), value: JSON.parse(text) });
    } catch {
      // A broken file is left as it is.
    }
  }
  return files;
}

/**
 * Rereads each named file on its chain and writes what `change` answers when it counted changes, so
 * a writer of the same file in between keeps its entries. Blank or broken files are left as they
 * are. Answers how many files were written.
 */
export async function rewriteJsonFiles(
  store: LibraryFileStore,
  projectId: string,
  folder: string,
  names: readonly string[],
  change: (value: unknown) => { value: unknown; count: number },
): Promise<number> {
  let written = 0;
  for (const fileName of names) {
    const wrote = await updateProjectTextFile(store, projectId, `${folder}/${fileName}`, (text) => {
      if (!text.trim()) return { text: null, result: false };
      let value: unknown;
      try {
        value = JSON.parse(text);
      } catch {
        return { text: null, result: false };
      }
      const next = change(value);
      return next.count ? { text: projectJsonText(next.value), result: true } : { text: null, result: false };
    });
    if (wrote) written += 1;
  }
  return written;
}

export const writeJsonFile = (store: LibraryFileStore, projectId: string, file: Pick<JsonFile, "relativePath" | "value">) =>
  store.writeProjectTextFile(projectId, file.relativePath, projectJsonText(file.value));

const STORYBOARD_PART = /^voice_scenes_out_part\d+\.json$/i;

/** Storyboard part files in natural order; the single voice_scenes_out.json only when there are none. */
export async function storyboardFileNames(store: LibraryFileStore, projectId: string, allowSingle = true): Promise<string[]> {
  const names = await listScriptJson(store, projectId);
  const parts = names.filter((name) => STORYBOARD_PART.test(name) && !/_split\.json$/i.test(name));
  if (parts.length || !allowSingle) return parts;
  return names.filter((name) => name.toLowerCase() === "voice_scenes_out.json");
}

export const scenePropFileNames = (names: readonly string[]) => names.filter((name) => /^scene_props_step1_part\d+\.json$/i.test(name));
export const videoGroupFileNames = (names: readonly string[]) => names.filter((name) => /^video_group(_prompt)?_part\d+\.json$/i.test(name));
export const videoGroupPromptName = (part: number) => `video_group_prompt_part${String(part).padStart(2, "0")}.json`;

/** Deletes the group prompt files of the parts that exist; answers their names. */
export async function deleteVideoGroupPrompts(store: LibraryFileStore, projectId: string, parts: Iterable<number>): Promise<string[]> {
  const existing = new Set((await listScriptJson(store, projectId)).map((name) => name.toLowerCase()));
  const names = [...new Set([...parts].filter((part) => part > 0).map(videoGroupPromptName))].filter((name) => existing.has(name.toLowerCase()));
  if (names.length) await store.deleteProjectFiles(projectId, names.map((name) => `${SCRIPT_DIR}/${name}`));
  return names;
}

/** Tells other sections which project files changed. */
export const sendArtifactNotice = sendArtifactUpdate;
export const ARTIFACT_EVENT = ARTIFACT_UPDATED_EVENT;

/** Replaces every string value equal (trimmed) to `from`, at any depth; answers the count. */
export function replaceEqualStrings(value: unknown, from: string, to: string | null): { value: unknown; count: number } {
  let count = 0;
  const target = from.trim();
  const walk = (node: unknown): unknown => {
    if (typeof node === "string") {
      if (node.trim() === target) {
        count += 1;
        return to ?? "";
      }
      return node;
    }
    if (Array.isArray(node)) {
      const out: unknown[] = [];
      for (const item of node) {
        if (to === null && typeof item === "string" && item.trim() === target) {
          count += 1;
          continue;
        }
        out.push(walk(item));
      }
      return out;
    }
    if (node && typeof node === "object") {
      return Object.fromEntries(Object.entries(node).map(([key, item]) => [key, walk(item)]));
    }
    return node;
  };
  return { value: walk(value), count };
}

/** Replaces a text inside every string value (keys stay as they are); answers the count of changed strings. */
export function replaceInStrings(value: unknown, from: string, to: string): { value: unknown; count: number } {
  let count = 0;
  if (!from) return { value, count };
  const walk = (node: unknown): unknown => {
    if (typeof node === "string") {
      if (!node.includes(from)) return node;
      count += 1;
      return node.split(from).join(to);
    }
    if (Array.isArray(node)) return node.map(walk);
    if (node && typeof node === "object") return Object.fromEntries(Object.entries(node).map(([key, item]) => [key, walk(item)]));
    return node;
  };
  return { value: walk(value), count };
}
