import { describe, expect, it } from "vitest";
import { captionTextColor } from "./captionColor";

describe("style caption colour", () => {
  it.each([
    ["#000", "#f8fafc"],
    ["#ffffff", "#0f172a"],
    ["blue", "#0f172a"],
    ["#E3F2FD", "#0f172a"],
    ["#1e3a8a", "#f8fafc"],
  ])("%s gets %s", (bg, text) => expect(captionTextColor(bg)).toBe(text));
});
