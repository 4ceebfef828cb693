// @vitest-environment node
import { setupRealHost } from "@/test/realHost";
import { existsSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { createClassicProject, decodeMessage, picture, probe, realDeps, submittedBodies, write } from "@/test/classicHost";
import { resolveReferences } from "./model";
import { generatePictures, identify, loadSceneProps, pictureCandidates, uploadPicture } from "./run";

const host = setupRealHost({ signIn: true, startTimeout: 60_000 });

const models = () => remoteConfigClient.getConfigItems({ region: "CN", language: "zh-CN", group: "ref_scene_props_image_model_dropdown" });
const ui = () => {
  const progress: string[] = [];
  const errors: string[] = [];
  return { progress, errors, cb: { progress: (t: string) => void progress.push(t), error: (t: string) => void errors.push(t), files: () => undefined } };
};

// Real ffmpeg and service runs: room for a busy machine.
describe("scenes and props", { timeout: 120_000 }, () => {
  it("identifies each part, skips parts already identified, and pictures every entry into the layout it read", async () => {
    const project = await createClassicProject(host, "scene-props");
    const root = project.projectPath;
    write(`${root}/assets/script/voice_scenes_out_part01.json`, { chapters: [{ scenes: [{ scene_number: "EP01_SC01" }, { scene_number: "EP01_SC02" }] }] });
    write(`${root}/assets/script/voice_scenes_out_part02.json`, { scenes: [] });
    // Part 2 was identified before, in the layout the asset library reads.
    write(`${root}/assets/script/scene_props_step1_part02.json`, { EP02_SC01: { scene: { 名称: "客厅/夜" }, characters: ["林夏"], env_desc: "保留", props: [] } });
    const r = realDeps(host.baseUrl, host.token);
    let data = await loadSceneProps(ProjectsApi, project.id, models);
    const u = ui();
    expect(await identify({ projectId: project.id, storyboards: data.storyboards, loaded: data.files, overwrite: false, token: { stopped: false } }, r.deps, u.cb)).toBe(true);
    expect(u.progress).toEqual(["正在识别场景和道具...", "正在识别 EP01（1/2）", "已跳过 EP02，已有识别结果", "场景道具识别完成"]);
    // Both steps publish their lines: a start, the remote task's number (which the status history keeps), an end.
    const identified = r.lines.splice(0);
    expect(identified[0]).toMatchObject({ state: "running", message: "正在识别场景和道具..." });
    expect(identified.some((l) => l.state === "running" && l.message === "正在识别 EP01（1/2）" && /^TaskNo: \S+$/.test(l.detail ?? ""))).toBe(true);
    expect(identified.at(-1)).toMatchObject({ state: "success", message: "场景道具识别完成" });
    const asked = submittedBodies(await host.requests());
    expect(asked.map((s) => s.taskCode)).toEqual(["scene_props_step1_ref2v_mode"]);
    expect(decodeMessage(asked[0].inputParams)).toContain("【分片编号】\nEP01\n");

    data = await loadSceneProps(ProjectsApi, project.id, models);
    expect(data.files.map((f) => [f.part, f.layout, f.shots.map((s) => s.sceneId)])).toEqual([
      [1, "items", ["EP01_SC01", "EP01_SC02"]],
      [2, "scene-map", ["EP02_SC01"]],
    ]);
    const candidates = pictureCandidates(data.files, [], true, data.available);
    expect(candidates.map((c) => `${c.shot.sceneId}:${c.kind}:${c.entry.name}`)).toEqual([
      "EP01_SC01:scene:客厅",
      "EP01_SC01:prop:茶杯",
      "EP01_SC02:scene:客厅",
      "EP01_SC02:prop:茶杯",
      "EP02_SC01:scene:客厅/夜",
    ]);
    const p = ui();
    const ok = await generatePictures(
      { projectId: project.id, candidates: candidates.slice(4), files: data.files, available: data.available, model: data.models[0], regenerateDescription: false, token: { stopped: false } },
      r.deps,
      p.cb,
    );
    expect([ok, p.errors]).toEqual([true, []]);
    expect(r.lines[0]).toMatchObject({ state: "running", message: "正在生成场景道具图片..." });
    expect(r.lines.some((l) => l.state === "running" && /^TaskNo: \S+$/.test(l.detail ?? ""))).toBe(true);
    expect(r.lines.at(-1)).toMatchObject({ state: "success", message: "场景道具图片生成完成" });
    expect(probe(`${root}/assets/sceneandprops/scene_客厅_夜.png`).streams[0]).toMatchObject({ width: 1280, height: 720 });
    const map = JSON.parse(readFileSync(`${root}/assets/script/scene_props_step1_part02.json`, "utf8"));
    expect(map).toEqual({
      EP02_SC01: { env_desc: "保留", scene: { 名称: "客厅/夜", name: "客厅/夜", image_name: "scene_客厅_夜.png", image_path: "assets/sceneandprops/scene_客厅_夜.png" }, characters: ["林夏"], props: [] },
    });
    const submitted = submittedBodies(await host.requests()).at(-1)!;
    expect(submitted.inputParams.prompt).toBe("场景：客厅/夜\n生成参考生图项目中的场景资产，主体清晰，细节完整。");
  });

  it("stores an uploaded JPEG under the entry's .png name and resolves references by name and image name", async () => {
    const project = await createClassicProject(host, "scene-props-upload");
    const root = project.projectPath;
    write(`${root}/assets/script/scene_props_step1_part01.json`, [{ scene_id: "EP01_SC01", roles: ["甲"], scenes: [{ name: "客厅/夜" }], props: [{ name: "杯", imageName: "a.jpg" }] }]);
    picture(`${root}/upload.jpg`);
    picture(`${root}/assets/sceneandprops/a.jpg`);
    let data = await loadSceneProps(ProjectsApi, project.id, models);
    const shot = data.files[0].shots[0];
    expect(resolveReferences("legacy", { characters: shot.roles, scenes: shot.scenes, props: shot.props }, data.available)).toEqual({
      found: [{ kind: "prop", name: "杯", label: "道具：杯", path: "assets/sceneandprops/a.jpg" }],
      missing: [
        { kind: "character", name: "甲", label: "角色：甲", path: "" },
        { kind: "scene", name: "客厅/夜", label: "场景：客厅/夜", path: "" },
      ],
    });
    await uploadPicture(project.id, `${root}/upload.jpg`, data.files, shot, "scene", "客厅/夜", ProjectsApi);
    expect(existsSync(`${root}/assets/sceneandprops/scene_客厅_夜.png`)).toBe(true);
    data = await loadSceneProps(ProjectsApi, project.id, models);
    expect(JSON.parse(readFileSync(`${root}/assets/script/scene_props_step1_part01.json`, "utf8"))[0].scenes[0].image_path).toBe("assets/sceneandprops/scene_客厅_夜.png");
    expect(pictureCandidates(data.files, [], true, data.available)).toEqual([]);
  });
});
