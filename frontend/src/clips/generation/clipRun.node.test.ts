// @vitest-environment node
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { createTestProject, recordingSleep, setupRealHost } from "@/test/realHost";
import { failureUserText } from "./failureText";
import { clipSession, generateClips, regenerateGroup, smartEraseGroup, stopGeneration, type ClipGroup, type ClipRunEnv, type ClipTaskClient } from "./clipRun";
import { readRuntime, runtimeKey } from "./runtime";

let project: { id: string; projectPath: string };
let section = 0;

const host = setupRealHost({ signIn: true });
beforeEach(async () => {
  project = await createTestProject(host, `Clips ${Math.random().toString(36).slice(2, 8)}`);
  section += 1;
});

const zh = (text: string) => text;

function group(part: number, key: number, shots: [string, number][], prompt = `第${part}集第${key}组画面`): ClipGroup {
  const ep = `EP${String(part).padStart(2, "0")}`;
  return {
    id: `${ep}-${key}`,
    groupKey: String(key),
    order: key,
    partNum: part,
    sceneIds: shots.map(([id]) => `${ep}_${id}`),
    scenes: shots.map(([id, duration]) => ({ sceneId: `${ep}_${id}`, duration })),
    rewrittenPrompt: prompt,
    title: `${ep} 第${key}组`,
  };
}

function env(overrides: Partial<ClipRunEnv> = {}) {
  const notices: string[] = [];
  const statuses: string[] = [];
  const run: ClipRunEnv = {
    projectId: project.id,
    sectionId: `premium-pipeline-video-clips-${section}`,
    project: { ...project, projectName: "Clips", videoResolution: { aspectRatio: "16:9" } },
    files: ProjectsApi,
    media: { extractLastFrame: mediaApi.extractLastFrame, getFileModifiedTimeMs: mediaApi.getFileModifiedTimeMs },
    taskClient: async () => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: recordingSleep().sleep, projectFileStore: ProjectsApi }),
    model: { name: "Standard", task_code: "sd_reference", mode: "reference_image", profile_id: "standard-15s" },
    settings: { skipExisting: true, autoWhitelist: false, tailFrameContinuity: false },
    pick: zh,
    status: (report) => statuses.push(`${report.state}:${report.message}`),
    notice: { success: (t) => notices.push(t), warning: (t) => notices.push(t), error: (t) => notices.push(t) },
    ...overrides,
  };
  return { run, notices, statuses };
}

const file = (relative: string) => path.join(project.projectPath, relative);
const readJson = (relative: string) => JSON.parse(readFileSync(file(relative), "utf8"));
// An index the run never had to change may not exist.
const readIndex = (relative: string) => (existsSync(file(relative)) ? readJson(relative) : {});
const submits = async () =>
  (await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body) as { taskCode: string; inputParams: Record<string, unknown> });

function probe(relative: string) {
  const out = spawnSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name,width,height:format=duration", "-of", "json", file(relative)], { encoding: "utf8" });
  return JSON.parse(out.stdout) as { streams: { codec_name: string; width?: number; height?: number }[]; format: { duration: string } };
}

function writeOldClip(relative: string, bytes = "old clip") {
  mkdirSync(path.dirname(file(relative)), { recursive: true });
  writeFileSync(file(relative), bytes);
}

describe("failure texts", () => {
  it.each([
    ["OutputVideoSensitiveContentDetected.PolicyViolation: blocked, request id: ABC1", "输出视频可能触发版权限制，任务已被平台拦截。 请求 ID：ABC1"],
    ["request id:   xY9 OutputVideoSensitiveContentDetected", "输出视频可能包含敏感信息，任务已被平台拦截。 请求 ID：xY9"],
    ["PolicyViolation", "内容触发平台策略限制，任务已被平台拦截。"],
    ["", "视频生成失败"],
    ["网络错误", "网络错误"],
  ])("%s", (message, text) => {
    expect(failureUserText(message, zh)).toBe(text);
  });

  it("speaks English when asked", () => {
    expect(failureUserText("copyright restrictions request id: Q7", (_zh, en) => en)).toBe("The output video may trigger copyright restrictions, so the platform blocked the task. Request ID: Q7");
  });
});

