// Annotations the library keeps in the list files from the storyboard: who needs a voice and where
// scenes and props appear. A list is written back only when one of its records changed.
import { assetNameKey } from "./names";
import { partCountText } from "./items";
import { writeAssetListFile, type AssetListPaths, type AssetPayloads, PROJECT_ASSET_PATHS } from "./listFiles";
import { defaultAssetFileStore, type AssetFileStore } from "./projectJson";
import { textOf, type AssetRecord } from "./records";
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

/** Writes only the lists whose records changed; answers which were written. */
export async function writeChangedAnnotations(
  projectId: string,
  annotated: AnnotatedPayloads,
  options: { paths?: AssetListPaths; store?: AssetFileStore } = {},
): Promise<Array<"character" | "scene" | "prop">> {
  const paths = options.paths ?? PROJECT_ASSET_PATHS;
  const store = options.store ?? defaultAssetFileStore;
  const writes: Array<"character" | "scene" | "prop"> = [];
  if (annotated.changed.characters) writes.push("character");
  if (annotated.changed.scenes) writes.push("scene");
  if (annotated.changed.props) writes.push("prop");
  const lists = { character: annotated.characters, scene: annotated.scenes, prop: annotated.props };
  await Promise.all(writes.map((kind) => writeAssetListFile(projectId, kind, lists[kind], { paths, store, normalizeScenes: false })));
  return writes;
}
