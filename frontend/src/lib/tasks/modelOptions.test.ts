import { describe, expect, it } from "vitest";
import {
  characterImageDropdownKey,
  coverImageDropdownGroup,
  getLanguageModes,
  modelOptionKey,
  readModelOptions,
  rememberModelOptionKey,
  resolveModelOption,
  resolveModelOptionKey,
  toLanguageMode,
} from "./modelOptions";
import { selectStoryboardTaskCode, selectVideoGroupingTaskCode, TASK_CODE_TABLE } from "./taskCodes";

const item = (fields: Record<string, unknown>) => ({ code: "c", ...fields });

describe("readModelOptions", () => {
  it("finds the item list in the answer", () => {
    const list = [item({ name: "A", service: "s", task_code: "t" })];
    expect(readModelOptions({ premium_pipeline_asset_image_model_dropdown: list }, "premium_pipeline_asset_image_model_dropdown")).toHaveLength(1);
    expect(readModelOptions(list, "any")).toHaveLength(1);
    expect(readModelOptions({ i2i_character_dropdown: list }, "other_group")).toHaveLength(1);
    expect(readModelOptions({ other: list }, "g")).toEqual([]);
    expect(readModelOptions("nope", "g")).toEqual([]);
  });

  it("prefers the value's service and task code, drops items without them and names the unnamed", () => {
    const options = readModelOptions(
      [
        item({ title: " Top ", service: "top", task_code: "top_code", value: { service: " inner ", taskCode: "inner_code" }, desc: " fast " }),
        item({ name: "No code", service: "s" }),
        item({ service: "", key: "k", task_code: "t", value: ["not", "an", "object"] }),
        item({ value: { service: "v", task_code: "vt" } }),
        "text",
      ],
      "g",
    );
    expect(options).toEqual([
      { name: "Top", subtitle: "fast", description: "fast", service: "inner", task_code: "inner_code" },
      { name: "未命名模型", subtitle: "", description: "", service: "k", task_code: "t" },
      { name: "未命名模型", subtitle: "", description: "", service: "v", task_code: "vt" },
    ]);
  });
});

describe("choosing a model", () => {
  const options = readModelOptions(
    [item({ name: "One", service: "s", task_code: "t" }), item({ name: "Two", service: "s", task_code: "t" }), item({ name: "Three", service: "x", task_code: "y" })],
    "g",
  );
  const [one, two, three] = options.map(modelOptionKey);

  it("keys options by service, task code and name", () => {
    expect(one).toBe("s::t::One");
    expect(two).not.toBe(one);
  });

  it("falls back from a remembered key no longer offered to the preferred value, then to the first option", () => {
    rememberModelOptionKey("p1", three);
    expect(resolveModelOptionKey({ projectId: " p1 ", options, preferredValue: two })).toBe(three);
    rememberModelOptionKey("p1", "gone::gone::Gone");
    expect(resolveModelOptionKey({ projectId: "p1", options, preferredValue: ` ${two} ` })).toBe(two);
    expect(resolveModelOptionKey({ projectId: "p1", options, preferredValue: "missing" })).toBe(one);
    expect(resolveModelOption({ projectId: "p1", options })?.name).toBe("One");
    rememberModelOptionKey("p1", "");
    expect(resolveModelOptionKey({ projectId: "p1", options: [] })).toBe("");
    expect(resolveModelOption({ projectId: "p1", options: [] })).toBeUndefined();
  });

  it("picks the groups of character images and covers", () => {
    expect(["参考生图", " 精品流程-流水线模式V2 ", "文生图"].map(characterImageDropdownKey)).toEqual(["i2i_character_dropdown", "i2i_character_dropdown", "t2i_character_dropdown"]);
    expect(["text-image-cover", "reference-image-new-cover", "premium-cover"].map(coverImageDropdownGroup)).toEqual([
      "t2i_cover_image_model_dropdown",
      "ref_new_cover_image_model_dropdown",
      "premium_pipeline_cover_image_model_dropdown",
    ]);
  });

  it("tells language modes by a lower-case en prefix only", () => {
    expect(["en-US", "EN-US", "zh-CN", undefined].map(toLanguageMode)).toEqual(["en", "zh", "zh", "zh"]);
    expect(getLanguageModes("en-US", "zh-CN")).toEqual({ uiLanguageMode: "en", taskLanguageMode: "zh" });
  });
});

describe("task-code selection", () => {
  it.each([
    [["standard", "zh", "解说模式", "英文剧本"], "llm_storyboard_narration_en"],
    [["fast_short_drama", "zh", "剧情模式", "英文剧本"], "scene_breakdown_en_ref2v_tk"],
    [["standard", "en", "剧情模式", "中文剧本"], "llm_scene_breakdown_ref2v_en"],
    [["fast_short_drama", "zh", null, null], "scene_breakdown_cn_ref2v_tk"],
  ] as const)("storyboard %j", ([mode, language, projectMode, scriptLanguage], code) => {
    expect(selectStoryboardTaskCode(mode, language, projectMode, scriptLanguage)).toBe(code);
  });

  it("selects video grouping by profile", () => {
    expect(selectVideoGroupingTaskCode("en", "wan3-30s-1055")).toBe("video_generation_scene_grouping_30s_en");
    expect(selectVideoGroupingTaskCode("en", "minimax-h3-cheap-15s")).toBe("video_generation_scene_grouping_three_voices_cn");
    expect(selectVideoGroupingTaskCode("fr", "other")).toBe(TASK_CODE_TABLE.zh.videoGrouping);
  });
});