describe("clip runs against the service", () => {
  it("with tail frames writes clips, indices and tail frames, passes the frame on, and archives a regenerated clip", async () => {
    const groups = [group(1, 1, [["SC01", 3], ["SC02", 5]]), group(1, 2, [["SC03", 4]])];
    const { run, notices } = env({ settings: { skipExisting: true, autoWhitelist: false, tailFrameContinuity: true } });
    const summary = await generateClips(run, groups);
    expect(summary).toMatchObject({ done: 2, failures: [], endedParts: [] });
    expect(notices).toContain("视频片段生成完成");

    expect(readJson("output/videos/reference_to_video_clip_index.json")).toEqual({
      EP01_SC01: "output/videos/EP01/GROUP01_8s.mp4",
      EP01_SC02: "output/videos/EP01/GROUP01_8s.mp4",
      EP01_SC03: "output/videos/EP01/GROUP02_4s.mp4",
    });
    expect(readFileSync(file("output/videos/reference_to_video_clip_index.json"), "utf8").endsWith("}")).toBe(true);
    const clip = probe("output/videos/EP01/GROUP01_8s.mp4");
    expect(clip.streams.find((s) => s.width)).toMatchObject({ codec_name: "h264", width: 640, height: 360 });
    expect(Number(clip.format.duration)).toBeCloseTo(8, 0);
    const frames = readJson("output/videos/reference_to_video_clip_last_frame_index.json");
    expect(frames["EP01-1"]).toMatchObject({ videoPath: "output/videos/EP01/GROUP01_8s.mp4", localPath: "output/videos/last_frames/EP01/GROUP01_8s_last_frame.jpg" });
    expect(readFileSync(file(frames["EP01-1"].localPath)).subarray(0, 2)).toEqual(Buffer.from([0xff, 0xd8]));

    // Group 2 carries group 1's tail frame, uploaded.
    const sent = await submits();
    expect(sent).toHaveLength(2);
    expect(sent[0].inputParams).toMatchObject({ type: "bailian_video", durationSeconds: 8, aspectRatio: "16:9", imageUrls: [] });
    expect(sent[1].inputParams.imageUrls).toHaveLength(1);
    expect(String((sent[1].inputParams.imageUrls as string[])[0])).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/files\//);

    await regenerateGroup(run, { ...groups[0], scenes: groups[0].scenes.map((s) => ({ ...s, videoPath: "output/videos/EP01/GROUP01_8s.mp4" })) }, groups);
    expect(readdirSync(file("output/videos/EP01/history"))).toEqual(["GROUP01_8s_v1.mp4"]);
    expect(existsSync(file("output/videos/EP01/GROUP01_8s.mp4"))).toBe(true);
  });

  it("a video address that is not a web address fails the group and leaves the old clip and the index alone", async () => {
    writeOldClip("output/videos/EP01/GROUP01_2s.mp4");
    writeFileSync(file("output/videos/reference_to_video_clip_index.json"), JSON.stringify({ EP01_SC01: "output/videos/EP01/GROUP01_2s.mp4", EP09_SC01: "x.mp4" }));
    await host.setState({ videoClip: { rules: [{ videoUrl: "/tmp/not-a-web-address.mp4" }] } });
    const { run, notices } = env();
    const summary = await generateClips(run, [group(1, 1, [["SC01", 2]])], { skipExistingOverride: false });
    expect(summary.failures.map((f) => f.message)).toEqual(["任务成功但未返回视频URL"]);
    expect(readFileSync(file("output/videos/EP01/GROUP01_2s.mp4"), "utf8")).toBe("old clip");
    expect(existsSync(file("output/videos/EP01/history"))).toBe(false);
    expect(readJson("output/videos/reference_to_video_clip_index.json")).toEqual({ EP01_SC01: "output/videos/EP01/GROUP01_2s.mp4", EP09_SC01: "x.mp4" });
    expect(readJson("output/videos/reference_to_video_clip_failure_index.json")["EP01-1"].errorMessage).toBe("任务成功但未返回视频URL");
    expect(clipSession(run.projectId, run.sectionId).failures.get("EP01-1")).toBe("任务成功但未返回视频URL");
    expect(notices.at(-1)).toBe("视频片段生成完成，1 个分组未完成：EP01 第1组：任务成功但未返回视频URL");
  });

  it("in English the summary of a failed group reads in English, counted", async () => {
    await host.setState({ videoClip: { rules: [{ videoUrl: "/tmp/not-a-web-address.mp4" }] } });
    const { run, notices } = env({ pick: (_zh: string, en: string) => en });
    await generateClips(run, [group(1, 1, [["SC01", 2]])], { skipExistingOverride: false });
    expect(notices.at(-1)).toBe("Video clip generation finished with 1 incomplete group: EP01 第1组: Task succeeded but no video URL was returned.");
  });

  it("with tail frames a failed second group ends only its own part; the failure reads in the member's words", async () => {
    await host.setState({ videoClip: { rules: [{ match: "第1集第2组", fail: "OutputVideoSensitiveContentDetected.PolicyViolation request id: ABC1" }] } });
    const groups = [group(1, 1, [["SC01", 2]]), group(1, 2, [["SC02", 2]]), group(1, 3, [["SC03", 2]]), group(2, 1, [["SC01", 2]]), group(2, 2, [["SC02", 2]])];
    const { run, notices } = env({ settings: { skipExisting: true, autoWhitelist: false, tailFrameContinuity: true } });
    const summary = await generateClips(run, groups);
    const prompts = (await submits()).map((s) => s.inputParams.prompt);
    expect(prompts).not.toContain("第1集第3组画面");
    expect(prompts).toEqual(expect.arrayContaining(["第1集第1组画面", "第1集第2组画面", "第2集第1组画面", "第2集第2组画面"]));
    expect(Object.keys(readJson("output/videos/reference_to_video_clip_index.json")).sort()).toEqual(["EP01_SC01", "EP02_SC01", "EP02_SC02"]);
    expect(summary.failures).toHaveLength(1);
    expect(notices.at(-1)).toBe("视频片段生成完成，1 个分组未完成：EP01 第2组：输出视频可能触发版权限制，任务已被平台拦截。 请求 ID：ABC1");
    // A later success clears the stored failure.
    await host.setState({ videoClip: { rules: [] } });
    await generateClips(run, [groups[1]]);
    expect(readIndex("output/videos/reference_to_video_clip_failure_index.json")).toEqual({});
  });

  it("skips a group whose shots all have clips, and regenerating it submits it", async () => {
    const done = group(1, 1, [["SC01", 2]]);
    done.scenes = done.scenes.map((s) => ({ ...s, videoPath: "output/videos/EP01/GROUP01_2s.mp4" }));
    writeOldClip("output/videos/EP01/GROUP01_2s.mp4");
    const { run, notices } = env();
    expect((await generateClips(run, [done])).started).toBe(false);
    expect(notices).toEqual(["当前没有可生成的分组任务"]);
    expect(await submits()).toHaveLength(0);
    await regenerateGroup(run, done, [done]);
    expect(await submits()).toHaveLength(1);
    expect(readdirSync(file("output/videos/EP01/history"))).toEqual(["GROUP01_2s_v1.mp4"]);
  });
});

