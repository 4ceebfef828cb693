// Wardrobe files assets/script/wardrobe_partNN.json: a bare array of entries or an object with
// `character_wardrobe`. Loaded entries carry where they came from; that is stripped on writing.
import { naturalSort } from "@/lib/paths";
import { assetNameKey } from "./names";
import { defaultAssetFileStore, readProjectText, writeProjectJson, type AssetFileStore } from "./projectJson";
import { firstText, isPlainObject, textOf, type AssetRecord } from "./records";
import { SCRIPT_DIR } from "./mediaFiles";
import type { AssetMediaIndex } from "./mediaIndex";

const WARDROBE_FILE = /^wardrobe_part(\d+)\.json$/i;
export const LOADED_WARDROBE_KEYS = ["part_num", "wardrobe_file_name", "wardrobe_entry_index", "wardrobe_title", "partNum", "part"] as const;

export const WARDROBE_NO_PART = "换装条目缺少分片信息";
export const WARDROBE_NO_FILE = "未找到换装脚本文件";
export const WARDROBE_NO_ENTRY = "未找到对应的换装条目";

export interface WardrobeFileName {
  fileName: string;
  part: number;
}

/** The part number of a wardrobe file name, or 0. */
export function wardrobeFilePart(fileName: string): number {
  const match = WARDROBE_FILE.exec(fileName);
  return match ? Number.parseInt(match[1]!, 10) : 0;
}

export const wardrobeFileName = (part: number) => `wardrobe_part${String(Math.trunc(part)).padStart(2, "0")}.json`;

/** The wardrobe files among the names of assets/script, in natural order. */
export function pickWardrobeFiles(names: readonly string[]): WardrobeFileName[] {
  return naturalSort(names.filter((name) => WARDROBE_FILE.test(name))).map((fileName) => ({ fileName, part: wardrobeFilePart(fileName) }));
}

/** The entries of a file's value: a bare array or `character_wardrobe`, objects only. */
export function wardrobeEntriesOf(value: unknown): AssetRecord[] {
  const list = Array.isArray(value) ? value : isPlainObject(value) ? value.character_wardrobe : undefined;
  return Array.isArray(list) ? list.filter(isPlainObject) : [];
}

export const wardrobeFrom = (entry: AssetRecord) => firstText(entry, ["from_sc", "fromScene", "from_scene"]);
export const wardrobeTo = (entry: AssetRecord) => firstText(entry, ["to_sc", "toScene", "to_scene"]) || wardrobeFrom(entry);
export const wardrobeReason = (entry: AssetRecord) => firstText(entry, ["redesign_reason", "redesignReason", "reason"]);

/** An entry with the keys the library adds while it is loaded removed. */
export function stripLoadedWardrobeKeys(entry: AssetRecord): AssetRecord {
  const next = { ...entry };
  for (const key of LOADED_WARDROBE_KEYS) delete next[key];
  return next;
}

export interface LoadedWardrobeEntry extends AssetRecord {
  name: string;
  from_sc: string;
  to_sc: string;
  redesign_reason: string;
  part_num: number;
  wardrobe_file_name: string;
  wardrobe_entry_index: number;
  wardrobe_title: string;
}

/** Every named entry of every wardrobe file with a part above 0, in file order. */
export async function loadWardrobeEntries(
  index: AssetMediaIndex,
  store: AssetFileStore = defaultAssetFileStore,
): Promise<LoadedWardrobeEntry[]> {
  const files = pickWardrobeFiles(await index.list(SCRIPT_DIR, "json")).filter((file) => file.part > 0);
  const texts = await Promise.all(files.map((file) => readProjectText(store, index.projectId, `${SCRIPT_DIR}/${file.fileName}`)));
  const entries: LoadedWardrobeEntry[] = [];
  files.forEach((file, fileIndex) => {
    const text = texts[fileIndex]!;
    if (!text.trim()) return;
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      return;
    }
    wardrobeEntriesOf(value).forEach((entry, entryIndex) => {
      const name = textOf(entry.name);
      if (!name) return;
      const from = wardrobeFrom(entry);
      const to = wardrobeTo(entry);
      entries.push({
        ...entry,
        name,
        from_sc: from,
        to_sc: to,
        redesign_reason: wardrobeReason(entry),
        part_num: file.part,
        wardrobe_file_name: file.fileName,
        wardrobe_entry_index: entryIndex,
        wardrobe_title: `${name} ${from}${to && to !== from ? `-${to}` : ""}`,
      });
    });
  });
  return entries;
}

