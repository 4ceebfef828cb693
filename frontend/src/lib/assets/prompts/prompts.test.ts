import { describe, expect, it } from "vitest";
import {
  ASPECT_RULE,
  PROP_IMAGE_INSTRUCTION,
  SCENE_FOUR_VIEW_INSTRUCTION,
  buildCharacterPortraitPrompt,
  buildCharacterTurnaroundPrompt,
  buildDerivedScenePrompt,
  buildPropImagePrompt,
  buildSceneFourViewPrompt,
  buildWardrobeImagePrompt,
  characterImageSize,
  commaJoin,
  extractAssetList,
  groupSourceShotsIntoBatches,
  parseAiJson,
  parseWardrobeDesignReply,
  pickCharacterReference,
  pickDraftEntry,
  sentenceJoin,
  sourceAssetTaskCode,
  toSourceShotTaskCode,
  buildSourceAssetBatchPrompt,
  buildCharacterRefinePrompt,
} from "./index";

const HUMAN_BASE =
  "请你为人物生成一张从头到脚的全身图，一定要正面全身，图中只有一个人，不需要多视角或者特写。光影自然，画面柔和不要有明显的阴影和反光。";

describe("character picture prompts", () => {
  it("is only the base sentence and the open aspect rule for an empty human", () => {
    expect(buildCharacterPortraitPrompt({}, "", false)).toBe(`${HUMAN_BASE}要生成 16:9 的图，最终图片的宽高比要在 0.4~2.5 之间`);
    expect(buildCharacterPortraitPrompt({ description: "高个。", clothing: "西装" }, "写实", false)).toBe(
      `${HUMAN_BASE}要生成 16:9 的图，最终图片的宽高比要在 0.4~2.5 之间，写实，高个，西装`,
    );
  });

  it("draws the styled sheet only for a human in a main-only project", () => {
    const human = { name: "A", description: "短发", full_body_front: "红裙" };
    const sheet = buildCharacterPortraitPrompt(human, "真人电影", true).split("\n");
    expect(sheet[0]).toBe("根据描述或参考生成人物三视图，横屏4:3，超级写实电影摄影/数字中画幅技术摄影。");
    expect(sheet[1]).toBe("[人物描述：短发]");
    expect(sheet.slice(-2)).toEqual(["风格提示词：真人电影", "人物服装：红裙"]);
    expect(sheet).toHaveLength(10);
    expect(characterImageSize(human, "真人电影", true)).toEqual({ width: 2560, height: 1920, aspectRatio: "4:3" });
    expect(buildCharacterPortraitPrompt({}, "动漫", true).split("\n")[0]).toMatch(/^根据描述或参考生成人物三视图，横屏4:3，动漫五官比例/);

    const beast = { ...human, is_human_shape: "否" };
    expect(buildCharacterPortraitPrompt(beast, "真人电影", true)).toMatch(/^请生成以下非人形主体的图像/);
    expect(characterImageSize(beast, "真人电影", true)).toEqual({ width: 2560, height: 1440, aspectRatio: "16:9" });
    expect(buildCharacterPortraitPrompt(human, "真人电影", false)).toMatch(/^请你为人物生成一张从头到脚的全身图/);
    for (const flag of ["TRUE", "1", undefined]) expect(characterImageSize({ is_human_shape: flag }, "真人", true).height).toBe(1920);
  });

  it("closes turnaround prompts with the aspect rule and the style as sentences", () => {
    const human = buildCharacterTurnaroundPrompt({ description: "不会出现" }, "水彩");
    expect(human).toMatch(/都要一致。要生成 16:9 的图，最终图片的宽高比要在 0\.4~2\.5 之间。水彩。$/);
    expect(human).not.toContain("不会出现");
    expect(buildCharacterTurnaroundPrompt({ isHumanShape: false, description: "一只猫" }, "")).toMatch(
      /图的背景是白色。要生成 16:9 的图，最终图片的宽高比要在 0\.4~2\.5 之间。角色描述：一只猫。$/,
    );
  });

  it("picks the turnaround for references unless the project is main-only", () => {
    expect(pickCharacterReference("a.jpg", "b.jpg", false)).toEqual({ path: "b.jpg", subtype: "角色三视图" });
    expect(pickCharacterReference("a.jpg", "b.jpg", true)).toEqual({ path: "a.jpg", subtype: "角色主图" });
    expect(pickCharacterReference("", "b.jpg", true)).toEqual({ path: "", subtype: "" });
  });
});

describe("scene, prop and wardrobe prompts", () => {
  it("names the group as scene and the name as area", () => {
    const prompt = buildSceneFourViewPrompt({ group: "客栈", name: "大堂", detail_description: "木桌" }, "");
    expect(prompt).toBe(`场景名称：客栈。区域：大堂。场景描述：木桌。${SCENE_FOUR_VIEW_INSTRUCTION}`);
    expect(buildSceneFourViewPrompt({ group: " ", name: "街" }, "古风")).toBe(`画面风格：古风。场景名称：街。${SCENE_FOUR_VIEW_INSTRUCTION}`);
    expect(buildDerivedScenePrompt({ group: "客栈", name: "夜", anchor: "门" })).toBe(
      `参考图是客栈，基于这张图生成一张夜的图片。\n场景方位：门。\n${SCENE_FOUR_VIEW_INSTRUCTION}`,
    );
    expect(SCENE_FOUR_VIEW_INSTRUCTION.split("\n")).toHaveLength(39);
  });

  it("fills a name-only prop with dashes", () => {
    expect(buildPropImagePrompt({ name: "X" }, "")).toBe(`画面风格：无特定风格要求。道具名称：X。道具背景：-。道具描述：-。${PROP_IMAGE_INSTRUCTION}`);
    expect(buildPropImagePrompt({ status: "破损" }, "s")).toContain("道具名称：-。道具背景：破损。");
  });

  it("asks for a turnaround or a main-image wardrobe", () => {
    const lines = buildWardrobeImagePrompt({ name: "Lin", reason: "婚礼", clothing: "礼服" }, "短发", "", false).split("\n");
    expect(lines).toEqual([
      "请基于角色三视图为“Lin”生成换装后的三视图参考图。",
      "角色基础外貌：短发",
      "换装原因：婚礼",
      "服装概述：礼服",
      "要求：保持角色身份、发型和五官一致，只改变服装；输出正面、背面、侧面和正面特写，白色背景，避免文字、水印、多人同框。",
    ]);
    expect(buildWardrobeImagePrompt({ name: "Lin" }, "", "", true)).toMatch(/^请基于参考的角色主图为“Lin”/);
  });

  it("joins by the three rules", () => {
    expect(commaJoin([" a。", "", "b,.", "c "])).toBe("a，b，c");
    expect(sentenceJoin(["。a。。", "b"])).toBe("a。b。");
    expect(sentenceJoin(["", " "])).toBe("");
    expect(ASPECT_RULE.endsWith("。")).toBe(true);
  });
});

