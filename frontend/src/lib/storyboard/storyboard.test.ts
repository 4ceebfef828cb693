import { describe, expect, it } from "vitest";
import { readStoryboardAiJson } from "./aiJson";
import { normalizeRangeShotId, normalizeShotId, shotInRange } from "./shotIds";
import { mergeFileRecords, mergeFilesRecords, parseStoryboardRecords, renumberStoryboardReply, splitStoryboardReply, storyboardScenes } from "./storyboard";
import { normalizeWardrobeReply, readWardrobeMeta, wardrobeCharacterOf, wardrobeEntriesOfPart, wardrobeImagePath, isWardrobeAssetName } from "./wardrobe";

const shot = (title: string, extra: object = {}) => ({ scene_title: title, ...extra });
const ids = (payload: unknown) => storyboardScenes(payload).map((item) => item.scene_number);

describe("readStoryboardAiJson", () => {
  it("takes the object out of prose or a fenced block", () => {
    expect(readStoryboardAiJson('好的，这是结果：{"chapters": []} 希望有帮助')).toEqual({ chapters: [] });
    expect(readStoryboardAiJson('说明\n```JSON\n[{"a": 1}]\n```\n结束')).toEqual([{ a: 1 }]);
  });

  it.each([
    ["", "AI 未返回有效内容"],
    ["   ", "AI 未返回有效内容"],
    ["这是分镜：", "AI 返回内容不是有效 JSON"],
    // No fallback to a bare list, unlike the asset library's reader.
    ['分镜编号如下：["EP01_SC01", "EP01_SC02"]', "AI 返回内容不是有效 JSON"],
  ])("fails on %j", (reply, message) => {
    expect(() => readStoryboardAiJson(reply)).toThrow(message);
  });

  it("reports a broken object as the parse error itself", () => {
    expect(() => readStoryboardAiJson('结果 {"chapters": [} 完')).toThrow(SyntaxError);
  });
});

describe("shot ids", () => {
  it.each([
    [{ scene_number: "ep1_sc2" }, 3, "EP1_SC2"],
    [{ scene_id: " EP07_SC12 " }, 3, "EP07_SC12"],
    [{ scene_number: "镜头 5" }, 3, "EP03_SC05"],
    [{ scene_number: "", scene_id: 4 }, 12, "EP12_SC04"],
    [{ scene_title: "无编号" }, 2, "EP02_SC01"],
  ])("normalizeShotId(%j, %i) is %s", (value, part, expected) => {
    expect(normalizeShotId(value, part)).toBe(expected);
  });

  it.each([
    ["ep1_sc2", 5, "EP01_SC02"],
    ["sc7", 2, "EP02_SC07"],
    ["12", 2, "EP02_SC12"],
    ["EP3_SC7", 9, "EP03_SC07"],
    ["第3镜", 2, ""],
    ["SC3x", 2, ""],
    ["0", 2, ""],
    ["", 2, ""],
    ["sc7", 0, ""],
  ])("normalizeRangeShotId(%j, %i) is %s", (value, part, expected) => {
    expect(normalizeRangeShotId(value, part)).toBe(expected);
  });

  it("tests ranges in either order by number", () => {
    expect(shotInRange("EP01_SC9", "EP01_SC10", "EP01_SC08")).toBe(true);
    expect(shotInRange("EP01_SC11", "EP01_SC08", "EP01_SC10")).toBe(false);
    expect(shotInRange("bad", "EP01_SC01", "EP01_SC10")).toBe(false);
  });
});

