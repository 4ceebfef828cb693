// The asset record files and the ignores as the processing flows read them.
import { IGNORE_FILE, SCRIPT_FOLDER, readIgnoreMap, readTextOrEmpty, type AssetIgnoreMap, type AssetPayloads, type PictureIndexStore, type ProjectTextStore } from "@/lib/storyboard";

export const CHARACTERS_FILE = `${SCRIPT_FOLDER}/step1_out.json`;
export const SETS_FILE = `${SCRIPT_FOLDER}/sets.json`;
export const PROPS_FILE = `${SCRIPT_FOLDER}/props.json`;

export interface ProcessingStore extends ProjectTextStore, PictureIndexStore {}

export function parseLenient(text: string): unknown {
  try {
    return text.trim() ? JSON.parse(text) : {};
  } catch {
    return {};
  }
}

export async function readAssetPayloads(store: ProjectTextStore, projectId: string): Promise<AssetPayloads> {
  const [characters, scenes, props] = await Promise.all([CHARACTERS_FILE, SETS_FILE, PROPS_FILE].map(async (path) => parseLenient(await readTextOrEmpty(store, projectId, path))));
  return { characters, scenes, props };
}

export async function readIgnores(store: ProjectTextStore, projectId: string): Promise<AssetIgnoreMap> {
  return readIgnoreMap(parseLenient(await readTextOrEmpty(store, projectId, IGNORE_FILE)));
}

