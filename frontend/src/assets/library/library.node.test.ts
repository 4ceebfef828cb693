// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { readAssetPayloads } from "@/lib/assets/listFiles";
import { deleteCharacter, deleteSceneOrProp, NARRATOR_DELETE_REFUSED } from "./deletions";
import { mergeCharacter, mergeSourceAsset } from "./merges";
import { addWardrobeEntry, saveWardrobeEdit } from "./edits";
import { loadProjectAssets } from "@/lib/assets/load";
import { ProjectsApi } from "@/lib/api";
import { updateProjectTextFile } from "@/lib/storyboard/fileChain";
import { putFile } from "@/test/projectFiles";

const host = setupRealHost();

const readJson = (root: string, relative: string) => JSON.parse(readFileSync(path.join(root, relative), "utf8"));

describe("deleting assets", () => {
  it("removes a scene from the storyboard and resets the group prompt of its part", async () => {
    const project = await createTestProject(host, "删除场景");
    const root = project.projectPath;
    putFile(root, "assets/script/sets.json", { sets: [{ name: "S" }, { name: "K" }] });
    putFile(root, "assets/script/props.json", { props: [{ name: "P" }] });
    putFile(root, "assets/script/voice_scenes_out_part01.json", {
      chapters: [{ scenes: [{ scene_number: "EP01_SC01", sets: ["S"], props: ["P"] }, { scene_number: "EP01_SC02", set: "K" }] }],
    });
    putFile(root, "assets/script/video_group_prompt_part01.json", { a: 1 });
    putFile(root, "assets/scene/scene_S.png");
    const payloads = await readAssetPayloads(project.id);
    const result = await deleteSceneOrProp({ projectId: project.id, payloads }, "scene", 0);
    expect(result.message).toBe("已删除场景“S”，并从 1 个分镜文件中清理 1 处引用，已重置 1 个视频分组提示词缓存");
    const shots = readJson(root, "assets/script/voice_scenes_out_part01.json").chapters[0].scenes;
    expect(shots[0]).toEqual({ scene_number: "EP01_SC01", props: ["P"] });
    expect(existsSync(path.join(root, "assets/script/video_group_prompt_part01.json"))).toBe(false);
    expect(existsSync(path.join(root, "assets/scene/scene_S.png"))).toBe(false);
    expect(readJson(root, "assets/script/sets.json")).toEqual({ sets: [{ name: "K" }] });

    await deleteSceneOrProp({ projectId: project.id, payloads: result.payloads }, "prop", 0);
    expect(readJson(root, "assets/script/voice_scenes_out_part01.json").chapters[0].scenes[0]).toEqual({ scene_number: "EP01_SC01", props: [] });
  });

  it("refuses the narrator and deletes a character's files and storyboard names", async () => {
    const project = await createTestProject(host, "删除角色");
    const root = project.projectPath;
    putFile(root, "assets/script/step1_out.json", { characters: [{ name: "旁白", is_system_narrator: true }, { name: "A" }] });
    putFile(root, "assets/script/voice_scenes_out_part02.json", { scenes: [{ scene_number: "EP02_SC01", characters: ["A", "B"], narrator_instructions: "A" }] });
    putFile(root, "assets/characters/A.jpg");
    putFile(root, "assets/characters/voices/A.wav");
    putFile(root, "assets/characters/voices/character_voice_mapping.json", { character_voice_mapping: { A: { voice_source: "音色文件" }, 旁白: {} } });
    const payloads = await readAssetPayloads(project.id);
    await expect(deleteCharacter({ projectId: project.id, payloads }, 0)).rejects.toThrow(NARRATOR_DELETE_REFUSED);
    const result = await deleteCharacter({ projectId: project.id, payloads }, 1);
    expect(result.message).toBe("已删除角色“A”");
    expect(readJson(root, "assets/script/voice_scenes_out_part02.json").scenes[0]).toEqual({ scene_number: "EP02_SC01", characters: ["B"], narrator_instructions: "" });
    expect(existsSync(path.join(root, "assets/characters/A.jpg")) || existsSync(path.join(root, "assets/characters/voices/A.wav"))).toBe(false);
    expect(Object.keys(readJson(root, "assets/characters/voices/character_voice_mapping.json").character_voice_mapping)).toEqual(["旁白"]);
  });
});

