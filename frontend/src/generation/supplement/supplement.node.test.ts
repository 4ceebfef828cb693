// @vitest-environment node
import { createTestProject, recordingSleep, setupRealHost } from "@/test/realHost";
import { putFile } from "@/test/projectFiles";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { requestProjectTaskCancellation } from "@/lib/tasks/projectCancellation";
import { windowController } from "../windowController";
import { SupplementController } from "./supplementController";
import { REQUESTS_FILE, TASK_FILE } from "./supplementModel";

let project: { id: string; projectPath: string };
let files: string;

const host = setupRealHost({ signIn: true });
beforeAll(async () => {
  files = mkdtempSync(path.join(tmpdir(), "lumetra-supplement-"));
});
beforeEach(async () => {
  project = await createTestProject(host, `Sup ${Math.random().toString(36).slice(2, 8)}`);
  const put = (relative: string, content: string | Buffer) => putFile(project.projectPath, relative, content);
  put("assets/script/video_group_part01.json", JSON.stringify({ "1": { group: ["EP01_SC03", "EP01_SC04", "EP01_SC05"], reason: "码头" }, "2": { group: ["EP01_SC06"] } }));
  // The second group's clip was indexed in the project's earlier folder.
  put("output/videos/reference_to_video_clip_index.json", JSON.stringify({ EP01_SC04: "output/videos/reference_video_clips/EP01/group_01.mp4", EP01_SC06: "/old/home/Demo/output/videos/reference_video_clips/EP01/group_02.mp4" }));
  put(
    "assets/script/voice_scenes_out_part01.json",
    JSON.stringify({ chapters: [{ scenes: ["EP01_SC03", "EP01_SC04", "EP01_SC05"].map((id) => ({ scene_number: id, duration: 2, characters: ["Lin"], video_description: `${id} 画面` })) }] }),
  );
  put("assets/characters/Lin.png", Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 3]));
});

const MODELS = [{ title: "标准", value: { service: "bailian_video", taskCode: "sd_reference", assetEnabled: false } }];

function harness() {
  const toasts: string[] = [];
  const controller = new SupplementController({
    projectId: project.id,
    files: ProjectsApi,
    taskClient: async () => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: recordingSleep(() => new Promise((r) => setTimeout(r, 20))).sleep, projectFileStore: ProjectsApi }),
    loadModelItems: async () => MODELS,
    durationOf: async (p) => (await mediaApi.getDuration(p)).duration,
    status: () => undefined,
    toast: { success: (t) => toasts.push(t), warning: (t) => toasts.push(t), error: (t) => toasts.push(t) },
  });
  return { controller, toasts };
}

const taskFile = () => JSON.parse(readFileSync(path.join(project.projectPath, TASK_FILE), "utf8"));

