// @vitest-environment node
import { setupRealHost } from "@/test/realHost";
import { existsSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { updateAssetListFile } from "@/lib/assets/listFiles";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { createClassicProject, decodeMessage, picture, probe, realDeps, submittedBodies, write } from "@/test/classicHost";
import { yesNo } from "./model";
import { addCharacterByHand, describeCharacters, designWardrobe, generateCostumes, loadCharacters } from "./run";

const host = setupRealHost({ signIn: true, startTimeout: 60_000 });

const models = () => remoteConfigClient.getConfigItems({ region: "CN", language: "zh-CN", group: "ref_character_image_model_dropdown" }) as Promise<unknown[]>;

// Real ffmpeg and service runs: room for a busy machine.
describe("characters and wardrobe", { timeout: 120_000 }, () => {
  it("reads costume entries, part flags and pictures into rows", async () => {
    const project = await createClassicProject(host, "characters-rows");
    const dir = `${project.projectPath}/assets/script`;
    write(`${dir}/step1_out.json`, { characters: [{ name: "A", 性别: "女", appearance: "短发" }, { role_name: "" }] });
    write(`${dir}/voice_scenes_out_part01.json`, { use_default_clothing: "否", scenes: [] });
    write(`${dir}/voice_scenes_out_part02.json`, { useDefaultClothing: "fasle", scenes: [] });
    write(`${dir}/voice_scenes_out_part03.json`, { use_default_clothing: "maybe", scenes: [] });
    write(`${dir}/wardrobe_part01.json`, { character_wardrobe: [{ name: "A", from_sc: "EP01_SC03" }, { name: "A" }, { 角色名: "B", 服装: "红裙" }] });
    picture(`${project.projectPath}/assets/wardrobe/EP01/A_SC_SC.jpg`);
    picture(`${project.projectPath}/assets/characters/A.png`);
    const data = await loadCharacters({ files: ProjectsApi }, project.id, models);
    expect(data.models.map((m) => m.key)).toEqual(["nanobanana:nanobanana_image"]);
    expect(data.parts.map((p) => [p.part, p.suggested, p.designed, p.entries, p.missing])).toEqual([
      [1, true, true, 3, 2],
      [2, true, false, 0, 0],
      [3, false, false, 0, 0],
    ]);
    const [a, b] = data.characters;
    expect(a.picture).toBe("assets/characters/A.png");
    expect(a.costumes.map((c) => [c.expected, c.picture])).toEqual([
      ["assets/wardrobe/EP01/A_EP01_SC03_EP01_SC03.jpg", null],
      ["assets/wardrobe/EP01/A_SC_SC.jpg", "assets/wardrobe/EP01/A_SC_SC.jpg"],
    ]);
    expect([b.profile.name, b.profile.clothing, b.picture]).toEqual(["B", "红裙", null]);
    expect([true, 1, "Y", " 是 ", false, 0, "n", "fasle", "maybe", 2].map(yesNo)).toEqual([true, true, true, true, false, false, false, false, null, null]);
  });

  it("describes characters, designs a part's costumes and generates the missing costume picture", async () => {
    const project = await createClassicProject(host, "characters-run");
    write(`${project.projectPath}/assets/script/voice_scenes_out_part01.json`, { use_default_clothing: "否", chapters: [{ scenes: [{ scene_number: "EP01_SC01" }] }] });
    const r = realDeps(host.baseUrl, host.token);
    expect(await describeCharacters(project.id, { stopped: false }, r.deps)).toBe(true);
    const step1 = JSON.parse(readFileSync(`${project.projectPath}/assets/script/step1_out.json`, "utf8"));
    expect(step1.characters.map((c: { name: string }) => c.name)).toEqual(["林夏", "陈默"]);
    expect(await designWardrobe(project.id, [1], { stopped: false }, r.deps)).toBe(true);
    const submitted = submittedBodies(await host.requests());
    expect(submitted.map((s) => s.taskCode)).toEqual(["character_design", "character_wardrobe_ref_mode"]);
    expect(decodeMessage(submitted[1].inputParams).split("\n\n")[0]).toBe("请根据 assets/script/voice_scenes_out_part01.json 为 EP01 中需要换装的角色设计服装。");

    const data = await loadCharacters({ files: ProjectsApi }, project.id, models);
    const ok = await generateCostumes({ projectId: project.id, project: null, rows: data.characters, selected: [1], skipExisting: true, model: data.models[0], token: { stopped: false } }, r.deps);
    expect(ok).toBe(true);
    const file = `${project.projectPath}/assets/wardrobe/EP01/林夏_EP01_SC02_EP01_SC03.jpg`;
    expect(existsSync(file) && probe(file).streams[0].width).toBe(1280);
    expect(r.lines.filter((l) => l.message.startsWith("正在") || l.state === "success").every((l) => l.force === true)).toBe(true);
    expect(r.lines.at(-1)).toMatchObject({ state: "success", message: "服装图片生成完成", detail: "已处理 1 张" });
    // With every picture present there is nothing to do.
    const again = await loadCharacters({ files: ProjectsApi }, project.id, models);
    await generateCostumes({ projectId: project.id, project: null, rows: again.characters, selected: [1], skipExisting: true, model: again.models[0], token: { stopped: false } }, r.deps);
    expect(r.lines.at(-1)).toMatchObject({ state: "warning", message: "没有需要生成的服装图片" });
  });

  it("adds a character by hand, refusing a name taken after trimming", async () => {
    const project = await createClassicProject(host, "characters-add");
    const file = `${project.projectPath}/assets/script/step1_out.json`;
    write(file, { title: "保留", characters: [{ name: "A" }] });
    const r = realDeps(host.baseUrl, host.token);
    expect(await addCharacterByHand(project.id, { name: " A ", background: "", description: "", clothing: "" }, r.deps)).toBe(false);
    expect(r.toasts.at(-1)).toEqual(["error", "新增角色失败：角色名称“A”已存在"]);
    expect(await addCharacterByHand(project.id, { name: " 新人 ", background: " 背景 ", description: "描述", clothing: "衣服" }, r.deps)).toBe(true);
    const doc = JSON.parse(readFileSync(file, "utf8"));
    expect(doc.title).toBe("保留");
    expect(Object.entries(doc.characters[1])).toEqual([
      ["name", "新人"],
      ["is_human_shape", "true"],
      ["description", "描述"],
      ["background", "背景"],
      ["clothing", "衣服"],
      ["是否需要配音", "待分镜"],
    ]);
  });

  it("a character added by hand and an asset library change of step1_out.json at once keep both entries", async () => {
    const project = await createClassicProject(host, "characters-two-writers");
    const file = `${project.projectPath}/assets/script/step1_out.json`;
    write(file, { characters: [{ name: "A" }] });
    const r = realDeps(host.baseUrl, host.token);
    const library = updateAssetListFile(project.id, "character", (records) => ({ records: [...records, { name: "库里的" }], result: null }));
    const byHand = addCharacterByHand(project.id, { name: "手加的", background: "", description: "", clothing: "" }, r.deps);
    await Promise.all([library, byHand]);
    expect(JSON.parse(readFileSync(file, "utf8")).characters.map((c: { name: string }) => c.name).sort()).toEqual(["A", "库里的", "手加的"].sort());
  });
});
