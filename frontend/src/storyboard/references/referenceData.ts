// What the reference strip, the card counts and the quick edit read besides the storyboards.
import { readVoiceMapping } from "@/lib/assets/voiceMapping";
import {
  buildPictureIndex,
  EMPTY_PICTURE_INDEX,
  emptyIgnoreMap,
  readTextOrEmpty,
  SCRIPT_FOLDER,
  wardrobeEntriesOfPart,
  type AssetIgnoreMap,
  type AssetPayloads,
  type PictureIndex,
  type PictureIndexStore,
  type ProjectTextStore,
  type WardrobeEntry,
} from "@/lib/storyboard";
import { parseLenient, readAssetPayloads, readIgnores } from "../processPanel/processingData";

export interface ReferenceData {
  payloads: AssetPayloads;
  ignores: AssetIgnoreMap;
  index: PictureIndex;
  voiceMapping: unknown;
  wardrobeEntries: WardrobeEntry[];
  mainOnly: boolean;
  loaded: boolean;
}

export const EMPTY_REFERENCE_DATA: ReferenceData = {
  payloads: { characters: {}, scenes: {}, props: {} },
  ignores: emptyIgnoreMap(),
  index: EMPTY_PICTURE_INDEX,
  voiceMapping: {},
  wardrobeEntries: [],
  mainOnly: false,
  loaded: false,
};

export interface ReferenceDataStore extends ProjectTextStore, PictureIndexStore {}

const wardrobePartOf = (name: string) => Number(/^wardrobe_part(\d+)\.json$/i.exec(name)?.[1] ?? 0);

export async function loadReferenceData(
  store: ReferenceDataStore,
  projectId: string,
  project: { projectPath?: string | null; characterReferenceImageMode?: unknown } | null,
  wardrobeFiles: readonly string[],
): Promise<ReferenceData> {
  const [payloads, ignores, index, voiceMapping, wardrobe] = await Promise.all([
    readAssetPayloads(store, projectId),
    readIgnores(store, projectId),
    buildPictureIndex(store, projectId, project?.projectPath),
    readVoiceMapping(projectId, store).catch(() => ({})),
    Promise.all(
      wardrobeFiles.map(async (name) => {
        const part = wardrobePartOf(name);
        return part > 0 ? wardrobeEntriesOfPart(part, parseLenient(await readTextOrEmpty(store, projectId, `${SCRIPT_FOLDER}/${name}`))) : [];
      }),
    ),
  ]);
  return { payloads, ignores, index, voiceMapping, wardrobeEntries: wardrobe.flat(), mainOnly: project?.characterReferenceImageMode === "main_only", loaded: true };
}
