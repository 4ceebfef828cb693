// @vitest-environment node
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { frontendLogger } from "@/lib/logger";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { recorder } from "@/test/statusRecorder";
import { buildGroupEpisodes, selectAll } from "./mergeModel";
import { runMerge, type MergeDeps, type MergeOptions, type MergeRequest } from "./mergeRun";

process.env.LUMETRA_MEDIA_PROCESS_LIMIT = "6";
process.env.LUMETRA_MEDIA_PROCESS_START_GAP_MS = "0";

const host = setupRealHost({ signIn: true, startTimeout: 60_000 });
beforeEach(async () => {
  host.calls.length = 0;
  host.logs.length = 0;
  host.off("media_preprocess_video_for_concat");
});

function write(file: string, text: string) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

function clip(file: string, { width = 72, height = 128, fps = 25, seconds = 1, audio = true } = {}) {
  mkdirSync(path.dirname(file), { recursive: true });
  const args = ["-v", "error", "-y", "-f", "lavfi", "-i", `color=c=blue:s=${width}x${height}:r=${fps}:d=${seconds}`];
  if (audio) args.push("-f", "lavfi", "-i", `sine=f=440:d=${seconds}`, "-shortest", "-c:a", "aac");
  execFileSync("ffmpeg", [...args, "-c:v", "libx264", "-pix_fmt", "yuv420p", file]);
}

function probe(file: string) {
  return JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type,width,height", "-of", "json", file], { encoding: "utf8" })) as {
    streams: { codec_type: string; width?: number; height?: number }[];
  };
}

const options = (patch: Partial<MergeOptions> = {}): MergeOptions => ({
  addSubtitle: false,
  subtitleFontSize: 24,
  addLabel: false,
  labelText: "",
  labelFontSize: 16,
  skipMerged: false,
  ...patch,
});

async function listFor(projectId: string) {
  const folders = await ProjectsApi.listProjectDirectories(projectId, "output/videos");
  const byFolder: Record<string, string[]> = {};
  for (const f of folders) byFolder[f] = await ProjectsApi.listProjectFiles(projectId, `output/videos/${f}`);
  const merged = await ProjectsApi.listProjectFiles(projectId, "output/merged_videos");
  return buildGroupEpisodes(byFolder, merged);
}

async function merge(project: { id: string; projectPath: string }, opts: MergeOptions, extra: Partial<MergeRequest> = {}) {
  const rec = recorder();
  const list = await listFor(project.id);
  const deps: MergeDeps = {
    media: mediaApi,
    files: ProjectsApi,
    createTaskService: async () => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: async () => undefined }),
    status: rec.status,
    toast: rec.toast,
    log: frontendLogger,
    pick: (zh) => zh,
    editionUiLanguage: "zh-CN",
    tickMs: 50,
  };
  let reloaded = 0;
  const outcome = await runMerge(
    {
      projectId: project.id,
      project: { projectPath: project.projectPath, scriptLanguage: "中文剧本" },
      loadProject: async () => null,
      list,
      selection: selectAll(list),
      mode: "episode-groups",
      options: opts,
      token: { stopped: false },
      reloadList: async () => void reloaded++,
      openOutputFolder: () => ProjectsApi.openLocalPath(ProjectsApi.buildAbsoluteProjectPath(project, "output/merged_videos")),
      ...extra,
    },
    deps,
  );
  return { outcome, reloaded, ...rec };
}

const callsOf = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