describe("splitStoryboardReply", () => {
  const twoChapters = { chapters: [{ chapter_number: 4, scenes: [shot("a")] }, { chapter_number: 5, scenes: [shot("b"), shot("c")] }] };
  it.each([
    ["a bare shot list", [shot("a", { scene_number: "x" }), shot("b")], [[1, ["EP01_SC01", "EP01_SC02"]]]],
    ["chapters numbered 4 and 5", twoChapters, [[4, ["EP04_SC01"]], [5, ["EP05_SC01", "EP05_SC02"]]]],
    [
      "a parts list with part_num",
      { parts: [{ part_num: 7, payload: { chapters: [{ chapter_number: 1, scenes: [shot("a")] }] } }, { part_num: "9", storyboard: JSON.stringify({ scenes: [shot("b")] }) }] },
      [[7, ["EP07_SC01"]], [9, ["EP09_SC01"]]],
    ],
    ["a repeated part keeps its first", { parts: [{ part: 2, content: [shot("first")] }, { part: 2, content: [shot("second"), shot("x")] }] }, [[2, ["EP02_SC01"]]]],
    ["a wrapped result", { data: JSON.stringify({ chapters: [{ chapter_number: 3, scenes: [shot("a")] }] }) }, [[3, ["EP03_SC01"]]]],
    ["a list of part storyboards", [{ chapters: [{ scenes: [shot("a")] }] }, { chapters: [{ scenes: [shot("b")] }] }], [[1, ["EP01_SC01"]], [2, ["EP02_SC01"]]]],
  ])("%s", (_name, reply, expected) => {
    const parts = splitStoryboardReply(JSON.stringify(reply));
    expect(parts.map((part) => [part.partNum, ids(part.payload)])).toEqual(expected);
  });

  it("wraps a bare list into one chapter and cleans its shots", () => {
    const [part] = splitStoryboardReply(JSON.stringify([shot("甲", { scene_id: "old", voice_content_translate: " 无 " })]));
    expect(part.payload).toEqual({ chapters: [{ chapter_number: 1, chapter_title: "EP01", scenes: [{ scene_title: "甲", scene_number: "EP01_SC01" }] }] });
  });
});

describe("renumberStoryboardReply", () => {
  it("numbers chapters from the first part, in titles and shots", () => {
    const payload = renumberStoryboardReply({ chapters: [{ chapter_title: "第1集 开端", scenes: [shot("a"), shot("b")] }, "junk", { chapter_title: "第2集 转折", scenes: [shot("c")] }] }, 3);
    const chapters = payload.chapters as Array<Record<string, unknown>>;
    expect([chapters[0].chapter_title, chapters[0].chapter_number, chapters[2].chapter_title, chapters[2].chapter_number]).toEqual(["第3集 开端", 3, "第4集 转折", 4]);
    expect(ids(payload)).toEqual(["EP03_SC01", "EP03_SC02", "EP04_SC01"]);
  });

  it("refuses what is not an object", () => {
    expect(() => renumberStoryboardReply([shot("a")], 1)).toThrow("分镜任务返回不是有效 JSON 对象");
  });
});

describe("parseStoryboardRecords", () => {
  const file = JSON.stringify({
    chapters: [
      {
        scenes: [
          {
            scene_id: "ep3_sc1",
            duration: "2.5",
            narrator_instruction: " 李四 ",
            characters: [{ name: " 张三 " }, "李四", { 名字: "" }],
            sets: ["客厅"],
            set: "书房",
            props: ["茶杯"],
          },
          { scene_number: "EP03_SC02", duration: -1, scene: "客厅", scenes: ["客厅", "卧室"] },
        ],
      },
    ],
  });

  it("reads ids, names and scene lists", () => {
    const [first, second] = parseStoryboardRecords("voice_scenes_out_part03.json", file);
    expect(first).toMatchObject({ partNum: 3, sceneId: "EP3_SC1", title: "EP3_SC1", duration: 2.5, narratorInstructions: "李四", voiceSpeaker: "", characters: ["张三", "李四"], scenes: ["书房", "客厅"], props: ["茶杯"] });
    expect(second).toMatchObject({ duration: 0, scenes: ["客厅", "卧室"] });
  });

  it("treats a blank file as empty and fails on invalid JSON", () => {
    expect(parseStoryboardRecords("voice_scenes_out_part01.json", "  ")).toEqual([]);
    expect(() => parseStoryboardRecords("voice_scenes_out_part01.json", "{")).toThrow();
  });

  it("merges a file's records in place of its part", () => {
    const old = parseStoryboardRecords("voice_scenes_out_part03.json", file);
    const other = parseStoryboardRecords("voice_scenes_out_part01.json", JSON.stringify({ chapters: [{ scenes: [{}] }] }));
    const merged = mergeFileRecords([...old, ...other], "voice_scenes_out_part03.json", old.slice(1));
    expect(merged.map((record) => record.sceneId)).toEqual(["EP01_SC01", "EP03_SC02"]);
    // A batch merges file by file: a later file of the same part replaces the earlier one.
    const batch = mergeFilesRecords(other, [
      ["voice_scenes_out_part03.json", old],
      ["voice_scenes_out_part03.json", old.slice(1)],
    ]);
    expect(batch.map((record) => record.sceneId)).toEqual(["EP01_SC01", "EP03_SC02"]);
    // A file without a part replaces the records of its ids, earlier files' too, and a later file its own.
    const loose = old.slice(1).map((record) => ({ ...record, partNum: 0 }));
    const mixed = mergeFilesRecords(other, [
      ["voice_scenes_out_part03.json", old],
      ["notes.json", loose],
      ["voice_scenes_out_part01.json", []],
    ]);
    expect(mixed.map((record) => [record.sceneId, record.partNum])).toEqual([
      ["EP03_SC02", 0],
      ["EP3_SC1", 3],
    ]);
  });
});

