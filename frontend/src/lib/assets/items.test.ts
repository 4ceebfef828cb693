import { describe, expect, it } from "vitest";
import { characterTag } from "./items";

describe("the gender tag of a character", () => {
  it.each([
    [{ gender: "男" }, "male"],
    [{ 性别: " 女 " }, "female"],
    [{ sex: "女性" }, "female"],
    [{ gender: "Male" }, "male"],
    [{ description: "一位年轻男性剑客" }, "male"],
    // A one-character form counts only in a gender field, not inside a description.
    [{ description: "男孩的母亲" }, "other"],
    [{ gender: "未知" }, "other"],
  ])("%j is %s", (record, tag) => {
    expect(characterTag(record)).toBe(tag);
  });
});
