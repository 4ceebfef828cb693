// The script section's long work against the real back end and the development service: it
// outlives the view and keeps the section's other writers of the part files waiting.
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetWindowMemory } from "@/lib/windowMemory";
import { resetRuns } from "@/lib/workspace/runs";
import { renderSection } from "@/test/sectionHarness";
import ScriptSection from "./ScriptSection";

const host = setupRealHost({ signIn: true });
const section = { id: "premium-pipeline-script", title: "剧本", componentKey: "script-import-tab" };
let project: { id: string; projectPath: string };
let projects = 0;

beforeEach(async () => {
  project = await createTestProject(host, `Script runs ${++projects}`);
});
afterEach(() => {
  cleanup();
  resetRuns();
  resetWindowMemory();
});

const submits = async () => taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit");
const importButtons = () => ["选择剧本", "输入文字", "追加剧本"].map((name) => screen.getByRole("button", { name }));

describe("script section runs", () => {
  it("keeps an optimisation running across leaving the section, and fills its answer into the kept panel", async () => {
    await host.setState({ taskScripts: { llm_script_optimization: [{ status: "running" }] }, taskChatTexts: { llm_script_optimization: "优化后的剧本" } });
    renderSection(ScriptSection, section, project.id);
    fireEvent.click(await screen.findByRole("button", { name: "输入文字" }));
    fireEvent.change(await screen.findByTestId("script-import-text"), { target: { value: "第一集 原文" } });
    fireEvent.click(screen.getByRole("button", { name: "剧本经典优化" }));
    await waitFor(async () => expect(await submits()).toHaveLength(1), { timeout: 10_000 });

    cleanup();
    renderSection(ScriptSection, section, project.id);
    expect(await screen.findByRole("button", { name: "优化中..." })).toBeDisabled();
    expect(screen.getByTestId("script-import-text")).toHaveValue("第一集 原文");

    const [taskNo] = Object.keys((await (await fetch(`${host.baseUrl}/__control/state`)).json()).task.tasks);
    await fetch(`${host.baseUrl}/__dev/task/${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success" }) });
    await waitFor(() => expect(screen.getByTestId("script-import-text")).toHaveValue("优化后的剧本"), { timeout: 20_000 });
    expect(screen.getByRole("button", { name: "剧本经典优化" })).toBeEnabled();
    expect(await submits()).toHaveLength(1);
  }, 40_000);

  it("disables the import buttons during a split-list save, and a view shown after it sees the renumbered files", async () => {
    for (const n of [1, 2, 3]) await host.backend("write_project_text_file", { projectId: project.id, relativePath: `assets/pre_clipped/剧本_part0${n}.txt`, content: `第${n}集` });
    // The save's writes go through the real back end; hold the first one so the save is seen running.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    host.on("write_project_text_file", async (args) => {
      await held;
      return host.backend("write_project_text_file", args);
    });
    try {
      renderSection(ScriptSection, section, project.id);
      const list = await screen.findByTestId("script-file-list");
      await waitFor(() => expect(within(list).getAllByRole("listitem")).toHaveLength(3));
      fireEvent.click(screen.getByRole("button", { name: /修改分拆/ }));
      fireEvent.click(within(within(list).getByText("剧本_part01.txt").closest("li")!).getByRole("button", { name: "删除" }));
      fireEvent.click(screen.getByRole("button", { name: "保存修改" }));
      fireEvent.click(await screen.findByRole("button", { name: "确定" }));
      await waitFor(() => expect(host.calls.some((c) => c.cmd === "write_project_text_file")).toBe(true));
      for (const button of importButtons()) expect(button).toBeDisabled();

      cleanup();
      renderSection(ScriptSection, section, project.id);
      for (const button of importButtons()) expect(button).toBeDisabled();
      release();
      await waitFor(() => expect(within(screen.getByTestId("script-file-list")).getAllByRole("listitem")).toHaveLength(2), { timeout: 10_000 });
      expect(screen.getByTestId("script-editor")).toHaveValue("第2集");
      for (const button of importButtons()) expect(button).toBeEnabled();
    } finally {
      release();
      host.off("write_project_text_file");
    }
  }, 40_000);
});
