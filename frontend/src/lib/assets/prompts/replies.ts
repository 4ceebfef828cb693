// Readers of the chat tasks' replies: JSON that may be fenced, wrapped in prose or nested.
import { pair } from "@/i18n";
import { assetNameKey } from "../names";
import { ASSET_LIST_KEYS, firstText, isPlainObject, normalizeSceneEntry, textOf, type AssetListKind, type AssetRecord } from "../records";

export const EMPTY_REPLY_ERROR = "AI 未返回有效内容";
export const INVALID_JSON_ERROR = "AI 返回内容不是有效 JSON";

function tryParse(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function slice(text: string, open: string, close: string): string | null {
  const start = text.indexOf(open);
  const end = text.lastIndexOf(close);
  return start >= 0 && end > start ? text.slice(start, end + 1) : null;
}

export function parseAiJson(reply: unknown): unknown {
  let text = textOf(reply);
  if (!text) throw new Error(pair(EMPTY_REPLY_ERROR, "The AI returned no usable content"));
  const fenced = /```(?:json)?\s*([\s\S]*?)```/i.exec(text);
  if (fenced) text = fenced[1]!.trim();
  for (const candidate of [text, slice(text, "{", "}"), slice(text, "[", "]")]) {
    if (candidate == null) continue;
    const parsed = tryParse(candidate);
    if (parsed.ok) return parsed.value;
  }
  throw new Error(pair(INVALID_JSON_ERROR, "AI returned invalid JSON"));
}

const objectsOf = (list: unknown[]): AssetRecord[] => list.filter(isPlainObject);
const NESTED_KEYS = ["data", "result", "output", "items"] as const;

function findList(value: unknown, listKey: string): AssetRecord[] {
  if (typeof value === "string") return findList(parseAiJson(value), listKey);
  if (Array.isArray(value)) return objectsOf(value);
  if (!isPlainObject(value)) return [];
  if (listKey in value) {
    const own = value[listKey];
    return Array.isArray(own) ? objectsOf(own) : [];
  }
  for (const key of NESTED_KEYS) {
    if (!(key in value)) continue;
    const found = findList(value[key], listKey);
    if (found.length) return found;
  }
  return [];
}

/** The records of one list key in a reply, wherever the service put them. */
export function extractAssetList(reply: unknown, listKey: "characters" | "sets" | "props"): AssetRecord[] {
  const value = typeof reply === "string" ? parseAiJson(reply) : reply;
  const list = findList(value, listKey);
  return listKey === "sets" ? list.map(normalizeSceneEntry) : list;
}

/** The one record a draft reply offers for the requested name. */
export function pickDraftEntry(reply: unknown, kind: AssetListKind, requestedName: string): AssetRecord | null {
  const value = typeof reply === "string" ? parseAiJson(reply) : reply;
  let list = extractAssetList(value, ASSET_LIST_KEYS[kind]);
  if (!list.length && isPlainObject(value) && (textOf(value.name) || textOf(value.group))) {
    list = [kind === "scene" ? normalizeSceneEntry(value) : value];
  }
  const wanted = textOf(requestedName);
  return (
    list.find((entry) => textOf(entry.name) === wanted || (kind === "scene" && textOf(entry.group) === wanted)) ?? list[0] ?? null
  );
}

export const SINGLE_CHARACTER_MISSING = "AI 未返回单个角色 JSON";

/** The character of a refine reply, or nothing when the reply holds no single character. */
export function pickRefinedCharacter(reply: unknown): AssetRecord | null {
  const value = typeof reply === "string" ? parseAiJson(reply) : reply;
  const list = extractAssetList(value, "characters");
  if (list.length === 1) return list[0]!;
  if (isPlainObject(value) && textOf(value.name)) return value;
  return null;
}

export interface WardrobeDesign {
  reason: string;
  clothing: string;
}

export function parseWardrobeDesignReply(reply: unknown, roleName: string): WardrobeDesign {
  const value = parseAiJson(reply);
  let entries: AssetRecord[] = [];
  if (isPlainObject(value) && Array.isArray(value.character_wardrobe)) entries = objectsOf(value.character_wardrobe);
  else if (Array.isArray(value)) entries = objectsOf(value);
  else if (isPlainObject(value)) entries = objectsOf(Object.values(value));
  if (!entries.length && isPlainObject(value) && ("clothing" in value || "redesign_reason" in value)) entries = [value];
  const key = assetNameKey(roleName);
  const entry = entries.find((candidate) => textOf(candidate.name).toLowerCase() === textOf(roleName).toLowerCase() || (key && assetNameKey(candidate.name) === key)) ?? entries[0];
  if (!entry) throw new Error(pair("AI 未返回可用的换装设计", "The AI returned no usable wardrobe design"));
  const reason = firstText(entry, ["redesign_reason", "redesignReason", "design_reason", "reason", "换装原因", "设计目的"]);
  const clothing = firstText(entry, ["clothing", "costume", "服装描述", "服装"]);
  if (!reason && !clothing) throw new Error(pair("AI 返回结果缺少换装原因和服装描述", "The AI reply lacks the wardrobe reason and clothing description"));
  return { reason, clothing };
}
