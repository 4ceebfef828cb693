import { describe, expect, it } from "vitest";
import { AI_EMPTY_REPLY, AI_INVALID_JSON, readStoryboardAiJson } from "@/lib/storyboard";
import { anchorOrigin, generationTaskCode } from "./generation";

describe("storyboard generation", () => {
  it.each([
    ["剧情模式", "英文剧本", "fast_short_drama", "premium-pipeline", "scene_breakdown_en_ref2v_tk"],
    ["剧情模式", "中文剧本", "premium", "premium-pipeline", "scene_breakdown_cn_ref2v"],
    ["解说模式", "中文剧本", "premium", "premium-pipeline", "llm_storyboard_narration_cn"],
    [undefined, undefined, "premium", "premium-pipeline", "llm_storyboard_narration_cn"],
    ["剧情模式", "英文剧本", "premium", "reference-image-new", "scene_breakdown_plot_en_ref2i"],
    ["解说模式", "中文剧本", "premium", "reference-image-new", "scene_breakdown_commentary_ref2i"],
  ] as const)("%s + %s + %s in %s submits %s", (projectMode, scriptLanguage, pacing, flowVariant, code) => {
    expect(generationTaskCode({ project: { projectMode, scriptLanguage }, pacing, flowVariant })).toBe(code);
  });

  it("reads the JSON of an answer, fenced or in prose, and names the failures", () => {
    expect(readStoryboardAiJson('好的：\n```json\n{"chapters":[]}\n```')).toEqual({ chapters: [] });
    expect(readStoryboardAiJson('前言 {"chapters":[1]} 结尾')).toEqual({ chapters: [1] });
    expect(() => readStoryboardAiJson("  ")).toThrow(AI_EMPTY_REPLY);
    expect(() => readStoryboardAiJson("没有 JSON")).toThrow(AI_INVALID_JSON);
    expect(() => readStoryboardAiJson("坏的 {chapters: } 结尾")).toThrow(SyntaxError);
  });

  it("takes a scene's origin up to the next labelled view", () => {
    expect(anchorOrigin("origin: 客厅中央，沙发朝南；forward: 窗户; left: 门")).toBe("客厅中央，沙发朝南");
    expect(anchorOrigin("origin: 街口; 路灯下; back: 巷子")).toBe("街口; 路灯下");
    expect(anchorOrigin("没有原点")).toBe("");
  });
});
