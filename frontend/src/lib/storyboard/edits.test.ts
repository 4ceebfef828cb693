import { describe, expect, it } from "vitest";
import {
  addDraftName,
  deleteStoryboardShot,
  draftFromRecord,
  insertStoryboardShot,
  removeDraftName,
  updateShotAssets,
  updateStoryboardShot,
  type StoryboardDraft,
} from "./edits";
import { parseStoryboardRecords, storyboardScenes } from "./storyboard";
import { remapWardrobeRanges } from "./wardrobe";

const fiveShots = JSON.stringify({
  chapters: [{ chapter_number: 2, scenes: [1, 2, 3, 4, 5].map((n) => ({ scene_number: `EP02_SC0${n}`, scene_title: `镜${n}`, scene_id: "old" })) }],
});
const titles = (payload: unknown) => storyboardScenes(payload).map((shot) => `${shot.scene_number}:${shot.scene_title}`);

const draft = (overrides: Partial<StoryboardDraft> = {}): StoryboardDraft => ({
  duration: "",
  sceneDescription: "",
  videoDescription: "",
  voiceType: "",
  emotion: "",
  voiceSpeaker: "",
  voiceContent: "",
  voiceContentTranslate: "",
  soundEffects: "",
  characters: "",
  scenes: "",
  props: "",
  ...overrides,
});

describe("inserting and deleting shots", () => {
  it("inserts after a shot and maps the later ids one on", () => {
    const result = insertStoryboardShot(fiveShots, 2, "EP02_SC03", false, undefined, true);
    expect(result.newSceneId).toBe("EP02_SC04");
    expect(titles(result.payload)).toEqual(["EP02_SC01:镜1", "EP02_SC02:镜2", "EP02_SC03:镜3", "EP02_SC04:", "EP02_SC05:镜4", "EP02_SC06:镜5"]);
    expect(result.sceneIdMapping).toEqual({ EP02_SC01: "EP02_SC01", EP02_SC02: "EP02_SC02", EP02_SC03: "EP02_SC03", EP02_SC04: "EP02_SC05", EP02_SC05: "EP02_SC06" });
    expect(storyboardScenes(result.payload).some((shot) => "scene_id" in shot)).toBe(false);
  });

  it("inserts a drafted shot before the first one", () => {
    const result = insertStoryboardShot(fiveShots, 2, "EP02_SC01", true, draft({ duration: "3", characters: "张三" }), true);
    expect(result.newSceneId).toBe("EP02_SC01");
    expect(storyboardScenes(result.payload)[0]).toMatchObject({ duration: 3, characters: ["张三"], voice_type: "无" });
    expect(result.sceneIdMapping.EP02_SC01).toBe("EP02_SC02");
  });

  it("numbers each chapter of a several-chapter file by its own chapter number", () => {
    const twoChapters = JSON.stringify({
      chapters: [
        { chapter_number: 4, scenes: [{ scene_number: "EP04_SC01" }, { scene_number: "EP04_SC02" }] },
        { chapter_number: 5, scenes: [{ scene_number: "EP05_SC01" }, { scene_number: "EP05_SC02" }] },
      ],
    });
    const inserted = insertStoryboardShot(twoChapters, 4, "EP05_SC01", false, undefined, true);
    expect(inserted.newSceneId).toBe("EP05_SC02");
    const ids = storyboardScenes(inserted.payload).map((shot) => shot.scene_number);
    expect(ids).toEqual(["EP04_SC01", "EP04_SC02", "EP05_SC01", "EP05_SC02", "EP05_SC03"]);
    expect(inserted.sceneIdMapping).toEqual({ EP05_SC01: "EP05_SC01", EP05_SC02: "EP05_SC03" });
    const deleted = deleteStoryboardShot(twoChapters, 4, "EP05_SC01");
    expect(storyboardScenes(deleted.payload).map((shot) => shot.scene_number)).toEqual(["EP04_SC01", "EP04_SC02", "EP05_SC01"]);
  });

  it("deletes a shot; wardrobe ranges follow and one covering only it goes", () => {
    const result = deleteStoryboardShot(fiveShots, 2, "EP02_SC03");
    expect(titles(result.payload)).toEqual(["EP02_SC01:镜1", "EP02_SC02:镜2", "EP02_SC03:镜4", "EP02_SC04:镜5"]);
    expect(result.sceneIdMapping).toEqual({ EP02_SC01: "EP02_SC01", EP02_SC02: "EP02_SC02", EP02_SC04: "EP02_SC03", EP02_SC05: "EP02_SC04" });

    const wardrobe = JSON.stringify({
      __meta__: { uniform_costume: false },
      character_wardrobe: [
        { name: "张三", from_sc: "EP02_SC03", to_sc: "EP02_SC03" },
        { name: "李四", from_sc: "EP02_SC02", to_sc: "EP02_SC04" },
        { name: "王五", from_sc: "EP02_SC01", to_sc: "EP02_SC02" },
        { name: "赵六", fromScene: "sc5" },
        "note",
      ],
    });
    const remap = remapWardrobeRanges(wardrobe, 2, result.oldSceneIds, result.sceneIdMapping);
    expect(remap).toMatchObject({ changed: true, updatedCount: 2, removedCount: 1 });
    expect((remap.payload as { character_wardrobe: unknown[] }).character_wardrobe).toEqual([
      { name: "李四", from_sc: "EP02_SC02", to_sc: "EP02_SC03" },
      { name: "王五", from_sc: "EP02_SC01", to_sc: "EP02_SC02" },
      { name: "赵六", fromScene: "sc5", from_sc: "EP02_SC04", to_sc: "EP02_SC04" },
      "note",
    ]);
  });

  it("leaves a wardrobe file alone that holds no list", () => {
    expect(remapWardrobeRanges("", 2, [], {})).toMatchObject({ changed: false, payload: {} });
    expect(remapWardrobeRanges("[1]", 2, [], {})).toMatchObject({ changed: false, payload: [1] });
  });

  it.each([
    ["", "EP02_SC01", "未在 part02 中找到 EP02_SC01"],
    ["[]", "EP02_SC01", "分镜脚本格式无效"],
    [fiveShots, "EP02_SC09", "未在 part02 中找到 EP02_SC09"],
  ])("fails clearly on %#", (raw, id, message) => {
    expect(() => deleteStoryboardShot(raw, 2, id)).toThrow(message);
  });
});