// Real ffmpeg runs: leave room for a busy machine.
describe("merging episodes", { timeout: 180_000 }, () => {
  it("merges two episodes with subtitles and a label, and opens the output folder", async () => {
    const project = await createTestProject(host, "merge-full");
    const root = project.projectPath;
    clip(`${root}/output/videos/EP01/EP01_GROUP1_1s.mp4`);
    clip(`${root}/output/videos/EP01/EP01_GROUP2_1s.mp4`, { fps: 30, audio: false });
    clip(`${root}/output/videos/EP02/EP02_GROUP1_1s.mp4`, { fps: 24 });
    const scenes = (part: number, ids: string[]) => ({ chapters: [{ chapter_number: part, scenes: ids.map((id) => ({ scene_number: id, voice_content: `台词${id}。` })) }] });
    write(`${root}/assets/script/voice_scenes_out_part01.json`, JSON.stringify(scenes(1, ["EP01_SC01", "EP01_SC02"])));
    write(`${root}/assets/script/voice_scenes_out_part02.json`, JSON.stringify(scenes(2, ["EP02_SC01"])));
    mkdirSync(`${root}/output/videos`, { recursive: true });
    write(
      `${root}/output/videos/reference_to_video_clip_index.json`,
      JSON.stringify({ EP01_SC01: `${root}/output/videos/EP01/EP01_GROUP1_1s.mp4`, EP01_SC02: "output/videos/EP01/EP01_GROUP2_1s.mp4", EP02_SC01: "EP02_GROUP1_1s.mp4" }),
    );

    const run = await merge(project, options({ addSubtitle: true, addLabel: true, labelText: " 纯属虚构 " }));
    expect(run.outcome).toBe("completed");
    for (const ep of ["EP01", "EP02"]) {
      const video = probe(`${root}/output/merged_videos/${ep}.mp4`).streams.find((s) => s.codec_type === "video");
      expect([video?.width, video?.height]).toEqual([72, 128]);
    }
    expect(run.lines.filter((l) => l.state === "running" && l.message.startsWith("正在合成")).map((l) => [l.message, l.progress?.completed])[0]).toEqual(["正在合成 EP01", 2]);
    expect(run.lines.find((l) => l.message === "正在合成 EP02")?.progress?.completed).toBe(48);
    expect(run.lines.at(-1)).toMatchObject({ state: "success", message: "视频合成完成", detail: "2/2 集合成完成", progress: { completed: 100 } });
    expect(run.toasts).toContainEqual(["success", "视频合成完成：2/2 集"]);
    expect(run.reloaded).toBe(1);
    expect(host.headlessRecord().filter((r) => r.kind === "open_path")).toEqual([{ kind: "open_path", detail: { path: `${root}/output/merged_videos` } }]);

    const subtitled = callsOf("media_preprocess_video_for_concat");
    expect(subtitled.every((a) => typeof a.srtFile === "string" && a.fontSize === 24 && a.subtitleMaxWidthRatio === 0.9 && a.targetWidth === 72)).toBe(true);
    expect(callsOf("media_apply_video_label").map((a) => [a.text, a.fontSize, String(a.outputVideo).endsWith("/EP01.mp4") || String(a.outputVideo).endsWith("/EP02.mp4")])).toEqual([
      ["纯属虚构", 16, true],
      ["纯属虚构", 16, true],
    ]);
    const requests = taskRequests(await host.requests());
    const submitted = requests.filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body));
    expect(requests.filter((r) => r.path.startsWith("/member/task/upload"))).toHaveLength(3);
    expect(submitted.filter((s) => s.taskCode === "asr_bailian_transcription_v2_cn")).toHaveLength(3);
    const srt = submitted.filter((s) => s.taskCode === "llm_srt_cn").map((s) => JSON.parse(Buffer.from(s.inputParams.userMessage, "base64").toString("utf8")));
    expect(srt.map((c) => c.scenes.map((s: { voiceContent: string }) => s.voiceContent)).sort()).toEqual([["台词EP01_SC01"], ["台词EP01_SC02"], ["台词EP02_SC01"]]);
    expect(srt[0].asr.text).toBe("开发服务识别文本");
    const meta = JSON.parse(await ProjectsApi.readProjectTextFile(project.id, "output/subtitles/meta/EP01/EP01_GROUP1_1s.json"));
    expect(meta).toMatchObject({ videoPath: "output/videos/EP01/EP01_GROUP1_1s.mp4", asrTaskCode: "asr_bailian_transcription_v2_cn", srtTaskCode: "llm_srt_cn", sceneIds: ["EP01_SC01"], language: "zh" });
  });

  it("gives each episode's same-named clips only that episode's lines", async () => {
    const project = await createTestProject(host, "merge-two-episodes");
    const root = project.projectPath;
    for (const ep of ["EP01", "EP02"]) for (const g of ["GROUP01", "GROUP02"]) clip(`${root}/output/videos/${ep}/${g}.mp4`);
    const lines = (part: number, texts: string[]) => ({ chapters: [{ scenes: texts.map((voice_content, i) => ({ scene_number: `EP0${part}_SC0${i + 1}`, voice_content })) }] });
    write(`${root}/assets/script/voice_scenes_out_part01.json`, JSON.stringify(lines(1, ["第一集甲", "第一集乙", "第一集丙"])));
    write(`${root}/assets/script/voice_scenes_out_part02.json`, JSON.stringify(lines(2, ["第二集甲", "第二集乙"])));
    // GROUP01 is indexed under both episodes' paths; GROUP02 only under its bare name, by both episodes.
    write(
      `${root}/output/videos/reference_to_video_clip_index.json`,
      JSON.stringify({
        EP01_SC01: "output/videos/EP01/GROUP01.mp4",
        EP01_SC02: "output/videos/EP01/GROUP01.mp4",
        EP02_SC01: "output/videos/EP02/GROUP01.mp4",
        EP01_SC03: "GROUP02.mp4",
        EP02_SC02: "GROUP02.mp4",
      }),
    );
    const run = await merge(project, options({ addSubtitle: true }));
    expect(run.outcome).toBe("completed");
    const tmp = `${root}/output/merged_videos/.tmp`;
    const srt = (prefix: string) =>
      readdirSync(tmp)
        .filter((n) => n.startsWith(prefix) && n.endsWith(".srt"))
        .map((n) => readFileSync(`${tmp}/${n}`, "utf8").split("\n").filter((l) => /[\u4e00-\u9fff]/u.test(l)));
    expect(srt("EP01_GROUP01_")).toEqual([["第一集甲", "第一集乙"]]);
    expect(srt("EP01_GROUP02_")).toEqual([["第一集丙"]]);
    expect(srt("EP02_GROUP01_")).toEqual([["第二集甲"]]);
    expect(srt("EP02_GROUP02_")).toEqual([["第二集乙"]]);
  });

  it("stops before writing anything when one episode's clips differ in size", async () => {
    const project = await createTestProject(host, "merge-sizes");
    clip(`${project.projectPath}/output/videos/EP01/GROUP1.mp4`, { width: 1080, height: 1920 });
    clip(`${project.projectPath}/output/videos/EP01/GROUP2.mp4`, { width: 720, height: 1280 });
    clip(`${project.projectPath}/output/videos/EP02/GROUP1.mp4`);
    const run = await merge(project, options());
    expect(run.outcome).toBe("failed");
    expect(run.lines.at(-1)).toMatchObject({ state: "error", message: "视频合成失败", detail: "EP01 所选视频片段分辨率不一致，请统一后再合成。1080×1920：GROUP1.mp4；720×1280：GROUP2.mp4" });
    expect(callsOf("media_preprocess_video_for_concat")).toEqual([]);
    expect(existsSync(`${project.projectPath}/output/merged_videos`) ? readdirSync(`${project.projectPath}/output/merged_videos`) : []).toEqual([]);
  });

  it("retries a failed subtitled preprocessing once without subtitles; a label of spaces draws none", async () => {
    const project = await createTestProject(host, "merge-retry");
    const root = project.projectPath;
    clip(`${root}/output/videos/EP01/GROUP1.mp4`);
    clip(`${root}/output/videos/EP01/GROUP2.mp4`);
    write(`${root}/assets/script/voice_scenes_out_part01.json`, JSON.stringify({ chapters: [{ scenes: [{ scene_number: 1, voice_content: "一" }, { scene_number: 2, voice_content: "二" }] }] }));
    write(`${root}/output/videos/reference_to_video_clip_index.json`, JSON.stringify({ EP01_SC01: "GROUP1.mp4", EP01_SC02: "GROUP2.mp4" }));
    host.on("media_preprocess_video_for_concat", (args) => {
      if (args.srtFile && String(args.inputVideo).endsWith("GROUP2.mp4")) throw "字幕滤镜失败";
      return host.backend("media_preprocess_video_for_concat", args);
    });
    const run = await merge(project, options({ addSubtitle: true, addLabel: true, labelText: "   " }));
    expect(run.outcome).toBe("completed");
    const group2 = callsOf("media_preprocess_video_for_concat").filter((a) => String(a.inputVideo).endsWith("GROUP2.mp4"));
    expect(group2.map((a) => a.srtFile === null)).toEqual([false, true]);
    expect(callsOf("media_apply_video_label")).toEqual([]);
    expect(callsOf("media_concat_videos").map((a) => a.outputFile)).toEqual([`${root}/output/merged_videos/EP01.mp4`]);
  });

  it("fails the run when a plain preprocessing fails, without joining anything", async () => {
    const project = await createTestProject(host, "merge-plain-fail");
    clip(`${project.projectPath}/output/videos/EP01/GROUP1.mp4`);
    clip(`${project.projectPath}/output/videos/EP01/GROUP2.mp4`);
    host.on("media_preprocess_video_for_concat", (args) => {
      if (String(args.inputVideo).endsWith("GROUP2.mp4")) throw "编码失败";
      return host.backend("media_preprocess_video_for_concat", args);
    });
    const run = await merge(project, options());
    expect(run.outcome).toBe("failed");
    expect(run.toasts).toContainEqual(["error", "视频合成失败：EP01 视频片段 GROUP2.mp4 预处理失败：编码失败"]);
    expect(callsOf("media_concat_videos")).toEqual([]);
  });

  it("skips everything when every picked episode is merged", async () => {
    const project = await createTestProject(host, "merge-skip");
    clip(`${project.projectPath}/output/videos/EP01/GROUP1.mp4`);
    mkdirSync(`${project.projectPath}/output/merged_videos`, { recursive: true });
    writeFileSync(`${project.projectPath}/output/merged_videos/ep01.mp4`, "x");
    const run = await merge(project, options({ skipMerged: true }));
    expect(run.outcome).toBe("nothing");
    expect(run.lines).toEqual([{ state: "idle", message: "没有需要合成的分片", detail: "所选分片均已合成，已全部跳过", progress: undefined, force: undefined }]);
  });
});