describe("clip revisions", () => {
  it("refuses a gap in the selection, and saves a revision of two adjacent shots in the group's supplement folder", async () => {
    const { controller, toasts } = harness();
    await controller.load();
    const [group] = controller.getState().groups;
    expect(group).toMatchObject({ title: "第一组", key: "EP01::EP01_SC03|EP01_SC04|EP01_SC05", summary: "码头" });
    await controller.openEditor(group);
    expect(controller.getState().editor?.references.map((r) => r.path)).toEqual(["assets/characters/Lin.png"]);
    await controller.toggleScene("EP01_SC05");
    expect(toasts).toEqual(["补生分镜需要选择当前组内相邻的分镜"]);
    await controller.toggleScene("EP01_SC04");
    expect(controller.getState().editor?.selected).toEqual(["EP01_SC03", "EP01_SC04"]);
    await controller.generate();

    const entry = taskFile()[group.key];
    const [record] = Object.values(entry.tasks) as Record<string, string>[];
    expect(record.status).toBe("success");
    expect(record.output_path).toMatch(/^output\/videos\/reference_video_clips\/EP01\/supplement\/EP01_SC03_SC04_sd_reference_\d{8}_\d{6}_[A-Za-z0-9]{8}\.mp4$/);
    expect(existsSync(path.join(project.projectPath, record.output_path))).toBe(true);
    const refs = JSON.parse(readFileSync(path.join(project.projectPath, "output/videos/reference_video_clips/EP01/supplement/scene_group_supplement_references.json"), "utf8"));
    expect(Object.keys(refs)).toEqual(["EP01::EP01_SC03|EP01_SC04"]);
    expect(controller.getState().editor?.revisions.map((r) => [r.path, r.sceneIds.join(","), r.ready])).toEqual([[record.output_path, "EP01_SC03,EP01_SC04", true]]);
    const [request] = JSON.parse(readFileSync(path.join(project.projectPath, REQUESTS_FILE), "utf8"));
    expect(request).toMatchObject({ task_record_id: Object.keys(entry.tasks)[0], selected_scene_ids: ["EP01_SC03", "EP01_SC04"], duration_seconds: 4, aspect_ratio: "16:9" });
    expect(request.context_videos).toEqual([
      { role: "current", title: "第一组", video_path: "output/videos/reference_video_clips/EP01/group_01.mp4", scene_ids: ["EP01_SC03", "EP01_SC04", "EP01_SC05"] },
      { role: "next", title: "第二组", video_path: "output/videos/reference_video_clips/EP01/group_02.mp4", scene_ids: ["EP01_SC06"] },
    ]);
    // The switched-off model sends no whitelist: only the video task was submitted.
    const submits = (await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body));
    expect(submits.map((s) => s.inputParams.type)).toEqual(["bailian_video"]);
  });

  it("refuses audio for the whitelist without copying it", async () => {
    const voice = path.join(files, "voice.mp3");
    writeFileSync(voice, "x");
    const { controller, toasts } = harness();
    await controller.load();
    await controller.openEditor(controller.getState().groups[0]);
    await controller.addUploads([voice], true);
    expect(toasts).toEqual(["报白区不支持音频：voice.mp3"]);
    expect(await ProjectsApi.listProjectFiles(project.id, "assets/script/scene_group_supplement_refs")).toEqual([]);
  });

  it("syncs records of an earlier session: no task number is cancelled, a succeeded one is downloaded", async () => {
    const key = "EP01::EP01_SC03|EP01_SC04|EP01_SC05";
    const out = "output/videos/reference_video_clips/EP01/supplement/EP01_SC03_x_20260101_000000_aaaaaaaa.mp4";
    const url = await new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token }).upload_file(path.join(project.projectPath, "assets/characters/Lin.png"));
    await fetch(`${host.baseUrl}/__dev/task/S1`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "succeeded", resultData: { videoUrl: url } }) });
    const tasks = {
      a: { status: "running", output_path: out, task_no: "", updated_at: "2026-01-01 00:00:01" },
      b: { status: "running", output_path: out, task_no: "S1", updated_at: "2026-01-01 00:00:02" },
    };
    await ProjectsApi.writeProjectTextFile(project.id, TASK_FILE, JSON.stringify({ [key]: { tasks } }));
    const { controller } = harness();
    await controller.load();
    const entry = taskFile()[key];
    expect(entry.tasks.a).toMatchObject({ status: "cancelled", status_text: "已停止：缺少任务编号，无法恢复查询" });
    expect(entry.tasks.b).toMatchObject({ status: "success", status_text: "已完成：EP01_SC03_x_20260101_000000_aaaaaaaa.mp4", error: "" });
    expect(existsSync(path.join(project.projectPath, out))).toBe(true);
    expect(controller.getState().active).toEqual([]);
  });

  it("keeps both of two tasks that end together", async () => {
    const { controller } = harness();
    await controller.load();
    await controller.openEditor(controller.getState().groups[0]);
    await Promise.all([controller.generate(), controller.generate()]);
    const entry = taskFile()["EP01::EP01_SC03|EP01_SC04|EP01_SC05"];
    expect(Object.values(entry.tasks).map((t) => (t as { status: string }).status)).toEqual(["success", "success"]);
  });
});

