import { describe, expect, it } from "vitest";
import { PROJECT, group, indexOf, picture, shot, zh } from "../plans/fixtures";
import { findRoleReferenceVideo, findWardrobeReferenceVideo } from "./assetFileIndex";
import { chosenReferences } from "./chosenReferences";
import { groupSpeakingRoles } from "./speakers";
import { missingReferenceLines } from "./missingReferences";
import { submissionReferences } from "./submissionReferences";
import { systemReferences } from "./systemReferences";
import type { ReferenceContext } from "./referenceContext";
import { emptyIgnoreMap } from "@/lib/storyboard";
import { normalizeReferenceAssetInfos, parseWardrobeName } from "./referenceInfo";

const emptyReferenceContext = (index: ReferenceContext["index"]): ReferenceContext => ({ index, voiceSources: {}, systemNarrators: [], ignores: emptyIgnoreMap(), wardrobeByPart: {} });

describe("reference records", () => {
  it("keeps a repeated picture once and numbers tokens per media type", () => {
    const list = normalizeReferenceAssetInfos([
      { kind: "character", name: "甲", image_path: "assets/characters/甲.png" },
      { kind: "character", name: "甲", path: "assets/characters/甲.png" },
      { name: "甲", path: "assets/characters/voices/甲.wav" },
      { kind: "prop", path: "assets/props/prop_灯.png" },
      { kind: "scene" },
    ]);
    expect(list.map((ref) => [ref.name, ref.media_type, ref.image_token, ref.requires_asset, ref.reference_subtype])).toEqual([
      ["甲", "image", "image_1", true, "角色主图"],
      ["甲", "audio", "audio_1", false, ""],
      ["prop_灯.png", "image", "image_2", false, ""],
    ]);
  });

  it.each([
    ["张三_EP01_SC02_EP01_SC05", "张三_EP01_SC02_EP01_SC05"],
    ["张三_SC2_EP1_SC5", "张三_EP01_SC02_EP01_SC05"],
    ["张三_2_5", null],
  ])("reads %s as a wardrobe name", (name, expected) => {
    expect(parseWardrobeName(name)?.name ?? null).toBe(expected);
  });
});

describe("reference video lookups", () => {
  const pair = ["assets/characters/videos/甲.mp4", "assets/characters/videos/甲_local_voice_reference.mp4"];
  const wardrobePair = ["assets/wardrobe/EP01/videos/甲_EP01_SC02_EP01_SC05.mp4", "assets/wardrobe/EP01/videos/甲_EP01_SC02_EP01_SC05_local_voice_reference.mp4"];
  it.each([
    ["only the upload", [pair[0]], {}, pair[0]],
    ["only the local build", [pair[1]], {}, pair[1]],
    ["the upload is newer", pair, { [pair[0]]: 2000, [pair[1]]: 1000 }, pair[0]],
    ["the local build is newer", pair, { [pair[0]]: 1000, [pair[1]]: 2000 }, pair[1]],
    ["equal times", pair, { [pair[0]]: 1000, [pair[1]]: 1000 }, pair[1]],
  ])("%s", (_, files, times, expected) => {
    expect(findRoleReferenceVideo(indexOf(files, times), "甲")).toBe(expected);
    const wardrobe = files.map((path) => wardrobePair[pair.indexOf(path)]);
    const wardrobeTimes = Object.fromEntries(Object.entries(times).map(([path, time]) => [wardrobePair[pair.indexOf(path)], time]));
    expect(findWardrobeReferenceVideo(indexOf(wardrobe, wardrobeTimes), "甲_EP01_SC02_EP01_SC05")).toBe(wardrobePair[pair.indexOf(expected)]);
  });
});

describe("group references", () => {
  const context = () => ({
    ...emptyReferenceContext(indexOf(["assets/characters/voices/旁白君.wav", "assets/characters/张三.png", "assets/scene/scene_客厅.png"])),
    systemNarrators: ["旁白君"],
  });

  it("a narrator line speaks with the first system narrator, who is never a missing character", () => {
    const g = group(1, [shot({ id: "EP01_SC01", speaker: "旁白", characters: ["张三"], scenes: ["客厅"] })], []);
    const ctx = context();
    expect(groupSpeakingRoles(g, ctx)).toEqual(["旁白君"]);
    const system = systemReferences(PROJECT, g, ctx);
    expect(system.map((ref) => [ref.name, ref.reference_subtype, ref.path])).toEqual([
      ["张三", "角色主图", "assets/characters/张三.png"],
      ["旁白君", "角色说话声音", "assets/characters/voices/旁白君.wav"],
      ["客厅", "", "assets/scene/scene_客厅.png"],
    ]);
    const withNarrator = group(1, [shot({ id: "EP01_SC01", speaker: "旁白", characters: ["旁白君"] })], []);
    expect(missingReferenceLines(PROJECT, withNarrator, ctx, zh)).toEqual([]);
  });

  it("lists the shots that lack scene or character pictures, in shot order", () => {
    const g = group(1, [shot({ id: "EP01_SC02", characters: ["张三", "李四"], scenes: ["客厅", "卧室"] }), shot({ id: "EP01_SC01", characters: ["张三"], scenes: ["客厅"] })], []);
    const ctx = { ...emptyReferenceContext(indexOf(["assets/scene/scene_卧室.png", "assets/characters/李四.png"])) };
    expect(missingReferenceLines(PROJECT, g, ctx, zh)).toEqual(["分镜 EP01_SC01 缺少参考图：场景（客厅） 角色（张三）", "分镜 EP01_SC02 缺少参考图：场景（客厅） 角色（张三）"]);
  });

  it("drops a saved reference whose path climbs out of the project from the submission", () => {
    const saved = [picture("甲"), { kind: "prop", name: "灯", path: "assets/props/../../../etc/passwd.png", media_type: "image" }, { kind: "scene", name: "外", path: "/etc/hosts.png" }];
    const g = group(1, [shot({ id: "EP01_SC01", characters: ["甲"], props: ["灯"] })], [picture("甲")], { promptReferenceAssetInfos: saved, promptReferenceSelectionManual: true });
    expect(submissionReferences(PROJECT, g).map((ref) => ref.path)).toEqual(["/proj/assets/characters/multi-view/甲_three_view.png"]);
    const automatic = { ...g, promptReferenceSelectionManual: false };
    expect(submissionReferences(PROJECT, automatic).every((ref) => ref.path.startsWith("/proj/assets/"))).toBe(true);
  });

  it("rebuilds an untouched automatic choice once a speaking voice exists, and keeps a touched one", () => {
    const ctx = { ...emptyReferenceContext(indexOf(["assets/characters/张三.png", "assets/characters/voices/张三.wav"])) };
    const g = group(1, [shot({ id: "EP01_SC01", speaker: "张三", characters: ["张三"] })], []);
    const saved = { reference_asset_infos: [{ kind: "character", name: "张三", path: "assets/characters/张三.png" }], reference_selection_manual: true };
    const rebuilt = chosenReferences(PROJECT, g, saved, ctx);
    expect(rebuilt.manual).toBe(false);
    expect(rebuilt.references.map((ref) => ref.media_type)).toEqual(["image", "audio"]);
    const touched = chosenReferences(PROJECT, g, { ...saved, reference_selection_touched: true }, ctx);
    expect(touched).toMatchObject({ manual: true });
    expect(touched.references).toHaveLength(1);
  });
});
