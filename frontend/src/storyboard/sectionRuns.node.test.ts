// @vitest-environment jsdom
// The section's runs against the real back end and the development member service: a held task
// keeps a run going while the view is left and shown again; a stop leaves later runs their own stop.
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resetRuns } from "@/lib/workspace/runs";
import { resetWindowMemory } from "@/lib/windowMemory";
import { renderSection } from "@/test/sectionHarness";
import StoryboardSection from "./StoryboardSection";
import { putFile } from "@/test/projectFiles";

vi.setConfig({ testTimeout: 180_000, hookTimeout: 120_000 });

const host = setupRealHost({ signIn: true });
const SECTION = { id: "premium-pipeline-storyboard", title: "分镜" };

afterEach(() => {
  cleanup();
  act(() => resetRuns());
  resetWindowMemory();
});

async function submits() {
  return taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit");
}

/** Every task is held running until released. */
const holdTasks = () => host.setState({ taskScripts: { "*": { records: [{ status: "running", progress: 10 }] } } });
const release = (taskNo: string) => fetch(`${host.baseUrl}/__dev/task/${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success" }) });

async function project(name: string) {
  const made = await createTestProject(host, name);
  putFile(made.projectPath, "assets/pre_clipped/剧本_part01.txt", "林夏推门进屋，周野抬头看她。");
  return made;
}

const show = (projectId: string) => renderSection(StoryboardSection, SECTION, projectId);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

async function startGeneration(projectId: string) {
  show(projectId);
  await waitFor(() => expect(button("开始拆分").disabled).toBe(false), { timeout: 30_000 });
  fireEvent.click(button("开始拆分"));
  await waitFor(async () => expect(await submits()).toHaveLength(1), { timeout: 30_000 });
}

describe("storyboard section runs", () => {
  it("a generation outlives its view: shown running with Stop after a return, its shots appear without a refresh, one submit", async () => {
    const { id } = await project("离开返回");
    await holdTasks();
    await startGeneration(id);
    cleanup();

    show(id);
    await waitFor(() => expect(button("停止生成").disabled).toBe(false), { timeout: 30_000 });
    expect(button("开始拆分").disabled).toBe(true);

    await release("T1");
    // The part's cards show as soon as it is written, before the run has returned.
    await waitFor(() => expect(screen.getAllByTestId("shot-card").length).toBe(3), { timeout: 60_000 });
    await waitFor(() => expect(button("停止生成").disabled).toBe(true), { timeout: 60_000 });
    expect(await submits()).toHaveLength(1);
  });

  it("an import outlives its view: its row shows processing after a return and imported once released", async () => {
    const { id } = await project("导入离开返回");
    await holdTasks();
    const source = path.join(host.home, `${id}-mine.txt`);
    writeFileSync(source, "镜头一：林夏推门进屋。\n镜头二：周野抬头。");
    host.on("select_project_script_source_file", () => source);
    show(id);
    await waitFor(() => expect((screen.getByTestId("import-storyboard") as HTMLButtonElement).disabled).toBe(false), { timeout: 30_000 });
    fireEvent.click(screen.getByTestId("import-storyboard"));
    fireEvent.click(within(await screen.findByTestId("import-dialog")).getAllByRole("button", { name: "导入" })[0]);
    await waitFor(async () => expect(await submits()).toHaveLength(1), { timeout: 30_000 });
    cleanup();

    show(id);
    await waitFor(() => expect((screen.getByTestId("import-storyboard") as HTMLButtonElement).disabled).toBe(true), { timeout: 30_000 });
    await release("T1");
    await waitFor(() => expect(screen.getAllByTestId("shot-card").length).toBe(3), { timeout: 60_000 });
    await waitFor(() => expect((screen.getByTestId("import-storyboard") as HTMLButtonElement).disabled).toBe(false), { timeout: 60_000 });
    fireEvent.click(screen.getByTestId("import-storyboard"));
    expect(within(await screen.findByTestId("import-dialog")).getByText("已导入")).toBeTruthy();
    host.off("select_project_script_source_file");
    expect(await submits()).toHaveLength(1);
  });

  it("an SRT correction outlives its view: the import buttons stay held after a return, the corrected shots show once released, one submit", async () => {
    const { id, projectPath } = await createTestProject(host, "字幕矫正离开返回", { projectType: "转绘模式" });
    putFile(projectPath, "assets/script/voice_scenes_out_part01.json", JSON.stringify({ chapters: [{ chapter_number: 1, scenes: [{ scene_number: "EP01_SC01", voice_content: "旧台词" }] }] }));
    putFile(projectPath, "redraw/source_shot/source_shot_ep1_part02.json", JSON.stringify([{ shot: 1, line: "你回来了" }]));
    const source = path.join(host.home, `${id}-ep1.srt`);
    writeFileSync(source, "1\n00:00:01,000 --> 00:00:02,000\n你回来了。\n");
    host.on("select_project_script_source_file", () => source);
    await holdTasks();
    show(id);
    await waitFor(() => expect((screen.getByTestId("import-srt") as HTMLButtonElement).disabled).toBe(false), { timeout: 30_000 });
    fireEvent.click(screen.getByTestId("import-srt"));
    const dialog = await screen.findByTestId("srt-dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "选择文件" }));
    await waitFor(() => expect(within(dialog).getByText(`${id}-ep1.srt`)).toBeTruthy());
    fireEvent.click(within(dialog).getByRole("button", { name: "矫正" }));
    await waitFor(async () => expect(await submits()).toHaveLength(1), { timeout: 30_000 });
    cleanup();

    // Shown again: the import buttons are held while the correction runs, and it is not sent again.
    show(id);
    await waitFor(() => expect((screen.getByTestId("import-srt") as HTMLButtonElement).disabled).toBe(true), { timeout: 30_000 });
    await release("T1");
    await waitFor(() => expect(screen.getAllByTestId("shot-card").length).toBe(3), { timeout: 60_000 });
    await waitFor(() => expect((screen.getByTestId("import-srt") as HTMLButtonElement).disabled).toBe(false), { timeout: 60_000 });
    fireEvent.click(screen.getByTestId("import-srt"));
    expect(within(await screen.findByTestId("srt-dialog")).getByText("已矫正")).toBeTruthy();
    host.off("select_project_script_source_file");
    expect(await submits()).toHaveLength(1);
  });

  it.each([
    ["an import", "import"],
    ["another generation", "generate"],
    ["an optimisation", "optimise"],
  ])("after a stopped generation, %s submits once and succeeds", async (_label, next) => {
    const { id, projectPath } = await project(`停止后${next}`);
    if (next === "optimise") {
      const shot = (n: number) => ({ scene_number: `EP01_SC0${n}`, scene_title: "镜头", duration: 2, voice_content: "你好" });
      putFile(projectPath, "assets/script/voice_scenes_out_part01.json", JSON.stringify({ chapters: [{ chapter_number: 1, scenes: [shot(1), shot(2)] }] }));
    }
    await holdTasks();
    await startGeneration(id);
    fireEvent.click(button("停止生成"));
    // The stopped run returns with the stop text, not the failure text.
    await waitFor(() => expect(button("开始拆分").disabled).toBe(false), { timeout: 60_000 });
    expect((await screen.findAllByText("分镜生成已停止")).length).toBeGreaterThan(0);
    expect(screen.queryByText(/分镜生成失败/)).toBeNull();
    await host.setState({ taskScripts: {} });

    if (next === "import") {
      const source = path.join(host.home, `${id}-mine.txt`);
      writeFileSync(source, "镜头一：林夏推门进屋。\n镜头二：周野抬头。");
      host.on("select_project_script_source_file", () => source);
      fireEvent.click(screen.getByTestId("import-storyboard"));
      const dialog = await screen.findByTestId("import-dialog");
      fireEvent.click(within(dialog).getAllByRole("button", { name: "导入" })[0]);
      await waitFor(() => expect(within(dialog).getByText("已导入")).toBeTruthy(), { timeout: 60_000 });
      host.off("select_project_script_source_file");
    } else if (next === "optimise") {
      fireEvent.click(screen.getByTestId("optimise-storyboard"));
      const dialog = await screen.findByTestId("optimise-dialog");
      await waitFor(() => expect((within(dialog).getByTestId("optimise-start") as HTMLButtonElement).disabled).toBe(false), { timeout: 30_000 });
      fireEvent.click(within(dialog).getByTestId("optimise-start"));
      await waitFor(() => expect(within(dialog).getByTestId("optimise-state").textContent).toBe("优化完成并已采用"), { timeout: 60_000 });
    } else {
      fireEvent.click(button("开始拆分"));
    }
    await waitFor(() => expect(screen.getAllByTestId("shot-card").length).toBe(3), { timeout: 60_000 });
    expect(await submits()).toHaveLength(2);
  });
});
