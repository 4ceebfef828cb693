import { describe, expect, it } from "vitest";
import { coverOutputPath, coverSize, designPrompt, initialPromptState, normalizeCoverModel, promptReducer, referencePrompt, sortCovers, type PromptEvent } from "./coverModel";

describe("cover picture size", () => {
  it.each([
    ["16:9", 2560, 1440],
    ["4:3", 1920, 1440],
    ["9:16", 1440, 2560],
    ["3:4", 1440, 1920],
    ["1441:1440", 1442, 1440], // an odd width is raised to even
    ["", 2560, 1440],
    ["0:9", 2560, 1440],
    ["16", 2560, 1440],
  ])("%s is %i x %i", (ratio, width, height) => {
    expect(coverSize(ratio)).toEqual({ width, height });
  });
});

describe("cover model", () => {
  it.each([
    [{ service: " RunningHub_Image ", task_code: " rh_cover ", name: "Seedream" }, { service: "seedream", taskCode: "rh_cover", name: "Seedream" }],
    [{ service: "nano_image", task_code: "nano", name: "" }, { service: "nano_image", taskCode: "nano", name: "nano_image" }],
    [{ service: "nanobanana", task_code: "nb", name: "NB" }, { service: "nanobanana", taskCode: "nb", name: "NB" }],
  ])("sends %o as %o", (option, expected) => {
    expect(normalizeCoverModel(option)).toEqual(expected);
  });

  it.each([
    [{ service: "foo", task_code: "foo_cover", name: "Foo" }, "Unsupported cover image service: foo"],
    [{ service: "seedream", task_code: " ", name: "S" }, "Cover image model configuration is incomplete."],
  ])("refuses %o", (option, message) => {
    expect(() => normalizeCoverModel(option)).toThrow(message);
  });
});

describe("cover prompts", () => {
  it("put the trimmed title, or the placeholder, in every place", () => {
    const zh = designPrompt("  星河  ", "zh");
    expect(zh.split("\n")).toHaveLength(20);
    expect(zh.startsWith("为图片制作封面，封面标题：“星河”，必须符合以下设计标准：\n1. 寻找“负空间”（位置选择原则）")).toBe(true);
    expect(designPrompt("", "en").split("\n")[0]).toBe('Create a cover image from the uploaded image. Cover title: "Enter the title here". Follow these design standards:');
    expect(designPrompt("", "en").split("\n")).toHaveLength(9);
    expect(referencePrompt("", "zh")).toBe("参考图片2的文字风格和位置为图片1生成精美封面，封面标题为：“这里填入标题”。");
    expect(referencePrompt("Dawn", "en")).toBe('Use image 2 as the reference for typography style and title placement, then create a polished cover from image 1. Cover title: "Dawn".');
  });

  const run = (events: PromptEvent[]) => events.reduce(promptReducer, initialPromptState("zh"));

  it("follow the title until the user types, then stay as typed", () => {
    expect(run([{ type: "title", title: "星河" }]).prompt).toBe(designPrompt("星河", "zh"));
    const edited = run([{ type: "typed", prompt: "我的提示词" }, { type: "title", title: "星河" }, { type: "basePicked" }, { type: "language", language: "en" }]);
    expect(edited).toMatchObject({ prompt: "我的提示词", mode: "custom", title: "星河" });
  });

  it("rebuild a blank custom prompt as the reference prompt when a reference is added", () => {
    const state = run([{ type: "title", title: "星河" }, { type: "typed", prompt: "  " }, { type: "referencePicked" }]);
    expect(state).toMatchObject({ prompt: referencePrompt("星河", "zh"), mode: "auto" });
    expect(promptReducer(state, { type: "referenceRemoved" }).prompt).toBe(designPrompt("星河", "zh"));
  });

  it("stay automatic on an input that changes nothing", () => {
    const state = initialPromptState("en");
    expect(promptReducer(promptReducer(state, { type: "typed", prompt: state.prompt }), { type: "projectName", name: "Demo" }).prompt).toBe(designPrompt("Demo", "en"));
  });

  it("take the project name only while the title is empty", () => {
    expect(run([{ type: "projectName", name: "Demo" }]).title).toBe("Demo");
    expect(run([{ type: "title", title: "自定" }, { type: "projectName", name: "Demo" }]).title).toBe("自定");
  });
});

describe("cover files", () => {
  it("are named by local time and listed newest first", () => {
    expect(coverOutputPath(new Date(2026, 0, 2, 3, 4, 5))).toBe("output/images/cover_images/cover_20260102_030405.png");
    expect(sortCovers(["cover_20260101_000000.png", "notes.txt", "cover_20261201_000000.JPG", "cover_20260601_000000.webp"])).toEqual([
      "cover_20261201_000000.JPG",
      "cover_20260601_000000.webp",
      "cover_20260101_000000.png",
    ]);
  });
});
