// Asset records as stored in the project's list files, and the small readers every part uses.
import { assetNameKey } from "./names";

export type AssetRecord = Record<string, unknown>;
export type AssetListKind = "character" | "scene" | "prop";
export type AssetKind = AssetListKind | "wardrobe";

export const ASSET_LIST_KEYS: Readonly<Record<AssetListKind, "characters" | "sets" | "props">> = Object.freeze({
  character: "characters",
  scene: "sets",
  prop: "props",
});

export const NARRATOR_NAME = "旁白";

/** A value as trimmed text; nothing and non-text objects read as empty. */
export function textOf(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

/** The first non-empty text among the keys. */
export function firstText(record: AssetRecord | null | undefined, keys: readonly string[]): string {
  if (!record) return "";
  for (const key of keys) {
    const value = textOf(record[key]);
    if (value) return value;
  }
  return "";
}

export const isPlainObject = (value: unknown): value is AssetRecord =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const NON_HUMAN_WORDS = new Set(["false", "0", "否", "非人形"]);

function nonHumanValue(value: unknown): boolean {
  if (value === false) return true;
  return typeof value === "string" && NON_HUMAN_WORDS.has(value.trim().toLowerCase());
}

/** True for a subject that is not human-shaped; a missing flag means human. */
export function isNonHumanCharacter(record: AssetRecord | null | undefined): boolean {
  if (!record) return false;
  return nonHumanValue(record.is_human_shape) || nonHumanValue(record.isHumanShape);
}

export const isNarratorRecord = (record: AssetRecord | null | undefined): boolean =>
  record?.is_system_narrator === true;

export const isNarratorName = (name: unknown): boolean => assetNameKey(name) === NARRATOR_NAME;

export const SCENE_DETAIL_KEYS = ["detail_describe", "detail_described", "detail_description", "detailDescription"] as const;

/** A scene with its detail keys folded into an empty description; the detail keys are always dropped. */
export function normalizeSceneEntry<T extends AssetRecord>(scene: T): T {
  const next: AssetRecord = { ...scene };
  if (!textOf(next.description)) {
    const detail = firstText(scene, SCENE_DETAIL_KEYS);
    if (detail) next.description = detail;
  }
  for (const key of SCENE_DETAIL_KEYS) delete next[key];
  return next as T;
}

const sceneType = (scene: AssetRecord) => textOf(scene.type).toLowerCase();
export const isDerivedScene = (scene: AssetRecord) => /派生|derived/.test(sceneType(scene));
export const isBaseScene = (scene: AssetRecord) => /基准|base/.test(sceneType(scene));

/** The first base scene whose group or name is the derived scene's group. */
export function findBaseScene(scene: AssetRecord, scenes: readonly AssetRecord[]): AssetRecord | null {
  const group = textOf(scene.group);
  if (!group) return null;
  return scenes.find((candidate) => isBaseScene(candidate) && (textOf(candidate.group) === group || textOf(candidate.name) === group)) ?? null;
}

/** A character's costume as the display reads it. */
export const characterClothing = (record: AssetRecord) =>
  firstText(record, ["clothing", "full_body_front", "full_body_back", "full_body_side"]);

/** Splits a shot-list input at line breaks, commas, "、" and white space. */
export function splitSceneNumbers(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(textOf).filter(Boolean);
  return textOf(value)
    .split(/[\n\r,，、\s]+/)
    .map((part) => part.trim())
    .filter(Boolean);
}