// A client whose tasks wait until the test lets them go.
function heldClient() {
  const waiting: { prompt: string; release: () => void; check: () => boolean }[] = [];
  const client: ClipTaskClient = {
    s2v_generate_reference_video_with_result: (_code, options) =>
      new Promise((resolve, reject) => {
        const check = options.check_cancelled_callback as () => boolean;
        const entry = {
          prompt: String(options.prompt),
          check,
          release: () => (check() ? reject(new Error("任务已取消")) : resolve({ videoUrl: `${host.baseUrl}/nothing.mp4`, lastFrameUrl: "" })),
        };
        waiting.push(entry);
      }),
    smart_erase_video: async () => "",
  };
  return { client, waiting };
}

const until = async (test: () => boolean) => {
  for (let i = 0; i < 200 && !test(); i += 1) await new Promise((r) => setTimeout(r, 10));
  expect(test()).toBe(true);
};

describe("subtitle removal", () => {
  it("writes the erased clip over the old one and keeps the index on it; a group without a clip is refused", async () => {
    const { run, notices } = env();
    const g = group(1, 1, [["SC01", 2]]);
    expect(await smartEraseGroup(run, g)).toBe(false);
    expect(notices).toEqual(["当前分组暂无可处理视频，请先生成"]);
    await generateClips(run, [g]);
    const clip = "output/videos/EP01/GROUP01_2s.mp4";
    const before = readFileSync(file(clip));
    const done = { ...g, scenes: g.scenes.map((s) => ({ ...s, videoPath: clip })) };
    expect(await smartEraseGroup(run, done)).toBe(true);
    expect(readFileSync(file(clip)).equals(before)).toBe(false);
    expect(readJson("output/videos/reference_to_video_clip_index.json")).toEqual({ EP01_SC01: clip });
    expect(notices.at(-1)).toBe("EP01 第1组 去字幕完成");
    const erase = (await submits()).find((s) => s.taskCode === "ai_smart_erase");
    expect(erase?.inputParams).toMatchObject({ type: "tencentcloud_mps_smart_erase", durationSeconds: 2 });
  });
});

