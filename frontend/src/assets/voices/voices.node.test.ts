// @vitest-environment node
import { createTestProject, recordingSleep, retryingFetch, setupRealHost } from "@/test/realHost";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { beforeAll, describe, expect, it, vi } from "vitest";

// Real media tools and the service on a machine that may be busy with other builds.
vi.setConfig({ testTimeout: 240_000, hookTimeout: 120_000 });

import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { VOICE_MAPPING_PATH } from "@/lib/assets/voiceMapping";
import { buildSeedAudioPrompt, createVoiceQueue } from "./voiceCore";
import { VoiceController, type Notifier, type VoiceCharacter } from "./voiceController";
import { voiceExtensionOf, voiceTarget } from "./voiceFiles";
import { pictureVersion } from "../jobs/imageState";

let scratch: string;

// Many short media runs: no pause between tool starts in this test's back end.
const host = setupRealHost({ signIn: true, env: { LUMETRA_MEDIA_PROCESS_START_GAP_MS: "0", LUMETRA_MEDIA_PROCESS_LIMIT: "4" } });
beforeAll(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), "lumetra-voice-fixtures-"));
});

function ffmpeg(...args: string[]) {
  const run = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
  if (run.status !== 0) throw new Error(String(run.stderr));
}
function probe(file: string) {
  const out = spawnSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type,width,height,r_frame_rate:format=duration", "-of", "json", file]);
  return JSON.parse(String(out.stdout)) as { streams: { codec_type: string; width?: number; height?: number; r_frame_rate?: string }[]; format: { duration: string } };
}
const tone = (name: string, seconds: number) => {
  const file = path.join(scratch, name);
  ffmpeg("-f", "lavfi", "-i", `sine=frequency=300:duration=${seconds}`, file);
  return file;
};
const clip = (name: string, seconds: number, sound: boolean) => {
  const file = path.join(scratch, name);
  const audio = sound ? ["-f", "lavfi", "-i", `sine=duration=${seconds}`, "-shortest"] : [];
  ffmpeg("-f", "lavfi", "-i", `color=c=blue:s=320x240:r=25:d=${seconds}`, ...audio, "-pix_fmt", "yuv420p", "-t", String(seconds), file);
  return file;
};

interface Heard {
  kind: keyof Notifier;
  text: string;
}

async function setUp(name: string) {
  const project = await createTestProject(host, name);
  const heard: Heard[] = [];
  const notify = Object.fromEntries((["success", "info", "warning", "error"] as const).map((kind) => [kind, (text: string) => heard.push({ kind, text })])) as unknown as Notifier;
  let picked: string | null = null;
  const slow = recordingSleep(() => new Promise((r) => setTimeout(r, 15)));
  const controller = new VoiceController({
    projectId: project.id,
    projectPath: project.projectPath,
    sectionId: "premium-pipeline-assets",
    notify,
    taskClient: async () => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: slow.sleep, fetch: retryingFetch }),
    pickFile: async () => picked,
    confirm: async () => true,
  });
  const portrait = (who: string) => {
    const rel = `assets/characters/${who}.jpg`;
    mkdirSync(path.join(project.projectPath, "assets/characters"), { recursive: true });
    ffmpeg("-f", "lavfi", "-i", "color=c=red:s=160x120", "-frames:v", "1", path.join(project.projectPath, rel));
    return rel;
  };
  const mapping = () => JSON.parse(readFileSync(path.join(project.projectPath, VOICE_MAPPING_PATH), "utf8"));
  const file = (rel: string) => path.join(project.projectPath, rel);
  return { project, heard, controller, portrait, mapping, file, pick: (p: string | null) => (picked = p) };
}

