// What the asset library section keeps for the life of the window: the last four loads (by
// project and interface language) and the chosen filter of each section.
import type { LoadedAssets } from "@/lib/assets/load";
import type { ProjectRecord } from "@/lib/api/projects";
import { assetNameKey, episodeLabel } from "@/lib/assets/names";
import type { AssetItem, AssetItemLists } from "@/lib/assets/items";
import { ta } from "./texts";

export interface CachedLoad {
  loaded: LoadedAssets;
  project: ProjectRecord | null;
  /** Read ahead of the section's open and not shown yet. */
  unseen?: boolean;
}

const CACHE_SIZE = 4;
const cache = new Map<string, CachedLoad>();
const cacheKey = (projectId: string, language: string) => `${projectId}\n${language}`;

export function cachedLoad(projectId: string, language: string): CachedLoad | undefined {
  const key = cacheKey(projectId, language);
  const entry = cache.get(key);
  if (entry) {
    cache.delete(key);
    cache.set(key, entry);
  }
  return entry;
}

export function rememberLoad(projectId: string, language: string, entry: CachedLoad): void {
  const key = cacheKey(projectId, language);
  cache.delete(key);
  cache.set(key, entry);
  while (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!);
}

// Maps and sets (the storyboard scan's) count by their entries. A load is never changed once made,
// so the shown one's text is made once, not again at every reload.
const loadTexts = new WeakMap<LoadedAssets, string>();
const loadText = (value: LoadedAssets) => {
  let text = loadTexts.get(value);
  if (text === undefined) {
    text = JSON.stringify(value, (_key, v: unknown) => (v instanceof Map ? [...v] : v instanceof Set ? [...v] : v));
    loadTexts.set(value, text);
  }
  return text;
};

/** Whether a new load found exactly what the last one did, so the shown one can stay. */
export function sameLoad(a: LoadedAssets | null | undefined, b: LoadedAssets): boolean {
  return !!a && (a === b || loadText(a) === loadText(b));
}

const filters = new Map<string, string>();
const filterKey = (projectId: string, sectionId: string) => `${projectId}:${sectionId}:asset-list-filter`;
export const rememberedFilter = (projectId: string, sectionId: string) => filters.get(filterKey(projectId, sectionId)) ?? "all";
export const rememberFilter = (projectId: string, sectionId: string, filter: string) => void filters.set(filterKey(projectId, sectionId), filter);

export interface ListEntry {
  item: AssetItem;
  source?: AssetItem | null;
  placeholder?: boolean;
}

const KINDS = ["characters", "scenes", "props"] as const;

function passes(item: AssetItem, filter: string): boolean {
  if (filter === "all") return true;
  if (filter === "character") return item.kind === "character";
  if (filter.startsWith("character-")) return item.kind === "character" && item.tag === filter.slice("character-".length);
  if (filter === "scene" || filter === "prop" || filter === "wardrobe") return item.kind === filter;
  if (filter.startsWith("wardrobe-")) return item.kind === "wardrobe" && episodeLabel(Number(item.raw.part_num)) === filter.slice("wardrobe-".length);
  return false;
}

/** Pairs each target with a source asset: the same name first, else the same position. */
export function pairSources(targets: readonly AssetItem[], sources: readonly AssetItem[]): { pairs: Map<string, AssetItem>; unpaired: AssetItem[] } {
  const used = new Set<number>();
  const pairs = new Map<string, AssetItem>();
  targets.forEach((target) => {
    const key = assetNameKey(target.name);
    let index = sources.findIndex((source, i) => !used.has(i) && assetNameKey(source.name) === key);
    if (index < 0) index = sources.findIndex((_, i) => i === target.payloadIndex && !used.has(i));
    if (index >= 0) {
      used.add(index);
      pairs.set(target.id, sources[index]!);
    }
  });
  return { pairs, unpaired: sources.filter((_, i) => !used.has(i)) };
}

/** The entries shown for a filter, with redraw sources paired and source-only cards appended. */
export function listEntries(items: AssetItemLists, sourceItems: AssetItemLists | null, filter: string): ListEntry[] {
  const entries: ListEntry[] = [];
  const sourceOnly: ListEntry[] = [];
  for (const key of KINDS) {
    const paired = sourceItems ? pairSources(items[key], sourceItems[key]) : null;
    for (const item of items[key]) if (passes(item, filter)) entries.push({ item, source: paired?.pairs.get(item.id) ?? null });
    for (const source of paired?.unpaired ?? []) {
      if (!passes(source, filter)) continue;
      sourceOnly.push({
        item: { ...source, id: `source-only-${source.id}`, subtitle: ta("section.pendingTarget"), description: ta("section.targetMissing"), imagePath: null, threeViewImagePath: null, referenceVideoPath: null, voicePath: null },
        source,
        placeholder: true,
      });
    }
    if (key === "props") for (const item of items.wardrobes) if (passes(item, filter)) entries.push({ item });
  }
  // Wardrobes follow the props, source-only cards come last.
  return [...entries, ...sourceOnly];
}

export interface FilterEntry {
  id: string;
  label: string;
  count: number;
}

export function filterEntries(items: AssetItemLists, sourceItems: AssetItemLists | null): FilterEntry[] {
  const larger = (key: (typeof KINDS)[number], pick: (item: AssetItem) => boolean = () => true) =>
    Math.max(items[key].filter(pick).length, sourceItems ? sourceItems[key].filter(pick).length : 0);
  const characters = larger("characters");
  const scenes = larger("scenes");
  const props = larger("props");
  const parts = new Map<string, number>();
  for (const item of items.wardrobes) {
    const label = episodeLabel(Number(item.raw.part_num));
    parts.set(label, (parts.get(label) ?? 0) + 1);
  }
  const tag = (t: string) => (item: AssetItem) => item.tag === t;
  return [
    { id: "all", label: ta("filter.all"), count: characters + scenes + props + items.wardrobes.length },
    { id: "character", label: ta("filter.character"), count: characters },
    { id: "character-male", label: ta("filter.character-male"), count: larger("characters", tag("male")) },
    { id: "character-female", label: ta("filter.character-female"), count: larger("characters", tag("female")) },
    { id: "character-other", label: ta("filter.character-other"), count: larger("characters", tag("other")) },
    { id: "scene", label: ta("filter.scene"), count: scenes },
    { id: "prop", label: ta("filter.prop"), count: props },
    { id: "wardrobe", label: ta("filter.wardrobe"), count: items.wardrobes.length },
    ...[...parts.entries()]
      .sort(([a], [b]) => a.localeCompare(b, undefined, { numeric: true }))
      .map(([label, count]) => ({ id: `wardrobe-${label}`, label, count })),
  ];
}
