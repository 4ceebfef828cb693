// The three list files of a project's characters, scenes and props (and their redraw source copies).
import { ASSET_LIST_KEYS, isPlainObject, normalizeSceneEntry, type AssetListKind, type AssetRecord } from "./records";
import { readProjectJson, writeProjectJson, type AssetFileStore, defaultAssetFileStore } from "./projectJson";

export interface AssetPayloads {
  characters: AssetRecord[];
  scenes: AssetRecord[];
  props: AssetRecord[];
}

export type AssetListPaths = Readonly<Record<AssetListKind, string>>;

export const PROJECT_ASSET_PATHS: AssetListPaths = Object.freeze({
  character: "assets/script/step1_out.json",
  scene: "assets/script/sets.json",
  prop: "assets/script/props.json",
});

export const SOURCE_ASSET_PATHS: AssetListPaths = Object.freeze({
  character: "redraw/source_assets/step1_out.json",
  scene: "redraw/source_assets/sets.json",
  prop: "redraw/source_assets/props.json",
});

export const ROLES_PATH = "assets/script/roles.json";

export const PAYLOAD_KEYS: Readonly<Record<AssetListKind, keyof AssetPayloads>> = Object.freeze({
  character: "characters",
  scene: "scenes",
  prop: "props",
});

/** The object records under a list key; anything else under it gives none. */
export function readAssetList(value: unknown, key: string): AssetRecord[] {
  const list = isPlainObject(value) ? value[key] : undefined;
  return Array.isArray(list) ? list.filter(isPlainObject) : [];
}

export async function readAssetListFile(
  projectId: string,
  kind: AssetListKind,
  paths: AssetListPaths = PROJECT_ASSET_PATHS,
  store: AssetFileStore = defaultAssetFileStore,
): Promise<AssetRecord[]> {
  return readAssetList(await readProjectJson(store, projectId, paths[kind]), ASSET_LIST_KEYS[kind]);
}

export async function readAssetPayloads(
  projectId: string,
  paths: AssetListPaths = PROJECT_ASSET_PATHS,
  store: AssetFileStore = defaultAssetFileStore,
): Promise<AssetPayloads> {
  const [characters, scenes, props] = await Promise.all(
    (["character", "scene", "prop"] as const).map((kind) => readAssetListFile(projectId, kind, paths, store)),
  );
  return { characters: characters!, scenes: scenes!, props: props! };
}

/** Writes one list file with its one key; scenes are normalised when asked. */
export async function writeAssetListFile(
  projectId: string,
  kind: AssetListKind,
  records: readonly AssetRecord[],
  options: { paths?: AssetListPaths; store?: AssetFileStore; normalizeScenes?: boolean } = {},
): Promise<void> {
  const paths = options.paths ?? PROJECT_ASSET_PATHS;
  const list = kind === "scene" && options.normalizeScenes !== false ? records.map(normalizeSceneEntry) : [...records];
  await writeProjectJson(options.store ?? defaultAssetFileStore, projectId, paths[kind], { [ASSET_LIST_KEYS[kind]]: list });
}

/** Writes all three list files at once, each with only its one key. */
export async function writeAssetPayloads(
  projectId: string,
  payloads: AssetPayloads,
  options: { paths?: AssetListPaths; store?: AssetFileStore } = {},
): Promise<void> {
  await Promise.all(
    (["character", "scene", "prop"] as const).map((kind) => writeAssetListFile(projectId, kind, payloads[PAYLOAD_KEYS[kind]], options)),
  );
}
