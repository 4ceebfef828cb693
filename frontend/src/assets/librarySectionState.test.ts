import { describe, expect, it } from "vitest";
import type { AssetItem, AssetItemLists } from "@/lib/assets/items";
import type { LoadedAssets } from "@/lib/assets/load";
import { emptyStoryboardScan } from "@/lib/assets/storyboardScan";
import { filterEntries, listEntries, sameLoad } from "./librarySectionState";

const item = (kind: AssetItem["kind"], name: string, payloadIndex: number, extra: Partial<AssetItem> = {}): AssetItem => ({
  subtitle: "",
  description: "",
  ...extra,
  id: `${extra.id ?? ""}${kind}-${name}-${payloadIndex}`,
  kind,
  name,
  payloadIndex,
  raw: { name, ...(extra.raw ?? {}) },
});
const lists = (partial: Partial<AssetItemLists>): AssetItemLists => ({ characters: [], scenes: [], props: [], wardrobes: [], ...partial });

describe("library lists", () => {
  it("pairs a target with the source of its name and shows the other source as pending", () => {
    const targets = lists({ characters: [item("character", "乙", 0)] });
    const sources = lists({ characters: [item("character", "甲", 0, { id: "source-" }), item("character", "乙", 1, { id: "source-" })] });
    const entries = listEntries(targets, sources, "all");
    expect(entries.map((e) => [e.item.id, e.source?.name, !!e.placeholder])).toEqual([
      ["character-乙-0", "乙", false],
      ["source-only-source-character-甲-0", "甲", true],
    ]);
    expect(entries[1]!.item.subtitle).toBe("待生成目标资产");
    expect(filterEntries(targets, sources).find((f) => f.id === "character")!.count).toBe(2);
  });

  it("orders kinds and filters wardrobes by part", () => {
    const all = lists({
      characters: [item("character", "A", 0, { tag: "female" })],
      scenes: [item("scene", "S", 0)],
      props: [item("prop", "P", 0)],
      wardrobes: [item("wardrobe", "A-套装1", 0, { raw: { name: "A", part_num: 2 } }), item("wardrobe", "A-套装2", 1, { raw: { name: "A", part_num: 10 } })],
    });
    expect(listEntries(all, null, "all").map((e) => e.item.kind)).toEqual(["character", "scene", "prop", "wardrobe", "wardrobe"]);
    expect(listEntries(all, null, "wardrobe-EP10").map((e) => e.item.name)).toEqual(["A-套装2"]);
    expect(listEntries(all, null, "character-male")).toEqual([]);
    const filters = filterEntries(all, null);
    expect(filters.filter((f) => f.id.startsWith("wardrobe-")).map((f) => f.label)).toEqual(["EP02", "EP10"]);
    expect(filters[0]).toMatchObject({ id: "all", count: 5 });
  });

  it("keeps the shown load only when a reload found exactly the same, storyboard scan included", () => {
    const load = (speaks: string[]): LoadedAssets => {
      const scan = emptyStoryboardScan();
      scan.voicePartsMap.set("lin", new Set(speaks));
      return { payloads: { characters: [{ name: "Lin" }], scenes: [], props: [] }, sourcePayloads: null, scan, wardrobeEntries: [], items: lists({ characters: [item("character", "Lin", 0)] }), sourceItems: null, annotated: [] };
    };
    expect(sameLoad(load(["EP01"]), load(["EP01"]))).toBe(true);
    expect(sameLoad(load(["EP01"]), load(["EP02"]))).toBe(false);
    expect(sameLoad(null, load([]))).toBe(false);
  });
});
