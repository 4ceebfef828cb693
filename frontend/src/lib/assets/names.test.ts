import { describe, expect, it } from "vitest";
import {
  assetFileStem,
  assetNameKey,
  episodeLabel,
  idStem,
  safeAssetFileName,
  sameAssetName,
  underscoreFileStem,
  wardrobeLegacyStem,
  wardrobeStem,
} from "./names";
import { displayReferenceLabel, referenceFilterCategory, referenceMediaType } from "./referenceVocabulary";

describe("asset name rules", () => {
  it("treats spacing, zero-width marks and letter case as the same name", () => {
    expect(assetNameKey("  Li\u3000Ming ")).toBe("li ming");
    expect(sameAssetName("Li\u3000Ming", "  li   MING\u200B ")).toBe(true);
    expect(sameAssetName("", " ")).toBe(false);
    expect(sameAssetName("小明", "小明妈妈")).toBe(false);
  });

  it.each([
    ["a/b:c", "a_b_c"],
    ["...", "asset"],
    ["///", "_"],
    [' a\\*?"<>|b ', "a_b"],
    ["..x.y..", "x.y"],
    ["", "asset"],
  ])("file stem of %j is %j", (name, stem) => {
    expect(assetFileStem(name)).toBe(stem);
  });

  it("keeps outer blanks in the storyboard's safe name only", () => {
    expect(safeAssetFileName(" a/b ")).toBe(" a_b ");
    expect(safeAssetFileName("..")).toBe("asset");
    expect(assetFileStem(" a/b ")).toBe("a_b");
  });

  it.each([
    [underscoreFileStem, "Li Ming  A/B", "Li_Ming_A_B"],
    [underscoreFileStem, "  ", "unnamed"],
    [idStem, "EP01 SC02", "EP01_SC02"],
    [idStem, "__a!!__b__", "a_b"],
    [idStem, "镜头", "NA"],
  ])("%o stem of %j is %j", (rule, name, stem) => {
    expect(rule(name)).toBe(stem);
  });

  it("names a one-shot wardrobe range by its first shot twice", () => {
    expect(wardrobeStem({ name: "Lin", from_sc: "EP01_SC02" })).toBe("Lin_EP01_SC02_EP01_SC02");
    expect(wardrobeStem({ name: "Lin" })).toBe("Lin_SC_SC");
    expect(wardrobeStem({ name: "a:b", from_sc: "EP01_SC02", to_sc: "EP01_SC09" })).toBe("a_b_EP01_SC02_EP01_SC09");
    expect(wardrobeLegacyStem({ name: "Lin Lin", from_sc: "EP01 SC2" })).toBe("Lin_Lin_EP01_SC2_EP01_SC2");
    expect(episodeLabel(3)).toBe("EP03");
    expect(episodeLabel(123)).toBe("EP123");
  });
});

describe("reference vocabulary", () => {
  it("sorts files by media type and filter category", () => {
    expect(referenceMediaType("a/b.MKV?x=1")).toBe("video");
    expect(referenceMediaType("voice.ogg")).toBe("audio");
    expect(referenceMediaType("x.webp")).toBe("image");
    expect(referenceFilterCategory({ kind: "character", mediaType: "audio" })).toBe("character_audio");
    expect(referenceFilterCategory({ kind: "character", mediaType: "video" })).toBe("character_reference_video");
    expect(
      referenceFilterCategory({ kind: "character", mediaType: "image", path: "assets/wardrobe/EP01/Lin_EP01_SC01_EP01_SC01.jpg" }),
    ).toBe("character_wardrobe");
    expect(referenceFilterCategory({ kind: "character", mediaType: "image", referenceSubtype: "换装图片" })).toBe("character_wardrobe");
    expect(referenceFilterCategory({ kind: "character", mediaType: "image", path: "assets/characters/wardrobe.jpg" })).toBe("character");
    expect(referenceFilterCategory({ kind: "scene", mediaType: "image" })).toBe("scene");
  });

  it("shows every label the pickers make in English; a stored label of its own stays as stored", () => {
    expect(displayReferenceLabel("换装图片", true)).toBe("Wardrobe turnaround");
    expect(displayReferenceLabel("角色主图", true)).toBe("Character main image");
    expect(displayReferenceLabel("自定义参考", true)).toBe("自定义参考");
    expect(displayReferenceLabel("角色", false)).toBe("角色");
  });
});
