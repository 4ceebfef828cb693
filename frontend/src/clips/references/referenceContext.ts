// What the group references are read against besides the shots: the asset file index, the voice
// descriptions, the system narrators, the member's ignored names and the wardrobe of each part.
import { isIgnored, isObject, parseJsonText, readIgnoreMap, textOf, wardrobeEntriesOfPart, type AssetIgnoreMap, type WardrobeEntry } from "@/lib/storyboard";
import { loadAssetFileIndex, type AssetFileIndex, type IndexStore, type ModifiedTimeReader } from "./assetFileIndex";
import { fileNameOf } from "./referenceInfo";

export interface ReferenceContext {
  index: AssetFileIndex;
  /** Voice description per role (also under its lower-case form). */
  voiceSources: Record<string, string>;
  systemNarrators: string[];
  ignores: AssetIgnoreMap;
  wardrobeByPart: Record<number, WardrobeEntry[]>;
}

export const VOICE_MAPPING_FILE = "assets/characters/voices/character_voice_mapping.json";
export const STEP1_FILE = "assets/script/step1_out.json";
export const IGNORES_FILE = "assets/script/storyboard_missing_reference_ignores.json";
const SCRIPT_DIR = "assets/script";

function readObjectText(text: unknown): Record<string, unknown> {
  try {
    const value = parseJsonText(text);
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

export function readVoiceSources(text: unknown): Record<string, string> {
  const file = readObjectText(text);
  const mapping = isObject(file.character_voice_mapping) ? file.character_voice_mapping : file;
  const sources: Record<string, string> = {};
  for (const [role, value] of Object.entries(mapping)) {
    const source = isObject(value) ? textOf(value.voice_source) : textOf(value);
    if (!source) continue;
    sources[role] = source;
    sources[role.toLowerCase()] ??= source;
  }
  return sources;
}

export function readSystemNarrators(text: unknown): string[] {
  const file = readObjectText(text);
  const list = Array.isArray(file.characters) ? file.characters : Array.isArray(file["角色"]) ? file["角色"] : [];
  return list.filter((item) => isObject(item) && item.is_system_narrator === true).map((item) => textOf((item as Record<string, unknown>).name)).filter(Boolean);
}

const WARDROBE_FILE = /^wardrobe_part(\d+)\.json$/i;

/** The side files of the reference context, given the texts of a bundle read. */
export function referenceContextFromTexts(index: AssetFileIndex, textByPath: Record<string, string>): ReferenceContext {
  const wardrobeByPart: Record<number, WardrobeEntry[]> = {};
  for (const [path, text] of Object.entries(textByPath)) {
    const match = WARDROBE_FILE.exec(fileNameOf(path));
    if (!match) continue;
    const part = Number(match[1]);
    wardrobeByPart[part] = [...(wardrobeByPart[part] ?? []), ...wardrobeEntriesOfPart(part, readObjectText(text))];
  }
  return {
    index,
    voiceSources: readVoiceSources(textByPath[VOICE_MAPPING_FILE]),
    systemNarrators: readSystemNarrators(textByPath[STEP1_FILE]),
    ignores: readIgnoreMap(readObjectText(textByPath[IGNORES_FILE])),
    wardrobeByPart,
  };
}

export interface ContextStore extends IndexStore {
  readProjectFileBundle(projectId: string, relativeDirs: string[], relativePaths: string[]): Promise<{ filesByDirectory: Record<string, string[]>; textByPath: Record<string, string> }>;
}

/** The side-file paths of the context, given the names in assets/script. */
export function referenceContextPaths(scriptFileNames: readonly string[]): string[] {
  return [VOICE_MAPPING_FILE, STEP1_FILE, IGNORES_FILE, ...scriptFileNames.filter((name) => WARDROBE_FILE.test(name)).map((name) => `${SCRIPT_DIR}/${name}`)];
}

export async function loadReferenceContext(projectId: string, store: ContextStore, timeOf?: ModifiedTimeReader): Promise<ReferenceContext> {
  const [index, first] = await Promise.all([loadAssetFileIndex(projectId, store, timeOf), store.readProjectFileBundle(projectId, [SCRIPT_DIR], [])]);
  const bundle = await store.readProjectFileBundle(projectId, [], referenceContextPaths(first?.filesByDirectory?.[SCRIPT_DIR] ?? []));
  return referenceContextFromTexts(index, bundle?.textByPath ?? {});
}

export function isIgnoredName(context: ReferenceContext, kind: "character" | "scene" | "prop", name: string) {
  return isIgnored(context.ignores, kind, name);
}
