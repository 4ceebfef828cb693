import { afterEach, describe, expect, it, vi } from "vitest";
import { findEmbeddedStoryboard, jsonValueEnd, storyboardShotMap, syncGroupPromptShots } from "./groupPrompts";

const storyboard = {
  chapters: [
    {
      scenes: [
        { scene_number: "EP01_SC01", scene_title: "旧一", env_desc: "雨", voice_content_translate: "old" },
        { scene_number: "EP01_SC02", scene_title: "旧二" },
        { scene_number: "EP01_SC04", scene_title: "旧四" },
      ],
    },
  ],
};
const edited = storyboardShotMap({ chapters: [{ scenes: [{ scene_number: "EP01_SC01", scene_title: "新一" }, { scene_number: "ep01_sc03", scene_title: "新三" }] }] }, 1);

describe("jsonValueEnd", () => {
  it.each([
    ['{"a": [1, {"b": "}"}]} tail', 22],
    ['[ ] x', 3],
    ['{"a\\"": 1}', 10],
    ["{角色}", -1],
    ["[注意] {", -1],
    ['{"a" 1}', -1],
    ['{"a": 1', -1],
  ])("%j ends at %i", (text, end) => {
    expect(jsonValueEnd(text, 0)).toBe(end);
  });
});

describe("syncGroupPromptShots", () => {
  afterEach(() => vi.useRealTimers());

  it("maps shots by their normalised ids, giving id-less ones theirs; the first of an id stays", () => {
    const map = storyboardShotMap({ chapters: [{ scenes: [{ scene_number: "ep2_sc5", a: 1 }, { scene_title: "无编号" }, { scene_number: "EP2_SC5", a: 2 }] }] }, 2);
    expect([...map]).toEqual([
      ["EP2_SC5", { scene_number: "ep2_sc5", a: 1 }],
      ["EP02_SC01", { scene_number: "EP02_SC01", scene_title: "无编号" }],
    ]);
  });

  it("replaces edited shots, inserts new ones in order and keeps the prose", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-02T03:04:05.900Z"));
    const prose = "  镜头说明：{角色} 与 [注意] 的写法不是 JSON；[1, 2] 也不是分镜。\n";
    const value = { prompt: `${prose}${JSON.stringify(storyboard)}\n结尾 {备注}  `, other: 1 };
    const result = syncGroupPromptShots<Record<string, unknown>>(value, ["EP01_SC01", "EP01_SC03", "EP01_SC04"], edited);
    expect(result.changed).toBe(true);
    expect(result.value.other).toBe(1);
    expect(result.value.updated_at).toBe(Math.floor(Date.UTC(2026, 0, 2, 3, 4, 5) / 1000));
    const prompt = result.value.prompt as string;
    expect(prompt.startsWith("镜头说明：{角色} 与 [注意] 的写法不是 JSON；[1, 2] 也不是分镜。\n{\n  \"chapters\"")).toBe(true);
    expect(prompt.endsWith("}\n结尾 {备注}")).toBe(true);
    const found = findEmbeddedStoryboard(prompt);
    const scenes = (found?.value as typeof storyboard).chapters[0].scenes;
    expect(scenes).toEqual([
      { scene_number: "EP01_SC01", scene_title: "新一" },
      { scene_number: "EP01_SC02", scene_title: "旧二" },
      { scene_number: "ep01_sc03", scene_title: "新三" },
      { scene_number: "EP01_SC04", scene_title: "旧四" },
    ]);
  });

  it("takes a bare list of shots in a text prompt", () => {
    const text = `参考：\n${JSON.stringify([{ scene_id: "EP01_SC01", scene_title: "旧一" }])}`;
    const result = syncGroupPromptShots(text, ["EP01_SC01"], edited);
    expect(JSON.parse(result.value.slice("参考：\n".length))).toEqual([{ scene_id: "EP01_SC01", scene_number: "EP01_SC01", scene_title: "新一" }]);
  });

  it.each([
    ["a prompt without shots", { prompt: '说明 {"a": 1}' }],
    ["a shot not in the group", { prompt: JSON.stringify(storyboard) }, ["EP01_SC02"]],
    ["an edit that changes nothing", { prompt: JSON.stringify({ scenes: [{ scene_number: "EP01_SC01", scene_title: "新一" }] }) }],
    ["no prompt text", { prompt: 3 }],
  ])("changes nothing for %s", (_name, value, ids = ["EP01_SC01"]) => {
    expect(syncGroupPromptShots(value, ids, edited)).toEqual({ value, changed: false });
  });
});
