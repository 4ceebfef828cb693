import { describe, expect, it } from "vitest";
import {
  buildFlatEpisodes,
  buildGroupEpisodes,
  clipDisplayName,
  episodeSize,
  fitSubtitleFontSize,
  isClipName,
  mergedThumbnailPath,
  progressWindow,
  selectAll,
  selectionMode,
  subtitleLanguage,
  tickProgress,
  toggleClip,
  toggleEpisode,
} from "./mergeModel";

const zh = (z: string) => z;

describe("clip names and order", () => {
  it.each([
    ["EP1_GROUP2_12.5s.mp4", "episode-groups", true],
    ["group3.MOV", "episode-groups", true],
    ["GROUP2_12s.txt", "episode-groups", false],
    ["EP01_SC03.mp4", "flat-scenes", true],
    ["EP01_SC03_2.avi", "flat-scenes", true],
    ["EP01_SC03_s2v.mp4", "flat-scenes", false],
  ] as const)("%s is a clip in %s: %s", (name, mode, clip) => {
    expect(isClipName(name, mode)).toBe(clip);
  });

  it("sorts groups and scenes by their numbers and episodes by theirs", () => {
    const groups = buildGroupEpisodes({ EP10: ["GROUP1.mp4"], ep2: ["EP2_GROUP10.mp4", "EP2_GROUP2_4s.mp4", "notes.mp4"], EPX: ["GROUP1.mp4"], EP3: ["x.mp4"] }, ["ep2.MP4"]);
    expect(groups.map((g) => [g.episode, g.files, g.mergedFile])).toEqual([
      ["EP2", ["EP2_GROUP2_4s.mp4", "EP2_GROUP10.mp4"], "ep2.MP4"],
      ["EP10", ["GROUP1.mp4"], null],
    ]);
    const flat = buildFlatEpisodes(["EP01_SC03.mp4", "EP01_SC02_10.mp4", "EP02_SC01.mp4", "EP01_SC02_2.mp4", "EP01_SC03_s2v.mp4"], []);
    expect(flat.map((e) => [e.episode, e.files])).toEqual([
      ["EP01", ["EP01_SC02_2.mp4", "EP01_SC02_10.mp4", "EP01_SC03.mp4"]],
      ["EP02", ["EP02_SC01.mp4"]],
    ]);
  });

  const zh = (text: string) => text;
  const en = (_zh: string, text: string) => text;
  it.each([
    ["EP1_GROUP02_12.5s.mp4", "第二组", "Group 2"],
    ["GROUP0.mp4", "第一组", "Group 1"],
    ["EP01_GROUP12.mp4", "第十二组", "Group 12"],
    ["EP01_SC07_2_merged.mp4", "SC 07", "SC 07"],
    ["intro.mov", "intro", "intro"],
  ])("shows %s as %s / %s", (name, chinese, english) => {
    expect(clipDisplayName(name, zh)).toBe(chinese);
    expect(clipDisplayName(name, en)).toBe(english);
  });
});

describe("selection", () => {
  const list = buildFlatEpisodes(["EP01_SC01.mp4", "EP01_SC02.mp4", "EP02_SC01.mp4"], []);
  it("recomputes the mode after every toggle", () => {
    let sel = selectAll(list);
    sel = toggleEpisode(list, sel, "EP02", false);
    expect(sel.mode).toBe("EP01");
    sel = toggleClip(list, sel, "EP01", "EP01_SC02.mp4", false);
    expect([sel.mode, sel.episodes.EP01]).toEqual(["custom", false]);
    sel = toggleClip(list, sel, "EP01", "EP01_SC01.mp4", false);
    expect(sel.mode).toBe("custom");
    expect(selectionMode([], {})).toBe("all");
  });
});

describe("progress", () => {
  it("gives each of two episodes its window", () => {
    expect([progressWindow(0, 2), progressWindow(1, 2)]).toEqual([
      { start: 2, cap: 45, finish: 48 },
      { start: 48, cap: 92, finish: 95 },
    ]);
  });
  it("ticks in smaller steps near the cap and never passes it", () => {
    const seen = [2];
    while (seen[seen.length - 1] < 45) seen.push(tickProgress(seen[seen.length - 1], 45));
    expect(seen).toEqual([2, 9, 16, 21, 26, 31, 34, 37, 40, 41, 42, 43, 44, 45]);
    expect(tickProgress(45, 45)).toBe(45);
  });
});

describe("options and names", () => {
  it("fits the subtitle size to the offered sizes", () => {
    expect([fitSubtitleFontSize(24, true), fitSubtitleFontSize(18, true), fitSubtitleFontSize(12, false), fitSubtitleFontSize(30, false)]).toEqual([12, 18, 24, 30]);
  });
  it("names the thumbnail by the stem and the path's hash", () => {
    expect(mergedThumbnailPath("/projects/demo/output/merged_videos/EP01.mp4")).toBe("output/merged_videos/thumbnails/EP01_17eswvv_media_thumb.jpg");
  });
  it.each([
    ["英文剧本", "zh-CN", "en"],
    ["en-US", "zh-CN", "en"],
    ["中文剧本", "en-US", "zh"],
    ["", "en-US", "en"],
    ["法语", "zh-CN", "zh"],
  ])("script language %s with edition %s gives %s", (script, edition, lang) => expect(subtitleLanguage(script, edition)).toBe(lang));
});

describe("one size per episode", () => {
  it("names every size with its clips", () => {
    expect(() =>
      episodeSize("EP01", [
        { file: "a.mp4", width: 1080, height: 1920 },
        { file: "b.mp4", width: 720, height: 1280 },
        { file: "c.mp4", width: 1080.2, height: 1919.8 },
      ], zh),
    ).toThrow("EP01 所选视频片段分辨率不一致，请统一后再合成。1080×1920：a.mp4、c.mp4；720×1280：b.mp4");
    expect(() => episodeSize("EP01", [{ file: "a.mp4", width: 0, height: 10 }], zh)).toThrow("EP01 无法读取视频片段 a.mp4 的分辨率");
    expect(episodeSize("EP01", [{ file: "a.mp4", width: 720, height: 1280 }], zh)).toEqual({ width: 720, height: 1280 });
  });
});
