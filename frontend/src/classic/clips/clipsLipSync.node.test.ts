// @vitest-environment node
import { setupRealHost } from "@/test/realHost";
import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { translateStatusText } from "@/i18n";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { eligibleLipSync, faceServices } from "../lipSync/model";
import { detectFaces, generateLipSync, loadLipSync } from "../lipSync/run";
import { clip, createClassicProject, picture, probe, realDeps, submittedBodies, wav, write } from "@/test/classicHost";
import { clipLength, eligibleClipRows, partTag, videoOptions } from "./model";
import { generateClips, loadClips } from "./run";

const host = setupRealHost({ signIn: true, startTimeout: 60_000 });

const deps = () => ({ files: ProjectsApi, media: mediaApi });
const group = (g: string) => remoteConfigClient.getConfigItems({ region: "CN", language: "zh-CN", group: g });

// Real ffmpeg and service runs: room for a busy machine.
describe("image-to-video clips", { timeout: 120_000 }, () => {
  it("makes clips as long as their speech, filters options by size and routes by service", async () => {
    const project = await createClassicProject(host, "clips", { videoResolution: { width: 320, height: 180, aspectRatio: "16:9", description: "小", name: "320_180" } });
    const root = project.projectPath;
    write(`${root}/assets/script/voice_scenes_out_part01.json`, {
      chapters: [{ scenes: [{ scene_number: "EP01_SC01", scene_description: "雨夜", video_description: "推镜" }, { scene_number: "EP01_SC02" }, { scene_number: "EP01_SC03" }] }],
    });
    for (const id of ["EP01_SC01", "EP01_SC02", "EP01_SC03", "EP03_SC07"]) picture(`${root}/assets/env/${id}.png`, 64, 36);
    wav(`${root}/assets/audios/EP01_SC01_3.20s.wav`, 3.2);
    wav(`${root}/assets/audios/EP01_SC02_1.50s.wav`, 1.5);
    const data = await loadClips(deps(), project.id);
    expect(data.rows.map((r) => [r.sceneId, r.part, r.prompt, clipLength(r, "解说模式"), clipLength(r, "剧情模式")])).toEqual([
      ["EP01_SC01", 1, "雨夜 镜头运动描述：推镜", 4, 4],
      ["EP01_SC02", 1, "动态场景，细节丰富", 2, 2],
      ["EP01_SC03", 1, "动态场景，细节丰富", null, 2],
      ["EP03_SC07", null, "动态场景，细节丰富", null, 2],
    ]);
    expect(partTag(data.rows[3].part)).toBe("未绑定分片");
    expect(eligibleClipRows(data.rows, "解说模式").map((r) => r.sceneId)).toEqual(["EP01_SC01", "EP01_SC02"]);
    const items = await group("ref_video_clip_model_dropdown");
    expect(videoOptions(items, "720P").map((o) => [o.name, o.service, o.taskCode])).toEqual([
      ["万相图生视频 (默认)", "wanvideo_i2v", "wan_i2v_generate"],
      ["ComfyUI I2V", "default_i2v", "comfyui_image_to_video"],
    ]);
    const [wan, comfy] = videoOptions(items, "720P");
    expect(videoOptions(items, "1080P").map((o) => o.service)).toEqual(["default_i2v"]);

    const r = realDeps(host.baseUrl, host.token);
    const rows = eligibleClipRows(data.rows, "解说模式");
    expect(await generateClips({ projectId: project.id, project: data.project, rows: rows.slice(0, 1), option: wan, resolution: "720P", token: { stopped: false } }, r.deps)).toBe("completed");
    expect(await generateClips({ projectId: project.id, project: data.project, rows: rows.slice(1), option: comfy, resolution: "720P", token: { stopped: false } }, r.deps)).toBe("completed");
    const submitted = submittedBodies(await host.requests());
    expect(submitted.map((s) => [s.taskCode, s.inputParams.type, s.inputParams.durationSeconds])).toEqual([
      ["wan_i2v_generate", "bailian_video", 4],
      ["comfyui_image_to_video", "comfyui_image_to_video", 2],
    ]);
    expect(probe(`${root}/output/videos/EP01_SC01.mp4`).duration).toBeCloseTo(4, 0);
    expect(probe(`${root}/output/videos/EP01_SC02.mp4`).streams.find((s) => s.codec_type === "video")).toMatchObject({ width: 320, height: 180 });
  });

  it("names the shots whose result is no address", async () => {
    const project = await createClassicProject(host, "clips-warning", { projectMode: "剧情模式" });
    const root = project.projectPath;
    picture(`${root}/assets/env/EP01_SC01.png`);
    picture(`${root}/assets/env/EP01_SC02.png`);
    await host.setState({ taskScripts: { comfyui_image_to_video: { result: { videoUrl: "local://not-an-address" } } } });
    const data = await loadClips(deps(), project.id);
    const [, comfy] = videoOptions(await group("ref_video_clip_model_dropdown"), "720P");
    const r = realDeps(host.baseUrl, host.token);
    const outcome = await generateClips({ projectId: project.id, project: data.project, rows: data.rows, option: comfy, resolution: "720P", token: { stopped: false } }, r.deps, (_zh, en) => en);
    expect(outcome).toBe("warning");
    expect(r.toasts.at(-1)).toEqual(["warning", "Video clips finished; 2 shots returned no downloadable video address: EP01_SC01, EP01_SC02"]);
    expect(r.lines.at(-1)).toMatchObject({ state: "warning", message: "视频片段生成完成，2 个场景未返回可下载的视频地址：EP01_SC01、EP01_SC02" });
    expect(translateStatusText(r.lines.at(-1)!.message, "en-US")).toBe("Video clips finished; 2 shots returned no downloadable video address: EP01_SC01, EP01_SC02");
    expect(readdirSync(root).includes("output") ? readdirSync(`${root}/output/videos`).filter((f) => f.endsWith(".mp4")) : []).toEqual([]);
  });
});