export interface WardrobeFile {
  fileName: string;
  relativePath: string;
  part: number;
  /** The file as read: an array is written back as an array. */
  root: unknown[] | AssetRecord;
  entries: AssetRecord[];
}

/** Opens the wardrobe file of a part: the entry's own file first, then the padded and unpadded names. */
export async function openWardrobeFile(
  projectId: string,
  part: number,
  options: { preferredFileName?: string | null; store?: AssetFileStore } = {},
): Promise<WardrobeFile | null> {
  const store = options.store ?? defaultAssetFileStore;
  const names = [...new Set([textOf(options.preferredFileName), wardrobeFileName(part), `wardrobe_part${Math.trunc(part)}.json`].filter(Boolean))];
  for (const fileName of names) {
    if (wardrobeFilePart(fileName) !== Math.trunc(part)) continue;
    const relativePath = `${SCRIPT_DIR}/${fileName}`;
    const text = await readProjectText(store, projectId, relativePath);
    if (!text.trim()) continue;
    const value: unknown = JSON.parse(text);
    const root = Array.isArray(value) ? value : isPlainObject(value) ? value : {};
    return { fileName, relativePath, part: Math.trunc(part), root, entries: wardrobeEntriesOf(value) };
  }
  return null;
}

const sameShot = (a: string, b: string) => a.trim().toUpperCase() === b.trim().toUpperCase();

/** Where an entry sits in its file: its loaded index when valid, else the first same name and range. */
export function findWardrobeEntryIndex(entries: readonly AssetRecord[], target: AssetRecord): number {
  const loaded = target.wardrobe_entry_index;
  if (typeof loaded === "number" && Number.isInteger(loaded) && loaded >= 0 && loaded < entries.length) return loaded;
  const key = assetNameKey(target.name);
  const from = wardrobeFrom(target);
  const to = wardrobeTo(target);
  return entries.findIndex(
    (entry) => key !== "" && assetNameKey(entry.name) === key && sameShot(wardrobeFrom(entry), from) && sameShot(wardrobeTo(entry), to),
  );
}

/** Writes the entries back in the file's own shape, without the loaded keys. */
export async function saveWardrobeFile(
  projectId: string,
  file: Pick<WardrobeFile, "relativePath" | "root">,
  entries: readonly AssetRecord[],
  store: AssetFileStore = defaultAssetFileStore,
): Promise<void> {
  const clean = entries.map(stripLoadedWardrobeKeys);
  const value = Array.isArray(file.root) ? clean : { ...file.root, character_wardrobe: clean };
  await writeProjectJson(store, projectId, file.relativePath, value);
}

/** The part number of a loaded entry, or the error that it has none. */
export function wardrobeEntryPart(entry: AssetRecord): number {
  const part = Number(entry.part_num ?? entry.partNum ?? entry.part);
  if (!Number.isInteger(part) || part <= 0) throw new Error(WARDROBE_NO_PART);
  return part;
}

/** Opens the file of a loaded entry and finds it; fails with the wardrobe texts. */
export async function locateWardrobeEntry(projectId: string, entry: AssetRecord, store: AssetFileStore = defaultAssetFileStore) {
  const part = wardrobeEntryPart(entry);
  const file = await openWardrobeFile(projectId, part, { preferredFileName: textOf(entry.wardrobe_file_name), store });
  if (!file) throw new Error(WARDROBE_NO_FILE);
  const index = findWardrobeEntryIndex(file.entries, entry);
  if (index < 0) throw new Error(WARDROBE_NO_ENTRY);
  return { file, index, part };
}
