import { describe, expect, it } from "vitest";
import { automaticReferences, meetSavedReferences } from "./automaticReferences";
import { parseWardrobeName } from "./characterReferences";
import { readWardrobeEntries, type ReferenceContext } from "./referenceContext";
import { fromSavedReference, numberReferences, toSavedReference } from "./referenceEntries";
import { defaultPrompt, renewReferenceInfo, REQUIREMENTS_EN, REQUIREMENTS_ZH, setRequirementsLanguage } from "./revisionPrompt";
import { readStoryboardScenes } from "./storyboardScenes";

const storyboard = (scenes: object[]) => JSON.stringify({ chapters: [{ scenes }] });

function context(files: Record<string, string[]>, options: Partial<ReferenceContext> = {}): ReferenceContext {
  return { project: { projectPath: "/p/Demo" }, files: new Map(Object.entries(files)), voiceSources: new Map(), wardrobe: new Map(), ...options };
}

describe("clip revision references", () => {
  it("reads scene ids of every stored form", () => {
    const scenes = readStoryboardScenes("voice_scenes_out_part02.json", storyboard([{ scene_number: "ep02_sc07" }, { scene_number: "第3镜" }, { scene_id: "" }, { scene_number: "EP02_SC04", duration: "5" }]));
    expect(scenes.map((s) => [s.sceneId, s.duration])).toEqual([
      ["EP02_SC07", 0],
      ["EP02_SC03", 0],
      ["EP02_SC01", 0],
      ["EP02_SC04", 5],
    ]);
  });

  it("gives a wardrobe mention its episode's wardrobe turnaround", () => {
    expect(parseWardrobeName("Lin_EP01_SC02_SC05")).toEqual({ role: "Lin", from: "EP01_SC02", to: "EP01_SC05", episode: 1 });
    expect(parseWardrobeName("Lin_SC02_SC05")).toBeNull();
    const [scene] = readStoryboardScenes("voice_scenes_out_part01.json", storyboard([{ scene_number: "EP01_SC03", characters: ["Lin_EP01_SC02_SC05"] }]));
    const refs = automaticReferences([scene], context({ "assets/wardrobe/EP01": ["Lin_EP01_SC02_EP01_SC05.png"], "assets/characters": ["Lin.png"] }));
    expect(refs.map((r) => [r.path, r.referenceSubtype, r.requiresAsset, r.label])).toEqual([["assets/wardrobe/EP01/Lin_EP01_SC02_EP01_SC05.png", "换装三视图", true, "角色换装 · Lin_EP01_SC02_SC05 · SC03"]]);
  });

  it("takes the main picture in a main-only project even beside a turnaround, the turnaround otherwise", () => {
    const [scene] = readStoryboardScenes("voice_scenes_out_part01.json", storyboard([{ scene_number: "EP01_SC01", characters: [{ name: "Lin" }] }]));
    const files = { "assets/characters": ["Lin.png"], "assets/characters/multi-view": ["Lin_three_view.png"] };
    const mainOnly = automaticReferences([scene], context(files, { project: { projectPath: "/p/Demo", characterReferenceImageMode: "main_only" } }));
    expect(mainOnly.map((r) => [r.path, r.referenceSubtype])).toEqual([["assets/characters/Lin.png", "角色主图"]]);
    const full = automaticReferences([scene], context(files));
    expect(full.map((r) => [r.path, r.referenceSubtype])).toEqual([["assets/characters/multi-view/Lin_three_view.png", "角色三视图"]]);
  });

  it("adds the narrator's voice for the allowed sources only, scenes and props by their pictures, and drops paths that climb out", () => {
    const scenes = readStoryboardScenes(
      "voice_scenes_out_part01.json",
      storyboard([
        { scene_number: "EP01_SC01", narrator_instructions: "旁白、老王", voice_type: "对白", sets: ["码头"], props: [{ name: "剑" }], reference_images: ["assets/../../x.png", "assets/ref/look.png"] },
        { scene_number: "EP01_SC02", narrator_instructions: "老王", voice_type: "对白", sets: ["码头"] },
      ]),
    );
    const files = { "assets/characters/voices": ["老王.mp3"], "assets/scene": ["scene_码头.png"], "assets/props": ["prop_剑.webp"] };
    const refs = automaticReferences(scenes, context(files));
    expect(refs.map((r) => [r.mediaType, r.kind, r.name, r.path, r.linkedSceneIds.join(",")])).toEqual([
      ["audio", "character", "老王", "assets/characters/voices/老王.mp3", "EP01_SC01,EP01_SC02"],
      ["image", "scene", "码头", "assets/scene/scene_码头.png", "EP01_SC01,EP01_SC02"],
      ["image", "prop", "剑", "assets/props/prop_剑.webp", "EP01_SC01"],
      ["image", "other", "look.png", "assets/ref/look.png", "EP01_SC01"],
    ]);
    expect(refs[0].requiresAsset).toBe(false);
    expect(refs[1].label).toBe("场景 · 码头 · SC01 SC02");
    const other = automaticReferences(scenes, context(files, { voiceSources: new Map([["老王", "AI音色"]]) }));
    expect(other.some((r) => r.mediaType === "audio")).toBe(false);
  });

  it("keeps saved references of characters still on screen, and the uploads", () => {
    const [scene] = readStoryboardScenes("voice_scenes_out_part01.json", storyboard([{ scene_number: "EP01_SC01", characters: ["Lin"] }]));
    const saved = [
      { path: "assets/characters/Gone.png", source: "scene_reference", kind: "character", name: "Gone" },
      { path: "assets/characters/Lin.png", source: "scene_reference", kind: "character", name: "Lin" },
      { path: "assets/script/scene_group_supplement_refs/1_0_a.png", source: "uploaded", name: "a.png", label: "图片 · a.png" },
      { path: "" },
    ].map(fromSavedReference).filter((e) => e !== null);
    expect(meetSavedReferences(saved, [], [scene]).map((e) => e.name)).toEqual(["Lin", "a.png"]);
  });

  it("numbers per media type and writes references project-relative", () => {
    const [scene] = readStoryboardScenes("voice_scenes_out_part01.json", storyboard([{ scene_number: "EP01_SC01", reference_images: ["/p/Demo/assets/a.png", "/p/Demo/assets/b.mp4", "/p/Demo/assets/c.png"] }]));
    const refs = numberReferences(automaticReferences([scene], context({})));
    expect(refs.map((r) => [r.promptAlias, r.imageToken])).toEqual([
      ["@图片1", "image_1"],
      ["@视频1", "video_1"],
      ["@图片2", "image_2"],
    ]);
    expect(toSavedReference(refs[0], { projectPath: "/p/Demo" })).toMatchObject({ path: "assets/a.png", ref_id: "scene|EP01_SC01|assets/a.png", media_type: "image", reference_media_type: "image" });
  });

  it("renews one reference info line and switches the requirements language", () => {
    const [scene] = readStoryboardScenes("voice_scenes_out_part01.json", storyboard([{ scene_number: "EP01_SC01", reference_images: ["assets/a.png"] }]));
    const refs = automaticReferences([scene], context({}));
    const prompt = defaultPrompt({ style: { name: "国漫", description: "水墨" } }, [scene], refs, false);
    const lines = prompt.split("\n");
    expect(lines[0]).toBe("参考信息说明：图片 1 是（图片：a.png，文件名：a.png）");
    expect(lines).toContain("画面风格：水墨");
    expect(prompt).toContain(REQUIREMENTS_ZH);
    const twice = renewReferenceInfo(`参考信息说明：旧\n正文\n参考图说明：更旧`, refs, false);
    expect(twice.split("\n").filter((l) => l.startsWith("参考信息说明：") || l.startsWith("参考图说明："))).toHaveLength(1);
    expect(twice.split("\n")[1]).toBe("正文");
    expect(setRequirementsLanguage(prompt, true)).toContain(REQUIREMENTS_EN);
    expect(renewReferenceInfo("参考信息说明：旧\n正文", [], false)).toBe("正文");
  });

  it("reads wardrobe ranges completed with the part", () => {
    expect(readWardrobeEntries(JSON.stringify({ character_wardrobe: [{ name: "Lin", from_sc: "SC2", to_sc: 5 }, { name: "X", from_sc: "SC1" }] }), 3)).toEqual([{ role: "Lin", from: "EP03_SC02", to: "EP03_SC05", part: 3 }]);
  });
});
