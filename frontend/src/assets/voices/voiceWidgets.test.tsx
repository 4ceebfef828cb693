import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { buildVoiceRows, storyboardCoverage, type DialogueCounts } from "./voiceRows";
import { CardVoiceArea } from "./VoiceWidgets";
import { formatClock } from "./VoicePlayer";

const counts = (entries: [string, number][], extra: Partial<DialogueCounts> = {}): DialogueCounts => ({
  hasStoryboard: true,
  counts: new Map(entries),
  scriptParts: [],
  storyboardParts: [],
  ...extra,
});

describe("voice rows", () => {
  it("sorts by dialogue shots, then by name with numbers in order, and says pending without a storyboard", () => {
    const characters = [{ name: "角色10" }, { name: "角色2" }, { name: "小明" }, { name: "阿花" }];
    expect(buildVoiceRows(characters, counts([["小明", 3], ["阿花", 3]])).map((r) => [r.name, r.sceneCountText])).toEqual([
      ["阿花", "3"],
      ["小明", "3"],
      ["角色2", "0"],
      ["角色10", "0"],
    ]);
    expect(buildVoiceRows(characters, counts([], { hasStoryboard: false }))[0].sceneCountText).toBe("待分镜");
  });

  it.each([
    [[], [], "分镜脚本：暂未找到剧本分片文件"],
    [[1, 2], [1, 2], "分镜脚本：已齐全（2/2）"],
    [[1, 2, 3], [2], "分镜脚本：缺失 01、03"],
    [[1, 2, 3, 4, 5, 6, 7, 8], [], "分镜脚本：缺失 01、02、03、04、05、06 等8个分片"],
  ])("script parts %j with storyboard parts %j read %s", (scriptParts, storyboardParts, text) => {
    expect(storyboardCoverage(counts([], { scriptParts, storyboardParts })).text).toBe(text);
  });
});

describe("card voice area", () => {
  it.each([
    [{ state: "running" as const }, null, "音色生成中，请稍后"],
    [{ state: "error" as const, message: "模型繁忙" }, null, "角色音色生成失败：模型繁忙"],
    [{ state: "error" as const, message: "请先生成角色主图或三视图。" }, null, "暂无音色"],
    [{ state: "idle" as const }, null, "--:--"],
  ])("shows %j", (status, voice, text) => {
    render(<CardVoiceArea status={status} voicePath={voice} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("formats the clock, unknown as 00:00", () => {
    expect([formatClock(65.4), formatClock(NaN), formatClock(null)]).toEqual(["01:05", "00:00", "00:00"]);
  });
});