describe("checks before a run", () => {
  it.each([
    ["zh", zh, "请先保存当前分组方案：EP02、EP03", "error:请先保存当前分组方案"],
    ["en", (_zh: string, en: string) => en, "Please save the current grouping first: EP02, EP03", "error:Please save the current grouping first"],
  ])("refuses parts whose grouping is not saved and confirmed (%s), before any preparation or submission", async (_name, pick, notice, status) => {
    let prepared = false;
    const { run, notices, statuses } = env({
      pick,
      partConfirmed: (part) => part === 1,
      prepare: async (groups) => {
        prepared = true;
        return groups;
      },
    });
    const summary = await generateClips(run, [group(1, 1, [["SC01", 2]]), group(3, 1, [["SC01", 2]]), group(2, 1, [["SC01", 2]])]);
    expect(summary.started).toBe(false);
    expect(notices).toEqual([notice]);
    expect(statuses).toEqual([status]);
    expect(prepared).toBe(false);
    expect(await submits()).toHaveLength(0);
  });

  it("keeps the repaired parts busy in the window's session while the repair writes, and lets them go after", async () => {
    const seen: (readonly number[])[] = [];
    const { run } = env({
      partConfirmed: () => true,
      prepare: async (_groups, options) => {
        options.setBusyParts([2, 1], true);
        seen.push(clipSession(project.id, run.sectionId).repairingParts);
        options.setBusyParts([2, 1], false);
        return null;
      },
    });
    expect((await generateClips(run, [group(1, 1, [["SC01", 2]])])).started).toBe(false);
    expect(seen).toEqual([[1, 2]]);
    expect(clipSession(project.id, run.sectionId).repairingParts).toEqual([]);
    expect(await submits()).toHaveLength(0);
  });
});

describe("groups without a saved prompt", () => {
  it("are left out of a run; none left refuses the run", async () => {
    const unsaved = group(1, 1, [["SC01", 2]], "");
    const { run, notices } = env();
    expect((await generateClips(run, [unsaved])).started).toBe(false);
    expect(notices).toEqual(["当前没有可生成的分组任务"]);
    const summary = await generateClips(run, [unsaved, group(1, 2, [["SC02", 2]])]);
    expect(summary.total).toBe(1);
    expect((await submits()).map((s) => s.inputParams.prompt)).toEqual(["第1集第2组画面"]);
  });
});

describe("missing references", () => {
  it("leaves out the groups that miss a reference and runs the rest", async () => {
    const missing = group(1, 1, [["SC01", 2]]);
    const complete = group(1, 2, [["SC02", 2]]);
    const { run, notices, statuses } = env({ missingReferences: (g) => (g.id === missing.id ? ["分镜 EP01_SC01 缺少参考图：场景（客厅）"] : []) });
    const summary = await generateClips(run, [missing, complete]);
    expect(notices[0]).toBe("已跳过 1 个缺少参考图的分组");
    expect(statuses).toContain("warning:参考图缺失，已跳过对应分组");
    expect(summary.total).toBe(1);
    expect((await submits()).map((s) => s.inputParams.prompt)).toEqual(["第1集第2组画面"]);
    const none = env({ missingReferences: () => ["缺少"] });
    expect((await generateClips(none.run, [missing])).started).toBe(false);
  });
});

