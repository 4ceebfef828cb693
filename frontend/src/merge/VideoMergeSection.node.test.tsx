// The merge section on the real host and member service: a run outlives its view.
import "@testing-library/jest-dom/vitest";
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { resetRuns } from "@/lib/workspace/runs";
import { resetWindowMemory } from "@/lib/windowMemory";
import { renderSection } from "@/test/sectionHarness";
import VideoMergeSection from "./VideoMergeSection";

const host = setupRealHost({ signIn: true, startTimeout: 60_000, nodeUploads: true });
afterEach(() => {
  act(() => resetRuns());
  resetWindowMemory();
});

function clip(file: string) {
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=72x128:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", file]);
}

function write(file: string, text: string) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

async function fixture(name: string) {
  const project = await createTestProject(host, name);
  const root = project.projectPath;
  clip(`${root}/output/videos/EP01/GROUP01.mp4`);
  write(`${root}/assets/script/voice_scenes_out_part01.json`, JSON.stringify({ chapters: [{ scenes: [{ scene_number: "EP01_SC01", voice_content: "你好" }] }] }));
  write(`${root}/output/videos/reference_to_video_clip_index.json`, JSON.stringify({ EP01_SC01: "output/videos/EP01/GROUP01.mp4" }));
  // The recognition task is held running until the test releases it.
  await host.setState({ taskScripts: { asr_bailian_transcription_v2_cn: [{ status: "running", progress: 10 }] } });
  return project;
}

const section = { id: "premium-pipeline-video-merge", title: "视频片段合成" };
const asrSubmits = async () =>
  taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit" && JSON.parse(r.body).taskCode === "asr_bailian_transcription_v2_cn");
const release = (taskNo: string, record: Record<string, unknown>) =>
  fetch(`${host.baseUrl}/__dev/task/${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(record) });

async function startWithSubtitles(projectId: string) {
  const view = renderSection(VideoMergeSection, section, projectId);
  await screen.findByText("EP01 (1个片段)");
  fireEvent.click(screen.getByTestId("merge-add-subtitle"));
  fireEvent.click(screen.getByTestId("merge-start"));
  await waitFor(async () => expect(await asrSubmits()).toHaveLength(1), { timeout: 20_000 });
  return view;
}

describe("merge section runs", { timeout: 120_000 }, () => {
  it("shows a run going on after the view is left and shown again, and its merged file on the list", async () => {
    const project = await fixture("merge-leave");
    (await startWithSubtitles(project.id)).unmount();

    renderSection(VideoMergeSection, section, project.id);
    expect(await screen.findByTestId("merge-stop")).toBeInTheDocument();
    expect(screen.queryByTestId("merge-start")).toBeNull();

    await release("T1", { status: "success" });
    await waitFor(() => expect(screen.getByText("已合成")).toBeInTheDocument(), { timeout: 60_000 });
    await waitFor(() => expect(screen.getByTestId("merge-start")).toBeEnabled());
    expect(existsSync(`${project.projectPath}/output/merged_videos/EP01.mp4`)).toBe(true);
    expect(await asrSubmits()).toHaveLength(1);
  });

  it("stops a run held in its remote task and keeps the start refused until it has returned", async () => {
    const project = await fixture("merge-stop");
    await startWithSubtitles(project.id);
    fireEvent.click(screen.getByTestId("merge-stop"));
    // Still returning from its task: a second click cannot queue another run.
    expect(screen.getByTestId("merge-start")).toBeDisabled();
    await screen.findByText("已请求停止当前视频合成任务");
    await waitFor(() => expect(screen.getByTestId("merge-start")).toBeEnabled(), { timeout: 30_000 });
    expect(await screen.findByText("已停止当前视频合成任务")).toBeInTheDocument();
    expect(existsSync(`${project.projectPath}/output/merged_videos/EP01.mp4`)).toBe(false);
    expect(await asrSubmits()).toHaveLength(1);
  });
});
