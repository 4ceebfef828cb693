// The section's runs against the real back end and the development member service: the service
// holds each task running while the view is left and shown again.
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import "@testing-library/jest-dom/vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { describe, expect, it, vi } from "vitest";
import { renderSection } from "@/test/sectionHarness";
import AssetLibrarySection from "./AssetLibrarySection";
import { putFile } from "@/test/projectFiles";

vi.setConfig({ testTimeout: 180_000, hookTimeout: 120_000 });

const host = setupRealHost({ signIn: true, nodeUploads: true });
const SECTION = { id: "premium-pipeline-assets", title: "资产库" };

async function heldProject(name: string) {
  const project = await createTestProject(host, name);
  putFile(project.projectPath, "assets/pre_clipped/origin.txt", "阿林走进客栈，拿起一把剑。");
  // Every task stays running until the test answers it.
  await host.setState({ taskScripts: { "*": [{ status: "running" }] } });
  return project;
}

const submits = async () => taskRequests(await host.requests()).filter((r) => r.path.includes("/submit"));
const taskNumbers = async () => Object.keys(((await (await fetch(`${host.baseUrl}/__control/state`)).json()) as { task: { tasks: object } }).task.tasks);
const release = async (taskNo: string) => {
  await fetch(`${host.baseUrl}/__dev/task/${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success", progress: 100 }) });
};

/** Shows the section, runs `start`, leaves it and shows it again; answers the second view. */
async function startLeaveReturn(projectId: string, start: () => Promise<void> | void) {
  const first = renderSection(AssetLibrarySection, SECTION, projectId);
  await start();
  first.unmount();
  return renderSection(AssetLibrarySection, SECTION, projectId);
}

// A redraw project with one source shot; every task is held and the chat tasks answer one role.
async function heldRedrawProject(name: string) {
  const project = await createTestProject(host, name, { projectType: "转绘模式", redrawTarget: "赛博朋克", redrawStylePrompt: "霓虹" });
    putFile(project.projectPath, "redraw/source_shot/source_shot_EP01.json", JSON.stringify({ shots: [{ id: 1, text: "老王走进客栈" }] }));
    await host.setState({
      taskScripts: { "*": [{ status: "running" }] },
      taskChatFixtures: {
        character_source_shot_design_new: { json: { characters: [{ name: "老王", clothing: "夹克" }] } },
        set_source_shot_design: { json: { sets: [] } },
        prop_source_shot_design: { json: { props: [] } },
        character_redraw_target_design_new: { json: { characters: [{ name: "王博士", description: "机械臂" }] } },
      },
    });
  return project;
}

const stopButton = () => screen.findByRole("button", { name: "停止" }, { timeout: 30_000 });

describe("runs of the asset library outlive its view", () => {
  it.each([
    {
      name: "identification",
      tasks: 3,
      setUp: async () => {
        const json = { characters: [{ name: "阿林", description: "一位男性" }], sets: [{ name: "客栈" }], props: [{ name: "剑" }] };
        await host.setState({
          taskChatFixtures: { character_design_new: { json: { characters: json.characters } }, set_design: { json: { sets: json.sets } }, prop_design: { json: { props: json.props } } },
        });
      },
      start: async () => {
        const button = await screen.findByRole("button", { name: "识别全部" });
        await waitFor(() => expect(button).toBeEnabled());
        fireEvent.click(button);
        // Busy at once: the Stop button shows and the start control is disabled before any task answers.
        await stopButton();
        expect(screen.getByRole("button", { name: "识别全部" })).toBeDisabled();
        expect(screen.getByRole("button", { name: "生成全部" })).toBeDisabled();
      },
      result: async () => {
        for (const name of ["阿林", "客栈", "剑"]) expect(await screen.findByRole("article", { name }, { timeout: 60_000 })).toBeTruthy();
      },
    },
    {
      name: "pictures of 生成全部",
      // A character's portrait, then its turnaround drawn from it, a scene and two props.
      tasks: 5,
      setUp: async (root: string) => {
        putFile(root, "assets/script/step1_out.json", JSON.stringify({ characters: [{ name: "阿林", description: "一位男性" }] }));
        putFile(root, "assets/script/sets.json", JSON.stringify({ sets: [{ name: "客栈" }] }));
        putFile(root, "assets/script/props.json", JSON.stringify({ props: [{ name: "剑" }, { name: "灯笼" }] }));
      },
      start: async () => {
        await screen.findByRole("article", { name: "剑" });
        const button = await screen.findByRole("button", { name: "生成全部" });
        await waitFor(() => expect(button).toBeEnabled(), { timeout: 30_000 });
        fireEvent.click(button);
        await stopButton();
        await waitFor(() => expect(screen.getByRole("button", { name: "生成全部" })).toBeDisabled());
        // Identification waits while pictures are made.
        expect(screen.getByRole("button", { name: "识别全部" })).toBeDisabled();
      },
      result: async () => {
        for (const name of ["阿林", "客栈", "剑", "灯笼"]) {
          const card = await screen.findByRole("article", { name });
          await waitFor(() => expect(within(card).queryAllByText("暂无图片")).toHaveLength(0), { timeout: 60_000 });
        }
      },
    },
  ])("$name: shown running with Stop after a return, its result shown without a refresh, submitted once", async ({ name, setUp, start, result, tasks }) => {
    const project = await heldProject(`离开再回来-${name}`);
    await setUp(project.projectPath);
    await startLeaveReturn(project.id, start);
    // The new view shows the run as it stands and does not start it again.
    await stopButton();
    const released = new Set<string>();
    await waitFor(
      async () => {
        for (const taskNo of await taskNumbers()) if (!released.has(taskNo) && released.add(taskNo)) await release(taskNo);
        expect(released.size).toBe(tasks);
      },
      { timeout: 60_000 },
    );
    await result();
    await waitFor(() => expect(screen.queryByRole("button", { name: "停止" })).toBeNull(), { timeout: 60_000 });
    expect(await submits()).toHaveLength(tasks);
  });

  it("voices and local reference videos: a voice started in 处理音色 shows generating after a return, then generated with its local reference video made, without a refresh, submitted once", async () => {
    const project = await heldProject("离开再回来-音色");
    putFile(project.projectPath, "assets/script/step1_out.json", JSON.stringify({ characters: [{ name: "阿林", description: "一位男性" }] }));
    mkdirSync(path.join(project.projectPath, "assets/characters"), { recursive: true });
    const made = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=160x120", "-frames:v", "1", path.join(project.projectPath, "assets/characters/阿林.jpg")]);
    expect(made.status).toBe(0);
    const openVoices = async () => {
      const button = await screen.findByRole("button", { name: "处理音色" }, { timeout: 30_000 });
      await waitFor(() => expect(button).toBeEnabled(), { timeout: 30_000 });
      fireEvent.click(button);
      return screen.findByRole("dialog");
    };
    const first = renderSection(AssetLibrarySection, SECTION, project.id);
    await screen.findByRole("article", { name: "阿林" }, { timeout: 30_000 });
    const dialog = await openVoices();
    fireEvent.click(within(dialog).getByLabelText("跳过没有台词的角色"));
    fireEvent.click(within(dialog).getByLabelText("全部"));
    fireEvent.click(within(dialog).getByTestId("generate-voices"));
    await waitFor(async () => expect(await submits()).toHaveLength(1), { timeout: 60_000 });
    first.unmount();

    renderSection(AssetLibrarySection, SECTION, project.id);
    await screen.findByRole("article", { name: "阿林" }, { timeout: 30_000 });
    expect(await within(await openVoices()).findByText(/生成中，请稍候/)).toBeTruthy();
    await waitFor(async () => expect(await taskNumbers()).toHaveLength(1), { timeout: 30_000 });
    await release((await taskNumbers())[0]!);
    await waitFor(() => expect(screen.getByText("已生成")).toBeTruthy(), { timeout: 60_000 });
    await waitFor(() => expect(existsSync(path.join(project.projectPath, "assets/characters/videos/阿林_local_voice_reference.mp4"))).toBe(true), { timeout: 60_000 });
    expect(await submits()).toHaveLength(1);
  });

  it("AI add: a draft started in the add dialog keeps the add controls held after a return and ends with its notice, submitted once", async () => {
    const project = await heldProject("离开再回来-AI辅助");
    await host.setState({ taskChatFixtures: { add_set: { json: { sets: [{ name: "街道", group: "街道", description: "青石板路" }] } } } });
    const first = renderSection(AssetLibrarySection, SECTION, project.id);
    const add = await screen.findByRole("button", { name: "添加场景" });
    await waitFor(() => expect(add).toBeEnabled(), { timeout: 30_000 });
    fireEvent.click(add);
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("场景名称"), { target: { value: "街道" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "AI辅助生成" }));
    await waitFor(async () => expect(await submits()).toHaveLength(1), { timeout: 60_000 });
    first.unmount();

    // The dialog is the view's own and is gone; the draft is the section's and still holds its controls.
    renderSection(AssetLibrarySection, SECTION, project.id);
    await waitFor(() => expect(screen.getByRole("button", { name: "添加场景" })).toBeDisabled(), { timeout: 30_000 });
    await release("T1");
    expect(await screen.findByText("场景草稿已生成", undefined, { timeout: 60_000 })).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("button", { name: "添加场景" })).toBeEnabled(), { timeout: 30_000 });
    expect(await submits()).toHaveLength(1);
  });

  it("redraw source extraction and target design: held after a return, their assets shown without a refresh, nothing submitted again", async () => {
    const project = await heldRedrawProject("转绘离开再回来");
    const steps = async () => {
      fireEvent.click(await screen.findByRole("tab", { name: "逐步生成" }, { timeout: 30_000 }));
    };
    const releaseAll = async (from: number, count: number) => {
      const released = new Set<string>();
      await waitFor(
        async () => {
          for (const taskNo of (await taskNumbers()).slice(from)) if (!released.has(taskNo) && released.add(taskNo)) await release(taskNo);
          expect(released.size).toBe(count);
        },
        { timeout: 60_000 },
      );
    };
    // Extraction asks for each kind; the target design only for kinds that have source records.
    for (const [step, tasks, shown] of [
      ["生成原片资产", 3, () => screen.findByRole("article", { name: /老王/ }, { timeout: 60_000 })],
      ["生成目标资产", 1, () => screen.findByRole("article", { name: "王博士" }, { timeout: 60_000 })],
    ] as const) {
      const before = (await submits()).length;
      const sent = (await taskNumbers()).length;
      const first = renderSection(AssetLibrarySection, SECTION, project.id);
      await steps();
      const button = await screen.findByRole("button", { name: step });
      await waitFor(() => expect(button).toBeEnabled(), { timeout: 30_000 });
      fireEvent.click(button);
      await waitFor(async () => expect(await submits()).toHaveLength(before + tasks), { timeout: 60_000 });
      first.unmount();

      renderSection(AssetLibrarySection, SECTION, project.id);
      await steps();
      // Shown again: the step is held busy while its tasks run.
      await waitFor(() => expect(screen.getByRole("button", { name: step })).toBeDisabled(), { timeout: 30_000 });
      await releaseAll(sent, tasks);
      expect(await shown()).toBeTruthy();
      await waitFor(() => expect(screen.getByRole("button", { name: step })).toBeEnabled(), { timeout: 60_000 });
      expect(await submits()).toHaveLength(before + tasks);
      cleanup();
    }
  });

  it("the redraw one-click run: shown running with its step after a return, and it runs to its end once", async () => {
    const project = await heldRedrawProject("转绘一键离开再回来");
    const step = (id: string) => document.querySelector(`[data-step="${id}"]`)?.getAttribute("data-state");
    const first = renderSection(AssetLibrarySection, SECTION, project.id);
    const start = await screen.findByRole("button", { name: "开始生成" }, { timeout: 30_000 });
    await waitFor(() => expect(start).toBeEnabled(), { timeout: 30_000 });
    fireEvent.click(start);
    await waitFor(async () => expect(await submits()).toHaveLength(3), { timeout: 60_000 });
    first.unmount();

    renderSection(AssetLibrarySection, SECTION, project.id);
    // Shown again: the run is busy and its step is the one it is on.
    expect(await screen.findByRole("button", { name: "生成中..." }, { timeout: 30_000 })).toBeDisabled();
    expect(step("source")).toBe("running");
    const released = new Set<string>();
    await waitFor(
      async () => {
        for (const taskNo of await taskNumbers()) if (!released.has(taskNo) && released.add(taskNo)) await release(taskNo);
        expect(screen.getByRole("button", { name: "开始生成" })).toBeEnabled();
      },
      { timeout: 120_000, interval: 500 },
    );
    expect([step("source"), step("target")]).toEqual(["success", "success"]);
    expect(await screen.findByRole("article", { name: "王博士" }, { timeout: 30_000 })).toBeTruthy();
    // Each task went once: three source kinds, one target design, then the pictures and voices.
    const sent = (await submits()).length;
    expect(sent).toBe(released.size);
    expect(sent).toBeGreaterThanOrEqual(4);
  });

  it("stopping 生成全部 and starting again submits once more and runs normally", async () => {
    const project = await heldProject("停止再生成");
    putFile(project.projectPath, "assets/script/props.json", JSON.stringify({ props: [{ name: "剑" }] }));
    renderSection(AssetLibrarySection, SECTION, project.id);
    await screen.findByRole("article", { name: "剑" });
    const generate = await screen.findByRole("button", { name: "生成全部" });
    await waitFor(() => expect(generate).toBeEnabled(), { timeout: 30_000 });
    fireEvent.click(generate);
    await waitFor(async () => expect(await taskNumbers()).toHaveLength(1), { timeout: 60_000 });
    fireEvent.click(await stopButton());
    // The sent request runs to its end; until then the start stays disabled.
    expect(await screen.findByRole("button", { name: "停止中..." })).toBeDisabled();
    expect(screen.getByRole("button", { name: "生成全部" })).toBeDisabled();
    await release("T1");
    await waitFor(() => expect(screen.getByRole("button", { name: "生成全部" })).toBeEnabled(), { timeout: 60_000 });

    await host.setState({ taskScripts: {} });
    // The picture of the stopped run is there now; make it again.
    fireEvent.click(screen.getByRole("checkbox", { name: "跳过已有" }));
    fireEvent.click(screen.getByRole("button", { name: "生成全部" }));
    await waitFor(async () => expect(await submits()).toHaveLength(2), { timeout: 60_000 });
    await waitFor(() => expect(screen.queryByRole("button", { name: "停止" })).toBeNull(), { timeout: 60_000 });
    expect(readFileSync(path.join(project.projectPath, "assets/props/prop_剑.png")).length).toBeGreaterThan(0);
    expect(await submits()).toHaveLength(2);
  });
});