const submitCount = async () => (await host.requests()).filter((r) => r.path === "/member/task/submit").length;
async function until(check: () => boolean | Promise<boolean>) {
  for (let i = 0; i < 3000; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error("condition not met");
}
const release = (taskNo: string) => fetch(`${host.baseUrl}/__dev/task/${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success" }) });
const GROUP = "EP01::EP01_SC03|EP01_SC04|EP01_SC05";
const recordsOf = () => Object.values((taskFile()[GROUP]?.tasks ?? {}) as Record<string, { status: string; status_text: string }>);

describe("clip revisions across views", () => {
  it("a revision still running when the section is shown again stays running, is never synced as stopped, and lands once", async () => {
    await host.setState({ taskScripts: { sd_reference: [{ status: "running" }] } });
    const view = () => windowController(project.id, "premium-pipeline-supplement", "supplement", { english: false, region: "CN", uiLanguage: "zh-CN" }, () => harness().controller);
    const first = view();
    await first.load();
    await first.openEditor(first.getState().groups[0]);
    const run = first.generate();
    // The group shows running from the click, before the submit has answered.
    expect(first.getState().active).toHaveLength(1);
    await until(async () => (await submitCount()) === 1 && recordsOf()[0]?.status === "running");

    // Shown again: the same state, and a load's sync leaves the own record alone.
    const again = view();
    expect(again).toBe(first);
    await again.load();
    expect(again.getState().active.map((a) => a.status)).toEqual(["running"]);
    // Even a view with its own state (an older window layout) does not stop a record this window runs.
    const other = harness().controller;
    await other.load();
    expect(recordsOf().map((r) => r.status)).toEqual(["running"]);

    await release("T1");
    await run;
    expect(recordsOf().map((r) => r.status)).toEqual(["success"]);
    expect(again.getState().groups[0].revisionCount).toBe(1);
    expect(await submitCount()).toBe(1);
  });

  it("stops on the project's cancellation, and the next revision submits once and runs normally", async () => {
    await host.setState({ taskScripts: { sd_reference: [{ status: "running" }] } });
    const { controller, toasts } = harness();
    await controller.load();
    await controller.openEditor(controller.getState().groups[0]);
    const stopped = controller.generate();
    await until(async () => (await submitCount()) === 1);
    requestProjectTaskCancellation(project.id);
    await stopped;
    expect(recordsOf().map((r) => r.status)).toEqual(["failed"]);
    expect(toasts.at(-1)).toContain("任务已被用户取消");
    await host.setState({ taskScripts: {} });
    await controller.generate();
    expect(recordsOf().map((r) => r.status).sort()).toEqual(["failed", "success"]);
    expect(await submitCount()).toBe(2);
  });

  it("two quick clicks at nine running revisions enter only one", async () => {
    const { controller, toasts } = harness();
    await controller.load();
    await controller.openEditor(controller.getState().groups[0]);
    const nine = Array.from({ length: 9 }, (_, i) => ({ id: `x${i}`, recordId: `x${i}`, groupKey: "other", status: "running", statusText: "", outputPath: "", taskNo: "", selected: [], updatedAt: 0, own: true }));
    controller.update({ active: nine });
    const clicks = [controller.generate(), controller.generate()];
    expect(controller.getState().active).toHaveLength(10);
    expect(toasts).toEqual(["当前已有 10 个补镜头任务正在运行，请等待部分任务完成后再继续。"]);
    await Promise.all(clicks);
    expect(await submitCount()).toBe(1);
  });
});

describe("clip revision files", () => {
  it("two writers in the window keep each other's task records, requests, references and prompts", async () => {
    const a = harness().controller;
    const b = harness().controller;
    for (const c of [a, b]) {
      await c.load();
      await c.openEditor(c.getState().groups[0]);
    }
    await b.toggleScene("EP01_SC04");
    await Promise.all([a.generate(), b.generate()]);
    expect(recordsOf().map((r) => r.status)).toEqual(["success", "success"]);
    expect(JSON.parse(readFileSync(path.join(project.projectPath, REQUESTS_FILE), "utf8"))).toHaveLength(2);
    const folder = path.join(project.projectPath, "output/videos/reference_video_clips/EP01/supplement");
    const keys = (name: string) => Object.keys(JSON.parse(readFileSync(path.join(folder, name), "utf8"))).sort();
    expect(keys("scene_group_supplement_references.json")).toEqual(["EP01::EP01_SC03", "EP01::EP01_SC03|EP01_SC04"]);

    a.setEditor({ prompt: "甲" });
    b.setEditor({ prompt: "乙" });
    await Promise.all([a.savePrompt(), b.savePrompt()]);
    expect(keys("scene_group_supplement_prompts.json")).toEqual(["EP01::EP01_SC03", "EP01::EP01_SC03|EP01_SC04"]);
  });

  it.each([
    ["requests", REQUESTS_FILE, (c: SupplementController) => c.generate(), "补镜头生成失败：项目文件不是有效的 JSON，已保留原文件未写入："],
    ["prompts", "output/videos/reference_video_clips/EP01/supplement/scene_group_supplement_prompts.json", (c: SupplementController) => c.savePrompt(), "保存提示词失败：项目文件不是有效的 JSON，已保留原文件未写入："],
  ])("a %s file that does not parse is left as it is, with the reason shown", async (_name, file, act, shown) => {
    const { controller, toasts } = harness();
    await controller.load();
    await controller.openEditor(controller.getState().groups[0]);
    await ProjectsApi.writeProjectTextFile(project.id, file, "[{ broken");
    await act(controller);
    expect(toasts.at(-1)).toContain(shown);
    expect(readFileSync(path.join(project.projectPath, file), "utf8")).toBe("[{ broken");
    expect(await submitCount()).toBe(0);
  });

  it("a listing that fails shows the load error instead of an empty section", async () => {
    // A file where the folder should be cannot be listed.
    const { controller, toasts } = harness();
    rmSync(path.join(project.projectPath, "output/videos"), { recursive: true, force: true });
    writeFileSync(path.join(project.projectPath, "output/videos"), "");
    await controller.load();
    expect(toasts.at(-1)).toMatch(/^加载补镜头分组失败：/);
  });
});
