// @vitest-environment node
import { createTestProject, recordingSleep, setupRealHost, type ServiceRequest } from "@/test/realHost";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { FreeVideoController } from "./freeVideoController";
import { clampDuration, modelRules, readFreeVideoModels, type FreeVideoModel } from "./freeVideoModels";
import { readFreeVideoRecord } from "./freeVideoRecords";
import type { VideoStatusLine } from "./freeVideoStore";
import { addMediaPaths, emptyMediaLists, formatMediaDuration, loadAssetCandidates, mediaLabels, OrderCounter, videoThumbnailPath, type MediaLists } from "./referenceMedia";
import { formatStamp, RunningTaskRegistry } from "./taskRecords";
import { windowController } from "./windowController";
import { requestProjectTaskCancellation } from "@/lib/tasks/projectCancellation";

let project: { id: string; projectPath: string };
let files: string;
let clip82: string;
let clip71: string;

function video(name: string, seconds: number): string {
  const out = path.join(files, name);
  const run = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `color=c=blue:s=64x64:d=${seconds}`, "-c:v", "mpeg4", out]);
  if (run.status !== 0) throw new Error(String(run.stderr));
  return out;
}

const host = setupRealHost({ signIn: true });
beforeAll(async () => {
  files = mkdtempSync(path.join(tmpdir(), "lumetra-free-video-"));
  clip82 = video("a.mp4", 8.2);
  clip71 = video("b.mp4", 7.1);
});
beforeEach(async () => {
  project = await createTestProject(host, `Video ${Math.random().toString(36).slice(2, 8)}`);
});

const item = (title: string, value: Record<string, unknown>) => ({ code: title, title, value });
const ITEMS = {
  seedance: item("Seedance 2.5 Pro", { service: "bailian_video", taskCode: "r2v_any" }),
  wan: item("Wan", { service: "bailian_video", taskCode: "x", profileId: "wan3-30s-1055" }),
  standard: item("Standard", { service: "bailian_video", taskCode: "sd_reference" }),
  happy: item("快乐马", { service: "bailian_video", taskCode: "r2v_happy_horse_10_cn" }),
  kling: item("Kling", { service: "kling_omni_video", taskCode: "r2v_kling_30_omni_cn" }),
  off: item("NoWhitelist", { service: "bailian_video", taskCode: "sd_reference", assetEnabled: "no" }),
};
const model = (key: keyof typeof ITEMS): FreeVideoModel => readFreeVideoModels([ITEMS[key]])[0];

function harness(items: unknown[], options: { registry?: RunningTaskRegistry; now?: () => Date; estimateIntervalMs?: number; pollPause?: number; client?: (client: GenerationTaskService) => GenerationTaskService } = {}) {
  const toasts: string[] = [];
  const lines: string[] = [];
  const published: VideoStatusLine[] = [];
  const controller = new FreeVideoController({
    projectId: project.id,
    sectionId: "premium-pipeline-free-video",
    files: ProjectsApi,
    taskClient: async () => {
      const client = new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: recordingSleep(() => new Promise((r) => setTimeout(r, options.pollPause ?? 0))).sleep, projectFileStore: ProjectsApi });
      return options.client ? options.client(client) : client;
    },
    loadModelItems: async () => items,
    durationOf: async (p) => (await mediaApi.getDuration(p)).duration,
    status: (line) => {
      lines.push(`${line.state}:${line.message}`);
      published.push(line);
    },
    toast: { success: (t) => toasts.push(t), warning: (t) => toasts.push(t), error: (t) => toasts.push(t) },
    registry: options.registry ?? new RunningTaskRegistry("free-video"),
    now: options.now,
    estimateIntervalMs: options.estimateIntervalMs ?? 60_000,
  });
  return { controller, toasts, lines, published };
}

const counter = new OrderCounter();
const lists = (whitelist: string[], reference: string[]): MediaLists => {
  const first = addMediaPaths(emptyMediaLists(), "whitelist", whitelist, counter, (p) => p).lists;
  return addMediaPaths(first, "reference", reference, counter, (p) => p).lists;
};
const submits = (requests: ServiceRequest[]) => requests.filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body));
const projectFile = (relative: string) => path.join(project.projectPath, relative);
const readRecord = (taskId: string) => JSON.parse(readFileSync(projectFile(`task_records/${taskId}.json`), "utf8"));

