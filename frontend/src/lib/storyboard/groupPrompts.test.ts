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

// The plain reading of the rule: from each bracket, try every closer from the last one back.
function slowFind(text: string): { start: number; end: number } | null {
  const holds = (value: unknown): boolean =>
    Array.isArray(value)
      ? value.some(holds)
      : typeof value === "object" && value !== null && (Boolean((value as Record<string, unknown>).scene_number || (value as Record<string, unknown>).scene_id) || [(value as Record<string, unknown>).scenes, (value as Record<string, unknown>).chapters].some((list) => Array.isArray(list) && list.some(holds)));
  for (let start = 0; start < text.length; start += 1) {
    const closer = text[start] === "{" ? "}" : text[start] === "[" ? "]" : "";
    if (!closer) continue;
    for (let end = text.lastIndexOf(closer); end > start; end = text.lastIndexOf(closer, end - 1)) {
      try {
        if (holds(JSON.parse(text.slice(start, end + 1)))) return { start, end: end + 1 };
      } catch {
        // try an earlier closer
      }
    }
  }
  return null;
}

describe("findEmbeddedStoryboard", () => {
  const shot = '{"scene_number": "EP01_SC01", "note": "a } and a ] and \\" quote {"}';
  it.each([
    `说明 {"a": 1} [1, 2] ${shot} 结尾 }`,
    `[{"x": "[not"}, ${shot}] tail ]`,
    `{"scenes": [${shot}]} {"scenes": [${shot}]}`,
    `{"broken": [${shot}} then [${shot}]`,
    `[ [ [ {"scene_id": "7"} ] ] ] ]]`,
    `{"chapters": [{"scenes": [{"scene_title": "no id"}]}]} {"scene_id": ""} ${shot}`,
    "nothing here { [ ] }",
  ])("finds what the plain rule finds in %j", (text) => {
    const found = findEmbeddedStoryboard(text);
    expect(found ? { start: found.start, end: found.end } : null).toEqual(slowFind(text));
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
