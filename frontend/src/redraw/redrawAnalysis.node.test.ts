// @vitest-environment node
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { createCountProgress, createPercentProgress, type WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { analyseEpisode, createLimiter, recogniseEpisode, runAnalysisWorkflow, type AnalysisContext } from "./redrawAnalysis";
import { loadRedrawListing } from "./redrawFiles";
import { RedrawRunStore } from "./runStore";

process.env.LUMETRA_MEDIA_PROCESS_START_GAP_MS = "0";

const host = setupRealHost({ signIn: true, startTimeout: 60_000 });

async function projectWith(name: string, episodes: string[]) {
  const project = await createTestProject(host, name);
  mkdirSync(`${project.projectPath}/redraw/videos`, { recursive: true });
  for (const ep of episodes) {
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=green:s=90x160:r=5:d=1", "-f", "lavfi", "-i", "sine=d=1", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", `${project.projectPath}/redraw/videos/${ep}`]);
  }
  const listing = await loadRedrawListing(project.id, project);
  const lines: { state: string; message: string; detail?: string }[] = [];
  const toasts: string[] = [];
  const method = (state: string) => (message: string, detail?: string) => lines.push({ state, message, detail });
  const status = { publish: () => undefined, idle: method("idle"), running: method("running"), success: method("success"), warning: method("warning"), error: method("error"), createCountProgress, createPercentProgress } as WorkspaceStatusPublisher;
  const ctx: AnalysisContext = {
    projectId: project.id,
    project: { ...project, scriptLanguage: "中文剧本" },
    taskService: async () => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: async () => undefined }),
    files: ProjectsApi,
    media: mediaApi,
    status,
    toast: { success: (t) => toasts.push(t), error: (t) => toasts.push(t), warning: (t) => toasts.push(t) },
    sets: listing.sets,
    onSetsChanged: () => undefined,
    local: createLimiter(10),
    reloadList: async () => undefined,
  };
  return { project, listing, ctx, lines, toasts, read: (rel: string) => readFileSync(`${project.projectPath}/${rel}`, "utf8") };
}

const submittedCodes = async () =>
  taskRequests(await host.requests())
    .filter((r) => r.path === "/member/task/submit")
    .map((r) => JSON.parse(r.body).taskCode as string);

describe("redraw analysis", { timeout: 120_000 }, () => {
  it("takes a recognition without words as the empty result and the analysis itself as the source shots", async () => {
    const { listing, ctx, read } = await projectWith("redraw-no-words", ["EP01.mp4"]);
    await host.setState({ taskScripts: { asr_bailian_transcription_v2_cn: [{ status: "failed", errorMessage: "识别失败: ASR_RESPONSE_HAVE_NO_WORDS" }] } });
    expect(await recogniseEpisode(ctx, listing.videos[0])).toBe(true);
    expect(JSON.parse(read("redraw/asr/EP01.json"))).toEqual({ text: "", transcripts: [], sentences: [], words: [] });
    expect(read("redraw/asr/EP01.json").endsWith("}\n")).toBe(true);
    expect(read("redraw/asr_audio/EP01.wav").length).toBeGreaterThan(0);

    await analyseEpisode(ctx, listing.videos[0]);
    const analysis = JSON.parse(read("redraw/analysis/EP01.json"));
    expect(JSON.parse(read("redraw/source_shot/source_shot_EP01.json"))).toEqual(analysis);
    expect(await submittedCodes()).toEqual(["asr_bailian_transcription_v2_cn", "video_analyze_cn"]);
  });

  it("stores a fenced source-shot reply parsed, and an inline analysis result as written", async () => {
    const { listing, ctx, read } = await projectWith("redraw-shots", ["EP01.mp4"]);
    await host.setState({ taskScripts: { video_analyze_cn: [{ status: "success", resultData: { data: { scenes: [1, 2] } } }] } });
    expect(await recogniseEpisode(ctx, listing.videos[0])).toBe(true);
    await analyseEpisode(ctx, listing.videos[0]);
    expect(JSON.parse(read("redraw/analysis/EP01.json"))).toEqual({ scenes: [1, 2] });
    expect(JSON.parse(read("redraw/source_shot/source_shot_EP01.json"))).toEqual([{ shot: 1, start: 0, end: 2, description: "人物站在画面中央", dialogue: "" }]);
    const requests = taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body));
    const shotTask = requests.find((r) => r.taskCode === "source_shot_part_cn");
    expect(Buffer.from(shotTask.inputParams.userMessage, "base64").toString("utf8")).toMatch(/^ASR结果（redraw\/asr\/EP01\.json）：\n\{[\s\S]*\n\n视频分析结果（redraw\/analysis\/EP01\.json）：\n\{\n {2}"scenes"/);
  });

  it("does not analyse an episode whose recognition failed and counts it once", async () => {
    const { listing, ctx, lines, toasts, project } = await projectWith("redraw-workflow", ["EP01.mp4", "EP02.mp4"]);
    await host.setState({ taskScripts: { T1: [{ status: "failed", errorMessage: "音频无法识别" }] } });
    const failed = await runAnalysisWorkflow(ctx, listing.videos, true);
    expect(failed).toHaveLength(1);
    const codes = await submittedCodes();
    expect(codes.filter((c) => c === "video_analyze_cn")).toHaveLength(1);
    expect(lines.at(-1)).toMatchObject({ state: "error", message: "视频分析部分失败", detail: "1 集视频分析未完成，请查看对应错误" });
    expect(toasts).toEqual(["视频分析失败 1 个"]);
    const errors = RedrawRunStore.get(project.id).taskErrors;
    expect(Object.entries(errors)).toEqual([[`asr:${failed[0]}`, "音频无法识别"]]);
    expect(RedrawRunStore.get(project.id)).toMatchObject({ isAnalyzing: false, runningAsrFileNames: [], runningAnalysisFileNames: [] });
  });
});