describe("free video models", () => {
  it.each([
    ["seedance", 4, 30, "seedance-2.5-30s"],
    ["wan", 3, 30, "wan3-30s-1055"],
    ["standard", 4, 15, "standard-15s"],
    ["happy", 4, 15, "standard-15s"],
  ] as const)("%s offers %i to %i seconds", (key, min, max, profile) => {
    const m = model(key);
    expect(m.profile_id).toBe(profile);
    expect(modelRules(m)).toMatchObject({ minDuration: min, maxDuration: max });
  });

  it("clamps a chosen 25 s to a 15 s model, and reads the model switches", async () => {
    expect(clampDuration(25, modelRules(model("standard")))).toBe(15);
    const { controller } = harness(Object.values(ITEMS));
    await controller.loadModels();
    controller.update({ duration: 25 });
    controller.selectModel("Standard");
    expect(controller.getState().duration).toBe(15);
    expect(modelRules(model("happy"))).toMatchObject({ happyHorse: true, whitelistUsable: false, whitelistOn: false });
    expect(modelRules(model("kling"))).toMatchObject({ klingOmni: true, whitelistUsable: false, whitelistOn: true });
    expect(model("off").assetEnabled).toBe(false);
    expect(readFreeVideoModels([{ title: "x" }, "y", item("无码", {})])).toEqual([]);
  });
});

describe("free video checks and requests", () => {
  const picture = (name: string) => {
    const file = path.join(files, name);
    writeFileSync(file, Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 7]));
    return file;
  };

  it.each([
    ["happy", "first_last_frames", [], ["p1.png"], "快乐马不支持首尾帧。"],
    ["standard", "first_last_frames", [], ["p1.png", "p2.png", "p3.png"], "首尾帧模式需要 1-2 张图片。"],
    ["standard", "reference_image", [], ["A", "B"], "所有参考视频总时长不能超过 15 秒。"],
  ] as const)("%s in %s mode is refused: %s", async (key, mode, whitelist, references, message) => {
    const { controller, toasts } = harness([ITEMS[key]]);
    await controller.loadModels();
    controller.update({ prompt: "走路", mode });
    const paths = references.map((r) => (r === "A" ? clip82 : r === "B" ? clip71 : picture(r)));
    await controller.generate(lists([...whitelist], paths));
    expect(toasts).toEqual([message]);
    expect(await ProjectsApi.listProjectFiles(project.id, "task_records", "json")).toEqual([]);
    expect(controller.getState().running).toBe(0);
  });

  it("Happy Horse sends only pictures; other models send the bailian type", async () => {
    const { controller } = harness([ITEMS.happy]);
    await controller.loadModels();
    controller.update({ prompt: "走路" });
    await controller.generate(lists([], [picture("h.png"), clip71, path.join(files, "voice.mp3")]));
    const [sent] = submits(await host.requests());
    expect(sent.inputParams.type).toBe("bailian_video");
    expect(sent.inputParams.imageUrls).toHaveLength(1);
    expect(sent.inputParams.videoUrls ?? []).toEqual([]);
    expect(sent.inputParams.audioUrls ?? []).toEqual([]);
  });

  it("copies an outside file used twice once, and a switched-off model sends no whitelist", async () => {
    const shared = picture("Lin:face.png");
    const { controller } = harness([ITEMS.off]);
    await controller.loadModels();
    controller.update({ prompt: "走路" });
    await controller.generate(lists([shared], [shared]));
    const [view] = controller.getState().tasks;
    expect(view.status).toBe("success");
    const record = readRecord(view.taskId);
    const stamp = record.timestamp as string;
    expect(stamp).toMatch(/^\d{8}_\d{6}_\d{3}_001$/);
    const copy = `assets/script/free_video_refs/${stamp}_00_Lin_face.png`;
    expect(record.params.image_files).toEqual([copy]);
    expect(record.params.asset_whitelist_files).toEqual([copy]);
    expect(record.params).not.toHaveProperty("asset_whitelist_file_paths");
    expect(await ProjectsApi.listProjectFiles(project.id, "assets/script/free_video_refs")).toEqual([`${stamp}_00_Lin_face.png`]);
    expect(record).toMatchObject({ status: "success", video_path: `videos/reference_video_${stamp}.mp4`, output_path: `videos/reference_video_${stamp}.mp4` });
    expect(existsSync(projectFile(record.video_path))).toBe(true);
    // No asset whitelisting tasks ran: only the video task was submitted.
    expect(submits(await host.requests()).map((s) => s.inputParams.type)).toEqual(["bailian_video"]);
  });

  it("a Kling omni model uploads the files and sends them as file entries", async () => {
    const { controller } = harness([ITEMS.kling]);
    await controller.loadModels();
    controller.update({ prompt: "走路", duration: 6, aspectRatio: "16:9" });
    await controller.generate(lists([], [picture("k.png"), clip71]));
    const [sent] = submits(await host.requests());
    expect(sent.taskCode).toBe("r2v_kling_30_omni_cn");
    expect(sent.inputParams).toMatchObject({ type: "kling_omni_video", prompt: "走路", videoReferenceDuration: 8, durationSeconds: 6, aspectRatio: "16:9" });
    expect(sent.inputParams.fileInfos.map((f: Record<string, string>) => [f.Type, f.Category, f.ObjectId, /^http/.test(f.Url)])).toEqual([
      ["Url", "Image", "k", true],
      ["Url", "Video", "b", true],
    ]);
    expect(controller.getState().tasks[0].status).toBe("success");
  });
});

