// @vitest-environment node
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import { mkdirSync, writeFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { generateSubtitleFromAsr, normalizeSrtReply, type SubtitleRequest } from "./subtitles";

let project: { id: string; projectPath: string };

const host = setupRealHost({ signIn: true, startTimeout: 60_000 });
beforeAll(async () => {
  await host.signIn();
  project = await createTestProject(host, "subtitles");
});

describe("normalizeSrtReply", () => {
  it("takes any of the task client's success words as a finished recognition", async () => {
    await host.setState({ taskScripts: { asr_bailian_transcription_v2_cn: [{ status: "Succeeded" }] } });
    const result = await generateSubtitleFromAsr(request());
    expect(await ProjectsApi.readProjectTextFile(project.id, result.srtRelativePath)).toContain("你好 世界");
  });

  it.each([
    ["```srt\n1\n00:00:00,000 --> 00:00:01,000\n你好\n```", "1\n00:00:00,000 --> 00:00:01,000\n你好"],
    ["1\r\n00:00:00,000 --> 00:00:01,500\r\n你好，世界！\r\n\r\n\r\n2\r\n00:00:01.500-->00:00:02.000\r\n  再见。 ", "1\n00:00:00,000 --> 00:00:01,500\n你好 世界\n\n2\n00:00:01.500-->00:00:02.000\n再见"],
    ["1\n00:00:00,000 --> 00:00:01,000\n。。。\n\n！", "1\n00:00:00,000 --> 00:00:01,000"],
    ["只是文字，没有时间。", "只是文字 没有时间"],
  ])("normalises %j", (reply, srt) => expect(normalizeSrtReply(reply)).toBe(srt));
});

function request(patch: Partial<SubtitleRequest> = {}): SubtitleRequest {
  const clip = `${project.projectPath}/output/videos/EP01/GROUP1.mp4`;
  mkdirSync(`${project.projectPath}/output/videos/EP01`, { recursive: true });
  writeFileSync(clip, "not really a video, the service keeps the bytes");
  return {
    projectId: project.id,
    projectCode: project.id.replace(/-/g, "").toUpperCase(),
    project,
    taskService: new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: async () => undefined }),
    files: ProjectsApi,
    episode: "EP01",
    fileName: "GROUP1.mp4",
    clipInputPath: clip,
    clipRelativePath: "output/videos/EP01/GROUP1.mp4",
    duration: 2,
    scenes: [{ sceneId: "EP01_SC01", voiceContent: "你好，世界", raw: { scene_number: "EP01_SC01" } }],
    language: "zh",
    now: () => 1_700_000_000_000,
    ...patch,
  };
}

const submitted = async () =>
  taskRequests(await host.requests())
    .filter((r) => r.path === "/member/task/submit")
    .map((r) => JSON.parse(r.body));

describe("generateSubtitleFromAsr", () => {
  it("writes the subtitle of the service's reply and the run record", async () => {
    const result = await generateSubtitleFromAsr(request());
    expect(result.srtRelativePath).toBe("output/merged_videos/.tmp/EP01_GROUP1_subtitle_1700000000000.srt");
    expect(await ProjectsApi.readProjectTextFile(project.id, result.srtRelativePath)).toBe("1\n00:00:00,000 --> 00:00:01,999\n你好 世界");
    const meta = await ProjectsApi.readProjectTextFile(project.id, result.metaRelativePath);
    expect(meta).toContain('\n  "sceneIds": [\n    "EP01_SC01"\n  ],');
    expect(JSON.parse(meta)).toMatchObject({ duration: 2, createdAt: "2023-11-14T22:13:20.000Z", resultUrl: result.resultUrl });
    const [asr] = await submitted();
    expect(asr).toMatchObject({ taskCode: "asr_bailian_transcription_v2_cn", inputParams: { audioUrls: [expect.stringContaining("/files/")] } });
  });

  it.each([
    [{ "asr_bailian_transcription_v2_cn": [{ status: "failed", errorMessage: "识别超时" }] }, "识别超时"],
    [{ "asr_bailian_transcription_v2_cn": [{ status: "success", resultData: {} }] }, "ASR task completed without resultUrl"],
    [{ llm_srt_cn: { result: { text: "一段没有时间轴的字幕" } } }, "SRT task completed without valid SRT content"],
  ])("fails for %j", async (taskScripts, message) => {
    await host.setState({ taskScripts });
    await expect(generateSubtitleFromAsr(request())).rejects.toThrow(message);
  });

  it("sends a recognition file that is not JSON as an empty object, and stops when asked", async () => {
    const notJson = await new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token }).upload_file(
      (() => {
        const file = `${project.projectPath}/asr.txt`;
        writeFileSync(file, "no json here");
        return file;
      })(),
    );
    await host.setState({ taskScripts: { asr_bailian_transcription_v2_cn: [{ status: "success", resultData: { resultUrl: notJson } }] } });
    await generateSubtitleFromAsr(request());
    const srt = (await submitted()).find((s) => s.taskCode === "llm_srt_cn");
    expect(JSON.parse(Buffer.from(srt.inputParams.userMessage, "base64").toString("utf8")).asr).toEqual({});

    await expect(generateSubtitleFromAsr(request({ checkCancelled: () => true }))).rejects.toThrow("Task cancelled");
    await expect(generateSubtitleFromAsr(request({ scenes: [] }))).rejects.toThrow("No subtitle scenes for clip");
  });
});
