// Annotations the library keeps in the list files from the storyboard: who needs a voice and where
// scenes and props appear. A list is written back only when one of its records changed.
import { assetNameKey } from "./names";
import { partCountText } from "./items";
import { updateAssetPayloads, type AssetListPaths, type AssetPayloads, PROJECT_ASSET_PATHS } from "./listFiles";
import { defaultAssetFileStore, type AssetFileStore } from "./projectJson";
import { textOf, type AssetListKind, type AssetRecord } from "./records";
import { sortEpisodes, type StoryboardAssetScan } from "./storyboardScan";

export const DIALOGUE_KEY = "是否需要配音";

export interface AnnotatedPayloads extends AssetPayloads {
  changed: { characters: boolean; scenes: boolean; props: boolean };
}

function annotateCounts(records: AssetRecord[], counts: StoryboardAssetScan["scenePartCountsMap"]) {
  if (!counts.size) return { records, changed: false };
  let changed = false;
  const next = records.map((record) => {
    const text = partCountText(counts.get(assetNameKey(record.name)));
    if (!text || record.part_display === text) return record;
    changed = true;
    return { ...record, part_display: text };
  });
  return { records: next, changed };
}

export function annotateAssets(payloads: AssetPayloads, scan: StoryboardAssetScan): AnnotatedPayloads {
  let charactersChanged = false;
  let characters = payloads.characters;
  if (scan.hasStoryboardOutputs) {
    characters = payloads.characters.map((record) => {
      const key = assetNameKey(record.name);
      if (!textOf(record.name) || !key) return record;
      const parts = sortEpisodes(scan.voicePartsMap.get(key) ?? []);
      const marker = parts.length ? `是：${parts.join("、")}` : "否";
      if (record[DIALOGUE_KEY] === marker) return record;
      charactersChanged = true;
      return { ...record, [DIALOGUE_KEY]: marker };
    });
  }
  const scenes = annotateCounts(payloads.scenes, scan.scenePartCountsMap);
  const props = annotateCounts(payloads.props, scan.propPartCountsMap);
  return {
    characters,
    scenes: scenes.records,
    props: props.records,
    changed: { characters: charactersChanged, scenes: scenes.changed, props: props.changed },
  };
}

/**
 * Writes only the lists whose records changed. The lists are read again on their file chains and
 * annotated afresh, so what another writer just stored is kept; answers the lists written and the
 * annotated payloads as written.
 */
export async function writeChangedAnnotations(
  projectId: string,
  annotated: AnnotatedPayloads,
  options: { paths?: AssetListPaths; store?: AssetFileStore; scan?: StoryboardAssetScan } = {},
): Promise<Array<"character" | "scene" | "prop">> {
  const paths = options.paths ?? PROJECT_ASSET_PATHS;
  const store = options.store ?? defaultAssetFileStore;
  const changedKinds = (a: AnnotatedPayloads): AssetListKind[] => [
    ...(a.changed.characters ? (["character"] as const) : []),
    ...(a.changed.scenes ? (["scene"] as const) : []),
    ...(a.changed.props ? (["prop"] as const) : []),
  ];
  const wanted = changedKinds(annotated);
  if (!wanted.length) return [];
  const scan = options.scan;
  return updateAssetPayloads(
    projectId,
    (current) => {
      const fresh = scan ? annotateAssets(current, scan) : annotated;
      const write = scan ? changedKinds(fresh) : wanted;
      return { payloads: write.length ? fresh : null, write, result: write };
    },
    { paths, store, normalizeScenes: false, kinds: wanted },
  );
}
