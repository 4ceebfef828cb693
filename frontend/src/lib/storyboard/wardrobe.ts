// Wardrobe changes of a part: which character wears what over which range of shots.
import { wardrobeStem } from "@/lib/assets/names";
import { readStoryboardAiJson } from "./aiJson";
import { assetDetailRows, type DetailRow } from "./detailRows";
import { episodeLabel, normalizeRangeShotId, sameShotId } from "./shotIds";
import { firstText, isObject, parseJsonText, readFlag, textOf, type JsonObject } from "./values";

export interface WardrobeEntry {
  partNum: number;
  name: string;
  fromScene: string;
  toScene: string;
  assetName: string;
  displayName: string;
  details: DetailRow[];
}

export interface WardrobeMeta {
  partNum: number;
  fileName: string;
  useDefaultClothing: boolean | undefined;
  modelReason: string;
  userReason: string;
  hasUserReason: boolean;
  reason: string;
}

const FROM_KEYS = ["from_sc", "fromScene", "from_scene"];
const TO_KEYS = ["to_sc", "toScene", "to_scene"];

function clothingOf(entry: JsonObject): string {
  const direct = firstText(entry, ["clothing", "服装", "costume"]);
  if (direct) return direct;
  return [
    ["正面：", firstText(entry, ["full_body_front", "fullBodyFront", "正面"])],
    ["背面：", firstText(entry, ["full_body_back", "fullBodyBack", "背面"])],
    ["侧面：", firstText(entry, ["full_body_side", "fullBodySide", "侧面"])],
  ]
    .filter(([, text]) => text)
    .map(([label, text]) => label + text)
    .join("；");
}

/** A model's wardrobe answer in the form of the wardrobe file. */
export function normalizeWardrobeReply(reply: unknown): { character_wardrobe: JsonObject[] } {
  const value = typeof reply === "string" ? readStoryboardAiJson(reply) : reply;
  const list = Array.isArray(value) ? value : isObject(value) && Array.isArray(value.character_wardrobe) ? value.character_wardrobe : [];
  const entries: JsonObject[] = [];
  for (const item of list) {
    if (!isObject(item)) continue;
    const name = firstText(item, ["name", "角色名", "角色"]);
    if (!name) continue;
    const from = firstText(item, ["from_sc", "fromScene", "from_scene", "start_sc", "start_scene"]);
    const to = firstText(item, ["to_sc", "toScene", "to_scene", "end_sc", "end_scene"]);
    entries.push({
      name,
      from_sc: from || to,
      to_sc: to || from,
      redesign_reason: firstText(item, ["redesign_reason", "redesignReason", "design_reason", "reason", "设计目的", "换装原因"]),
      clothing: clothingOf(item),
    });
  }
  return { character_wardrobe: entries };
}

/** The wardrobe list of a payload: the file's `character_wardrobe`, or a bare list. */
export function wardrobeListOf(payload: unknown): unknown[] {
  if (Array.isArray(payload)) return payload;
  return isObject(payload) && Array.isArray(payload.character_wardrobe) ? payload.character_wardrobe : [];
}

/** The read form of the wardrobe changes of part `part`. */
export function wardrobeEntriesOfPart(part: number, payload: unknown): WardrobeEntry[] {
  if (!(part > 0)) return [];
  const entries: WardrobeEntry[] = [];
  for (const item of wardrobeListOf(payload)) {
    if (!isObject(item)) continue;
    const name = textOf(item.name);
    if (!name) continue;
    const from = firstText(item, FROM_KEYS);
    const fromScene = normalizeRangeShotId(from, part);
    const to = firstText(item, TO_KEYS);
    const toScene = to ? normalizeRangeShotId(to, part) : fromScene;
    entries.push({
      partNum: part,
      name,
      fromScene,
      toScene,
      assetName: wardrobeStem({ name, from_sc: fromScene, to_sc: toScene }),
      displayName: `${name} ${fromScene}-${toScene}`,
      details: assetDetailRows(item),
    });
  }
  return entries;
}

