import { describe, expect, it } from "vitest";
import { formatFileSize, formatFrameRate, formatPlayerDuration, formatPlayerTime, mediaFileName } from "./formats";

describe("player formats", () => {
  it.each([
    [2_500_000, "2.38 MB"],
    [512, "512 B"],
    [150_000, "146 KB"],
    [10_240, "10.0 KB"],
    [0, "--"],
  ])("size %d is %s", (bytes, text) => expect(formatFileSize(bytes)).toBe(text));

  it.each([
    [29.97, "29.97 fps"],
    [25.001, "25 fps"],
    [null, "--"],
  ])("frame rate %s is %s", (fps, text) => expect(formatFrameRate(fps)).toBe(text));

  it("formats times and durations", () => {
    expect(formatPlayerTime(75.9)).toBe("01:15");
    expect(formatPlayerTime(-1)).toBe("00:00");
    expect(formatPlayerDuration(42.4)).toBe("42s");
    expect(formatPlayerDuration(125)).toBe("2m 05s");
    expect(formatPlayerDuration(0)).toBe("--");
  });

  it("names an item by its decoded last path part", () => {
    expect(mediaFileName({ source: "asset://localhost/%2Fhome%2Fa%2Fclip%201.mp4" })).toBe("clip 1.mp4");
    expect(mediaFileName({ localPath: "C:\\v\\b.mp4", source: "x" })).toBe("b.mp4");
  });
});
