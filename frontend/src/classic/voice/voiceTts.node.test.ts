// @vitest-environment node
import { setupRealHost } from "@/test/realHost";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { memberApi, ProjectsApi } from "@/lib/api";
import { createClassicProject, decodeMessage, probe, realDeps, submittedBodies, write } from "@/test/classicHost";
import { loadTts, runTts } from "../tts/run";
import { speechFileName, workList } from "../tts/model";
import { readMapping } from "./model";
import { autoMatch, loadVoices } from "./run";

const host = setupRealHost({ signIn: true, startTimeout: 60_000 });

// Real ffmpeg and service runs: room for a busy machine.
describe("character voices", { timeout: 120_000 }, () => {
  it("lists the narrator without step1_out.json, matches voices by AI keeping the narrator to its prefix, under the project id", async () => {
    const project = await createClassicProject(host, "voices");
    const r = realDeps(host.baseUrl, host.token);
    let data = await loadVoices(project.id, r.deps, memberApi);
    expect(data!.characters.map((c) => c.name)).toEqual(["旁白"]);
    expect(data!.library.some((v) => v.voice_name === "旁白-女-星辰-保留情感" && v.preview_url.startsWith("http://127.0.0.1"))).toBe(true);
    expect(JSON.parse(readFileSync(`${project.projectPath}/assets/script/voice_library.json`, "utf8"))).toMatchObject({ source: "TTS_API_Server", total_count: data!.library.length });

    write(`${project.projectPath}/assets/script/step1_out.json`, { characters: [{ name: "林夏", 是否需要配音: "否" }, { name: "陈默" }] });
    write(`${project.projectPath}/assets/script/voice_scenes_out_part01.json`, { chapters: [{ scenes: [{ narrator_instructions: "林 夏", voice_content: "你好" }] }] });
    data = await loadVoices(project.id, r.deps, memberApi);
    // The flags follow the storyboard: 林夏 speaks, 陈默 does not.
    expect(data!.characters.map((c) => c.name)).toEqual(["旁白", "林夏"]);
    // The fixture answers a voice outside the narrator prefix for 旁白.
    const mapping = await autoMatch({ projectId: project.id, data: data!, confirm: async () => true }, r.deps);
    expect(mapping).toEqual({ 旁白: { voice_name: "旁白-女-星辰-保留情感", speed: 1.4 }, 林夏: { voice_name: "旁白-女-星辰-保留情感", speed: 1.1 } });
    const [task] = submittedBodies(await host.requests()).filter((s) => s.taskCode === "voice_match");
    expect(task.projectCode).toBe(project.id);
    expect(decodeMessage(task.inputParams)).toMatch(/^角色列表：\n\[/);
    const file = JSON.parse(readFileSync(`${project.projectPath}/assets/script/character_voice_mapping.json`, "utf8"));
    expect(Object.keys(file)).toEqual(["character_voice_mapping", "config_info"]);
  });

  it("reads a narrator text entry with speed 1.4 and an object without speed with 1.1", () => {
    expect(readMapping({ character_voice_mapping: { 旁白: "甲", 乙: { voice_name: "乙声", speed: 1.26 }, 丙: { voiceName: "丙声" }, 丁: {} } })).toEqual({
      旁白: { voice_name: "甲", speed: 1.4 },
      乙: { voice_name: "乙声", speed: 1.3 },
      丙: { voice_name: "丙声", speed: 1.1 },
    });
    expect(readMapping({ 旁白: { voice_name: "甲" } })).toEqual({ 旁白: { voice_name: "甲", speed: 1.1 } });
  });
});

// Real ffmpeg and service runs: room for a busy machine.
describe("speech synthesis", { timeout: 120_000 }, () => {
  it("writes timed speech files, finds speakers despite odd spaces and skips shots that have speech", async () => {
    const project = await createClassicProject(host, "tts");
    const root = project.projectPath;
    write(`${root}/assets/script/character_voice_mapping.json`, { character_voice_mapping: { 旁白: { voice_name: "旁白-女-星辰-保留情感", speed: 1.4 }, 林夏: "剧情-女-晨曦" } });
    write(`${root}/assets/script/voice_scenes_out_part01.json`, {
      chapters: [
        {
          scenes: [
            { scene_number: "EP01_SC01", narrator_instructions: "旁白", voice_content: "夜色降临。" },
            { scene_number: "EP01_SC02", narrator_instructions: "\u200b林夏\u3000", voice_content: "你终于回来了。" },
            { scene_number: "EP01_SC03", narrator_instructions: "旁白", voice_content: "" },
          ],
        },
      ],
    });
    write(`${root}/assets/audios/EP01_SC01.mp3`, "x");
    const r = realDeps(host.baseUrl, host.token);
    let data = await loadTts({ files: ProjectsApi }, project.id);
    const shots = workList(data.shots, data.audioFiles, true);
    expect(shots.map((s) => s.sceneId)).toEqual(["EP01_SC02"]);
    const progress: string[] = [];
    const out = await runTts({ projectId: project.id, data, shots, token: { stopped: false }, progress: (t) => void progress.push(t), reload: async () => undefined }, r.deps);
    expect(out).toEqual({ done: 1, error: "" });
    const written = readdirSync(`${root}/assets/audios`).filter((f) => f.startsWith("EP01_SC02"));
    expect(written).toEqual(["EP01_SC02_1.75s.wav"]);
    expect(probe(`${root}/assets/audios/${written[0]}`).duration).toBeCloseTo(1.75, 1);
    const [task] = submittedBodies(await host.requests()).filter((s) => s.taskCode === "tts_single_voice");
    expect(task.inputParams).toMatchObject({ type: "tts_single_voice", voiceName: "剧情-女-晨曦", text: "你终于回来了。", language: "中文剧本", speed: 1, maxMelTokens: 600 });
    expect(speechFileName("EP01_SC02", 3.5)).toBe("EP01_SC02_3.50s.wav");
    expect(speechFileName("EP01_SC02", null)).toBe("EP01_SC02_0.00s.wav");

    data = await loadTts({ files: ProjectsApi }, project.id);
    expect(workList(data.shots, data.audioFiles, true)).toEqual([]);
    expect([...new Set(r.lines.map((l) => `${l.state} ${l.message}`))]).toEqual(["running 开始生成：1 个场景", "running 正在生成 EP01_SC02", "success 生成完成：1 个音频"]);
    expect(r.lines.some((l) => /^TaskNo: T\d+$/.test(l.detail ?? ""))).toBe(true);

    // Regenerated speech of another length replaces the shot's older files, so later sections read it.
    write(`${root}/assets/audios/EP01_SC01_4.00s.wav`, "x");
    const again = realDeps(host.baseUrl, host.token);
    const narrator = workList(data.shots, data.audioFiles, false).filter((s) => s.sceneId === "EP01_SC01");
    expect(await runTts({ projectId: project.id, data, shots: narrator, token: { stopped: false }, progress: () => undefined, reload: async () => undefined }, again.deps)).toEqual({ done: 1, error: "" });
    expect(readdirSync(`${root}/assets/audios`).filter((f) => f.startsWith("EP01_SC01"))).toEqual(["EP01_SC01_1.25s.wav"]);
  });

  it("fails the load on a corrupt mapping, and stops at a shot id that leaves the folder", async () => {
    const project = await createClassicProject(host, "tts-bad");
    const root = project.projectPath;
    write(`${root}/assets/script/character_voice_mapping.json`, "{ broken");
    await expect(loadTts({ files: ProjectsApi }, project.id)).rejects.toThrow(/^角色音色配置解析失败：/);

    write(`${root}/assets/script/character_voice_mapping.json`, { 旁白: "旁白-女-星辰-保留情感" });
    write(`${root}/assets/script/voice_scenes_out_part01.json`, { scenes: [{ scene_id: "../../../x", narrator_instructions: "旁白", voice_content: "越界" }, { scene_id: "EP01_SC02", narrator_instructions: "旁白", voice_content: "不会轮到" }] });
    const data = await loadTts({ files: ProjectsApi }, project.id);
    const r = realDeps(host.baseUrl, host.token);
    const out = await runTts({ projectId: project.id, data, shots: workList(data.shots, data.audioFiles, true), token: { stopped: false }, progress: () => undefined, reload: async () => undefined }, r.deps);
    expect(out.done).toBe(0);
    expect(out.error).toContain("相对路径非法");
    expect(readdirSync(path.resolve(root, "..")).filter((f) => f.startsWith("x_"))).toEqual([]);
    expect(submittedBodies(await host.requests()).filter((s) => s.taskCode === "tts_single_voice")).toHaveLength(1);
  });

  it("names a speaker without a voice apart, so the section can show the name as the member's own", async () => {
    const project = await createClassicProject(host, "tts-no-voice");
    const root = project.projectPath;
    write(`${root}/assets/script/character_voice_mapping.json`, { 旁白: "旁白-女-星辰-保留情感" });
    write(`${root}/assets/script/voice_scenes_out_part01.json`, { scenes: [{ scene_id: "EP01_SC01", narrator_instructions: "林夏", voice_content: "我回来了" }] });
    const data = await loadTts({ files: ProjectsApi }, project.id);
    const r = realDeps(host.baseUrl, host.token);
    const out = await runTts({ projectId: project.id, data, shots: data.shots, token: { stopped: false }, progress: () => undefined, reload: async () => undefined }, r.deps);
    expect(out).toEqual({ done: 0, error: "角色 林夏 未配置音色", memberName: "林夏" });
  });
});