describe("voice prompts, queue and file names", () => {
  it.each([
    ["Alice", false, "请为角色生成一个 3 秒的音色。角色名：Alice，用很快的语速说出:I am Alice，I amAlice"],
    ["Tom小明", false, "请为角色生成一个 3 秒的音色。角色名：Tom小明，用很快的语速说出:我是Tom小明，我是Tom小明。"],
    ["  ", false, "请为角色生成一个 3 秒的音色。角色名：这个角色，用很快的语速说出:我是这个角色，我是这个角色。"],
    ["旁白", true, "自然清晰的普通话中性旁白，沉稳专业、亲切有感染力，语速适中，吐字清楚，适合剧情解说与情绪递进。"],
  ])("builds the prompt of %j", (name, narrator, prompt) => expect(buildSeedAudioPrompt(name, narrator)).toBe(prompt));

  it.each([
    ["http://h/a/v.wav?x=1", "wav"],
    ["http://h/a/v.WAV#t", "wav"],
    ["http://h/a/v.ogg", "mp3"],
    ["http://h/a/v.mp3?.wav", "mp3"],
    ["http://h/a/voice", "mp3"],
  ])("saves %s as .%s", (url, ext) => expect(voiceExtensionOf(url)).toBe(ext));

  it("runs at most its limit at once, first in first out, and frees a slot when a job throws", async () => {
    const queue = createVoiceQueue(2);
    const order: string[] = [];
    const gates: Record<string, () => void> = {};
    const job = (id: string) => queue.enqueue(() => new Promise<string>((resolve) => (gates[id] = () => resolve(id))), () => order.push(id));
    const bad = queue.enqueue(() => {
      throw new Error("boom");
    });
    const [a, b, c] = [job("a"), job("b"), job("c")];
    await expect(bad).rejects.toThrow("boom");
    await Promise.resolve();
    expect([order, queue.getActiveCount(), queue.getPendingCount()]).toEqual([["a", "b"], 2, 1]);
    gates.b();
    await b;
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual(["a", "b", "c"]);
    gates.a();
    gates.c();
    expect(await Promise.all([a, c])).toEqual(["a", "c"]);
  });
});

