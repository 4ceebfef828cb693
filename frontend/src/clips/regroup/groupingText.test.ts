import { describe, expect, it } from "vitest";
import { groupingText, parseGroupingText, readGroupNumber } from "./groupingText";

const shots = [1, 2, 3, 4, 5].map((n) => ({ partNum: 1, sceneId: `EP01_SC0${n}`, duration: n === 5 ? 0 : 2.5 }));
const parse = (text: string, parts = [1]) => parseGroupingText(text, parts, shots);

describe("grouping text", () => {
  it("writes each language's form and reads it back", () => {
    const parts = [{ partNum: 1, groups: [{ reason: "同一场景", sceneIds: ["EP01_SC01", "EP01_SC02"] }, { reason: "", sceneIds: ["EP01_SC03", "EP01_SC04", "EP01_SC05"] }] }];
    const chinese = groupingText(parts, shots, (a) => a);
    expect(chinese).toBe("EP01（video_group_part01.json）\n第1组（5秒）：EP01_SC01、EP01_SC02 ｜ 理由：同一场景\n第2组（6秒）：EP01_SC03、EP01_SC04、EP01_SC05");
    const english = groupingText(parts, shots, (_, b) => b);
    expect(english.split("\n")[1]).toBe("Group 1 (5s): EP01_SC01, EP01_SC02 | Reason: 同一场景");
    for (const text of [chinese, english]) {
      const parsed = parse(text);
      expect(parsed.messages).toEqual([]);
      expect(parsed.payloads[1]).toEqual({ 1: { group: ["EP01_SC01", "EP01_SC02"], reason: "同一场景" }, 2: { group: ["EP01_SC03", "EP01_SC04", "EP01_SC05"] } });
    }
  });

  it("speaks the member's language in its messages", () => {
    const english = parseGroupingText("EP01\nGroup 1: EP01_SC01, EP01_SC03\nGroup 1: EP01_SC02", [1], shots, (_zh, en) => en);
    expect(english.messages).toEqual(["EP01 group 1 has shots that are not consecutive.", "EP01 repeats a group number: group 1", "EP01 has shots in no group: EP01_SC02, EP01_SC04, EP01_SC05"]);
  });

  it.each([
    ["十二", 12],
    ["十", 10],
    ["十三", 13],
    ["二十一", 21],
    ["三十", 30],
    ["七", 7],
    ["12", 12],
    ["百", 0],
  ])("reads the group number %s as %i", (text, n) => expect(readGroupNumber(text)).toBe(n));

  it("keeps everything after the first reason marker as the reason", () => {
    const text = "EP01\nGroup 1 (5s): EP01_SC01, EP01_SC02 | Reason: one | Reason: two\n第十二组：EP01_SC03 EP01_SC04，EP01_SC05";
    const parsed = parse(text);
    expect(parsed.messages).toEqual([]);
    expect(parsed.payloads[1]["1"].reason).toBe("one | Reason: two");
    expect(parsed.payloads[1]["12"].group).toEqual(["EP01_SC03", "EP01_SC04", "EP01_SC05"]);
  });

  it.each([
    ["EP01\n第1组：EP01_SC03、EP01_SC05\n第2组：EP01_SC01、EP01_SC02、EP01_SC04", ["EP01 第1组的分镜不是连续分镜。"]],
    ["EP01\n第1组：EP01_SC01、EP01_SC02、EP01_SC03\n第2组：EP01_SC05", ["EP01 还有未分组分镜：EP01_SC04"]],
    ["第1组：EP01_SC01", ["第 1 行缺少分片标题，请先写 EPxx 标题。", "EP01 没有可保存的分组内容。"]],
    ["EP02（x）\nEP01\n随便写写", ["第 1 行的 EP02 不在当前可编辑范围内。", "EP01 第 3 行格式无法解析，请使用“第1组（8秒）：EP01_SC01、EP01_SC02”。", "EP01 没有可保存的分组内容。"]],
    ["EP01\n第零组：EP01_SC01", ["EP01 第 2 行分组编号无法解析。", "EP01 没有可保存的分组内容。"]],
    ["EP01\n第1组：\n第2组：EP01_SC01、EP02_SC01", ["EP01 第1组没有填写分镜编号。", "EP01 第2组中的分镜不属于当前分片：EP02_SC01"]],
    [
      "EP01\n第1组：EP01_SC01、EP01_SC01\n第1组：EP01_SC02\n第2组：EP01_SC01、EP01_SC02、EP01_SC03、EP01_SC04、EP01_SC05",
      ["EP01 第1组重复填写分镜：EP01_SC01", "EP01 的分组编号重复：第1组", "EP01 第2组中的分镜已在第1组出现：EP01_SC01"],
    ],
  ])("rejects %j", (text, messages) => {
    expect(parse(text).messages.slice(0, messages.length)).toEqual(messages);
  });

  it("lets a single shot group pass and reports each message once", () => {
    const parsed = parse("EP01\n第1组：EP01_SC05\n第2组：EP01_SC01、EP01_SC02、EP01_SC03、EP01_SC04\nfoo\nfoo");
    expect(parsed.payloads[1]["1"]).toEqual({ group: ["EP01_SC05"] });
    expect(parsed.messages).toEqual(["EP01 第 4 行格式无法解析，请使用“第1组（8秒）：EP01_SC01、EP01_SC02”。", "EP01 第 5 行格式无法解析，请使用“第1组（8秒）：EP01_SC01、EP01_SC02”。"]);
  });
});

describe("moving shots in the visual editor", async () => {
  const { moveShots } = await import("./GroupEditorDialog");
  const parts = [{ partNum: 1, groups: [{ reason: "", sceneIds: ["EP01_SC01", "EP01_SC02", "EP01_SC03"] }, { reason: "", sceneIds: ["EP01_SC04", "EP01_SC05"] }] }];
  const zh = (a: string) => a;

  it("moves the middle shot out, and the text of the result fails the consecutive check", () => {
    const moved = moveShots(parts, 1, ["EP01_SC02"], 1, zh);
    expect(moved.moved).toBe(true);
    expect(moved.parts[0].groups.map((g) => g.sceneIds)).toEqual([["EP01_SC01", "EP01_SC03"], ["EP01_SC02", "EP01_SC04", "EP01_SC05"]]);
    const text = groupingText(moved.parts, shots, zh, true);
    expect(text.split("\n")[1]).toBe("第1组（5秒）：EP01_SC01、EP01_SC03");
    expect(parse(text).messages).toEqual(["EP01 第1组的分镜不是连续分镜。", "EP01 第2组的分镜不是连续分镜。"]);
  });

  it("drops a group left empty and refuses shots from two groups", () => {
    expect(moveShots(parts, 1, ["EP01_SC05", "EP01_SC04"], 0, zh).parts[0].groups.map((g) => g.sceneIds)).toEqual([["EP01_SC01", "EP01_SC02", "EP01_SC03", "EP01_SC04", "EP01_SC05"]]);
    const refused = moveShots(parts, 1, ["EP01_SC03", "EP01_SC04"], 1, zh);
    expect(refused).toMatchObject({ moved: false, message: "请从同一个分组中选择 Shot，再拖到另一组。" });
  });
});
