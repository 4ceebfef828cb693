// @vitest-environment node
import { createTestProject, recordingSleep, setupRealHost } from "@/test/realHost";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { RateLimitedTaskService } from "@/lib/tasks/rateLimitedTaskService";
import { readModelOptions } from "@/lib/tasks/modelOptions";
import { FREE_IMAGE_MODEL_GROUP, FreeImageController, freeImageSize, readFreeImageRecord } from "./freeImage";
import type { GenerationFiles } from "./sectionController";
import { cleanErrorText, displayTime, formatStamp, recordTimeMs, RunningTaskRegistry } from "./taskRecords";
import { windowController } from "./windowController";
import { requestProjectTaskCancellation } from "@/lib/tasks/projectCancellation";
import { isRunBusy } from "@/lib/workspace/runs";

let project: { id: string; projectPath: string };
let files: string;

const host = setupRealHost({ signIn: true });
beforeAll(async () => {
  files = mkdtempSync(path.join(tmpdir(), "lumetra-free-image-"));
});
beforeEach(async () => {
  project = await createTestProject(host, `Free ${Math.random().toString(36).slice(2, 8)}`);
});

const MODEL = { code: "m1", title: "香蕉", value: { service: "nanobanana", taskCode: "nanobanana_image" } };

function harness(options: { registry?: RunningTaskRegistry; now?: () => Date; writes?: { path: string; record: Record<string, unknown> }[]; calls?: string[] } = {}) {
  const toasts: string[] = [];
  const statuses: string[] = [];
  const writes = options.writes ?? [];
  const store: GenerationFiles = {
    ...ProjectsApi,
    get: (id) => ProjectsApi.get(id),
    async listProjectFiles(id, dir, extension) {
      const names = await ProjectsApi.listProjectFiles(id, dir, extension);
      options.calls?.push("listed");
      return names;
    },
    readProjectTextFile(id, relativePath) {
      options.calls?.push(`read ${relativePath}`);
      return ProjectsApi.readProjectTextFile(id, relativePath);
    },
    async writeProjectTextFile(id, relativePath, content) {
      writes.push({ path: relativePath, record: JSON.parse(content) });
      return ProjectsApi.writeProjectTextFile(id, relativePath, content);
    },
  };
  const controller = new FreeImageController({
    projectId: project.id,
    sectionId: "premium-pipeline-free-image",
    files: store,
    taskClient: async () => new RateLimitedTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: recordingSleep(() => new Promise((r) => setTimeout(r, 10))).sleep, min_request_interval: 0 }),
    loadModelItems: async () => [MODEL],
    status: {
      running: (m) => statuses.push(`running:${m}`),
      success: (m) => statuses.push(`success:${m}`),
      warning: (m, d) => statuses.push(`warning:${m}:${d}`),
      error: (m, d) => statuses.push(`error:${m}:${d}`),
    },
    toast: { success: (t) => toasts.push(t), warning: (t) => toasts.push(t), error: (t) => toasts.push(t) },
    registry: options.registry ?? new RunningTaskRegistry("free-image"),
    now: options.now,
  });
  return { controller, toasts, statuses, writes };
}

const projectFile = (relative: string) => path.join(project.projectPath, relative);
const readJson = (relative: string) => JSON.parse(readFileSync(projectFile(relative), "utf8"));
const writeRecord = (name: string, record: unknown) => ProjectsApi.writeProjectTextFile(project.id, `task_records/${name}`, JSON.stringify(record));

describe("free image size and records", () => {
  it.each([
    ["16:9", 2560, 1440],
    ["4:3", 1920, 1440],
    ["abc", 1440, 1440],
    ["0:9", 1440, 1440],
    ["17:11", 2226, 1440],
    ["11:17", 1440, 2226],
    ["9:16", 1440, 2560],
  ])("%s is %i x %i", (ratio, width, height) => {
    expect(freeImageSize(ratio)).toEqual({ width, height });
  });

  it("reads times of every stored form and cleans error texts but keeps their line breaks", () => {
    const local = new Date(2026, 11, 16, 9, 8, 7, 50).getTime();
    expect(recordTimeMs("20261216_090807_05", "")).toBe(local);
    expect(recordTimeMs("", "task_20261216_090807_050.json")).toBe(local);
    expect(recordTimeMs("20261216090807", "")).toBe(local - 50);
    expect(recordTimeMs("1765875600", "")).toBe(1765875600000);
    expect(recordTimeMs("not a time", "task_unknown")).toBeNull();
    expect(displayTime("20261216_090807_050", "")).toBe("09:08:07");
    expect(displayTime("", "task_x")).toBe("x");
    expect(formatStamp(new Date(local))).toBe("20261216_090807_050");
    expect(cleanErrorText("", "  a \t\t b\n\tc  ")).toBe("a b\n c");
    expect(readFreeImageRecord({ task_type: " free_video_generation " }, "a.json")).toBeNull();
    expect(readFreeImageRecord({ task_type: "free_image_generation", params: { reference_images: ["a", "a", ""], image_paths: ["b"] } }, "a.json")).toMatchObject({
      taskId: "task_unknown",
      createdAt: "a.json",
      status: "pending",
      mode: "text_to_image",
      aspectRatio: "16:9",
      modelName: "默认模型",
      referenceCount: 2,
    });
  });
});

