import { describe, expect, it } from "vitest";
import en from "@/i18n/locales/en.json";
import zh from "@/i18n/locales/zh.json";
import { keepSelectedSection, localizeSections, projectTypeLabel, resolveProjectSections, type Translate } from "./projectSections";
import { resolveSectionComponent, type SectionContext } from "./sectionComponents";
import { SECTION_DEFINITIONS } from "./sectionTable";

function tableTranslate(table: unknown): Translate {
  return (key, fallback) => {
    let node: unknown = table;
    for (const part of key.split(".")) node = node && typeof node === "object" ? (node as Record<string, unknown>)[part] : undefined;
    return typeof node === "string" ? node : fallback;
  };
}
const defaults: Translate = (_key, fallback) => fallback;
const ids = (type: string, mode?: string) => resolveProjectSections(type, mode).map((s) => s.id);
const context: SectionContext = { loadCacheScope: "s1", storyboardArtifactsUpdatedAt: 5, videoGroupArtifactsUpdatedAt: null };

const FALLBACK = ["script", "scene-script", "character", "scene-image", "cover", "voice", "tts", "clip", "lip-sync", "merge"];
const PREMIUM = [
  "premium-pipeline-script",
  "premium-pipeline-assets",
  "premium-pipeline-storyboard",
  "premium-pipeline-video-clips",
  "premium-pipeline-supplement",
  "premium-pipeline-video-merge",
  "premium-pipeline-free-video",
  "premium-pipeline-free-image",
  "premium-pipeline-cover",
];

describe("section lists per project type", () => {
  it("gives the manual list in every mode, the fallback list for unknown types, and the redraw list after its import", () => {
    const manual = ["premium-handdraw-reference-video", "premium-handdraw-free-image", "premium-handdraw-cover"];
    for (const mode of ["解说模式", "剧情模式", "其他", "", undefined]) expect(ids("精品流程-手搓模式", mode)).toEqual(manual);
    for (const type of ["", "未知类型", "constructor", "__proto__"]) expect(ids(type)).toEqual(FALLBACK);
    expect(resolveProjectSections(undefined).map((s) => s.id)).toEqual(FALLBACK);
    expect(ids("精品流程--流水线模式")).toEqual(PREMIUM);
    expect(ids("转绘模式")).toEqual(["redraw-video-import", ...PREMIUM.slice(1)]);
    expect(ids("文生图")).toHaveLength(10);
    expect(ids("参考生图")).toHaveLength(11);
    expect(ids("参考生图-new")[1]).toBe("reference-image-new-assets");
    expect(ids("精品流程-流水线模式V2")).toContain("pipeline-v2-planning");
    expect(ids("精品流程-流水线模式")).toContain("pipeline-assets");
  });

  it("keeps ids unique within every list and every section in the table", () => {
    for (const type of ["文生图", "参考生图", "参考生图-new", "精品流程-手搓模式", "精品流程-流水线模式", "精品流程-流水线模式V2", "精品流程--流水线模式", "转绘模式", ""]) {
      const list = ids(type);
      expect(new Set(list).size).toBe(list.length);
      for (const id of list) expect(SECTION_DEFINITIONS[id]).toBeDefined();
    }
  });

  it("maps the shared script id to the script section only in the old pipeline list", () => {
    const script = (type: string) => resolveProjectSections(type).find((s) => s.id === "script")!;
    expect(resolveSectionComponent(script("精品流程-流水线模式"), context).name).toBe("ScriptSection");
    expect(resolveSectionComponent(script("精品流程-流水线模式V2"), context).name).toBe("ModulePlaceholderCard");
    expect(resolveSectionComponent(script(""), context).name).toBe("ModulePlaceholderCard");
    // every fallback section is a placeholder
    for (const s of resolveProjectSections("x")) expect(resolveSectionComponent(s, context).name).toBe("ModulePlaceholderCard");
  });

  it("keeps the selected section across a type change only when the new list holds it", () => {
    const pipeline = resolveProjectSections("精品流程--流水线模式");
    expect(keepSelectedSection(pipeline, "")).toBe("premium-pipeline-script");
    expect(keepSelectedSection(resolveProjectSections("转绘模式"), "premium-pipeline-assets")).toBe("premium-pipeline-assets");
    expect(keepSelectedSection(resolveProjectSections("参考生图-new"), "premium-pipeline-assets")).toBe("reference-image-new-script");
    expect(keepSelectedSection([], "x")).toBe("");
  });
});

