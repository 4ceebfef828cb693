import { describe, expect, it } from "vitest";
import { canonicalJson, clipPathForGroup, nextHistoryPath, normalizeVideoGroupMap, rebaseClipPath, storedProjectPath, videoGroupSignature } from "./videoGroupMap";

describe("group maps and clip files", () => {
  it("signs a group map whatever its key order and white space", () => {
    const signature = "f7b6f8bf6edf291b6aa5ed33645447852e490b01";
    expect(videoGroupSignature({ "1": { group: ["EP01_SC01", "EP01_SC02"], reason: "对话" } })).toBe(signature);
    expect(videoGroupSignature(JSON.parse('{ "1" : { "reason":"对话",\n "group" : [ "EP01_SC01","EP01_SC02" ] } }'))).toBe(signature);
    expect(videoGroupSignature({ "1": { group: ["EP01_SC01", "EP01_SC02"], reason: "对话", extra: 1 } })).not.toBe(signature);
    expect(videoGroupSignature({ "1": { group: [] } })).toBe("");
    expect(videoGroupSignature([{ group: ["a"] }])).toBe("");
  });

  it("normalises entries and orders keys by locale, 10 before 2", () => {
    // A key that is not a number takes its position (from 1); number-like keys come first in a parsed object.
    expect(normalizeVideoGroupMap({ "3": { group: [] }, "02": "EP01_SC02", a: { scenes: ["EP01_SC01"], group_reason: " 同场 " } })).toEqual({
      "2": { group: ["EP01_SC02"] },
      "3": { group: ["EP01_SC01"], reason: "同场" },
    });
    expect(canonicalJson({ "2": 1, "10": [true, null] })).toBe('{"10":[true,null],"2":1}');
  });

  it("names clips by their seconds and history versions one past the highest", () => {
    expect(clipPathForGroup(1, 1, [4.1, 4.2, 0])).toBe("output/videos/EP01/GROUP01_9.3s.mp4");
    expect(nextHistoryPath("output/videos/EP03/GROUP02_12.5s.mp4", ["GROUP02_12.5s_v1.mp4", "other_v9.mp4"])).toBe("output/videos/EP03/history/GROUP02_12.5s_v2.mp4");
    expect(nextHistoryPath("output/videos/EP03/GROUP02_12.5s.mp4", [])).toBe("output/videos/EP03/history/GROUP02_12.5s_v1.mp4");
  });

  it.each([
    ["assets/../../x.png", ""],
    ["/home/u/projects/Demo/output/videos/EP01/a.mp4", "output/videos/EP01/a.mp4"],
    ["https://cdn.example/x.mp4", "https://cdn.example/x.mp4"],
  ])("keeps %s inside the project as %j", (stored, expected) => {
    expect(storedProjectPath({ projectPath: "/data/projects/Demo" }, stored)).toBe(expected);
  });

  it("rebases clip paths into output/videos", () => {
    expect(rebaseClipPath("output/videos/profiles/fast/EP01/a.mp4")).toBe("output/videos/profiles/fast/EP01/a.mp4");
    expect(rebaseClipPath("old/videos/EP01/a.mp4")).toBe("output/videos/EP01/a.mp4");
  });
});
