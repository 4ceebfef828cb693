// How identified lists fold into the stored ones, how one saved asset replaces or joins its list,
// and the values that pass between records and the asset dialogs.
import { assetNameKey, wardrobeStem } from "@/lib/assets/names";
import { characterClothing, isPlainObject, normalizeSceneEntry, splitSceneNumbers, textOf, type AssetListKind, type AssetRecord } from "@/lib/assets/records";
import type { AssetItem } from "@/lib/assets/items";

export const SCENE_REFRESH_KEYS = ["anchor"] as const;

/** The list written after an identification. */
export function mergeIdentifiedAssets(
  existing: readonly AssetRecord[],
  identified: readonly AssetRecord[],
  keep: boolean,
  refreshKeys: readonly string[] = [],
): AssetRecord[] {
  if (!keep) {
    const narrators = existing.filter((record) => record.is_system_narrator === true);
    const narratorNames = new Set(narrators.map((record) => textOf(record.name)).filter(Boolean));
    return [...narrators, ...identified.filter((record) => !narratorNames.has(textOf(record.name)))];
  }
  if (!existing.length) return [...identified];
  const result = existing.map((record) => ({ ...record }));
  const byName = new Map<string, number>();
  result.forEach((record, i) => {
    const name = textOf(record.name);
    if (name) byName.set(name, i);
  });
  for (const record of identified) {
    const name = textOf(record.name);
    if (!name) continue;
    const at = byName.get(name);
    if (at === undefined) {
      byName.set(name, result.length);
      result.push({ ...record });
      continue;
    }
    for (const key of refreshKeys) {
      if (key in record) result[at]![key] = record[key];
    }
  }
  return result;
}

/** Replaces every record of the same name, or appends. */
export function replaceOrAppendAsset(kind: AssetListKind, records: readonly AssetRecord[], record: AssetRecord) {
  const next = kind === "scene" ? normalizeSceneEntry(record) : record;
  const name = textOf(next.name);
  let replaced = false;
  const list = records.map((current) => {
    const currentName = textOf(current.name);
    if (currentName && currentName === name) {
      replaced = true;
      return next;
    }
    return current;
  });
  if (!replaced) list.push(next);
  return { records: list, replaced };
}

export type DialogValues = Record<string, string>;

export interface DraftValues {
  values: DialogValues;
  passthrough: AssetRecord;
}

const sceneNumberText = (record: AssetRecord) => {
  const value = record.scene_number ?? record.sceneNumber;
  return Array.isArray(value) ? value.map(textOf).filter(Boolean).join("\n") : textOf(value);
};

/** The dialog values of a drafted record; a scene keeps the whole draft as passthrough fields. */
export function draftToDialogValues(kind: AssetListKind, draft: AssetRecord, pendingWord = "待分镜"): DraftValues {
  if (kind === "character") {
    return {
      values: {
        name: textOf(draft.name),
        background: textOf(draft.background),
        voice_required: pendingWord,
        description: textOf(draft.description),
        clothing: characterClothing(draft),
      },
      passthrough: {},
    };
  }
  if (kind === "scene") {
    const anchor = isPlainObject(draft.anchor) || Array.isArray(draft.anchor) ? "" : textOf(draft.anchor);
    return {
      values: {
        group: textOf(draft.group),
        name: textOf(draft.name),
        scene_number: sceneNumberText(draft),
        type: textOf(draft.type),
        status: textOf(draft.status),
        anchor,
        description: textOf(draft.description),
      },
      passthrough: { ...draft },
    };
  }
  return {
    values: { name: textOf(draft.name), scene_number: sceneNumberText(draft), background: textOf(draft.background), description: textOf(draft.description) },
    passthrough: {},
  };
}

export class DialogValueError extends Error {}

