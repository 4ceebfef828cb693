// The redraw analysis on the real host and member service: the workflow outlives its view.
import "@testing-library/jest-dom/vitest";
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import { resetRuns } from "@/lib/workspace/runs";
import { resetWindowMemory } from "@/lib/windowMemory";
import { renderSection } from "@/test/sectionHarness";
import RedrawVideoImportSection from "./RedrawVideoImportSection";

const host = setupRealHost({ signIn: true, startTimeout: 60_000, nodeUploads: true });
afterEach(() => {
  act(() => resetRuns());
  resetWindowMemory();
});

const section = { id: "redraw-video-import", title: "视频导入" };
const submits = async (code: string) => taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit" && JSON.parse(r.body).taskCode === code);

describe("redraw analysis runs", { timeout: 120_000 }, () => {
  it("shows the workflow running after the view is left and shown again, and its source shots when it ends", async () => {
    const project = await createTestProject(host, "redraw-leave");
    mkdirSync(`${project.projectPath}/redraw/videos`, { recursive: true });
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=green:s=90x160:r=5:d=1", "-f", "lavfi", "-i", "sine=d=1", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", `${project.projectPath}/redraw/videos/EP01.mp4`]);
    // The recognition is held running until the test releases it.
    await host.setState({ taskScripts: { asr_bailian_transcription_v2_cn: [{ status: "running", progress: 10 }] } });

    const first = renderSection(RedrawVideoImportSection, section, project.id);
    const start = await screen.findByTestId("redraw-start-analysis");
    await waitFor(() => expect(start).toBeEnabled());
    fireEvent.click(start);
    await waitFor(async () => expect(await submits("asr_bailian_transcription_v2_cn")).toHaveLength(1), { timeout: 30_000 });
    first.unmount();

    renderSection(RedrawVideoImportSection, section, project.id);
    expect((await screen.findAllByText("正在进行台词分析")).length).toBeGreaterThan(0);
    expect(screen.getByTestId("redraw-start-analysis")).toBeDisabled();

    await fetch(`${host.baseUrl}/__dev/task/T1`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success" }) });
    await waitFor(() => expect(screen.getByText("原片分镜处理完成")).toBeInTheDocument(), { timeout: 60_000 });
    expect(existsSync(`${project.projectPath}/redraw/source_shot/source_shot_EP01.json`)).toBe(true);
    expect(await submits("asr_bailian_transcription_v2_cn")).toHaveLength(1);
  });
});
