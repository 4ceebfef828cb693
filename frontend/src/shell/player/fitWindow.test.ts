import { describe, expect, it } from "vitest";
import { fitPreviewWindow, isAbsoluteLocalPath } from "./fitWindow";

describe("preview window size", () => {
  it("fits a 4000 x 3000 picture on a 1440 x 900 screen", () => {
    expect(fitPreviewWindow({ width: 4000, height: 3000 }, { width: 1440, height: 900 })).toEqual({ width: 992, height: 792 });
  });
  it("never enlarges a small picture and keeps the minimum window", () => {
    expect(fitPreviewWindow({ width: 100, height: 50 }, { width: 1440, height: 900 })).toEqual({ width: 320, height: 180 });
  });
  it.each([
    ["/home/a.png", true],
    ["C:\\a.png", true],
    ["\\\\server\\a.png", true],
    ["data:image/png;base64,xx", false],
    ["https://x/a.png", false],
  ])("%s is local: %s", (path, local) => expect(isAbsoluteLocalPath(path)).toBe(local));
});