describe("free image generation", () => {
  it("writes a running then successful record and saves the service's picture", async () => {
    const { controller, writes, toasts } = harness();
    await controller.loadModels();
    controller.update({ prompt: "  一只猫  ", aspectRatio: "4:3" });
    await controller.generate();

    expect(toasts).toEqual(["自由生成图片完成"]);
    const [first, last] = [writes[0], writes.at(-1)!];
    expect(first.path).toMatch(/^task_records\/task_\d{8}_\d{6}_\d{3}\.json$/);
    expect(first.record.status).toBe("running");
    expect(Object.keys(first.record)).toEqual(["task_id", "timestamp", "task_type", "status", "image_path", "params"]);
    const stamp = String(first.record.timestamp);
    expect(last.record).toMatchObject({
      task_id: `task_${stamp}`,
      task_type: "free_image_generation",
      status: "success",
      image_path: `output/images/free_images/free_image_${stamp}.png`,
      params: { prompt: "一只猫", mode: "text_to_image", aspect_ratio: "4:3", width: 1920, height: 1440, reference_images: [] },
    });
    const png = readFileSync(projectFile(`output/images/free_images/free_image_${stamp}.png`));
    expect([...png.subarray(1, 4)]).toEqual([0x50, 0x4e, 0x47]);
    expect(readFileSync(projectFile(first.path), "utf8").endsWith("}\n")).toBe(true);
    expect(controller.getState().tasks[0]).toMatchObject({ status: "success", width: 1920 });
    expect(controller.getState().running).toBe(0);
  });

  it("copies image-to-image references under the task id and sends the copies", async () => {
    const source = path.join(files, "ref:one.png");
    writeFileSync(source, Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 1]));
    const { controller, writes } = harness();
    await controller.loadModels();
    controller.addReferences([source, path.join(files, "notes.txt")], (p) => p, true);
    expect(controller.getState().mode).toBe("image_to_image");
    await controller.generate();
    const record = writes.at(-1)!.record as { task_id: string; status: string; params: { reference_images: string[] } };
    expect(record.status).toBe("success");
    expect(record.params.reference_images).toEqual([`assets/script/free_image_refs/${record.task_id}_01_ref_one.png`]);
    expect(existsSync(projectFile(record.params.reference_images[0]))).toBe(true);
    const uploads = (await host.requests()).filter((r) => r.path.startsWith("/member/task/upload"));
    expect(uploads).toHaveLength(1);
  });

  it("fails an answer that is not an address, with no file", async () => {
    await host.setState({ taskScripts: { nanobanana_image: [{ status: "success", resultData: { imageUrl: "saved/elsewhere.png" } }] } });
    const { controller, writes, toasts } = harness();
    await controller.loadModels();
    await controller.generate();
    const record = writes.at(-1)!.record;
    expect(record).toMatchObject({ status: "failed", error: "任务成功但未返回图片URL" });
    expect(existsSync(projectFile(String(record.image_path)))).toBe(false);
    expect(toasts).toEqual(["自由生成图片失败：任务成功但未返回图片URL"]);
  });

  it("refuses an empty prompt, a missing reference and a missing model before writing anything", async () => {
    const { controller, writes, toasts } = harness();
    controller.update({ prompt: " " });
    await controller.generate();
    await controller.loadModels();
    controller.update({ prompt: "x", mode: "image_to_image" });
    await controller.generate();
    controller.update({ mode: "text_to_image", models: [], modelKey: "" });
    await controller.generate();
    expect(toasts).toEqual(["请先填写图片提示词", "图生图需要至少一张参考图片", "图片生成模型配置未加载，请稍后重试"]);
    expect(writes).toEqual([]);
    expect(controller.getState().running).toBe(0);
  });
});