describe("voice generation", () => {
  it("saves a 6.3 s voice trimmed to 4 s, maps it, makes the local reference video; two voices ending together both stay", async () => {
    const { controller, portrait, mapping, file, heard } = await setUp("音色生成");
    const characters: VoiceCharacter[] = [
      { name: "小明", imagePath: portrait("小明") },
      { name: "a/b", imagePath: portrait("ab") },
    ];
    await controller.generateCharacterVoices(characters);
    expect(heard).toEqual([{ kind: "success", text: "角色音色生成完成" }]);
    for (const stem of ["小明", "a_b"]) {
      const voice = probe(file(`assets/characters/voices/${stem}.wav`));
      expect(Number(voice.format.duration)).toBeLessThanOrEqual(4.1);
      const video = probe(file(`assets/characters/videos/${stem}_local_voice_reference.mp4`)).streams.find((s) => s.codec_type === "video")!;
      expect([video.width, video.height, video.r_frame_rate]).toEqual([1280, 720, "25/1"]);
      expect(existsSync(file(`assets/characters/videos/thumbnails/${stem}_local_voice_reference.jpg`))).toBe(true);
    }
    const written = mapping();
    expect(Object.keys(written.character_voice_mapping).sort()).toEqual(["a/b", "小明"].sort());
    expect(written.character_voice_mapping["小明"]).toEqual({ voice_source: "音色文件", voice_prompt: buildSeedAudioPrompt("小明") });
    expect(written.config_info.version).toBe("1.2");
    expect(controller.statusOf("小明").state).toBe("success");
  });

  it("refuses characters without a picture, and a sixth request while five voices generate", async () => {
    const { controller, portrait, heard } = await setUp("音色队列");
    await controller.generateCharacterVoices([{ name: "无图" }]);
    expect(heard).toEqual([{ kind: "warning", text: "以下选中角色缺少主图/三视图：无图。请至少为角色生成或添加一张图。" }]);
    expect(controller.statusOf("无图")).toEqual({ state: "error", message: "请先生成角色主图或三视图。" });

    await host.setState({ taskScripts: { seed_audio_cn: [{ status: "running" }] } });
    const image = portrait("p");
    const five = ["一", "二", "三", "四", "五"].map((name) => ({ name, imagePath: image }));
    const running = controller.generateCharacterVoices(five);
    await expect.poll(() => controller.queue.getActiveCount(), { timeout: 90_000 }).toBe(5);
    heard.length = 0;
    await controller.generateCharacterVoices([{ name: "六", imagePath: image }]);
    expect(heard).toEqual([{ kind: "info", text: "当前已经有 5 个音色在生成中。" }]);
    await controller.generateCharacterVoices([five[0]]);
    expect(heard.at(-1)).toEqual({ kind: "info", text: "所选角色音色正在生成中，请稍候。" });
    await expect.poll(async () => Object.keys(((await (await fetch(`${host.baseUrl}/__control/state`)).json()) as { task: { tasks: object } }).task.tasks).length, { timeout: 90_000 }).toBe(5);
    for (const n of [1, 2, 3, 4, 5]) await fetch(`${host.baseUrl}/__dev/task/T${n}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success", progress: 100 }) });
    await running;
    expect(five.map((c) => controller.statusOf(c.name).state)).toEqual(Array(5).fill("success"));
  });

  it("a view shown again sees the running voices and the full queue of the section", async () => {
    const { project, controller, portrait, heard } = await setUp("音色回到视图");
    await host.setState({ taskScripts: { seed_audio_cn: [{ status: "running" }] } });
    const image = portrait("p");
    const five = ["一", "二", "三", "四", "五"].map((name) => ({ name, imagePath: image }));
    const running = controller.generateCharacterVoices(five);
    await expect.poll(() => controller.queue.getActiveCount(), { timeout: 90_000 }).toBe(5);
    // A new view of the same section: a new controller, as the section makes on each mount.
    const again = new VoiceController({ projectId: project.id, projectPath: project.projectPath, sectionId: "premium-pipeline-assets", notify: (controller as unknown as { notify: Notifier }).notify });
    expect(five.map((c) => again.statusOf(c.name).state).every((state) => state === "queued" || state === "running")).toBe(true);
    heard.length = 0;
    await again.generateCharacterVoices([{ name: "六", imagePath: image }]);
    expect(heard).toEqual([{ kind: "info", text: "当前已经有 5 个音色在生成中。" }]);
    const seen: string[] = [];
    const off = again.subscribe(() => seen.push(again.statusOf("一").state));
    await expect.poll(async () => Object.keys(((await (await fetch(`${host.baseUrl}/__control/state`)).json()) as { task: { tasks: object } }).task.tasks).length, { timeout: 90_000 }).toBe(5);
    for (const n of [1, 2, 3, 4, 5]) await fetch(`${host.baseUrl}/__dev/task/T${n}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success", progress: 100 }) });
    await running;
    off();
    expect(five.map((c) => again.statusOf(c.name).state)).toEqual(Array(5).fill("success"));
    expect(seen).toContain("success");
    // Each written voice has a raised version, so views do not play the old file from its address.
    for (const c of five) expect(pictureVersion(project.id, project.projectPath, voiceTarget(c.name, "wav"))).toBeGreaterThan(0);
    const submits = (await host.requests()).filter((r) => r.path === "/member/task/submit");
    expect(submits).toHaveLength(5);
  });

  it("takes a local result only from inside the project folder", async () => {
    const { controller, portrait, heard, project, file } = await setUp("本地音色结果");
    const image = portrait("甲");
    await host.setState({ seedAudio: { nonUrl: "/etc/hosts" } });
    await controller.generateCharacterVoices([{ name: "甲", imagePath: image }]);
    expect(heard).toEqual([{ kind: "warning", text: "甲：Seed Audio 音频生成成功但未返回音频URL" }]);
    expect(controller.statusOf("甲")).toEqual({ state: "error", message: "Seed Audio 音频生成成功但未返回音频URL" });
    expect(existsSync(file("assets/characters/voices/甲.mp3"))).toBe(false);

    for (const outside of [`${project.projectPath}/../x.wav`, `${project.projectPath}x/a.wav`]) {
      await host.setState({ seedAudio: { nonUrl: outside } });
      heard.length = 0;
      await controller.generateCharacterVoices([{ name: "甲", imagePath: image }]);
      expect(heard[0].text).toContain("Seed Audio 音频生成成功但未返回音频URL");
    }

    const inside = tone("inside.wav", 3);
    mkdirSync(file("tmp"), { recursive: true });
    ffmpeg("-i", inside, file("tmp/result.wav"));
    await host.setState({ seedAudio: { nonUrl: file("tmp/result.wav") } });
    heard.length = 0;
    await controller.generateCharacterVoices([{ name: "甲", imagePath: image }]);
    expect(heard).toEqual([{ kind: "success", text: "角色音色生成完成" }]);
    expect(Number(probe(file("assets/characters/voices/甲.wav")).format.duration)).toBeGreaterThan(2.9);
  });
});

describe("uploads", () => {
  it("checks an uploaded voice's type and length, keeps a good one trimmed and maps it without a prompt", async () => {
    const { controller, pick, heard, mapping, file, portrait } = await setUp("上传音色");
    const character = { name: "乙", imagePath: portrait("乙") };
    pick(tone("short.wav", 1.5));
    expect(await controller.uploadCharacterVoice(character)).toBe(false);
    expect(heard.at(-1)).toEqual({ kind: "error", text: "添加音色失败：音色文件时长需在 2 到 15 秒之间，当前约 1.50 秒" });
    pick(tone("voice.ogg", 3));
    await controller.uploadCharacterVoice(character);
    expect(heard.at(-1)!.text).toBe("添加音色失败：仅支持上传 wav 或 mp3 文件");
    pick(tone("long.mp3", 6));
    expect(await controller.uploadCharacterVoice(character)).toBe(true);
    expect(heard.at(-1)).toEqual({ kind: "success", text: "已为角色“乙”添加音色" });
    expect(Number(probe(file("assets/characters/voices/乙.mp3")).format.duration)).toBeLessThanOrEqual(4.1);
    expect(mapping().character_voice_mapping["乙"]).toEqual({ voice_source: "音色文件" });
    expect(existsSync(file("assets/characters/videos/乙_local_voice_reference.mp4"))).toBe(true);
  });

  it.each([
    ["long.mp4", 4.6, true, /^添加参考视频失败：参考视频时长不能超过 4\.5 秒，当前约 4\.6\d 秒$/],
    ["silent.mp4", 4.4, false, /^添加参考视频失败：参考视频未检测到音频流$/],
  ])("refuses the reference video %s", async (name, seconds, sound, message) => {
    const { controller, pick, heard } = await setUp(`参考视频 ${name}`);
    pick(clip(name, seconds, sound));
    expect(await controller.uploadReferenceVideo({ name: "丙" })).toBe(false);
    expect(heard.at(-1)!.text).toMatch(message);
  });

  it("takes a reference video's sound as the voice and replaces the old voice files", async () => {
    const { controller, pick, mapping, file, portrait } = await setUp("参考视频");
    const character = { name: "丁", imagePath: portrait("丁") };
    pick(tone("own.wav", 3));
    await controller.uploadCharacterVoice(character);
    pick(clip("good.mp4", 3, true));
    expect(await controller.uploadReferenceVideo(character)).toBe(true);
    expect(existsSync(file("assets/characters/voices/丁.wav"))).toBe(false);
    expect(existsSync(file("assets/characters/videos/丁_local_voice_reference.mp4"))).toBe(false);
    expect(existsSync(file("assets/characters/videos/丁.mp4"))).toBe(true);
    expect(existsSync(file("assets/characters/videos/thumbnails/丁.jpg"))).toBe(true);
    expect(Number(probe(file("assets/characters/voices/丁_from_ref_video.wav")).format.duration)).toBeGreaterThan(2.5);
    expect(mapping().character_voice_mapping["丁"]).toEqual({ voice_source: "参考视频音色" });
  });
});
