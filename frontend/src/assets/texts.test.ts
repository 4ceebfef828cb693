import { describe, expect, it } from "vitest";
import { i18n } from "@/i18n";
import { ta } from "./texts";

describe("the missing-voice line", () => {
  it.each([
    [1, "林夏 has dialogue but no voice.", "林夏 等 1 个有台词角色缺少音色。"],
    [3, "3 characters with dialogue have no voice, 林夏 among them.", "林夏 等 3 个有台词角色缺少音色。"],
  ])("with %i characters reads its count in English and keeps the Chinese", async (count, english, chinese) => {
    try {
      await i18n.changeLanguage("en");
      expect(ta("section.missingVoices", { name: "林夏", n: count, count })).toBe(english);
    } finally {
      await i18n.changeLanguage("zh");
    }
    expect(ta("section.missingVoices", { name: "林夏", n: count, count })).toBe(chinese);
  });
});