describe("free image history", () => {
  it("cancels stale running records, keeps fresh and own ones, and counts them as slots", async () => {
    const now = new Date(2026, 11, 16, 12, 0, 0, 0);
    const ago = (s: number) => formatStamp(new Date(now.getTime() - s * 1000));
    const record = (stamp: string, status: string) => ({ task_id: `task_${stamp}`, timestamp: stamp, task_type: "free_image_generation", status, image_path: "", params: {} });
    const old = ago(901);
    const fresh = ago(899);
    const own = ago(5000);
    await writeRecord(`task_${old}.json`, record(old, "queued"));
    await writeRecord(`task_${fresh}.json`, record(fresh, "running"));
    await writeRecord(`task_${own}.json`, record(own, "running"));
    await writeRecord("task_video.json", { task_type: "free_video_generation", status: "running" });
    await writeRecord("broken.json", "{");
    // Not UTF-8: unreadable, so skipped like invalid JSON.
    writeFileSync(projectFile("task_records/binary.json"), Buffer.from([0xff, 0xfe, 0x00]));
    const registry = new RunningTaskRegistry("free-image");
    let release!: () => void;
    const ownRun = registry.run(project.id, "premium-pipeline-free-image", `task_${own}`, () => new Promise<void>((resolve) => (release = resolve)));

    const { controller, statuses } = harness({ registry, now: () => now });
    await controller.loadHistory();
    const state = controller.getState();
    expect(state.tasks.map((t) => [t.taskId, t.status])).toEqual([
      [`task_${fresh}`, "running"],
      [`task_${old}`, "cancelled"],
      [`task_${own}`, "running"],
    ]);
    expect(readJson(`task_records/task_${old}.json`)).toEqual({ ...record(old, "cancelled"), error: "任务已被用户取消" });
    expect(readJson(`task_records/task_${fresh}.json`).status).toBe("running");
    expect(state.running).toBe(2);
    expect(statuses).toContain("success:自由生成图片任务已加载");
    release();
    await ownRun;
  });

  it("a refresh keeps the cards of unchanged records and shows what changed on disk, including a record gone stale", async () => {
    let now = new Date(2026, 11, 16, 12, 0, 0, 0);
    const ago = (s: number) => formatStamp(new Date(now.getTime() - s * 1000));
    const record = (stamp: string, status: string) => ({ task_id: `task_${stamp}`, timestamp: stamp, task_type: "free_image_generation", status, image_path: "", params: {} });
    const [kept, changed, gone, running] = [ago(3000), ago(2000), ago(1000), ago(899)];
    for (const [stamp, status] of [[kept, "success"], [changed, "failed"], [gone, "failed"], [running, "running"]]) await writeRecord(`task_${stamp}.json`, record(stamp, status));
    const calls: string[] = [];
    const { controller } = harness({ now: () => now, calls });
    await controller.loadHistory();
    const first = controller.getState().tasks.find((t) => t.taskId === `task_${kept}`);
    expect(calls[0]).toBe("listed");
    calls.length = 0;

    await writeRecord(`task_${changed}.json`, record(changed, "success"));
    rmSync(projectFile(`task_records/task_${gone}.json`));
    const added = ago(10);
    await writeRecord(`task_${added}.json`, record(added, "failed"));
    now = new Date(now.getTime() + 2000);
    await controller.loadHistory();
    // The files listed last time are read beside the new listing; the added one after it.
    expect(calls.indexOf("listed")).toBe(4);
    expect(calls.slice(5)).toEqual([`read task_records/task_${added}.json`]);
    const tasks = controller.getState().tasks;
    expect(tasks.map((t) => [t.taskId, t.status])).toEqual([
      [`task_${added}`, "failed"],
      [`task_${running}`, "cancelled"],
      [`task_${changed}`, "success"],
      [`task_${kept}`, "success"],
    ]);
    expect(tasks.find((t) => t.taskId === `task_${kept}`)).toBe(first);
  });

  it("refuses the eleventh task while ten run and writes no record", async () => {
    const now = new Date();
    for (let i = 0; i < 10; i++) {
      const stamp = formatStamp(new Date(now.getTime() - i * 1000));
      await writeRecord(`task_${stamp}.json`, { task_id: `task_${stamp}`, timestamp: stamp, task_type: "free_image_generation", status: "queued", params: {} });
    }
    const { controller, toasts, statuses, writes } = harness();
    await controller.loadModels();
    await controller.loadHistory();
    expect(controller.getState().running).toBe(10);
    await controller.generate();
    expect(toasts).toEqual(["当前已有 10 个图片任务正在运行。"]);
    expect(statuses).toContain("warning:并发限制:当前已有 10 个图片任务正在运行。");
    expect(writes).toEqual([]);
    expect(await ProjectsApi.listProjectFiles(project.id, "task_records", "json")).toHaveLength(10);
  });

  it("loads a record's parameters back, with its references made absolute", async () => {
    const { controller } = harness();
    controller.update({ models: readModelOptions([MODEL], FREE_IMAGE_MODEL_GROUP) });
    const view = readFreeImageRecord(
      {
        task_type: "free_image_generation",
        params: { prompt: "旧提示词", aspect_ratio: "3:4", reference_images: ["assets/a.png", "https://x.test/b.webp", "assets/c.txt"], model_config: { name: "香蕉", service: "nanobanana", task_code: "nanobanana_image" } },
      },
      "x.json",
    )!;
    await controller.loadParameters(view, (p) => `asset:${p}`);
    const state = controller.getState();
    expect(state.references.map((r) => r.path)).toEqual([`${project.projectPath}/assets/a.png`, "https://x.test/b.webp"]);
    expect(state.references[1].previewUrl).toBe("https://x.test/b.webp");
    expect(state).toMatchObject({ prompt: "旧提示词", mode: "image_to_image", aspectRatio: "3:4", modelKey: "nanobanana::nanobanana_image::香蕉" });
  });
});