describe("updateStoryboardShot", () => {
  const raw = JSON.stringify({ chapters: [{ scenes: [{ scene_number: "EP01_SC01", voice_content_translate: "Hello", extra: "kept" }] }] });

  it("writes the draft with its defaults", () => {
    const payload = updateStoryboardShot(raw, 1, "EP01_SC01", draft({ duration: "abc", voiceContentTranslate: " 无 ", characters: "张三、李四,王五\n", scenes: "客厅", props: "" }), true);
    const [shot] = storyboardScenes(payload);
    expect(shot).toEqual({
      scene_number: "EP01_SC01",
      extra: "kept",
      duration: 1,
      scene_description: "",
      video_description: "",
      narrator_instructions: "无",
      voice_type: "无",
      emotion: "无",
      voice_content: "无",
      sound_effects: "无",
      characters: ["张三", "李四", "王五"],
      set: "客厅",
      props: [],
    });
  });

  it.each([
    [{ set: "旧" }, "甲", { set: "甲" }],
    [{ sets: ["旧"] }, "甲", { sets: ["甲"], set: "甲" }],
    [{ scenes: ["旧"] }, "甲、乙", { scenes: ["甲", "乙"], set: "甲" }],
    [{}, "甲、乙", { sets: ["甲", "乙"], set: "甲" }],
    [{ sets: ["旧"], set: "旧" }, "", { sets: [] }],
  ])("writes scene lists in the keys the shot uses (%j)", (keys, scenes, expected) => {
    const file = JSON.stringify({ chapters: [{ scenes: [{ scene_number: "EP01_SC01", ...keys }] }] });
    const [shot] = storyboardScenes(updateStoryboardShot(file, 1, "EP01_SC01", draft({ scenes }), false));
    const { sets, set, scenes: list } = shot;
    expect(Object.fromEntries(Object.entries({ sets, set, scenes: list }).filter(([, value]) => value !== undefined))).toEqual(expected);
    expect("duration" in shot).toBe(false);
  });

  it("round-trips a record through its draft", () => {
    const [record] = parseStoryboardRecords("voice_scenes_out_part01.json", raw);
    const edited = addDraftName(removeDraftName(draftFromRecord(record), "character", "无名"), "character", "张三");
    expect(edited).toMatchObject({ duration: "", voiceType: "无", voiceContentTranslate: "Hello", characters: "张三" });
    expect(addDraftName(edited, "character", "张三").characters).toBe("张三");
  });
});

describe("updateShotAssets", () => {
  it("adds and removes names case-insensitively on the chosen shots only", () => {
    const raw = JSON.stringify({
      chapters: [
        {
          scenes: [
            { scene_number: "EP01_SC01", characters: [{ name: "Alice", role: "lead" }, "Bob"], set: "Hall", props: [] },
            { scene_number: "EP01_SC02", characters: ["alice"] },
            { scene_number: "EP01_SC03", characters: ["Carol"] },
          ],
        },
      ],
    });
    const result = updateShotAssets(raw, 1, new Set(["EP01_SC01", "ep01_sc02"]), [{ kind: "character", name: "ALICE" }, { kind: "scene", name: "Yard" }], [{ kind: "character", name: "bob" }]);
    const [first, second, third] = storyboardScenes(result.payload);
    expect(result.changedCount).toBe(2);
    expect(first).toMatchObject({ characters: [{ name: "Alice", role: "lead" }], sets: ["Hall", "Yard"], set: "Hall" });
    expect(second).toMatchObject({ characters: ["alice"], set: "Yard" });
    expect(third.characters).toEqual(["Carol"]);
  });
});
