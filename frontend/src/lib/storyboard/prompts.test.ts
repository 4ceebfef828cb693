import { describe, expect, it } from "vitest";
import { SCENE_FOUR_VIEW_INSTRUCTION } from "@/lib/assets/prompts";
import {
  anchorOrigin,
  buildNewAssetDesignPrompt,
  buildPartWardrobeDesignPrompt,
  buildRedrawStoryboardContext,
  buildSrtCorrectionPrompt,
  buildStoryboardImportPrompt,
  buildStoryboardPartPrompt,
  buildStoryboardRepairPrompt,
  buildStoryboardScenePrompt,
  buildWardrobeRolesText,
  buildWardrobeTurnaroundPrompt,
  collectStoryboardSpeakers,
  importTextMeasure,
  IMPORT_CONFIRM_MEASURE,
  namesFromAiJson,
  ref2iStoryboardTaskCode,
  storyboardImportTaskCode,
  storyboardSceneProfiles,
  wardrobeSuggestionText,
} from "./prompts";
import { parseStoryboardRecords } from "./storyboard";

describe("text helpers", () => {
  it("suggests wardrobe changes per episode", () => {
    expect(wardrobeSuggestionText([3, 1, 2, 5], "zh")).toEqual({ episodeText: "EP01 EP02 EP03 等 4 个", fullText: "建议 EP01 EP02 EP03 等 4 个分片换装", suffixText: "分片换装" });
    expect(wardrobeSuggestionText([2, 2, 0, 1], "zh")).toEqual({ episodeText: "EP01 EP02", fullText: "建议 EP01 EP02 分片换装", suffixText: " 分片换装" });
    expect(wardrobeSuggestionText([3, 1, 2, 5, 9], "en").fullText).toBe("Suggested wardrobe change for EP01 EP02 EP03 and 2 more");
  });

  it.each([
    ["a".repeat(40_000), 20_000],
    ["中文剧本 第一集\n开端", 9],
    ["a", 1],
    [" \n ", 0],
    // One CJK character in ten non-blank ones is enough to count CJK only.
    ["中abcdefghi", 1],
  ])("measures an import text (%#)", (text, measure) => {
    expect(importTextMeasure(text)).toBe(measure);
  });

  it("warns above the import threshold", () => {
    expect(importTextMeasure("a".repeat(40_000)) > IMPORT_CONFIRM_MEASURE).toBe(true);
  });

  it.each([
    ["origin: 门口中央; forward: 朝北; left: 窗", "门口中央"],
    ["appearance: 旧屋；ORIGIN : 客厅; 靠窗；back: 门", "客厅; 靠窗"],
    ["forward: 朝北", ""],
    ["  origin:院子  ", "院子"],
  ])("anchorOrigin(%j)", (anchor, origin) => {
    expect(anchorOrigin(anchor)).toBe(origin);
  });

  it("picks the storyboard task codes", () => {
    expect(ref2iStoryboardTaskCode("英文剧本", "剧情模式")).toBe("scene_breakdown_plot_en_ref2i");
    expect(ref2iStoryboardTaskCode("英文剧本", "解说模式")).toBe("scene_breakdown_commentary_en_ref2i");
    expect(ref2iStoryboardTaskCode("中文剧本", "剧情模式")).toBe("scene_breakdown_plot_ref2i");
    expect(ref2iStoryboardTaskCode(undefined, undefined)).toBe("scene_breakdown_commentary_ref2i");
    expect([storyboardImportTaskCode("reference-image-new", "en"), storyboardImportTaskCode("premium-pipeline", "zh"), storyboardImportTaskCode("premium-pipeline", "en")]).toEqual([
      "scene_breakdown_import_ref2v",
      "scene_breakdown_import",
      "llm_scene_breakdown_import_en",
    ]);
  });

  it("reads names from a reply and gives nothing on failure", () => {
    expect(namesFromAiJson('结果：{"characters":[{"name":" 张三 "},{"name":""},"x",{"名字":"李四"}]}', "characters")).toEqual(["张三"]);
    expect(namesFromAiJson("[]", "characters")).toEqual([]);
    expect(namesFromAiJson('{"characters": {}}', "characters")).toEqual([]);
  });
});

