// Assets the user chose not to be reminded of, kept in assets/script/storyboard_missing_reference_ignores.json.
import type { ReferenceKind } from "./assetFiles";
import { isWardrobeAssetName, wardrobeCharacterOf } from "./wardrobe";
import { isObject, nameKey, textOf } from "./values";

export type AssetIgnoreMap = Record<ReferenceKind, Set<string>>;

const KINDS: readonly ReferenceKind[] = ["character", "scene", "prop"];

export const emptyIgnoreMap = (): AssetIgnoreMap => ({ character: new Set(), scene: new Set(), prop: new Set() });

export const copyIgnoreMap = (map: AssetIgnoreMap): AssetIgnoreMap => ({ character: new Set(map.character), scene: new Set(map.scene), prop: new Set(map.prop) });

/** The map of a parsed ignore file; anything unexpected reads as nothing ignored. */
export function readIgnoreMap(value: unknown): AssetIgnoreMap {
  const map = emptyIgnoreMap();
  if (!isObject(value)) return map;
  for (const kind of KINDS) {
    const list = value[kind];
    if (!Array.isArray(list)) continue;
    for (const item of list) {
      const name = typeof item === "string" ? textOf(item) : "";
      if (name) map[kind].add(name);
    }
  }
  return map;
}

// The file keeps its lists in plain code-unit order, so the same names always write the same file.
const codeUnitOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The file form: each list sorted by code unit. */
export function ignoreMapFileValue(map: AssetIgnoreMap): Record<ReferenceKind, string[]> {
  return {
    character: [...map.character].sort(codeUnitOrder),
    scene: [...map.scene].sort(codeUnitOrder),
    prop: [...map.prop].sort(codeUnitOrder),
  };
}

function inSet(set: ReadonlySet<string>, name: string): boolean {
  const key = nameKey(name);
  if (!key) return false;
  for (const item of set) if (nameKey(item) === key) return true;
  return false;
}

/** True when the name is ignored; a wardrobe name is ignored with its character. */
export function isIgnored(map: AssetIgnoreMap, kind: ReferenceKind, name: string): boolean {
  if (inSet(map[kind], name)) return true;
  return kind === "character" && isWardrobeAssetName(name) && inSet(map.character, wardrobeCharacterOf(name));
}
