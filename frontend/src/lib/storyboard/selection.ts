// The assets a shot may reference, grouped and ordered for the pickers and the part overview.
import { CHARACTER_MAIN_LABEL, WARDROBE_LABEL_WORD, findPicture, pictureKind, pictureOfKind, wardrobePicture, type PictureAsset, type ReferenceKind } from "./assetFiles";
import { assetRecords, findAssetRecord, recordName, type AssetPayloads } from "./assetRecords";
import { assetDetailRows, type DetailRow } from "./detailRows";
import { compareShotIds, episodeLabel } from "./shotIds";
import type { StoryboardRecord } from "./storyboard";
import { coveringWardrobeEntries } from "./references";
import { isWardrobeAssetName, wardrobeCharacterOf, type WardrobeEntry } from "./wardrobe";
import { chineseCollator, distinctNames, nameKey, pickerIsEnglish, type PickText } from "./values";

export type AssetGroup = "character" | "wardrobe" | "scene" | "prop";

const GROUP_ORDER: readonly AssetGroup[] = ["character", "wardrobe", "scene", "prop"];
const GROUP_LABELS: Record<AssetGroup, [string, string]> = { character: ["角色", "Character"], wardrobe: ["换装", "Wardrobe"], scene: ["场景", "Scene"], prop: ["道具", "Prop"] };

export function assetGroupLabel(group: AssetGroup, pick?: PickText): string {
  const [zh, en] = GROUP_LABELS[group];
  return pick && pickerIsEnglish(pick) ? en : zh;
}

export interface SelectableAsset {
  id: string;
  kind: ReferenceKind;
  name: string;
  displayName: string;
  group: string;
  groupKey: AssetGroup;
}

const assetId = (kind: ReferenceKind, name: string) => `${kind}:${name.toLowerCase()}`;

function groupOf(kind: ReferenceKind, name: string): AssetGroup {
  if (kind === "scene") return "scene";
  if (kind === "prop") return "prop";
  return isWardrobeAssetName(name) ? "wardrobe" : "character";
}

function sortAssets<T extends { groupKey: AssetGroup; displayName: string }>(items: T[]): T[] {
  return items.sort((a, b) => GROUP_ORDER.indexOf(a.groupKey) - GROUP_ORDER.indexOf(b.groupKey) || chineseCollator.compare(a.displayName, b.displayName));
}

/** A picture's asset name without its kind prefix or sheet suffix. */
function pictureAssetName(picture: PictureAsset, kind: ReferenceKind): string {
  if (kind === "prop") return picture.name.replace(/^prop_/, "");
  if (kind === "scene") return picture.name.replace(/^scene_/, "");
  return picture.name.replace(/(?:_three_views?|_3view|_三视图|_handdraw|_手绘图)$/i, "");
}

const wardrobeDisplayName = (entry: WardrobeEntry) => `${entry.displayName}（来自${episodeLabel(entry.partNum)}）`;

export function listSelectableAssets(assetPayloads: AssetPayloads, imageAssets: readonly PictureAsset[], wardrobeEntries: readonly WardrobeEntry[], pick?: PickText): SelectableAsset[] {
  const byId = new Map<string, SelectableAsset>();
  const add = (kind: ReferenceKind, name: string, displayName: string, groupKey: AssetGroup) => {
    const trimmed = name.trim();
    if (!trimmed) return;
    const id = assetId(kind, trimmed);
    const old = byId.get(id);
    const keepWardrobe = old?.groupKey === "wardrobe" ? "wardrobe" : groupKey;
    byId.set(id, {
      id,
      kind,
      name: old?.name ?? trimmed,
      displayName: displayName.trim() || old?.displayName || trimmed,
      groupKey: keepWardrobe,
      group: assetGroupLabel(keepWardrobe, pick),
    });
  };
  for (const kind of ["character", "scene", "prop"] as const) {
    for (const record of assetRecords(assetPayloads, kind)) add(kind, recordName(record), recordName(record), groupOf(kind, recordName(record)));
  }
  for (const entry of wardrobeEntries) add("character", entry.assetName, wardrobeDisplayName(entry), "wardrobe");
  for (const picture of imageAssets) {
    const kind = pictureKind(picture.label);
    if (kind === "character" && !picture.label.includes(WARDROBE_LABEL_WORD)) continue;
    const name = pictureAssetName(picture, kind);
    if (kind !== "character") {
      add(kind, name, name, groupOf(kind, name));
      continue;
    }
    const entry = wardrobeEntries.find((candidate) => nameKey(candidate.assetName) === nameKey(name));
    add("character", name, entry?.displayName ?? name, "wardrobe");
  }
  return sortAssets([...byId.values()]);
}

