// The project's asset lists (characters, scenes, props) as the storyboard reads and extends them.
import { readStoryboardAiJson } from "./aiJson";
import type { ReferenceKind } from "./assetFiles";
import { deepCopy, firstText, isObject, nameKey, type JsonObject } from "./values";

export interface AssetPayloads {
  characters: unknown;
  scenes: unknown;
  props: unknown;
}

const LIST_KEYS: Record<ReferenceKind, [english: string, chinese: string]> = {
  character: ["characters", "角色"],
  scene: ["sets", "场景"],
  prop: ["props", "道具"],
};
const PAYLOAD_OF: Record<ReferenceKind, keyof AssetPayloads> = { character: "characters", scene: "scenes", prop: "props" };

/** The list of a payload: the payload itself, else its list under the English, then the Chinese key. */
export function assetListOf(payload: unknown, kind: ReferenceKind): unknown[] {
  if (Array.isArray(payload)) return payload;
  if (!isObject(payload)) return [];
  const [english, chinese] = LIST_KEYS[kind];
  if (Array.isArray(payload[english])) return payload[english];
  return Array.isArray(payload[chinese]) ? payload[chinese] : [];
}

export const recordName = (record: unknown) => (isObject(record) ? firstText(record, ["name", "名称", "名字"]) : "");

export function assetRecords(payloads: AssetPayloads, kind: ReferenceKind): JsonObject[] {
  return assetListOf(payloads[PAYLOAD_OF[kind]], kind).filter(isObject);
}

/** The record of a name (name comparison), if the library has one. */
// The storyboard asks for the records of the same few names thousands of times: each list is
// indexed once by name key (rebuilt when its length changes; writers replace lists, not records).
const recordIndexes = new WeakMap<unknown[], { length: number; byKey: Map<string, JsonObject> }>();

function recordIndex(list: unknown[]): Map<string, JsonObject> {
  let index = recordIndexes.get(list);
  if (!index || index.length !== list.length) {
    const byKey = new Map<string, JsonObject>();
    for (const record of list) {
      if (!isObject(record)) continue;
      const key = nameKey(recordName(record));
      if (key && !byKey.has(key)) byKey.set(key, record);
    }
    index = { length: list.length, byKey };
    recordIndexes.set(list, index);
  }
  return index.byKey;
}

export function findAssetRecord(payloads: AssetPayloads, kind: ReferenceKind, name: string): JsonObject | undefined {
  const key = nameKey(name);
  if (!key) return undefined;
  const list = assetListOf(payloads[PAYLOAD_OF[kind]], kind);
  const hit = recordIndex(list).get(key);
  if (hit && nameKey(recordName(hit)) === key) return hit;
  return hit ? list.filter(isObject).find((record) => nameKey(recordName(record)) === key) : undefined;
}

export function needsManualUpload(record: unknown): boolean {
  if (!isObject(record)) return false;
  return record.manual_reference_upload_required === true || record.reference_input_mode === "manual_upload" || record.reference_image_source === "manual_upload";
}

export function hasAssetDesign(payloads: AssetPayloads, kind: ReferenceKind, name: string): boolean {
  const record = findAssetRecord(payloads, kind, name);
  return Boolean(record) && !needsManualUpload(record);
}

/** A copy of a payload with its list under the English key, as it is written. */
export function normalizeAssetPayload(payload: unknown, kind: ReferenceKind): JsonObject {
  const [english, chinese] = LIST_KEYS[kind];
  const list = deepCopy(assetListOf(payload, kind));
  const result: JsonObject = isObject(payload) ? deepCopy(payload) : {};
  delete result[chinese];
  result[english] = list;
  return result;
}

export function defaultAssetRecord(kind: ReferenceKind, name: string): JsonObject {
  if (kind === "character") return { name, description: `${name}，待根据分镜补充外貌细节。`, background: "来自分镜脚本的新角色，请按需继续完善。" };
  if (kind === "scene") return { group: name, name, type: "场景", status: "", anchor: "", description: `${name}，待根据分镜补充场景细节。` };
  return { name, background: "来自分镜脚本的新道具，请按需继续完善。", description: `${name}，待根据分镜补充道具细节。` };
}

/** A new asset whose reference picture the user uploads by hand. */
export function manualUploadRecord(kind: ReferenceKind, name: string, sceneIds: readonly string[]): JsonObject {
  const record: JsonObject = { ...defaultAssetRecord(kind, name), reference_input_mode: "manual_upload", reference_image_source: "manual_upload", manual_reference_upload_required: true };
  if (kind !== "character") record.scene_number = [...sceneIds];
  return record;
}

export interface AssetUpsert {
  nextPayloads: { characters: JsonObject; scenes: JsonObject; props: JsonObject };
  changed: boolean;
}

function normalizedPayloads(payloads: AssetPayloads): AssetUpsert["nextPayloads"] {
  return {
    characters: normalizeAssetPayload(payloads.characters, "character"),
    scenes: normalizeAssetPayload(payloads.scenes, "scene"),
    props: normalizeAssetPayload(payloads.props, "prop"),
  };
}

const sameRecordName = (a: unknown, b: unknown) => recordName(a).toLowerCase() === recordName(b).toLowerCase();

/** Puts a record in place of the one of its name (case-insensitive), or appends it. */
export function upsertAssetRecord(payloads: AssetPayloads, kind: ReferenceKind, record: JsonObject): AssetUpsert {
  const nextPayloads = normalizedPayloads(payloads);
  const list = nextPayloads[PAYLOAD_OF[kind]][LIST_KEYS[kind][0]] as unknown[];
  const index = list.findIndex((item) => sameRecordName(item, record));
  const next = deepCopy(record);
  if (index < 0) {
    list.push(next);
  } else {
    const old = list[index];
    if (kind !== "character" && !("scene_number" in next) && isObject(old) && "scene_number" in old) next.scene_number = old.scene_number;
    list[index] = next;
  }
  return { nextPayloads, changed: true };
}

/** Appends a record only when its name is new; existing names stay as they are. */
export function appendAssetRecordIfNew(payloads: AssetPayloads, kind: ReferenceKind, record: JsonObject): AssetUpsert {
  const nextPayloads = normalizedPayloads(payloads);
  const list = nextPayloads[PAYLOAD_OF[kind]][LIST_KEYS[kind][0]] as unknown[];
  if (list.some((item) => sameRecordName(item, record))) return { nextPayloads, changed: false };
  list.push(deepCopy(record));
  return { nextPayloads, changed: true };
}

/** The record a design reply gives for the asked asset, laid over the default record. */
export function designRecordFromReply(reply: unknown, kind: ReferenceKind, name: string): JsonObject {
  const value = typeof reply === "string" ? readStoryboardAiJson(reply) : reply;
  const list = assetListOf(value, kind).filter(isObject);
  const found = list.find((item) => recordName(item).toLowerCase() === name.trim().toLowerCase()) ?? list[0];
  const record: JsonObject = { ...defaultAssetRecord(kind, name), ...(found ?? {}), name };
  if (kind === "scene") record.group = firstText(found ?? {}, ["group"]) || recordName(found) || name;
  return record;
}