describe("merging assets", () => {
  it("makes the target the speaker, moves the voice entry and keeps other characters' stage pictures", async () => {
    const project = await createTestProject(host, "合并角色");
    const root = project.projectPath;
    putFile(root, "assets/script/step1_out.json", { characters: [{ name: "小明" }, { name: "B" }, { name: "小明妈妈" }] });
    putFile(root, "assets/script/voice_scenes_out_part01.json", {
      scenes: [
        { scene_number: "EP01_SC02", narrator_instructions: "小明", voice_content: "你好", scene_description: "小明和小明妈妈" },
        { scene_number: "EP01_SC03", narrator_instructions: "小明妈妈", voice_content: "嗯" },
      ],
    });
    putFile(root, "assets/characters/voices/character_voice_mapping.json", {
      character_voice_mapping: { 小明: { voice_source: "音色文件" }, 小明妈妈: { voice_source: "参考视频音色" }, 旁白: { voice_prompt: "p" } },
    });
    putFile(root, "assets/characters/B.jpg", "B-portrait");
    putFile(root, "assets/characters/小明.jpg");
    putFile(root, "assets/env/EP01/SC02/01_character_小明妈妈.png");
    putFile(root, "assets/env/EP01/SC02/02_character_小明.png");
    putFile(root, "assets/env/EP01/SC02/小明_old.png");

    const payloads = await readAssetPayloads(project.id);
    const result = await mergeCharacter({ projectId: project.id, project, payloads }, "小明", "B");
    expect(result.message).toBe("已将角色“小明”合并到“B”");
    const shots = readJson(root, "assets/script/voice_scenes_out_part01.json").scenes;
    expect(shots[0].narrator_instructions).toBe("B");
    expect(shots[0].scene_description).toBe("B和B妈妈");
    expect(shots[1].narrator_instructions).toBe("小明妈妈");
    const mapping = readJson(root, "assets/characters/voices/character_voice_mapping.json").character_voice_mapping;
    expect(Object.keys(mapping)).toEqual(["旁白", "B", "小明妈妈"]);
    expect(mapping.B).toEqual({ voice_source: "音色文件" });
    expect(result.statusLines).toContain("角色配音处理：小明 有台词、B 无台词，已将 小明 的音色配置迁移到 B。");
    const stage = readdirSync(path.join(root, "assets/env/EP01/SC02")).sort();
    expect(stage).toEqual(["01_character_小明妈妈.png", "02_character_B.jpg"]);
    expect(readFileSync(path.join(root, "assets/env/EP01/SC02/02_character_B.jpg"), "utf8")).toBe("B-portrait");
    expect(existsSync(path.join(root, "assets/characters/小明.jpg"))).toBe(false);
    expect((await readAssetPayloads(project.id)).characters.map((c) => c.name)).toEqual(["B", "小明妈妈"]);
  });

  it("a merge and a group prompt save of one window both keep their change to a video-group file", async () => {
    const project = await createTestProject(host, "合并与分组提示词");
    const root = project.projectPath;
    const prompts = "assets/script/video_group_prompt_part01.json";
    putFile(root, "assets/script/step1_out.json", { characters: [{ name: "小明" }, { name: "B" }] });
    putFile(root, prompts, { g1: { prompt: "小明走进门" } });
    // The group editor saves its entry while the merge is reading the file.
    let save: Promise<unknown> | undefined;
    const store = {
      ...ProjectsApi,
      readProjectTextFile: async (projectId: string, relative: string) => {
        const text = await ProjectsApi.readProjectTextFile(projectId, relative);
        if (relative.endsWith("video_group_prompt_part01.json") && !save) {
          save = updateProjectTextFile(ProjectsApi, projectId, prompts, (current) => ({ text: JSON.stringify({ ...JSON.parse(current), g2: { prompt: "新分组" } }), result: null }));
        }
        return text;
      },
    };
    const payloads = await readAssetPayloads(project.id);
    await mergeCharacter({ projectId: project.id, project, payloads, store }, "小明", "B");
    await save;
    expect(readJson(root, prompts)).toEqual({ g1: { prompt: "B走进门" }, g2: { prompt: "新分组" } });
  });

  it("replaces a source asset inside string values only and keeps every source-shot file valid", async () => {
    const project = await createTestProject(host, "合并原片");
    const root = project.projectPath;
    putFile(root, "redraw/source_assets/sets.json", { sets: [{ name: "S" }, { name: 'a"b' }] });
    putFile(root, "redraw/source_shot/source_shot_EP01.json", { S: "S 在门口", list: ["S", { where: "S\\x" }] });
    putFile(root, "redraw/source_shot/source_shot_EP02.json", { other: "无关" });
    const sources = await readAssetPayloads(project.id, { character: "redraw/source_assets/step1_out.json", scene: "redraw/source_assets/sets.json", prop: "redraw/source_assets/props.json" });
    const result = await mergeSourceAsset(project.id, sources, "scene", "S", 'a"b');
    expect(result.message).toBe("已将原片场景“S”合并到“a\"b”，并更新 1 个源镜头文件中的引用");
    const text = readFileSync(path.join(root, "redraw/source_shot/source_shot_EP01.json"), "utf8");
    expect(JSON.parse(text)).toEqual({ S: 'a"b 在门口', list: ['a"b', { where: 'a"b\\x' }] });
    expect(text.startsWith('{\n  "S"')).toBe(true);
    expect(readJson(root, "redraw/source_assets/sets.json")).toEqual({ sets: [{ name: 'a"b' }] });
  });
});

