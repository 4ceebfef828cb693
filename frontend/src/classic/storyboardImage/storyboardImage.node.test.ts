// @vitest-environment node
import { setupRealHost } from "@/test/realHost";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { createClassicProject, picture, probe, realDeps, submittedBodies, write } from "@/test/classicHost";
import { missingSummary } from "./model";
import { generateStoryboardImages, loadStoryboardImages } from "./run";

const host = setupRealHost({ signIn: true, startTimeout: 60_000 });

const models = () => remoteConfigClient.getConfigItems({ region: "CN", language: "zh-CN", group: "ref_storyboard_image_model_dropdown" });

// Real ffmpeg and service runs: room for a busy machine.
describe("storyboard images", { timeout: 120_000 }, () => {
  it("orders shots by padded numbers, resolves references from the scene-prop file and sends one reference in edit mode", async () => {
    const project = await createClassicProject(host, "storyboard-images");
    const root = project.projectPath;
    write(`${root}/assets/script/voice_scenes_out_part02.json`, { scenes: [{ scene_number: "EP2_SC10", scene_description: "雨夜", video_description: "推镜" }] });
    write(`${root}/assets/script/voice_scenes_out_part10.json`, { scenes: [{ scene_number: "EP10_SC2", characters: ["甲", "乙"] }] });
    write(`${root}/assets/script/scene_props_step1_part02.json`, { items: [{ scene_id: "EP2_SC10", roles: ["林夏"], scenes: [{ name: "客厅" }], props: [] }] });
    picture(`${root}/assets/characters/林夏.png`);
    picture(`${root}/assets/env/EP10_SC2.jpg`);
    const data = await loadStoryboardImages({ files: ProjectsApi }, project.id, "legacy", models);
    expect(data.rows.map((r) => [r.shot.sceneId, r.picture, r.found.map((f) => f.path), missingSummary(r.missing)])).toEqual([
      ["EP2_SC10", "", ["assets/characters/林夏.png"], "场景（客厅）"],
      ["EP10_SC2", "assets/env/EP10_SC2.jpg", [], "角色（甲、乙）"],
    ]);

    const r = realDeps(host.baseUrl, host.token);
    const base = { projectId: project.id, project: null, model: data.models[0], edited: {}, token: { stopped: false } };
    // Skipping pictured shots and refusing missing references leaves nothing.
    expect(await generateStoryboardImages({ ...base, rows: data.rows, skipExisting: true, allowMissing: false }, r.deps)).toBe(0);
    expect(r.toasts.at(-1)).toEqual(["warning", "没有可生成分镜，请检查缺失参考图或取消跳过已生成。"]);

    expect(await generateStoryboardImages({ ...base, rows: data.rows, skipExisting: true, allowMissing: true }, r.deps)).toBe(1);
    expect(probe(`${root}/assets/env/EP2_SC10.png`).streams[0]).toMatchObject({ width: 1280, height: 720 });
    const [task] = submittedBodies(await host.requests());
    expect(task.inputParams).toMatchObject({ mode: "edit", prompt: "水彩风格，雨夜，参考图：角色：林夏，【请你按照机位，只画出起始画面】推镜" });
    expect(task.inputParams.imageUrls).toHaveLength(1);
    expect(r.lines.filter((l) => l.state !== "warning").every((l) => l.force === true)).toBe(true);
    expect(r.lines.at(-1)).toMatchObject({ state: "success", message: "参考生图分镜图生成完成", detail: "完成 1/1" });
  });

  it("looks up references of the new asset mode in the asset folders and takes environment prompts", async () => {
    const project = await createClassicProject(host, "storyboard-images-new");
    const root = project.projectPath;
    write(`${root}/assets/script/voice_scenes_out_part01.json`, { scenes: [{ scene_number: "EP01_SC01", sets: ["客厅"], props: ["杯"], characters: ["甲"] }] });
    write(`${root}/assets/script/environment_descriptions_part01.json`, { ep01_sc01: "环境提示词" });
    picture(`${root}/assets/scene/客厅.jpg`);
    picture(`${root}/assets/props/prop_杯.webp`);
    picture(`${root}/assets/wardrobe/甲.png`);
    const data = await loadStoryboardImages({ files: ProjectsApi }, project.id, "reference-image-new", models);
    expect(data.rows.map((r) => [r.prompt, r.found.map((f) => f.path), r.missing])).toEqual([["环境提示词", ["assets/wardrobe/甲.png", "assets/scene/客厅.jpg", "assets/props/prop_杯.webp"], []]]);
  });
});