/** The project path of a wardrobe entry's picture. */
export function wardrobeImagePath(entry: Pick<WardrobeEntry, "partNum" | "assetName">): string {
  return `assets/wardrobe/${episodeLabel(entry.partNum)}/${entry.assetName}.jpg`;
}

const WARDROBE_SUFFIX = /_EP\d+_SC\d+_EP\d+_SC\d+$/i;

/** True for a name made by a wardrobe entry (character + range). */
export function isWardrobeAssetName(name: unknown): boolean {
  return WARDROBE_SUFFIX.test(textOf(name));
}

/** The character of a wardrobe asset name (the name itself for any other name). */
export function wardrobeCharacterOf(name: unknown): string {
  return textOf(name).replace(WARDROBE_SUFFIX, "");
}

export function readWardrobeMeta(part: number, fileName: string, payload: unknown): WardrobeMeta {
  const source = isObject(payload) ? payload : {};
  const meta = isObject(source.__meta__) ? source.__meta__ : {};
  const direct = readFlag(source.use_default_clothing);
  // The reasons are top-level keys of the storyboard; older files carry them under __meta__.
  const holder = (key: string) => (key in source ? source : key in meta ? meta : undefined);
  const modelReason = textOf(holder("change_clothing_reason")?.change_clothing_reason);
  const userHolder = holder("user_change_clothing_reason") ?? holder("userChangeClothingReason");
  const hasUserReason = userHolder !== undefined;
  const userReason = userHolder ? textOf(userHolder.user_change_clothing_reason) || textOf(userHolder.userChangeClothingReason) : "";
  return {
    partNum: part,
    fileName,
    useDefaultClothing: direct ?? readFlag(meta.uniform_costume),
    modelReason,
    userReason,
    hasUserReason,
    reason: hasUserReason ? userReason : modelReason,
  };
}

export interface WardrobeRemap {
  payload: unknown;
  changed: boolean;
  updatedCount: number;
  removedCount: number;
}

function indexOfShot(ids: readonly string[], id: string): number {
  return ids.findIndex((candidate) => sameShotId(candidate, id));
}

/** Follows the shots of part `part` after an insert or delete with the wardrobe ranges. */
export function remapWardrobeRanges(
  rawContent: string,
  part: number,
  oldSceneIds: readonly string[],
  sceneIdMapping: Readonly<Record<string, string>>,
): WardrobeRemap {
  const payload = parseJsonText(rawContent);
  if (!isObject(payload) || !Array.isArray(payload.character_wardrobe)) {
    return { payload, changed: false, updatedCount: 0, removedCount: 0 };
  }
  let updatedCount = 0;
  let removedCount = 0;
  const kept: unknown[] = [];
  for (const entry of payload.character_wardrobe) {
    if (!isObject(entry)) {
      kept.push(entry);
      continue;
    }
    const from = firstText(entry, FROM_KEYS);
    const to = firstText(entry, TO_KEYS) || from;
    const covered: string[] = [];
    if (from || to) {
      const start = indexOfShot(oldSceneIds, normalizeRangeShotId(from || to, part));
      const end = indexOfShot(oldSceneIds, normalizeRangeShotId(to || from, part));
      if (start >= 0 && end >= 0) covered.push(...oldSceneIds.slice(Math.min(start, end), Math.max(start, end) + 1));
      else if (start >= 0) covered.push(oldSceneIds[start]);
      else if (end >= 0) covered.push(oldSceneIds[end]);
    }
    if (covered.length === 0) {
      kept.push(entry);
      continue;
    }
    const mapped = covered.map((id) => sceneIdMapping[id]).filter((id): id is string => Boolean(id));
    if (mapped.length === 0) {
      removedCount += 1;
      continue;
    }
    const nextFrom = mapped[0];
    const nextTo = mapped[mapped.length - 1];
    if (nextFrom !== textOf(entry.from_sc) || nextTo !== textOf(entry.to_sc)) {
      entry.from_sc = nextFrom;
      entry.to_sc = nextTo;
      updatedCount += 1;
    }
    kept.push(entry);
  }
  payload.character_wardrobe = kept;
  return { payload, changed: updatedCount + removedCount > 0, updatedCount, removedCount };
}