describe("clip runs held in flight", () => {
  it("with eight clip tasks running a second run admits two at a time", async () => {
    const { client, waiting } = heldClient();
    const files = { ...ProjectsApi, downloadFile: async () => "" };
    const first = env({ taskClient: async () => client, files });
    const eight = Array.from({ length: 8 }, (_, i) => group(1, i + 1, [[`SC${String(i + 1).padStart(2, "0")}`, 2]]));
    const running = generateClips(first.run, eight);
    await until(() => waiting.length === 8);
    const four = Array.from({ length: 4 }, (_, i) => group(2, i + 1, [[`SC0${i + 1}`, 2]]));
    const second = generateClips(first.run, four, { target: "EP02" });
    await until(() => waiting.length === 10);
    await new Promise((r) => setTimeout(r, 50));
    expect(waiting).toHaveLength(10);
    expect(readRuntime(runtimeKey(first.run.projectId, first.run.sectionId))).toMatchObject({ isGenerating: true, pendingGroupCount: 2 });
    waiting[8].release();
    await until(() => waiting.length === 11);
    for (let i = 0; i < 12; i += 1) {
      await until(() => waiting.length > i);
      if (i !== 8) waiting[i].release();
    }
    await Promise.all([running, second]);
    expect(readRuntime(runtimeKey(first.run.projectId, first.run.sectionId))).toBeNull();
  });

  it("a stop leaves downloaded clips recorded and no failure for groups in flight", async () => {
    const { client, waiting } = heldClient();
    const downloads: string[] = [];
    const files = { ...ProjectsApi, downloadFile: async (_id: string, relative: string) => (downloads.push(relative), "") };
    const { run, notices } = env({ taskClient: async () => client, files });
    const groups = [group(1, 1, [["SC01", 2]]), group(1, 2, [["SC02", 2]]), group(1, 3, [["SC03", 2]])];
    const running = generateClips(run, groups);
    await until(() => waiting.length === 3);
    waiting[0].release();
    await until(() => downloads.length === 1);
    await new Promise((r) => setTimeout(r, 50));
    stopGeneration(run);
    await Promise.resolve();
    expect(readRuntime(runtimeKey(run.projectId, run.sectionId))).toMatchObject({ isGenerating: false, stopRequested: true, activeGroupTasks: [] });
    waiting[1].release();
    waiting[2].release();
    const summary = await running;
    expect(summary).toMatchObject({ stopped: true, failures: [] });
    expect(Object.keys(readJson("output/videos/reference_to_video_clip_index.json"))).toEqual(["EP01_SC01"]);
    expect(readIndex("output/videos/reference_to_video_clip_failure_index.json")).toEqual({});
    expect(notices).toContain("视频片段生成已停止，已完成 3/3 个分组");
  });
});

describe("stop then act", () => {
  it("a stopped clip run leaves no stop behind: the erase after it submits once and succeeds", async () => {
    // The clip task stays running on the service until the test ends it.
    await host.setState({ taskScripts: { sd_reference: { records: [{ status: "running", progress: 20 }] } } });
    const clip = "output/videos/EP01/GROUP01_2s.mp4";
    mkdirSync(path.dirname(file(clip)), { recursive: true });
    spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", "2", "-pix_fmt", "yuv420p", file(clip)]);
    const { run, notices, statuses } = env();
    const g = group(1, 1, [["SC01", 2]]);
    const running = generateClips(run, [g], { skipExistingOverride: false });
    await until(() => readRuntime(runtimeKey(run.projectId, run.sectionId))?.activeGroupTasks.length === 1);
    for (let i = 0; i < 200 && (await submits()).length === 0; i += 1) await new Promise((r) => setTimeout(r, 10));
    stopGeneration(run);
    expect(await running).toMatchObject({ stopped: true, failures: [] });
    expect(statuses).toContain("idle:已停止当前视频片段生成任务");
    expect(readRuntime(runtimeKey(run.projectId, run.sectionId))).toBeNull();

    const before = readFileSync(file(clip));
    expect(await smartEraseGroup(run, { ...g, scenes: g.scenes.map((s) => ({ ...s, videoPath: clip })) })).toBe(true);
    expect(notices.at(-1)).toBe("EP01 第1组 去字幕完成");
    expect(readFileSync(file(clip)).equals(before)).toBe(false);
    const codes = (await submits()).map((s) => s.taskCode);
    expect(codes).toEqual(["sd_reference", "ai_smart_erase"]);
  });
});