describe("free video progress", () => {
  it("estimates from 2 to 95 percent over a minute per second of video, and a larger report wins", async () => {
    let clock = Date.now();
    const { controller, published } = harness([ITEMS.standard], { now: () => new Date(clock), estimateIntervalMs: 10, pollPause: 20 });
    await host.setState({ taskScripts: { sd_reference: { records: [{ status: "running", progress: 30 }] } } });
    await controller.loadModels();
    controller.update({ prompt: "走路", duration: 5 });
    const run = controller.generate(lists([], []));
    const estimates = () => published.filter((l) => l.message === "视频生成进度");
    const until = async (check: () => boolean) => {
      for (let i = 0; i < 300 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
      expect(check()).toBe(true);
    };
    await until(() => estimates().length > 0);
    expect(estimates()[0]).toMatchObject({ percent: 2, detail: "5 秒视频 · 预计约 5 分钟" });
    // The clock stands still: nothing new is published within 250 ms of clock time.
    const before = estimates().length;
    await new Promise((r) => setTimeout(r, 60));
    expect(estimates().length).toBe(before);
    clock += 60_000; // a fifth of 300 s: 2 + 93 / 5
    await until(() => estimates().at(-1)?.percent === 21);
    await until(() => published.some((l) => l.message === "等待远端生成结果" && l.percent === 30));
    clock += 600_000;
    await until(() => estimates().at(-1)?.percent === 95);
    await until(() => published.filter((l) => l.message === "等待远端生成结果").at(-1)?.percent === 95);
    await fetch(`${host.baseUrl}/__dev/task/T1`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success" }) });
    await run;
    expect(controller.getState().tasks[0].status).toBe("success");
    const after = estimates().length;
    clock += 1_000;
    await new Promise((r) => setTimeout(r, 60));
    expect(estimates().length).toBe(after);
  });
});

describe("free video history", () => {
  async function uploadedClip() {
    return new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token }).upload_file(clip71);
  }
  const write = (taskId: string, record: Record<string, unknown>) => ProjectsApi.writeProjectTextFile(project.id, `task_records/${taskId}.json`, JSON.stringify(record));

  it("resumes a running task that now succeeded, keeps an address whose download fails, cancels one without a number", async () => {
    const now = new Date();
    const stamp = (s: number) => `${formatStamp(new Date(now.getTime() - s * 1000))}_001`;
    const url = await uploadedClip();
    const broken = await uploadedClip();
    const [a, b, c] = [stamp(10), stamp(20), stamp(2701)];
    await write(`task_${a}`, { task_id: `task_${a}`, timestamp: a, task_type: "free_video_generation", params: { duration: 5 }, output_path: `videos/reference_video_${a}.mp4`, status: "running", remote_task_no: "R1" });
    await write(`task_${b}`, { task_id: `task_${b}`, timestamp: b, task_type: "free_video_generation", params: {}, output_path: `videos/reference_video_${b}.mp4`, status: "running", remote_task_no: "R2" });
    await write(`task_${c}`, { task_id: `task_${c}`, timestamp: c, task_type: "free_video_generation", params: {}, status: "running" });
    await fetch(`${host.baseUrl}/__dev/task/R1`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "succeeded", resultData: { videoUrl: url } }) });
    await fetch(`${host.baseUrl}/__dev/task/R2`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "succeeded", resultData: { videos: [{ url: broken }] } }) });
    await host.script({ method: "GET", path: new URL(broken).pathname, status: 403, body: "forbidden", times: 0 });

    const { controller } = harness([ITEMS.standard], { now: () => now });
    await controller.loadHistory();
    await Promise.all(controller.resuming);
    expect(readRecord(`task_${a}`)).toMatchObject({ status: "success", video_path: `videos/reference_video_${a}.mp4`, remote_status: "succeeded", result_url: url });
    expect(readFileSync(projectFile(`videos/reference_video_${a}.mp4`)).length).toBeGreaterThan(0);
    const failed = readRecord(`task_${b}`);
    expect(failed).toMatchObject({ status: "success", video_path: broken });
    expect(failed.download_error).toBeTruthy();
    expect(readRecord(`task_${c}`)).toMatchObject({ status: "cancelled", error: "任务已被用户取消" });
    expect(controller.getState().tasks.map((t) => t.status)).toEqual(["success", "success", "cancelled"]);
  });

  it("polls a task that is still running until it ends, then saves it", async () => {
    const s = `${formatStamp(new Date())}_001`;
    await write(`task_${s}`, { task_id: `task_${s}`, timestamp: s, task_type: "free_video_generation", params: {}, output_path: `videos/reference_video_${s}.mp4`, status: "running", remote_task_no: "R3" });
    await fetch(`${host.baseUrl}/__dev/task/R3`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "running", progress: 40 }) });
    const { controller, lines } = harness([ITEMS.standard]);
    await controller.loadHistory();
    expect(controller.getState().running).toBe(1);
    expect(controller.resuming.size).toBe(1);
    await fetch(`${host.baseUrl}/__dev/task/R3`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "failed", errorMessage: "违规内容" }) });
    await Promise.all(controller.resuming);
    expect(readRecord(`task_${s}`)).toMatchObject({ status: "failed", error: "违规内容", remote_status: "failed" });
    expect(lines).toContain("error:自由生成视频任务失败");
    expect(controller.getState().running).toBe(0);
  });
});