describe("storyboard prompts", () => {
  it("writes the part prompt line by line", () => {
    const prompt = buildStoryboardPartPrompt({
      partFileName: "剧本_part03.txt",
      partText: "第三集",
      roleProfiles: [{ name: "张三", background: "少年" }],
      sceneProfiles: [{ name: "客厅", "anchor.origin": "中央" }],
      propNames: ["茶杯"],
    });
    expect(prompt.split("\n").slice(0, 19)).toEqual([
      "请基于以下参考生视频项目资料，重新输出当前分片的分镜脚本 JSON。",
      "",
      "【当前分片文件】",
      "剧本_part03.txt",
      "",
      "【当前分片原始剧本文本】",
      "```text",
      "第三集",
      "```",
      "",
      "【角色列表（含角色状态背景）】",
      '[{"name":"张三","background":"少年"}]',
      "",
      "【场景列表】",
      '[{"name":"客厅","anchor.origin":"中央"}]',
      "",
      "【道具列表】",
      '["茶杯"]',
      "",
    ]);
    expect(prompt.endsWith("3. scene_number 按当前分片编号输出，例如 part03 对应 EP03。")).toBe(true);
    expect(buildStoryboardPartPrompt({ partFileName: "", partText: "", roleProfiles: [], sceneProfiles: [], propNames: [], projectLabel: "参考生图-new项目" })).toMatch(/^请基于以下参考生图-new项目资料/);
  });

  it("lists the used scenes for a repair, in order of use", () => {
    const storyboard = JSON.stringify({ chapters: [{ scenes: [{ set: "书房", sets: ["客厅"] }, { scenes: ["客厅", "无档案"] }] }] });
    const sets = { sets: [{ name: "客厅", group: "家", anchor: "origin: 中", detail_describe: "明亮" }, { 名称: "书房", type: "室内" }, { name: "客厅", group: "重复" }] };
    const profiles = storyboardSceneProfiles(storyboard, sets);
    expect(profiles).toEqual([
      { name: "书房", group: "", type: "室内", anchor: "", description: "" },
      { name: "客厅", group: "家", type: "", anchor: "origin: 中", description: "明亮" },
    ]);
    expect(storyboardSceneProfiles("{broken", sets)).toEqual([]);
    expect(buildStoryboardRepairPrompt({ storyboardText: "{}", sceneProfiles: [] })).toBe("【这是分镜脚本】\n\n{}\n\n【场景列表】\n\n[]\n\n要求：请你检查分镜脚本中的问题，并修复");
    expect(buildStoryboardRepairPrompt({ sourceScriptText: "原文", storyboardText: "{}", sceneProfiles: [] }).startsWith("【这是剧本原文】\n\n原文\n\n【这是分镜脚本】")).toBe(true);
  });

  it("writes the import and subtitle prompts", () => {
    const importPrompt = buildStoryboardImportPrompt({ partNum: 3, importFileName: "my.txt", importText: "  镜头一  ", roleProfiles: [], sceneNames: ["客厅"], propNames: [] });
    expect(importPrompt).toContain("【当前分片】\npart03（对应 EP03）\n\n【自定义分镜文件】\nmy.txt\n\n【自定义分镜内容】\n```text\n镜头一\n```\n");
    const srt = buildSrtCorrectionPrompt({
      partNum: 1,
      srtFileName: "a.srt",
      srtText: " 1\n00:00 \n",
      sourceShotEntries: [
        { relativePath: "redraw/source_shot/source_shot_a.json", content: "{}" },
        { relativePath: "redraw/source_shot/source_shot_b.json", content: "[]" },
      ],
      targetFileName: "voice_scenes_out_part01.json",
      targetStoryboardText: " {} ",
    });
    expect(srt).toBe(
      [
        "【目标分镜分片】\npart01（对应 EP01）",
        "【SRT 字幕文件】\na.srt",
        "【SRT 字幕内容】\n```srt\n1\n00:00\n```",
        "【原片分镜文件集合】\n\n【文件】redraw/source_shot/source_shot_a.json\n```json\n{}\n```\n\n【文件】redraw/source_shot/source_shot_b.json\n```json\n[]\n```",
        "【目标分镜文件】\nvoice_scenes_out_part01.json",
        "【目标分镜 JSON】\n```json\n{}\n```",
      ].join("\n\n"),
    );
  });

  it("writes the redraw context without empty blocks", () => {
    expect(buildRedrawStoryboardContext([{ relativePath: "a.json", content: "{}" }], "", "  ")).toBe("redraw/source_shot 文件内容集合:\n\n\n【文件】a.json\n```json\n{}\n```");
    expect(buildRedrawStoryboardContext([], "水彩", ' {"characters":[]} ')).toBe(
      'redrawStylePrompt:\n水彩\n\nredraw/source_shot 文件内容集合:\n\n资产对照表（原片资产名 sourceName → 目标资产名 targetName）:\n【文件】redraw/source_target_assets_compare.json\n```json\n{"characters":[]}\n```',
    );
  });

  it("names a scene without group and type twice before the four-view instruction", () => {
    expect(buildStoryboardScenePrompt({ name: "客厅", detailDescription: "明亮" }, "")).toBe(`场景名称：客厅。区域：客厅。场景描述：明亮。${SCENE_FOUR_VIEW_INSTRUCTION}`);
    expect(buildStoryboardScenePrompt({ name: "卧室", group: "家", type: "室内", anchor: "origin: 床" }, "水彩")).toBe(`画面风格：水彩。场景名称：家。区域：卧室。场景类型：室内。场景方位：anchor: origin: 床。${SCENE_FOUR_VIEW_INSTRUCTION}`);
  });

  it("asks for a new asset's design with the shots that use it", () => {
    const file = JSON.stringify({ chapters: [{ scenes: Array.from({ length: 14 }, (_, index) => ({ scene_title: `镜${index + 1}`, sets: index === 1 ? ["大厅 "] : ["大厅"], video_description: "推近", voice_content: "台词" })) }] });
    const records = parseStoryboardRecords("voice_scenes_out_part02.json", file);
    const prompt = buildNewAssetDesignPrompt("scene", "大厅", records);
    const blocks = prompt.split("\n\n");
    expect(blocks[0]).toBe("请根据精品流程流水线模式的分镜内容，为新场景“大厅”补全资产设计。");
    expect(blocks[1].split("\n")).toHaveLength(13);
    expect(blocks[1].split("\n")[1]).toBe("EP02_SC01｜镜1｜推近");
    expect(blocks[3]).toBe(
      '输出格式：{"sets":[{"group":"场景组名称","name":"大厅","type":"场景类型","status":"场景状态","anchor":"空间锚点","description":"场景图片提示词"}]}。name 必须与“大厅”完全一致，group 仅表示其所属场景组。',
    );
    const speaking = parseStoryboardRecords("voice_scenes_out_part01.json", JSON.stringify({ chapters: [{ scenes: [{ scene_title: "独白", narrator_instructions: "老周", voice_type: "画外音", voice_content: "我回来了" }] }] }));
    expect(buildNewAssetDesignPrompt("character", "老周", speaking).split("\n\n")[1]).toBe("出现该资产的分镜：\nEP01_SC01｜独白｜我回来了");
    expect(buildNewAssetDesignPrompt("prop", "灯", records).split("\n\n")).toEqual(["请根据精品流程流水线模式的分镜内容，为新道具“灯”补全资产设计。", "要求：只返回 JSON，不要输出解释。", '输出格式：{"props":[{"name":"灯","background":"道具背景","description":"道具图片提示词"}]}']);
  });
});

