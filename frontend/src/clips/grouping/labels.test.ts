import { describe, expect, it } from "vitest";
import { AI_MODE_LABEL, groupModeLabel, modeLabelText } from "./labels";

const en = (_zh: string, english: string) => english;
const zh = (chinese: string) => chinese;

describe("the stored grouping mode on a card", () => {
  it.each([
    [AI_MODE_LABEL, "AI grouping"],
    [groupModeLabel("single", "standard-15s"), "One shot per group"],
    [groupModeLabel("fill", "standard-15s"), "Fill 15 s per group"],
    ["我的分组", "我的分组"],
  ])("%s reads %s in English and stays as stored in Chinese", (stored, english) => {
    expect(modeLabelText(stored, en)).toBe(english);
    expect(modeLabelText(stored, zh)).toBe(stored);
  });
});