// Real ffmpeg and service runs: room for a busy machine.
describe("lip-sync", { timeout: 120_000 }, () => {
  it("lists spoken shots with clips, detects faces, removes faces of an earlier larger detection and routes identified faces", async () => {
    const project = await createClassicProject(host, "lip-sync", { videoResolution: { width: 320, height: 180, aspectRatio: "16:9", description: "小", name: "320_180" } });
    const root = project.projectPath;
    write(`${root}/assets/script/voice_scenes_out_part01.json`, {
      scenes: [
        { scene_id: "EP01_SC01", narrator_instructions: "旁白", voice_content: "旁白" },
        { scene_id: "EP01_SC02", narrator_instructions: "林夏", voice_type: "内心os", voice_content: "心声" },
        { scene_id: "EP01_SC03", narrator_instructions: "林夏", voice_content: "你好" },
        { scene_id: "EP01_SC04", narrator_instructions: "陈默", voice_content: "无片段" },
      ],
    });
    for (const id of ["EP01_SC01", "EP01_SC02", "EP01_SC03"]) clip(`${root}/output/videos/${id}.mp4`, 2, { width: 320, height: 180 });
    wav(`${root}/assets/audios/EP01_SC03_2.10s.wav`, 2.1);
    wav(`${root}/assets/audios/EP01_SC04_1.00s.wav`, 1);
    let data = await loadLipSync(deps(), project.id);
    expect(data.rows.map((r) => [r.sceneId, r.duration, r.missing])).toEqual([["EP01_SC03", 2.1, ["未识别人脸"]]]);

    const services = faceServices(await group("ref_lip_sync_model_dropdown"));
    const [kling, plain] = services;
    expect([kling.service, plain.service]).toEqual(["kling_identify_face", "face_detect"]);
    const r = realDeps(host.baseUrl, host.token);
    expect(await detectFaces({ projectId: project.id, data, rows: data.rows, service: plain }, r.deps)).toBe(true);
    expect(readdirSync(`${root}/assets/s2v_faces/EP01_SC03`).sort()).toEqual(["face_0.jpg", "face_1.jpg", "face_2.jpg", "face_3.jpg"]);
    // The member chose the fourth face; the next detection finds two and names none.
    write(`${root}/assets/s2v_faces/face_selection.json`, { EP01_SC03: 3 });
    await host.setState({ taskScripts: { kling_identify_face: { result: { faces: 2, selectedIndex: null } } } });
    data = await loadLipSync(deps(), project.id);
    expect(await detectFaces({ projectId: project.id, data, rows: data.rows, service: kling }, r.deps)).toBe(true);
    expect(readdirSync(`${root}/assets/s2v_faces/EP01_SC03`).sort()).toEqual(["face_0.jpg", "face_1.jpg"]);
    expect(JSON.parse(readFileSync(`${root}/assets/s2v_faces/face_selection.json`, "utf8"))).toEqual({ EP01_SC03: 0 });
    const detect = submittedBodies(await host.requests()).map((s) => [s.taskCode, s.inputParams.type]);
    expect(detect).toEqual([
      ["s2v_face_rec_and_match", "face_detect"],
      ["kling_identify_face", "kling_identify_face"],
    ]);

    data = await loadLipSync(deps(), project.id);
    expect(eligibleLipSync(data.rows).map((row) => [row.sceneId, row.face])).toEqual([["EP01_SC03", "assets/s2v_faces/EP01_SC03/face_0.jpg"]]);
    expect(await generateLipSync({ projectId: project.id, data, rows: eligibleLipSync(data.rows), token: { stopped: false } }, r.deps)).toBe("completed");
    const last = submittedBodies(await host.requests()).at(-1)!;
    expect([last.taskCode, last.inputParams.sessionId, last.inputParams.faceId, last.inputParams.fps]).toEqual(["s2v_kling_identify_face_video", "sess-T2", "face-0", 24]);
    const out = probe(`${root}/output/videos/EP01_SC03_s2v.mp4`);
    expect(out.streams.map((s) => s.codec_type).sort()).toEqual(["audio", "video"]);

    // A result that is no address makes no lip-sync clip, and the run says so.
    await host.setState({ taskScripts: { s2v_kling_identify_face_video: { result: { videoUrl: "local://not-an-address" } } } });
    const warned = realDeps(host.baseUrl, host.token);
    expect(await generateLipSync({ projectId: project.id, data, rows: eligibleLipSync(data.rows), token: { stopped: false } }, warned.deps)).toBe("warning");
    expect(warned.lines.at(-1)).toMatchObject({ state: "warning", message: "对口型视频生成完成，1 个场景未返回可下载的视频地址：EP01_SC03" });
  });
});