describe("wardrobe prompts", () => {
  it("lists roles with their default clothes", () => {
    expect(buildWardrobeRolesText([], {})).toBe("（请根据分镜内容识别角色）");
    const payload = { 角色: [{ name: "张三", full_body_front: "白衬衫", full_body_side: "黑裤" }, { name: "张三", clothing: "后来的" }, { name: "李四", clothing: " 长袍 " }] };
    expect(buildWardrobeRolesText(["张三", "李四", "王五"], payload)).toBe("张三（默认服装：正面：白衬衫；侧面：黑裤）、李四（默认服装：长袍）、王五");
  });

  it("writes the turnaround and the part design prompts", () => {
    expect(buildWardrobeTurnaroundPrompt({ name: "张三", reason: "雨夜", clothing: "雨衣" }, "")).toBe(
      "请基于角色三视图为“张三”生成换装后的三视图参考图。\n换装原因：雨夜\n服装概述：雨衣\n要求：保持角色身份、发型和五官一致，只改变服装；输出正面、背面、侧面和正面特写，白色背景，避免文字、水印、多人同框。",
    );
    const plain = buildPartWardrobeDesignPrompt({ rolesText: "张三", sceneFileName: "voice_scenes_out_part01.json", sceneContent: "{}" }).split("\n");
    expect(plain.slice(14)).toEqual(["", "", "【输入】", "角色列表：张三", "分镜分片文件：voice_scenes_out_part01.json", "分镜脚本分片内容：", "{}"]);
    const withRequirement = buildPartWardrobeDesignPrompt({ rolesText: "张三", sceneFileName: "f", sceneContent: "{}", userChangeClothingRequirement: " 换成红衣 " });
    expect(withRequirement).toContain("9) 只考虑角色列表中的人物，不要新增角色。\n\n【用户换装要求】\n");
    expect(withRequirement).toContain("尽量满足用户要求。\n换成红衣\n\n【输入】");
  });

  it("collects who appears or speaks", () => {
    const storyboard = {
      chapters: [{ scenes: [{ characters: ["张三", "张三_EP01_SC01_EP01_SC02"], voice_type: "张嘴说话", narrator_instructions: "李四、旁白" }, { voice_type: "无", narrator_instructions: "王五" }] }],
      scenes: [{ characters: ["李四", "赵六"], narrator_instruction: "钱七", voice_type: "" }],
    };
    expect(collectStoryboardSpeakers(storyboard)).toEqual(["张三", "李四", "赵六", "钱七"]);
  });
});
