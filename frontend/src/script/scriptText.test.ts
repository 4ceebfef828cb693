import { describe, expect, it } from "vitest";
import {
  compareScriptFiles,
  contentToApply,
  episodeSplit,
  lengthSplit,
  measureText,
  numberLengthMarkers,
  removeAllMarkers,
  renumberedName,
} from "./scriptText";

describe("text measure", () => {
  it.each([
    // 2 CJK of 40 non-blank characters is under a tenth: English words against 3,000.
    ["mostly English", "It's a well-known fact, 你好 said Tom-2 o'clock rock", { countUnit: "word", wordCount: 8, limit: 3000 }],
    // Latin letters, digits and punctuation in a Chinese text do not count.
    ["Chinese", "第一集：Tom 来到 A 城，2024 年。", { countUnit: "char", wordCount: 7, limit: 1500 }],
    ["blank", "  \n\t ", { countUnit: "char", wordCount: 0, limit: 1500, isOverLimit: false }],
  ])("%s", (_name, text, expected) => {
    expect(measureText(text)).toMatchObject(expected);
  });

  it("is over the limit only above it", () => {
    expect(measureText("字".repeat(1500)).isOverLimit).toBe(false);
    expect(measureText("字".repeat(1501)).isOverLimit).toBe(true);
    expect(measureText("word ".repeat(3001)).isOverLimit).toBe(true);
  });
});

describe("episode split", () => {
  const script = "人物介绍：张三，李四。\n\n第一集 相遇\n正文一\n\n第二集 争执\n正文二\n\n第三集 和解\n正文三\n";

  it("keeps a preface as background and numbers the markers from the last title to the first", () => {
    const result = episodeSplit(script, "zh");
    expect(result.text).toBe(
      "---背景信息---\n人物介绍：张三，李四。\n\n---分割标记3---\n第一集 相遇\n正文一\n\n---分割标记2---\n第二集 争执\n正文二\n\n---分割标记1---\n第三集 和解\n正文三\n",
    );
    expect(result.message).toBe("自动分集分拆完成：插入了 3 个分割标记，分出 3 集。");
    expect(result.completed).toBe(true);
    expect(episodeSplit("Episode 1\nhi", "en").message).toBe("Auto split episodes completed: inserted 1 split marker and detected 1 episode.");
  });

  it("leaves a title just after a marker alone and continues above the highest number", () => {
    const text = "---分割标记4---\n第1集\n" + "甲".repeat(120) + "\nEP 2\n";
    const result = episodeSplit(text, "zh");
    expect(result.text).toBe("---背景信息---\n---分割标记4---\n第1集\n" + "甲".repeat(120) + "\n---分割标记5---\nEP 2\n");
    expect(result.inserted).toBe(1);
  });

  it("reports a text without titles and an empty one", () => {
    expect(episodeSplit("没有标题的正文", "zh")).toMatchObject({ completed: false, text: "没有标题的正文" });
    expect(episodeSplit("没有标题的正文", "zh").message).toContain("未找到集数标记");
    expect(episodeSplit("---900字分割---\n  ", "en").message).toBe("Script text is empty, so episodes cannot be auto split.");
  });
});

describe("length split", () => {
  it("finds no line break in 2,000 characters at 900", () => {
    const result = lengthSplit("字".repeat(2000), 900, "zh");
    expect(result.text).toBe("字".repeat(2000));
    expect(result.message).toBe("第900字后未找到换行符，无法插入分割标记。");
    expect(result.completed).toBe(false);
  });

  it("marks the first line break at which a run reaches the length, after the last episode marker", () => {
    const line = "字".repeat(400) + "\n";
    const text = "前言\n---分割标记1---\n" + line.repeat(5);
    const result = lengthSplit(text, 900, "zh");
    const marker = "---900字分割---\n";
    expect(result.text).toBe("前言\n---分割标记1---\n" + line.repeat(3) + marker + line.repeat(2).trim());
    expect(result.message).toBe("已插入 1 个自动分割标记。");
    expect(numberLengthMarkers(result.text)).toContain("---分割标记1---\n" + line.repeat(3) + "---分割标记1---\n");
  });

  it("counts English in words and says when the rest is short enough", () => {
    const words = ("word ".repeat(60).trim() + "\n").repeat(4);
    expect(lengthSplit(words, 100, "en").text).toBe(("word ".repeat(60).trim() + "\n").repeat(2) + "---100 words split---\n" + ("word ".repeat(60).trim() + "\n").repeat(2).trim());
    expect(lengthSplit("短文\n", 900, "zh")).toMatchObject({ completed: true, message: "剩余内容不足900字，无需插入分割标记。" });
    expect(lengthSplit("", 900, "en").message).toBe("Script text is empty, so no split markers can be inserted.");
  });
});

describe("applied content", () => {
  const text = ("字".repeat(500) + "\n").repeat(3);

  it("in length mode without a split inserted, splits now and numbers the markers", () => {
    expect(contentToApply(text, "length", false, 900, "zh")).toBe(("字".repeat(500) + "\n").repeat(2) + "---分割标记1---\n" + "字".repeat(500));
  });

  it("numbers markers already in the text, and drops length markers otherwise only when none exist", () => {
    const marked = "甲\n---900字分割---\n乙\n---900字分割---\n丙";
    expect(contentToApply(marked, "episode", false, 900, "zh")).toBe("甲\n---分割标记1---\n乙\n---分割标记2---\n丙");
    expect(contentToApply("---背景信息---\n甲\r\n---分割标记1---\r\n乙", "", false, 900, "zh")).toBe("---背景信息---\n甲\n---分割标记1---\n乙");
    expect(removeAllMarkers(marked + "\n---分割标记3---\n丁")).toBe("甲\n乙\n丙\n丁");
  });
});

describe("file names", () => {
  it("sorts background files first, parts by number, then the rest by Chinese collation", () => {
    const names = ["剧本_origin.txt", "剧本_part10.txt", "笔记2.txt", "剧本_part2.txt", "剧本_背景信息.txt", "笔记10.txt", "Script_BACKGROUND_INFO.TXT"];
    expect([...names].sort(compareScriptFiles)).toEqual([
      "剧本_背景信息.txt",
      "Script_BACKGROUND_INFO.TXT",
      "剧本_part2.txt",
      "剧本_part10.txt",
      "笔记2.txt",
      "笔记10.txt",
      "剧本_origin.txt",
    ]);
  });

  it("renumbers with at least two digits", () => {
    expect(renumberedName("剧本_PART3.txt", 2)).toBe("剧本_PART02.txt");
    expect(renumberedName("a_part099.TXT", 100)).toBe("a_part100.TXT");
  });
});
