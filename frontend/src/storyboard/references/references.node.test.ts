// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { buildShotReferences, draftFromRecord, parseStoryboardRecords, shotReferenceCounts, type StoryboardDraft } from "@/lib/storyboard";
import { loadReferenceData } from "./referenceData";
import { removeShotReference, saveQuickReferenceEdit } from "./referenceEdits";
import { putFile } from "@/test/projectFiles";

const host = setupRealHost();

const readJson = (root: string, relative: string) => JSON.parse(readFileSync(path.join(root, relative), "utf8"));
const zh = (text: string) => text;
const storyboard = (part: number, shots: object[]) => ({ chapters: [{ chapter_number: part, scenes: shots }] });

describe("shot references", () => {
  it("finds a character's turnaround in the multi-view folder and counts a wardrobe-covered character once per entry", async () => {
    const project = await createTestProject(host, "参考图");
    const root = project.projectPath;
    putFile(root, "assets/characters/multi-view/林夏_三视图.png", "png");
    putFile(root, "assets/characters/林夏.png", "png");
    putFile(root, "assets/characters/videos/张三.mp4", "mp4");
    putFile(root, "assets/characters/videos/thumbnails/张三.jpg", "jpg");
    putFile(root, "assets/characters/voices/林夏.mp3", "mp3");
    putFile(root, "assets/wardrobe/EP01/张三_EP01_SC01_EP01_SC02.png", "png");
    putFile(root, "assets/script/step1_out.json", { characters: [{ name: "林夏", background: "b" }, { name: "张三" }] });
    putFile(root, "assets/script/wardrobe_part01.json", {
      character_wardrobe: [
        { name: "张三", from_sc: "EP01_SC01", to_sc: "EP01_SC02" },
        { name: "张三", from_sc: "SC02", to_sc: "SC03" },
      ],
    });
    const text = JSON.stringify(storyboard(1, [{ scene_number: "EP01_SC02", characters: ["林夏", "张三"], set: "客厅", voice_type: "张嘴说话", narrator_instructions: "林夏" }]));
    const [shot] = parseStoryboardRecords("voice_scenes_out_part01.json", text);
    const record = await ProjectsApi.get(project.id);
    const data = await loadReferenceData(ProjectsApi, project.id, record, ["wardrobe_part01.json"]);

    expect(data.index.wardrobePictureParts).toEqual([1]);
    expect(data.index.referenceVideos[0].posterUrl).toContain("thumbnails");
    const items = buildShotReferences({
      record: shot,
      assetPayloads: data.payloads,
      imageAssets: data.index.pictures,
      referenceVideoAssets: data.index.referenceVideos,
      voiceAssets: data.index.voices,
      voiceMapping: data.voiceMapping,
      ignoreMap: data.ignores,
      wardrobeEntries: data.wardrobeEntries,
    });
    const linXia = items.find((item) => item.id === "character:林夏");
    expect(linXia?.imageAsset?.relativePath).toBe("assets/characters/multi-view/林夏_三视图.png");
    expect(linXia?.voiceAsset?.relativePath).toBe("assets/characters/voices/林夏.mp3");
    expect(linXia?.missingHint).toBe("");
    expect(items.filter((item) => item.kindLabel === "换装").map((item) => [item.displayName, item.missingHint])).toEqual([
      ["张三 EP01_SC01-EP01_SC02", ""],
      ["张三 EP01_SC02-EP01_SC03", "缺少换装图"],
    ]);

    // 林夏 + two wardrobe entries of 张三 + the scene; the second entry and the scene lack pictures.
    const counts = shotReferenceCounts({ record: shot, imageAssets: data.index.pictures, referenceVideoAssets: data.index.referenceVideos, wardrobeEntries: data.wardrobeEntries, ignoreMap: data.ignores });
    expect(counts).toEqual({ referenceCount: 4, missingCount: 2 });
    const mainOnly = shotReferenceCounts({ record: { ...shot, characters: ["林夏"], scenes: [] }, imageAssets: data.index.pictures.filter((p) => p.label !== "角色"), referenceVideoAssets: [], wardrobeEntries: [], ignoreMap: data.ignores, mainOnly: true });
    expect(mainOnly).toEqual({ referenceCount: 1, missingCount: 1 });
  });

  it("removes a reference at once and puts the working copy back when the write fails", async () => {
    const project = await createTestProject(host, "删除参考图");
    const root = project.projectPath;
    const file = "assets/script/voice_scenes_out_part01.json";
    putFile(root, file, storyboard(1, [{ scene_number: "EP01_SC01", characters: ["林夏", "张三"], sets: ["卧室", "客厅"], set: "卧室", props: ["杯子"] }]));
    const [shot] = parseStoryboardRecords("voice_scenes_out_part01.json", JSON.stringify(readJson(root, file)));
    let draft: StoryboardDraft = draftFromRecord(shot);
    const setDraft = (next: StoryboardDraft) => {
      draft = next;
    };
    const item = { referenceKind: "scene" as const, referenceName: "客厅", kindLabel: "场景", displayName: "客厅" };

    const removed = await removeShotReference({ store: ProjectsApi, projectId: project.id, shot, draft, item, setDraft, pick: zh });
    expect(removed).toMatchObject({ kind: "removed", message: "已删除参考图：场景 客厅", detail: "EP01_SC01 -> voice_scenes_out_part01.json" });
    expect(draft.scenes).toBe("卧室");
    expect(readJson(root, file).chapters[0].scenes[0]).toMatchObject({ set: "卧室", sets: ["卧室"], characters: ["林夏", "张三"] });

    expect((await removeShotReference({ store: ProjectsApi, projectId: project.id, shot, draft, item, setDraft, pick: zh })).kind).toBe("absent");

    putFile(root, file, "{broken");
    const before = draft;
    const failed = await removeShotReference({
      store: ProjectsApi,
      projectId: project.id,
      shot,
      draft,
      item: { referenceKind: "character", referenceName: "张三", kindLabel: "角色", displayName: "张三" },
      setDraft,
      pick: zh,
    });
    expect(failed).toMatchObject({ kind: "failed", status: "删除参考图失败" });
    expect(failed.message.startsWith("删除参考图失败：")).toBe(true);
    expect(draft).toBe(before);
    expect(draft.characters).toBe("林夏、张三");
  });

  it("applies a quick edit over the chosen shots of two parts, writing only the files that change", async () => {
    const project = await createTestProject(host, "批量参考图");
    const root = project.projectPath;
    putFile(root, "assets/script/voice_scenes_out_part01.json", storyboard(1, [{ scene_number: "EP01_SC01", characters: ["林夏"] }, { scene_number: "EP01_SC02", characters: ["林夏"] }]));
    putFile(root, "assets/script/voice_scenes_out_part02.json", storyboard(2, [{ scene_number: "EP02_SC01", characters: ["林夏", "张三"], props: ["杯子"] }]));
    const outcome = await saveQuickReferenceEdit(
      ProjectsApi,
      project.id,
      [
        { partNum: 1, sceneId: "EP01_SC01" },
        { partNum: 2, sceneId: "EP02_SC01" },
      ],
      [{ kind: "prop", name: "杯子" }],
      [{ kind: "character", name: "张三" }],
    );
    expect(outcome).toEqual({ changedShots: 2, changedFiles: ["voice_scenes_out_part01.json", "voice_scenes_out_part02.json"] });
    const first = readJson(root, "assets/script/voice_scenes_out_part01.json").chapters[0].scenes;
    expect(first[0].props).toEqual(["杯子"]);
    expect(first[1].props).toBeUndefined();
    expect(readJson(root, "assets/script/voice_scenes_out_part02.json").chapters[0].scenes[0]).toMatchObject({ characters: ["林夏"], props: ["杯子"] });
    const again = await saveQuickReferenceEdit(ProjectsApi, project.id, [{ partNum: 2, sceneId: "EP02_SC01" }], [{ kind: "prop", name: "杯子" }], []);
    expect(again).toEqual({ changedShots: 0, changedFiles: [] });
  });
});
