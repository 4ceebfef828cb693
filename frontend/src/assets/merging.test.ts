import { describe, expect, it } from "vitest";
import {
  dialogValuesToRecord,
  dialogueText,
  draftToDialogValues,
  editStartValues,
  editValuesToRecord,
  matchRequestedAsset,
  mergeIdentifiedAssets,
  replaceOrAppendAsset,
  SCENE_REFRESH_KEYS,
} from "./merging";

const narrator = { name: "旁白", is_system_narrator: true };

describe("merging identified lists", () => {
  it("with keep off keeps only the narrator and drops identified records named like it", () => {
    expect(mergeIdentifiedAssets([narrator, { name: "A" }, { name: "B" }], [{ name: "旁白" }, { name: "C" }, { description: "x" }], false)).toEqual([
      narrator,
      { name: "C" },
      { description: "x" },
    ]);
  });

  it("with keep on refreshes only the refresh keys and appends new names", () => {
    const stored = [{ name: "S", anchor: "old", description: "keep" }];
    const merged = mergeIdentifiedAssets(stored, [{ name: " S ", anchor: "new", description: "other" }, { name: "T" }, { name: "T", anchor: "t2" }, { x: 1 }], true, SCENE_REFRESH_KEYS);
    expect(merged).toEqual([{ name: "S", anchor: "new", description: "keep" }, { name: "T", anchor: "t2" }]);
    expect(mergeIdentifiedAssets([{ name: "A", description: "old" }], [{ name: "A", description: "new" }], true)).toEqual([{ name: "A", description: "old" }]);
    expect(mergeIdentifiedAssets([], [{ x: 1 }], true)).toEqual([{ x: 1 }]);
  });

  it("replaces records of the same name or appends", () => {
    expect(replaceOrAppendAsset("prop", [{ name: "P", description: "a" }], { name: "P", description: "b" })).toEqual({ records: [{ name: "P", description: "b" }], replaced: true });
    expect(replaceOrAppendAsset("scene", [{ name: "S" }], { name: "N", description: "", detail_describe: "d" })).toEqual({
      records: [{ name: "S" }, { name: "N", description: "d" }],
      replaced: false,
    });
  });
});

describe("dialog values", () => {
  it("keeps the typed scene name while the draft's fields pass through", () => {
    const draft = draftToDialogValues("scene", { name: "别名", group: "G", type: "派生", status: "夜", anchor: { x: 1 }, scene_number: ["EP01_SC01", "EP01_SC02"] });
    expect(draft.values).toMatchObject({ anchor: "", scene_number: "EP01_SC01\nEP01_SC02" });
    const record = dialogValuesToRecord("scene", { ...draft.values, name: "我的场景", anchor: "" }, draft.passthrough);
    expect(record).toMatchObject({ name: "我的场景", group: "G", type: "派生", status: "夜", anchor: { x: 1 }, scene_number: ["EP01_SC01", "EP01_SC02"] });
    expect(() => dialogValuesToRecord("prop", { name: " " })).toThrow("请先填写道具名称");
    expect(dialogValuesToRecord("prop", { name: "P", scene_number: "EP01_SC01，EP01_SC02、 EP01_SC03" }).scene_number).toEqual(["EP01_SC01", "EP01_SC02", "EP01_SC03"]);
    expect(dialogValuesToRecord("character", { name: "A" })).toEqual({ name: "A", is_human_shape: "true", description: "", background: "", clothing: "", 是否需要配音: "待分镜" });
  });

  it("edits over the stored record", () => {
    const item = { kind: "scene" as const, raw: { name: "N", extra: 1 } };
    expect(editStartValues(item)).toEqual({ group: "N", name: "N", type: "", status: "", description: "" });
    expect(editValuesToRecord(item, { group: "G", name: " N2 ", type: "t", status: "", description: "d" })).toEqual({ name: "N2", extra: 1, group: "G", type: "t", status: "", description: "d" });
  });

  it("matches requested assets by name key, scene group and wardrobe identity", () => {
    expect(matchRequestedAsset({ kind: "scene", raw: { name: "大堂", group: "客栈" } }, { kind: "scene", name: "客栈" })).toBe(true);
    const wardrobe = { kind: "wardrobe" as const, raw: { name: "Lin", from_sc: "EP01_SC01", to_sc: "EP01_SC02" } };
    expect(matchRequestedAsset(wardrobe, { kind: "wardrobe", name: "lin_ep01_sc01_ep01_sc02" })).toBe(true);
    expect(matchRequestedAsset(wardrobe, { kind: "wardrobe", name: "x", wardrobeIdentity: { roleName: "LIN", fromScene: "ep01_sc01", toScene: "EP01_SC02" } })).toBe(true);
    expect(matchRequestedAsset(wardrobe, { kind: "character", name: "Lin" })).toBe(false);
  });

  it.each([
    ["台词位置：待分镜", "台词位置：待分镜"],
    ["需要配音：是，EP01、EP02", "台词位置：EP01, EP02"],
    ["否", "台词位置：无"],
    ["", "台词位置：无"],
  ])("shows the dialogue of %j as %j", (voiceText, shown) => {
    expect(dialogueText(voiceText)).toBe(shown);
  });
});