describe("reference media", () => {
  it("labels pictures and videos across the areas and sorts dropped paths into lists", () => {
    const c = new OrderCounter(() => 5);
    let l = addMediaPaths(emptyMediaLists(), "whitelist", ["/x/face.png", "/x/voice.mp3"], c, (p) => `asset:${p}`).lists;
    l = addMediaPaths(l, "reference", ["/x/move.mp4", "/x/move.mp4", "/x/notes.txt"], c, (p) => p).lists;
    l = addMediaPaths(l, "reference", ["/x/second.jpg?v=2"], c, (p) => p).lists;
    expect(l.whitelist.map((i) => i.path)).toEqual(["/x/face.png"]);
    expect(l.videos.map((i) => i.path)).toEqual(["/x/move.mp4"]);
    expect(l.images[0].order).toBeGreaterThan(l.videos[0].order);
    const labels = mediaLabels(l, false);
    expect([l.whitelist[0], l.videos[0], l.images[0]].map((i) => labels.get(i.id))).toEqual(["图片1", "视频1", "图片2"]);
    expect(mediaLabels(l, true).get(l.images[0].id)).toBe("Image2");
    expect(videoThumbnailPath("/Users/a/ref/clip.mp4")).toBe("thumbnails/free-video/clip_flxhwz_media_thumb.jpg");
    expect([formatMediaDuration(4.9), formatMediaDuration(4.6), formatMediaDuration(5.14)]).toEqual(["5s", "4.6s", "5s"]);
  });

  it("lists main pictures and no turnarounds in a main-only project", async () => {
    for (const [dir, name] of [
      ["assets/characters/multi-view", "Lin.png"],
      ["assets/characters", "Lin.png"],
      ["assets/characters", "Lin_three_view.png"],
      ["assets/characters/voices", "Lin_voice.mp3"],
      ["assets/wardrobe/EP01", "Lin_EP01_SC02.png"],
      ["assets/props", "prop_sword.webp"],
    ]) {
      mkdirSync(projectFile(dir), { recursive: true });
      writeFileSync(projectFile(`${dir}/${name}`), "x");
    }
    const mainOnly = await loadAssetCandidates(ProjectsApi, project.id, project.projectPath, { mainOnly: true, english: false });
    expect(mainOnly.map((c) => c.label)).toEqual(["角色主图 · Lin", "角色音色 · Lin", "角色换装 · Lin_EP01_SC02", "道具 · sword"]);
    const full = await loadAssetCandidates(ProjectsApi, project.id, project.projectPath, { mainOnly: false, english: true });
    expect(full.map((c) => [c.label, c.filterCategory])).toEqual([
      ["Character turnaround · Lin", "character"],
      ["Character turnaround · Lin", "character"],
      ["Character voice · Lin", "character_audio"],
      ["Character wardrobe · Lin_EP01_SC02", "character_wardrobe"],
      ["Prop · sword", "prop"],
    ]);
    expect(readFreeVideoRecord({ params: { duration: 8 } }, "x.json")).toMatchObject({ duration: 8, aspectRatio: "9:16", mode: "reference_image" });
    expect(readFreeVideoRecord({ image_path: "a.png", params: { duration: 8 } }, "x.json")).toBeNull();
  });
});

