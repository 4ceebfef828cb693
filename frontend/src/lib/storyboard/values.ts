// Small readers shared by the storyboard data layer: model replies and stored files come in
// loose shapes, so every value is read defensively.
import { assetNameKey } from "@/lib/assets/names";

export type JsonObject = Record<string, unknown>;

/** Chooses the Chinese or the English text of a pair for the current interface language. */
export type PickText = (zh: string, en: string) => string;

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function deepCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

/** A trimmed text of a text or number; anything else is empty. */
export function textOf(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

/** The first non-empty text among the given keys of an object. */
export function firstText(source: unknown, keys: readonly string[]): string {
  if (!isObject(source)) return "";
  for (const key of keys) {
    const text = textOf(source[key]);
    if (text) return text;
  }
  return "";
}

export function orNone(value: unknown): string {
  return textOf(value) || "无";
}

/** Name comparison: invisible characters removed, white space collapsed, lower case. */
// Names repeat across thousands of shots; their keys are worked out once.
const nameKeys = new Map<string, string>();

export function nameKey(value: unknown): string {
  if (typeof value !== "string") return assetNameKey(value);
  let key = nameKeys.get(value);
  if (key === undefined) {
    if (nameKeys.size >= 10_000) nameKeys.clear();
    key = assetNameKey(value);
    nameKeys.set(value, key);
  }
  return key;
}

export function padNumber(value: number): string {
  return String(value).padStart(2, "0");
}

/** The JSON of a stored text; a blank text is an empty object, invalid JSON throws. */
export function parseJsonText(text: unknown): unknown {
  const source = typeof text === "string" ? text.trim() : "";
  return source ? JSON.parse(source) : {};
}

/** The form every storyboard file is written in. */
export function toJsonFileText(value: unknown): string {
  return `${JSON.stringify(value, null, 2)}\n`;
}

/** A positive integer of a number (rounded down) or a text (leading integer, else first digits); else 0. */
export function positiveInteger(value: unknown): number {
  let result = 0;
  if (typeof value === "number" && Number.isFinite(value)) {
    result = Math.floor(value);
  } else if (typeof value === "string") {
    const trimmed = value.trim();
    const leading = /^[+-]?\d+/.exec(trimmed);
    if (leading) result = Number.parseInt(leading[0], 10);
    else {
      const digits = /\d+/.exec(trimmed);
      result = digits ? Number.parseInt(digits[0], 10) : 0;
    }
  }
  return Number.isFinite(result) && result > 0 ? result : 0;
}

const TRUE_FLAGS = new Set(["true", "1", "yes", "y", "是"]);
const FALSE_FLAGS = new Set(["false", "0", "no", "n", "否"]);

/** A flag of a boolean or of a yes/no text; anything else is unset. */
export function readFlag(value: unknown): boolean | undefined {
  if (typeof value === "boolean") return value;
  if (typeof value === "number") value = String(value);
  if (typeof value !== "string") return undefined;
  const text = value.trim().toLowerCase();
  if (TRUE_FLAGS.has(text)) return true;
  if (FALSE_FLAGS.has(text)) return false;
  return undefined;
}

/** An item's name: `name`, "名称" or "名字" of an object, else the item's text. */
export function itemName(item: unknown): string {
  if (isObject(item)) return firstText(item, ["name", "名称", "名字"]);
  return textOf(item);
}

/** Trimmed non-empty names of a list of texts or named objects. */
export function nameList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const names: string[] = [];
  for (const item of value) {
    const name = itemName(item);
    if (name) names.push(name);
  }
  return names;
}

/** Names without repeats, compared lower-cased; the first spelling stays. */
export function distinctNames(names: Iterable<string>): string[] {
  // A shot names a handful: a list of the keys seen is cheaper than a set until it grows.
  const keys: string[] = [];
  let seen: Set<string> | null = null;
  const result: string[] = [];
  for (const raw of names) {
    const name = raw.trim();
    if (!name) continue;
    const key = name.toLowerCase();
    if (seen ? seen.has(key) : keys.includes(key)) continue;
    if (seen) seen.add(key);
    else if (keys.push(key) > 16) seen = new Set(keys);
    result.push(name);
  }
  return result;
}

/** Splits an edited list text at "、", ",", "，" and line feeds. */
export function splitNames(text: unknown): string[] {
  return String(text ?? "")
    .split(/[、,，\n\r]/)
    .map((part) => part.trim())
    .filter(Boolean);
}

/** True when the text holds a Chinese character. */
export function hasChinese(text: unknown): boolean {
  return /[\u3400-\u9fff]/.test(String(text ?? ""));
}

/** Asks the bilingual picker which language the interface shows. */
export function pickerIsEnglish(pick: PickText): boolean {
  return pick("__lumetra_lang_probe_zh__", "__lumetra_lang_probe_en__") === "__lumetra_lang_probe_en__";
}

/** Chinese ordering with numbers compared by value. */
export const chineseCollator = new Intl.Collator("zh-CN", { numeric: true });
