// What the processing flows read besides the storyboards: the asset records, the ignores, the
// pictures and the wardrobe files of every part.
import {
  IGNORE_FILE,
  SCRIPT_FOLDER,
  emptyIgnoreMap,
  readIgnoreMap,
  readTextOrEmpty,
  storyboardPartOf,
  wardrobeEntriesOfPart,
  type AssetIgnoreMap,
  type AssetPayloads,
  type PictureAsset,
  type ProjectTextStore,
  type WardrobeEntry,
  buildPictureIndex,
  type PictureIndexStore,
} from "@/lib/storyboard";

export const CHARACTERS_FILE = `${SCRIPT_FOLDER}/step1_out.json`;
export const SETS_FILE = `${SCRIPT_FOLDER}/sets.json`;
export const PROPS_FILE = `${SCRIPT_FOLDER}/props.json`;

export interface ProcessingStore extends ProjectTextStore, PictureIndexStore {}

export interface ProcessingData {
  payloads: AssetPayloads;
  ignores: AssetIgnoreMap;
  pictures: PictureAsset[];
  wardrobePictureParts: number[];
  wardrobeEntries: WardrobeEntry[];
  /** Text of each part's wardrobe file ("" for an empty file). */
  wardrobeTexts: Record<number, string>;
}

export const EMPTY_PROCESSING: ProcessingData = {
  payloads: { characters: {}, scenes: {}, props: {} },
  ignores: emptyIgnoreMap(),
  pictures: [],
  wardrobePictureParts: [],
  wardrobeEntries: [],
  wardrobeTexts: {},
};

export function parseLenient(text: string): unknown {
  try {
    return text.trim() ? JSON.parse(text) : {};
  } catch {
    return {};
  }
}

const wardrobePartOf = (name: string) => {
  const match = /^wardrobe_part(\d+)\.json$/i.exec(name);
  return match ? Number(match[1]) : 0;
};

export async function readAssetPayloads(store: ProjectTextStore, projectId: string): Promise<AssetPayloads> {
  const [characters, scenes, props] = await Promise.all([CHARACTERS_FILE, SETS_FILE, PROPS_FILE].map(async (path) => parseLenient(await readTextOrEmpty(store, projectId, path))));
  return { characters, scenes, props };
}

export async function readIgnores(store: ProjectTextStore, projectId: string): Promise<AssetIgnoreMap> {
  return readIgnoreMap(parseLenient(await readTextOrEmpty(store, projectId, IGNORE_FILE)));
}

export async function loadProcessingData(store: ProcessingStore, projectId: string, projectPath: string, wardrobeFiles: readonly string[]): Promise<ProcessingData> {
  const [payloads, ignores, index, wardrobe] = await Promise.all([
    readAssetPayloads(store, projectId),
    readIgnores(store, projectId),
    buildPictureIndex(store, projectId, projectPath),
    Promise.all(
      wardrobeFiles.map(async (name) => {
        const part = wardrobePartOf(name);
        const text = part > 0 ? await readTextOrEmpty(store, projectId, `${SCRIPT_FOLDER}/${name}`) : "";
        return { part, text };
      }),
    ),
  ]);
  const wardrobeTexts: Record<number, string> = {};
  const wardrobeEntries: WardrobeEntry[] = [];
  for (const { part, text } of wardrobe) {
    if (part <= 0) continue;
    wardrobeTexts[part] = text;
    wardrobeEntries.push(...wardrobeEntriesOfPart(part, parseLenient(text)));
  }
  return { payloads, ignores, pictures: index.pictures, wardrobePictureParts: index.wardrobePictureParts, wardrobeEntries, wardrobeTexts };
}

export { storyboardPartOf };