describe("wardrobe entries", () => {
  it("adds into the part's file in its shape and refuses the same range twice", async () => {
    const project = await createTestProject(host, "添加换装");
    const root = project.projectPath;
    putFile(root, "assets/script/wardrobe_part3.json", [{ name: "Lin", from_sc: "EP03_SC01", to_sc: "EP03_SC02" }]);
    const input = { part: 3, name: "Mo", fromScene: "EP03_SC04", toScene: "EP03_SC05", reason: "雨", clothing: "雨衣" };
    await addWardrobeEntry(project.id, project, input);
    expect(readJson(root, "assets/script/wardrobe_part3.json")).toHaveLength(2);
    await expect(addWardrobeEntry(project.id, project, { ...input, name: "mo" })).rejects.toThrow("该角色在当前分镜范围内已存在换装设计");

    await addWardrobeEntry(project.id, project, { ...input, part: 4, fromScene: "EP04_SC01", toScene: "EP04_SC01" });
    expect(readJson(root, "assets/script/wardrobe_part04.json")).toEqual({
      character_wardrobe: [{ name: "Mo", from_sc: "EP04_SC01", to_sc: "EP04_SC01", redesign_reason: "雨", clothing: "雨衣" }],
    });
  });

  it("renames the picture with a new range and keeps the file", async () => {
    const project = await createTestProject(host, "编辑换装");
    const root = project.projectPath;
    putFile(root, "assets/script/wardrobe_part01.json", { character_wardrobe: [{ name: "Lin", from_sc: "EP01_SC01" }], note: 1 });
    putFile(root, "assets/wardrobe/EP01/Lin_EP01_SC01_EP01_SC01.jpg");
    const [item] = (await loadProjectAssets(project.id)).items.wardrobes;
    await saveWardrobeEdit(project.id, item!, { name: "Lin", from_sc: "EP01_SC01", to_sc: "EP01_SC03", redesign_reason: "r", clothing: "c" });
    expect(existsSync(path.join(root, "assets/wardrobe/EP01/Lin_EP01_SC01_EP01_SC03.jpg"))).toBe(true);
    expect(readJson(root, "assets/script/wardrobe_part01.json")).toEqual({
      character_wardrobe: [{ name: "Lin", from_sc: "EP01_SC01", to_sc: "EP01_SC03", redesign_reason: "r", clothing: "c" }],
      note: 1,
    });
  });

  it("puts the renamed picture back when the wardrobe file cannot be written", async () => {
    const project = await createTestProject(host, "换装回滚");
    const root = project.projectPath;
    const old = "assets/wardrobe/EP01/Lin_EP01_SC01_EP01_SC01.jpg";
    const renamed = "assets/wardrobe/EP01/Lin_EP01_SC01_EP01_SC03.jpg";
    const stored = { character_wardrobe: [{ name: "Lin", from_sc: "EP01_SC01" }] };
    putFile(root, "assets/script/wardrobe_part01.json", stored);
    putFile(root, old, "picture");
    const [item] = (await loadProjectAssets(project.id)).items.wardrobes;
    const values = { name: "Lin", from_sc: "EP01_SC01", to_sc: "EP01_SC03", redesign_reason: "", clothing: "" };
    // The real files, with a write that fails (and, for the second case, a picture gone meanwhile).
    const failingStore = (alsoLosePicture: boolean) => ({
      ...ProjectsApi,
      writeProjectTextFile: async () => {
        if (alsoLosePicture) rmSync(path.join(root, renamed));
        throw new Error("磁盘已满");
      },
    });

    await expect(saveWardrobeEdit(project.id, item!, values, failingStore(false))).rejects.toThrow(/^磁盘已满$/);
    expect(readFileSync(path.join(root, old), "utf8")).toBe("picture");
    expect(existsSync(path.join(root, renamed))).toBe(false);
    expect(readJson(root, "assets/script/wardrobe_part01.json")).toEqual(stored);

    await expect(saveWardrobeEdit(project.id, item!, values, failingStore(true))).rejects.toThrow("保存换装数据失败：磁盘已满；同时恢复图片文件名失败：");
  });
});