describe("component table", () => {
  it.each([
    ["premium-handdraw-reference-video", "精品流程-手搓模式", "FreeVideoSection", { hideProjectAssetButtons: true }],
    ["premium-handdraw-cover", "精品流程-手搓模式", "CoverImageSection", {}],
    ["redraw-video-import", "转绘模式", "RedrawVideoImportSection", {}],
    ["premium-pipeline-assets", "精品流程--流水线模式", "AssetLibrarySection", { storyboardArtifactsUpdatedAt: 5 }],
    ["reference-image-new-storyboard", "参考生图-new", "StoryboardSection", { loadCacheScope: "s1", flowVariant: "reference-image-new" }],
    ["premium-pipeline-storyboard", "精品流程--流水线模式", "StoryboardSection", { loadCacheScope: "s1", flowVariant: "premium-pipeline" }],
    ["premium-pipeline-video-clips", "精品流程--流水线模式", "VideoClipSection", { storyboardArtifactsUpdatedAt: 5, videoGroupArtifactsUpdatedAt: null }],
    ["premium-pipeline-video-merge", "精品流程--流水线模式", "VideoMergeSection", {}],
    ["text-image-cover", "文生图", "CoverImageSection", {}],
    ["text-image", "文生图", "StoryboardImageSection", { assetMode: "legacy" }],
    ["reference-image-new-storyboard-image", "参考生图-new", "StoryboardImageSection", { assetMode: "reference-image-new" }],
    ["reference-image-new-video-clips", "参考生图-new", "ImageToVideoClipSection", { flowVariant: "reference-image-new" }],
    ["reference-image-video-merge", "参考生图", "VideoMergeSection", { sourceMode: "flat-scenes" }],
    ["reference-image-scene-props", "参考生图", "ScenePropsSection", {}],
  ])("%s in %s opens %s", (id, type, name, props) => {
    const section = resolveProjectSections(type).find((s) => s.id === id)!;
    expect(resolveSectionComponent(section, context)).toEqual({ name, props });
  });

  it("falls back per component key for ids the table does not name", () => {
    expect(resolveSectionComponent({ id: "other", componentKey: "premium-pipeline-tab" }, context).name).toBe("PremiumStagePage");
    expect(resolveSectionComponent({ id: "other", componentKey: "reference-to-image-tab" }, context).name).toBe("GenericSectionPage");
    expect(resolveSectionComponent({ id: "other", componentKey: "nonsense" }, context).name).toBe("ModulePlaceholderCard");
  });
});

describe("texts of the sections", () => {
  it("translates titles, descriptions and tips from both tables, with the built-in Chinese texts as defaults", () => {
    const english = localizeSections(resolveProjectSections("精品流程-流水线模式V2"), tableTranslate(en));
    expect(english.map((s) => s.title)).toContain("V2 Flow Planning");
    const planning = english.find((s) => s.id === "pipeline-v2-planning")!;
    expect(planning.description).toBe("Configure steps, batches, and generation strategy for Premium Flow V2.");
    expect(planning.tips).toEqual(["Confirm the workflow strategy first", "Track execution status by batch"]);
    const handdraw = localizeSections(resolveProjectSections("精品流程-手搓模式"), tableTranslate(en)).map((s) => s.title);
    expect(handdraw).toEqual(["Video Generation", "Image Generation", "Cover"]);

    // every section's built-in texts are what the Chinese table holds
    const all = Object.values(SECTION_DEFINITIONS);
    expect(localizeSections(all, tableTranslate(zh))).toEqual(localizeSections(all, defaults));
    // and the English table has a text of its own for every title
    for (const s of localizeSections(all, tableTranslate(en))) expect(s.title).not.toMatch(/[\u4e00-\u9fff]/);
  });

  it("labels the project types, the three pipeline values alike, other values raw", () => {
    const t = tableTranslate(en);
    expect(projectTypeLabel("精品流程-流水线模式V2", t)).toBe("Premium Pipeline Workflow");
    expect(projectTypeLabel("精品流程--流水线模式", defaults)).toBe("精品流程-流水线模式");
    expect(projectTypeLabel("转绘模式", t)).toBe("Redraw Mode");
    expect(projectTypeLabel("自定义", t)).toBe("自定义");
  });
});
