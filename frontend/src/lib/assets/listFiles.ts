// The three list files of a project's characters, scenes and props (and their redraw source copies).
import { ASSET_LIST_KEYS, isPlainObject, normalizeSceneEntry, type AssetListKind, type AssetRecord } from "./records";
import { pair } from "@/i18n";
import { onProjectFileChain } from "@/lib/storyboard/fileChain";
import { assetNameKey } from "./names";
import { projectJsonText, readProjectText, type AssetFileStore, defaultAssetFileStore } from "./projectJson";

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

/** A list file whose text is not JSON: it is reported and never written over. */
export class AssetListParseError extends Error {
  constructor(readonly path: string, cause: unknown) {
    super(pair(`资产列表文件无法解析：${path}，请修复后重试`, `Cannot parse the asset list file ${path}; fix it and try again`), { cause });
    this.name = "AssetListParseError";
  }
}

export async function readAssetListFile(
  projectId: string,
  kind: AssetListKind,
  paths: AssetListPaths = PROJECT_ASSET_PATHS,
  store: AssetFileStore = defaultAssetFileStore,
): Promise<AssetRecord[]> {
  const text = await readProjectText(store, projectId, paths[kind]);
  if (!text.trim()) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    throw new AssetListParseError(paths[kind], error);
  }
  return readAssetList(value, ASSET_LIST_KEYS[kind]);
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

const KINDS: readonly AssetListKind[] = ["character", "scene", "prop"];

function listText(kind: AssetListKind, records: readonly AssetRecord[], normalizeScenes: boolean): string {
  const list = kind === "scene" && normalizeScenes ? records.map(normalizeSceneEntry) : [...records];
  return projectJsonText({ [ASSET_LIST_KEYS[kind]]: list });
}

export interface ListFileOptions {
  paths?: AssetListPaths;
  store?: AssetFileStore;
  normalizeScenes?: boolean;
}

/**
 * The one way to change list files: on each file's chain, reread the lists, let `change` edit them
 * and write them. `change` answers the new payloads (null writes nothing) and may name the only
 * lists to write; a file
 * that does not parse fails the change and nothing is written. Files are taken in one fixed order,
 * so writers of one list and of all three never wait on each other in a circle.
 */
export function updateAssetPayloads<T>(
  projectId: string,
  change: (current: AssetPayloads) => { payloads: AssetPayloads | null; result: T; write?: readonly AssetListKind[] },
  options: ListFileOptions & { kinds?: readonly AssetListKind[] } = {},
): Promise<T> {
  const paths = options.paths ?? PROJECT_ASSET_PATHS;
  const store = options.store ?? defaultAssetFileStore;
  const kinds = KINDS.filter((kind) => (options.kinds ?? KINDS).includes(kind));
  const body = async () => {
    const current: AssetPayloads = { characters: [], scenes: [], props: [] };
    const lists = await Promise.all(kinds.map((kind) => readAssetListFile(projectId, kind, paths, store)));
    kinds.forEach((kind, i) => (current[PAYLOAD_KEYS[kind]] = lists[i]!));
    const next = change(current);
    const payloads = next.payloads;
    const writes = next.write ? kinds.filter((kind) => next.write!.includes(kind)) : kinds;
    if (payloads) await Promise.all(writes.map((kind) => store.writeProjectTextFile(projectId, paths[kind], listText(kind, payloads[PAYLOAD_KEYS[kind]], options.normalizeScenes !== false))));
    return next.result;
  };
  const locked = kinds.reduceRight<() => Promise<T>>((inner, kind) => () => onProjectFileChain(projectId, paths[kind], inner), body);
  return locked();
}

/** Rereads one list on its chain and writes what `change` answers (null writes nothing). */
export function updateAssetListFile<T>(
  projectId: string,
  kind: AssetListKind,
  change: (records: AssetRecord[]) => { records: AssetRecord[] | null; result: T },
  options: ListFileOptions = {},
): Promise<T> {
  return updateAssetPayloads(
    projectId,
    (current) => {
      const next = change(current[PAYLOAD_KEYS[kind]]);
      return { payloads: next.records ? { ...current, [PAYLOAD_KEYS[kind]]: next.records } : null, result: next.result };
    },
    { ...options, kinds: [kind] },
  );
}

/**
 * Where a record read earlier sits in the list as it is now: the same record, else the one at its
 * old position when the name still matches, else the first of that name; -1 when it is gone.
 */
export function locateRecord(list: readonly AssetRecord[], record: AssetRecord | undefined, oldIndex: number): number {
  if (!record) return -1;
  const text = JSON.stringify(record);
  const same = list.findIndex((r) => JSON.stringify(r) === text);
  if (same >= 0) return same;
  const key = assetNameKey(record.name);
  if (!key) return -1;
  if (oldIndex >= 0 && oldIndex < list.length && assetNameKey(list[oldIndex]!.name) === key) return oldIndex;
  return list.findIndex((r) => assetNameKey(r.name) === key);
}
