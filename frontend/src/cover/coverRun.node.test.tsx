// The cover generation against the real back end and the development service, which holds the
// task running while the view is left and shown again.
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetWindowMemory } from "@/lib/windowMemory";
import { resetRuns } from "@/lib/workspace/runs";
import { renderSection } from "@/test/sectionHarness";
import CoverImageSection from "./CoverImageSection";

const host = setupRealHost({ signIn: true, nodeUploads: true });
const section = { id: "premium-pipeline-cover", title: "封面图", componentKey: "premium-handdraw-cover" };
let project: { id: string; projectPath: string };
let picture: string;
let projects = 0;

beforeEach(async () => {
  project = await createTestProject(host, `Cover run ${++projects}`);
  picture = path.join(host.home, "base.png");
  if (!existsSync(picture)) execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x36", "-frames:v", "1", "-y", picture]);
  host.on("plugin:dialog|open", () => picture);
  // The cover's task runs until the test lets it end.
  await host.setState({ taskScripts: { rh_cover_image: [{ status: "running", progress: 30 }] } });
});
afterEach(() => {
  cleanup();
  host.off("plugin:dialog|open");
  resetRuns();
  resetWindowMemory();
});

const covers = () => readdirSync(path.join(project.projectPath, "output/images/cover_images")).filter((name: string) => name.endsWith(".png"));
const submits = async () => taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit");

async function startGeneration() {
  renderSection(CoverImageSection, section, project.id);
  await waitFor(() => expect(screen.getByTestId("cover-generate")).toBeEnabled(), { timeout: 10_000 });
  fireEvent.change(screen.getByTestId("cover-title"), { target: { value: "标题" } });
  fireEvent.click(screen.getByText("点击上传底图"));
  await screen.findByAltText("base.png");
  fireEvent.click(screen.getByTestId("cover-generate"));
  await waitFor(async () => expect(await submits()).toHaveLength(1), { timeout: 10_000 });
}

describe("cover generation as a run of the window", () => {
  it("is shown running with Stop after the view is left and shown again, and its cover appears when the task ends", async () => {
    await startGeneration();
    cleanup();
    renderSection(CoverImageSection, section, project.id);
    expect(screen.getByTestId("cover-generate")).toBeDisabled();
    expect(screen.getByTestId("cover-generate")).toHaveTextContent("生成中...");
    expect(screen.getByTestId("cover-stop")).toBeEnabled();

    await host.setState({ taskScripts: {} });
    const [submit] = await submits();
    const taskNo = (await (await fetch(`${host.baseUrl}/__control/state`)).json()).task.seq;
    await fetch(`${host.baseUrl}/__dev/task/T${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success" }) });
    await waitFor(() => expect(screen.getByTestId("cover-newest")).toBeInTheDocument(), { timeout: 20_000 });
    expect(screen.getByTestId("cover-generate")).toHaveTextContent("生成封面图");
    expect(covers()).toHaveLength(1);
    expect(JSON.parse(submit.body).taskCode).toBe("rh_cover_image");
    expect(await submits()).toHaveLength(1);
  }, 40_000);

  it("stops on Stop with the stop text, writes nothing and can start again", async () => {
    await startGeneration();
    fireEvent.click(screen.getByTestId("cover-stop"));
    expect(await screen.findByText("封面图生成已停止", {}, { timeout: 10_000 })).toBeInTheDocument();
    await waitFor(() => expect(screen.getByTestId("cover-generate")).toHaveTextContent("生成封面图"));
    expect(screen.queryByText(/封面图生成失败/)).toBeNull();
    expect(existsSync(path.join(project.projectPath, "output/images/cover_images")) ? covers() : []).toEqual([]);
    fireEvent.click(screen.getByTestId("cover-generate"));
    await waitFor(async () => expect(await submits()).toHaveLength(2), { timeout: 10_000 });
  }, 40_000);
});