describe("chat prompts and replies", () => {
  it("keeps the refine prompt's empty lines and adds the extra request", () => {
    const prompt = buildCharacterRefinePrompt("A", "正文", "更年轻");
    expect(prompt).toContain('请严格返回 JSON，不要任何解释文字，不要 markdown，不要返回多余字段：\n  {\n    "name": "A",');
    expect(prompt.endsWith("\n\n附加要求：\n更年轻\n请严格结合以上附加要求生成结果。")).toBe(true);
  });

  it("parses fenced, wrapped and bracketed replies", () => {
    expect(parseAiJson('```json\n{"a":1}\n```')).toEqual({ a: 1 });
    expect(parseAiJson('好的：{"a":{"b":2}} 以上')).toEqual({ a: { b: 2 } });
    expect(parseAiJson("结果 [1,2] 完")).toEqual([1, 2]);
    expect(() => parseAiJson("只有文字")).toThrow("AI 返回内容不是有效 JSON");
    expect(() => parseAiJson("  ")).toThrow("AI 未返回有效内容");
  });

  it("finds lists nested under data and result", () => {
    const reply = JSON.stringify({ data: { result: JSON.stringify({ characters: [{ name: "A" }, 3] }) } });
    expect(extractAssetList(reply, "characters")).toEqual([{ name: "A" }]);
    expect(extractAssetList({ sets: [{ name: "S", detail_describe: "d" }] }, "sets")).toEqual([{ name: "S", description: "d" }]);
    expect(extractAssetList({ props: [], data: { props: [{ name: "p" }] } }, "props")).toEqual([]);
    expect(pickDraftEntry({ name: "Solo" }, "character", "X")).toEqual({ name: "Solo" });
    expect(pickDraftEntry({ sets: [{ name: "a" }, { name: "b", group: "G" }] }, "scene", "G")).toEqual({ name: "b", group: "G" });
  });

  it("reads a wardrobe design by role name", () => {
    const reply = '{"character_wardrobe":[{"name":"b","clothing":"x"},{"name":"Lin","换装原因":"雨","服装":"雨衣"}]}';
    expect(parseWardrobeDesignReply(reply, "lin")).toEqual({ reason: "雨", clothing: "雨衣" });
    expect(parseWardrobeDesignReply('{"clothing":"c"}', "z")).toEqual({ reason: "", clothing: "c" });
    expect(() => parseWardrobeDesignReply('{"character_wardrobe":[]}', "z")).toThrow("AI 未返回可用的换装设计");
    expect(() => parseWardrobeDesignReply('[{"name":"z"}]', "z")).toThrow("AI 返回结果缺少换装原因和服装描述");
  });
});

describe("redraw source assets", () => {
  it("derives the source-shot task code", () => {
    expect(toSourceShotTaskCode("set_design")).toBe("set_source_shot_design");
    expect(toSourceShotTaskCode("abc")).toBe("abc_source_shot");
    expect(toSourceShotTaskCode("")).toBe("source_shot");
    expect(sourceAssetTaskCode("character", "中文")).toBe("character_source_shot_design_new");
    expect(sourceAssetTaskCode("prop", "English")).toBe("llm_prop_source_shot_design_en");
  });

  it("batches episodes by ten", () => {
    const entries = Array.from({ length: 25 }, (_, i) => ({
      relativePath: `redraw/source_shot/source_shot_ep${String(i + 1).padStart(2, "0")}_part01.json`,
      content: "{}",
    }));
    entries.push({ relativePath: "redraw/source_shot/source_shot_EP01_part02.json", content: "{}" });
    const batches = groupSourceShotsIntoBatches(entries);
    expect(batches.map((b) => b.label)).toEqual(["EP01-EP10", "EP11-EP20", "EP21-EP25"]);
    expect(batches[0]!.entries).toHaveLength(11);
    expect(groupSourceShotsIntoBatches([{ relativePath: "source_shot_intro.json", content: "" }])[0]!.label).toBe("intro");
  });

  it("leaves descriptions out of the recognised scenes", () => {
    const prompt = buildSourceAssetBatchPrompt("scene", [{ name: "S", description: "d", sub: { description: "x", k: 1 } }], [
      { relativePath: "a.json", content: " {} " },
    ]);
    expect(prompt).toBe('【已识别资产 existing_assets】\n{"sets":[{"name":"S","sub":{"k":1}}]}\n\n【当前批次原片分镜 source_shots】\n原片分镜文件（a.json）：\n{}\n');
  });
});