/** The record an add dialog saves: the passthrough fields overlaid with the dialog's values. */
export function dialogValuesToRecord(kind: AssetListKind, values: DialogValues, passthrough: AssetRecord = {}, nameRequired = requiredNameText): AssetRecord {
  const v = (key: string) => textOf(values[key]);
  const name = v("name");
  if (!name) throw new DialogValueError(nameRequired(kind));
  let record: AssetRecord;
  if (kind === "character") {
    record = { name, is_human_shape: "true", description: v("description"), background: v("background"), clothing: v("clothing"), 是否需要配音: "待分镜" };
  } else if (kind === "scene") {
    record = {
      ...(v("group") ? { group: v("group") } : {}),
      name,
      scene_number: splitSceneNumbers(values.scene_number),
      ...(v("type") ? { type: v("type") } : {}),
      ...(v("status") ? { status: v("status") } : {}),
      ...(v("anchor") ? { anchor: v("anchor") } : {}),
      description: v("description"),
    };
  } else {
    record = { name, scene_number: splitSceneNumbers(values.scene_number), background: v("background"), description: v("description") };
  }
  const saved = { ...passthrough, ...record };
  return kind === "scene" ? normalizeSceneEntry(saved) : saved;
}

const KIND_WORDS = { character: ["角色", "Character"], scene: ["场景", "Scene"], prop: ["道具", "Prop"], wardrobe: ["换装", "Wardrobe"] } as const;
export const kindWord = (kind: keyof typeof KIND_WORDS, english = false) => KIND_WORDS[kind][english ? 1 : 0];

export function requiredNameText(kind: AssetListKind, english = false) {
  return english ? `Please enter a ${kindWord(kind, true).toLowerCase()} name` : `请先填写${kindWord(kind)}名称`;
}

export const EDIT_FIELDS: Readonly<Record<AssetItem["kind"], readonly string[]>> = Object.freeze({
  character: ["name", "description", "background", "clothing"],
  scene: ["group", "name", "type", "status", "description"],
  wardrobe: ["name", "from_sc", "to_sc", "redesign_reason", "clothing"],
  prop: ["name", "background", "description"],
});

/** The edit dialog's starting values. */
export function editStartValues(item: Pick<AssetItem, "kind" | "raw">): DialogValues {
  const values: DialogValues = {};
  for (const key of EDIT_FIELDS[item.kind]) values[key] = textOf(item.raw[key]);
  if (item.kind === "scene" && !values.group) values.group = textOf(item.raw.name);
  return values;
}

/** The record an edit saves: the item's record, the passthrough fields, then the edited fields. */
export function editValuesToRecord(item: Pick<AssetItem, "kind" | "raw">, values: DialogValues, passthrough: AssetRecord = {}): AssetRecord {
  const record: AssetRecord = { ...item.raw, ...passthrough };
  for (const key of EDIT_FIELDS[item.kind]) record[key] = textOf(values[key]);
  return record;
}

export interface AssetRequest {
  kind: AssetItem["kind"];
  name: string;
  wardrobeIdentity?: { roleName: string; fromScene: string; toScene: string } | null;
}

/** Whether an item is the asset another section asked for. */
export function matchRequestedAsset(item: Pick<AssetItem, "kind" | "raw">, request: AssetRequest): boolean {
  if (item.kind !== request.kind) return false;
  const key = assetNameKey(request.name);
  if (item.kind === "wardrobe") {
    const identity = request.wardrobeIdentity;
    if (identity) {
      return (
        assetNameKey(item.raw.name) === assetNameKey(identity.roleName) &&
        assetNameKey(item.raw.from_sc) === assetNameKey(identity.fromScene) &&
        assetNameKey(item.raw.to_sc) === assetNameKey(identity.toScene)
      );
    }
    return key !== "" && assetNameKey(wardrobeStem(item.raw)) === key;
  }
  if (!key) return false;
  return assetNameKey(item.raw.name) === key || (item.kind === "scene" && assetNameKey(item.raw.group) === key);
}

/** A character's dialogue text as the edit dialog shows it. */
export function dialogueText(voiceText: string | undefined, english = false): string {
  let text = textOf(voiceText)
    .replace(/^(需要配音|台词位置|Dialogue location)\s*[:：]\s*/i, "")
    .replace(/^是[，,]/, "")
    .trim();
  if (!text) text = "无";
  const label = english ? "Dialogue location: " : "台词位置：";
  if (text === "待分镜" || text.toLowerCase() === "pending storyboard") return `${label}${english ? "Pending storyboard" : "待分镜"}`;
  if (text === "否" || text === "无" || text.toLowerCase() === "none") return `${label}${english ? "None" : "无"}`;
  return `${label}${text.replace(/、/g, ", ")}`;
}