/** The distinct names a shot uses. */
export function shotUsedNames(record: StoryboardRecord): Record<ReferenceKind, string[]> {
  return { character: distinctNames(record.characters), scene: distinctNames(record.scenes), prop: distinctNames(record.props) };
}

/** The assets a shot has chosen, as the pickers show them. */
export function selectedAssetsOfShot(record: StoryboardRecord, selectableAssets: readonly SelectableAsset[], pick?: PickText): SelectableAsset[] {
  const byId = new Map(selectableAssets.map((asset) => [asset.id, asset]));
  const chosen = new Map<string, SelectableAsset>();
  const used = shotUsedNames(record);
  for (const kind of ["character", "scene", "prop"] as const) {
    for (const name of used[kind]) {
      const id = assetId(kind, name);
      if (chosen.has(id)) continue;
      const groupKey = groupOf(kind, name);
      chosen.set(id, byId.get(id) ?? { id, kind, name, displayName: name, groupKey, group: assetGroupLabel(groupKey, pick) });
    }
  }
  return sortAssets([...chosen.values()]);
}

export interface PartAssetEntry {
  key: string;
  groupKey: AssetGroup;
  group: string;
  name: string;
  displayName: string;
  imageAsset?: PictureAsset;
  details: DetailRow[];
  sceneIds: string[];
  wardrobe?: { roleName: string; fromScene: string; toScene: string };
}

/** Every asset the shots of one part use, with its picture and details. */
export function buildPartAssetOverview(
  records: readonly StoryboardRecord[],
  partNum: number,
  assetPayloads: AssetPayloads,
  imageAssets: readonly PictureAsset[],
  wardrobeEntries: readonly WardrobeEntry[],
  pick?: PickText,
): PartAssetEntry[] {
  const entries = new Map<string, PartAssetEntry>();
  const add = (groupKey: AssetGroup, name: string, displayName: string, imageAsset: PictureAsset | undefined, details: DetailRow[], sceneId: string, wardrobe?: PartAssetEntry["wardrobe"]) => {
    const key = `${groupKey}:${name.toLowerCase()}`;
    const old = entries.get(key);
    if (!old) {
      entries.set(key, { key, groupKey, group: assetGroupLabel(groupKey, pick), name, displayName, imageAsset, details, sceneIds: [sceneId], wardrobe });
      return;
    }
    old.imageAsset = imageAsset ?? old.imageAsset;
    if (details.length > 0) old.details = details;
    if (!old.sceneIds.includes(sceneId)) old.sceneIds.push(sceneId);
  };
  const addCharacter = (name: string, sceneId: string) => {
    const picture = findPicture(imageAssets, name, (label) => label === CHARACTER_MAIN_LABEL) ?? pictureOfKind(imageAssets, "character", name);
    add("character", name, name, picture, assetDetailRows(findAssetRecord(assetPayloads, "character", name)), sceneId);
  };
  const partEntries = wardrobeEntries.filter((entry) => entry.partNum === partNum);

  for (const record of records) {
    if (record.partNum !== partNum) continue;
    for (const name of distinctNames(record.characters)) {
      const named = partEntries.find((entry) => nameKey(entry.assetName) === nameKey(name));
      let found: WardrobeEntry[] = [];
      if (named) {
        addCharacter(named.name, record.sceneId);
        found = [named];
      } else if (isWardrobeAssetName(name)) {
        addCharacter(wardrobeCharacterOf(name), record.sceneId);
        add("wardrobe", name, name, wardrobePicture(imageAssets, name), [], record.sceneId);
      } else {
        addCharacter(name, record.sceneId);
        found = coveringWardrobeEntries(record, name, partEntries);
      }
      for (const entry of found) {
        const details = [{ label: "角色", value: entry.name }, { label: "生效范围", value: `${entry.fromScene}-${entry.toScene}` }, ...entry.details.filter((row) => row.label !== "起始分镜" && row.label !== "结束分镜")];
        add("wardrobe", entry.assetName, entry.displayName, wardrobePicture(imageAssets, entry.assetName), details, record.sceneId, { roleName: entry.name, fromScene: entry.fromScene, toScene: entry.toScene });
      }
    }
    for (const kind of ["scene", "prop"] as const) {
      for (const name of distinctNames(kind === "scene" ? record.scenes : record.props)) {
        add(kind, name, name, pictureOfKind(imageAssets, kind, name), assetDetailRows(findAssetRecord(assetPayloads, kind, name)), record.sceneId);
      }
    }
  }
  const result = [...entries.values()];
  for (const entry of result) entry.sceneIds.sort((a, b) => compareShotIds(a, b) || (a < b ? -1 : a > b ? 1 : 0));
  return sortAssets(result);
}