describe("free video across views", () => {
  const submitCount = async () => (await host.requests()).filter((r) => r.path === "/member/task/submit").length;
  async function until(check: () => boolean | Promise<boolean>) {
    for (let i = 0; i < 3000; i++) {
      if (await check()) return;
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error("condition not met");
  }
  const view = () => windowController(project.id, "premium-pipeline-free-video", "free-video", { english: false, region: "CN", uiLanguage: "zh-CN" }, () => harness([ITEMS.standard], { pollPause: 20 }).controller);
  const upload = (file: string) => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token }).upload_file(file);
  const setResult = (taskNo: string, videoUrl: string) =>
    fetch(`${host.baseUrl}/__dev/task/${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "succeeded", resultData: { videoUrl } }) });
  const end = (taskNo: string) => fetch(`${host.baseUrl}/__dev/task/${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success" }) });

  it("a task started before leaving shows running on return, is not resumed a second time, and its clip arrives without a refresh", async () => {
    await host.setState({ taskScripts: { sd_reference: [{ status: "running" }] } });
    const first = view();
    await first.loadModels();
    first.update({ prompt: "走路" });
    const run = first.generate(lists([], []));
    await until(() => first.getState().tasks[0]?.remoteTaskNo === "T1");

    const again = view();
    await again.loadHistory();
    expect(again.resuming.size).toBe(0);
    expect(again.getState().tasks.map((t) => t.status)).toEqual(["running"]);
    expect(again.getState().running).toBe(1);

    await end("T1");
    await until(() => again.getState().tasks[0]?.status === "success");
    await run;
    expect(existsSync(projectFile(again.getState().tasks[0].videoPath))).toBe(true);
    expect(await submitCount()).toBe(1);
  });

  it("after the project's cancellation stops a task, the next one submits once and runs normally", async () => {
    await host.setState({ taskScripts: { sd_reference: [{ status: "running" }] } });
    const { controller } = harness([ITEMS.standard], { pollPause: 20 });
    await controller.loadModels();
    controller.update({ prompt: "走路" });
    const stopped = controller.generate(lists([], []));
    await until(async () => (await submitCount()) === 1);
    requestProjectTaskCancellation(project.id);
    await stopped;
    expect(controller.getState().tasks[0]).toMatchObject({ status: "failed", error: expect.stringContaining("任务已被用户取消") });
    await host.setState({ taskScripts: {} });
    await controller.generate(lists([], []));
    expect(controller.getState().tasks.map((t) => t.status)).toEqual(["success", "failed"]);
    expect(await submitCount()).toBe(2);
  });

  it("a record whose status query keeps failing holds no slot, and ends once it is stale", async () => {
    const now = new Date();
    const stamp = (s: number, n: number) => `${formatStamp(new Date(now.getTime() - s * 1000))}_00${n}`;
    const [stale, fresh] = [stamp(2701, 1), stamp(60, 2)];
    const running = (s: string, taskNo: string, extra: Record<string, unknown> = {}) => ({ task_id: `task_${s}`, timestamp: s, task_type: "free_video_generation", params: {}, status: "running", remote_task_no: taskNo, ...extra });
    await ProjectsApi.writeProjectTextFile(project.id, `task_records/task_${stale}.json`, JSON.stringify(running(stale, "R8", { remote_recover_error: "HTTP 500" })));
    await ProjectsApi.writeProjectTextFile(project.id, `task_records/task_${fresh}.json`, JSON.stringify(running(fresh, "R9")));
    await host.script({ method: "GET", pathPrefix: "/member/task/status/", status: 500, body: "down", times: 0 });
    const { controller } = harness([ITEMS.standard], { now: () => now });
    await controller.loadHistory();
    expect(readRecord(`task_${stale}`)).toMatchObject({ status: "cancelled", error: "任务已被用户取消", remote_task_no: "R8" });
    // The fresh one failed only now: kept running with the reason, but nobody polls it.
    expect(readRecord(`task_${fresh}`)).toMatchObject({ status: "running", remote_task_no: "R9" });
    expect(readRecord(`task_${fresh}`).remote_recover_error).toBeTruthy();
    expect(controller.getState().running).toBe(0);
  });

  // A load that read a task running whose status answer comes last, after an overlapping load (the
  // view left and shown again) settled the task: the answer fails, or names another clip.
  it.each([
    ["fails", (taskNo: string) => host.script({ method: "GET", path: `/member/task/status/${taskNo}`, status: 500, body: "down" })],
    ["names another clip", async (taskNo: string) => setResult(taskNo, await upload(clip82))],
  ] as const)("a late load whose answer %s leaves the settled record and its clip", async (_case, beforeLateAnswer) => {
    const s = `${formatStamp(new Date())}_001`;
    const output = `videos/reference_video_${s}.mp4`;
    await ProjectsApi.writeProjectTextFile(project.id, `task_records/task_${s}.json`, JSON.stringify({ task_id: `task_${s}`, timestamp: s, task_type: "free_video_generation", params: {}, output_path: output, status: "running", remote_task_no: "R5" }));
    const url = await upload(clip71);
    await setResult("R5", url);
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    let queries = 0;
    const { controller } = harness([ITEMS.standard], {
      client: (client) => {
        const query = client.get_task_status.bind(client);
        client.get_task_status = async (taskNo) => {
          if (queries++ === 0) {
            await held;
            await beforeLateAnswer(taskNo);
          }
          return query(taskNo);
        };
        return client;
      },
    });
    const late = controller.loadHistory();
    await until(() => queries === 1);
    await controller.loadHistory();
    const clip = readFileSync(projectFile(output));
    release();
    await late;
    await Promise.all(controller.resuming);
    const record = readRecord(`task_${s}`);
    expect(record).toMatchObject({ status: "success", video_path: output, remote_status: "succeeded", result_url: url });
    expect(record.remote_recover_error).toBeUndefined();
    expect(readFileSync(projectFile(output)).equals(clip)).toBe(true);
    expect(controller.getState().tasks.map((t) => t.status)).toEqual(["success"]);
  });

  it.each([
    ["a model still offered, with its duration", "Seedance 2.5 Pro", 25, "Seedance 2.5 Pro", 25],
    ["a model no longer offered: the first, with the duration clamped to it", "Gone", 25, "Standard", 15],
  ])("loading the parameters of %s", async (_case, stored, duration, chosen, shown) => {
    const { controller } = harness([ITEMS.standard, ITEMS.seedance]);
    await controller.loadModels();
    controller.selectModel("Seedance 2.5 Pro");
    const view = readFreeVideoRecord({ task_id: "task_x", task_type: "free_video_generation", status: "success", params: { prompt: "p", duration, model_config: { name: stored } } }, "task_x.json")!;
    await controller.loadParameters(view);
    expect([controller.getState().modelName, controller.getState().duration]).toEqual([chosen, shown]);
  });
});