describe("free image across views", () => {
  const submitCount = async () => (await host.requests()).filter((r) => r.path === "/member/task/submit").length;
  async function until(check: () => boolean | Promise<boolean>) {
    for (let i = 0; i < 3000; i++) {
      if (await check()) return;
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error("condition not met");
  }
  const view = () => windowController(project.id, "premium-pipeline-free-image", "free-image", { english: false, region: "CN", uiLanguage: "zh-CN" }, () => harness().controller);

  it("a task started before leaving shows running on return and its picture arrives without a refresh, submitted once", async () => {
    await host.setState({ taskScripts: { nanobanana_image: [{ status: "running" }] } });
    const first = view();
    await first.loadModels();
    first.update({ prompt: "雨夜" });
    const run = first.generate();
    await until(async () => (await submitCount()) === 1);

    const again = view();
    await again.loadHistory();
    expect(again.getState().tasks.map((t) => t.status)).toEqual(["running"]);
    expect(again.getState().running).toBe(1);
    expect(isRunBusy({ projectId: project.id, sectionId: "premium-pipeline-free-image", kind: "free-image" })).toBe(true);

    await fetch(`${host.baseUrl}/__dev/task/T1`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success" }) });
    await until(() => again.getState().tasks[0]?.status === "success");
    await run;
    expect(existsSync(projectFile(again.getState().tasks[0].imagePath))).toBe(true);
    expect(await submitCount()).toBe(1);
  });

  it("after the project's cancellation stops a task, the next one submits once and runs normally", async () => {
    await host.setState({ taskScripts: { nanobanana_image: [{ status: "running" }] } });
    const { controller } = harness();
    await controller.loadModels();
    controller.update({ prompt: "雨夜" });
    const stopped = controller.generate();
    await until(async () => (await submitCount()) === 1);
    requestProjectTaskCancellation(project.id);
    await stopped;
    expect(controller.getState().tasks[0]).toMatchObject({ status: "failed", error: expect.stringContaining("任务已被用户取消") });
    await host.setState({ taskScripts: {} });
    await controller.generate();
    expect(controller.getState().tasks.map((t) => t.status)).toEqual(["success", "failed"]);
    expect(await submitCount()).toBe(2);
  });

  it("shows a listing that fails instead of an empty history", async () => {
    rmSync(projectFile("task_records"), { recursive: true, force: true });
    writeFileSync(projectFile("task_records"), "");
    const { controller, toasts } = harness();
    await controller.loadHistory();
    expect(toasts.at(-1)).toMatch(/^加载自由生成图片任务失败：/);
  });
});