describe("wardrobe files", () => {
  it("normalises a model's wardrobe reply", () => {
    const reply = '```json\n{"character_wardrobe": [{"角色名": "张三", "start_sc": "EP01_SC02", "换装原因": "雨夜", "正面": "黑衣", "侧面": "长靴"}, {"reason": "无名"}]}\n```';
    expect(normalizeWardrobeReply(reply)).toEqual({
      character_wardrobe: [{ name: "张三", from_sc: "EP01_SC02", to_sc: "EP01_SC02", redesign_reason: "雨夜", clothing: "正面：黑衣；侧面：长靴" }],
    });
  });

  it("reads entries with their asset names and pictures", () => {
    const [entry] = wardrobeEntriesOfPart(2, { character_wardrobe: [{ name: " 张三 ", from_sc: "sc3", redesign_reason: "受伤", clothing: "绷带" }, { name: "" }] });
    expect(entry).toMatchObject({ partNum: 2, name: "张三", fromScene: "EP02_SC03", toScene: "EP02_SC03", assetName: "张三_EP02_SC03_EP02_SC03", displayName: "张三 EP02_SC03-EP02_SC03" });
    expect(entry.details).toEqual([{ label: "起始分镜", value: "sc3" }, { label: "redesign_reason", value: "受伤" }]);
    expect(wardrobeImagePath(entry)).toBe("assets/wardrobe/EP02/张三_EP02_SC03_EP02_SC03.jpg");
    expect([isWardrobeAssetName(entry.assetName), wardrobeCharacterOf(entry.assetName), isWardrobeAssetName("张三")]).toEqual([true, "张三", false]);
    expect(wardrobeEntriesOfPart(0, { character_wardrobe: [{ name: "张三" }] })).toEqual([]);
  });

  it("reads the file's flags and reasons", () => {
    expect(readWardrobeMeta(1, "wardrobe_part01.json", { __meta__: { uniform_costume: "是", change_clothing_reason: "模型", userChangeClothingReason: "" } })).toMatchObject({
      useDefaultClothing: true,
      modelReason: "模型",
      hasUserReason: true,
      reason: "",
    });
    expect(readWardrobeMeta(1, "x", { use_default_clothing: "N", __meta__: { uniform_costume: true, change_clothing_reason: "模型" } })).toMatchObject({ useDefaultClothing: false, reason: "模型" });
    expect(readWardrobeMeta(1, "x", { use_default_clothing: "maybe" }).useDefaultClothing).toBeUndefined();
    // The storyboard task and the reason editor write the reasons at the top level.
    expect(readWardrobeMeta(1, "x", { use_default_clothing: false, change_clothing_reason: "雨夜", user_change_clothing_reason: "" })).toMatchObject({
      useDefaultClothing: false,
      modelReason: "雨夜",
      hasUserReason: true,
      reason: "",
    });
  });
});

describe("a part's normal form", () => {
  it("numbers chapters from the part and rewrites their episode titles", async () => {
    const { normalizePartStoryboard } = await import("./storyboard");
    const payload = normalizePartStoryboard({ chapters: [{ chapter_title: " 第1集 雨夜 ", scenes: [{ scene_number: "SC9" }] }, "x", { chapter_title: "第2集", scenes: [{}, {}] }] }, 5);
    const chapters = payload.chapters as { chapter_number: number; chapter_title: string; scenes: { scene_number: string }[] }[];
    expect([chapters[0].chapter_number, chapters[0].chapter_title, chapters[0].scenes[0].scene_number]).toEqual([5, "第5集 雨夜", "EP05_SC01"]);
    expect(chapters[1]).toBe("x");
    expect([chapters[2].chapter_number, chapters[2].chapter_title, chapters[2].scenes.map((s) => s.scene_number)]).toEqual([6, "第6集", ["EP06_SC01", "EP06_SC02"]]);
  });
});
