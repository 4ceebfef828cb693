import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import { provideAssetEditor, type AssetEditorProps, type AssetEditorRequest } from "@/lib/workspace/assetEditor";
import { rememberLoadedState } from "@/lib/storyboard";
import StoryboardSection, { prefetchSection } from "./StoryboardSection";
import { EMPTY_DATA } from "./sectionModel";

let host: FakeHost;
let files: Record<string, string>;
let writes: string[];

const storyboard = (part: number, shots: object[]) => JSON.stringify({ chapters: [{ chapter_number: part, scenes: shots }] });

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  writes = [];
  files = {
    "assets/script/voice_scenes_out_part01.json": storyboard(1, [
      { scene_number: "EP01_SC01", scene_title: "开场", duration: 2.5, narrator_instructions: "林夏", voice_type: "张嘴说话", voice_content: "你好", set: "客厅", characters: ["林夏"] },
      { scene_number: "EP01_SC02", scene_title: "", duration: 0, voice_content: "无" },
    ]),
    "assets/script/voice_scenes_out_part02.json": storyboard(2, [{ scene_number: "EP02_SC01", scene_title: "次日", duration: 3 }]),
  };
  host.on("get_project", () => ({ id: "p1", projectName: "Demo", projectPath: "/projects/Demo", projectType: "精品流程--流水线模式" }));
  host.on("list_project_files", ({ relativeDir }) =>
    Object.keys(files)
      .filter((key) => key.startsWith(`${relativeDir}/`))
      .map((key) => key.slice(String(relativeDir).length + 1)),
  );
  host.on("list_project_text_files", () => ["剧_part01.txt", "剧_part02.txt", "剧_part03.txt"]);
  host.on("read_project_text_file", ({ relativePath }) => {
    const text = files[String(relativePath)];
    if (text === undefined) throw new Error("missing");
    return text;
  });
  host.on("write_project_text_file", ({ relativePath, content }) => {
    writes.push(String(relativePath));
    files[String(relativePath)] = String(content);
    return true;
  });
});
afterEach(() => host.uninstall());

describe("storyboard section", () => {
  it("lists every part's shots with counts, voice lines and the parts still to storyboard", async () => {
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    await waitFor(() => expect(screen.getAllByTestId("shot-card")).toHaveLength(3));
    expect(screen.getByTestId("storyboard-count").textContent).toBe("全部分镜 3 个 · 当前 6.5 秒（0分6.5秒）");
    expect(screen.getByTestId("not-storyboarded").textContent).toContain("EP03");
    // The panels follow the list in a pass of their own.
    await waitFor(() => expect(screen.getByTestId("part-choice").textContent).toBe("全部分片"));
    const first = screen.getAllByTestId("shot-card")[0];
    expect(within(first).getByText("林夏（张嘴说话）：你好")).toBeTruthy();
    expect(within(first).getByText("客厅 - 林夏")).toBeTruthy();
    expect(within(screen.getAllByTestId("shot-card")[1]).getByText("未命名分镜")).toBeTruthy();

    fireEvent.click(within(screen.getByTestId("part-menu")).getByText("EP02"));
    await waitFor(() => expect(screen.getAllByTestId("shot-card")).toHaveLength(1));
    expect(screen.getByTestId("storyboard-count").textContent).toBe("EP02 1 个 · 当前 3 秒（0分3秒）");
  });

  it("saves an edited shot through the editor", async () => {
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    // The part chosen in the first test is remembered for the window's life.
    await waitFor(() => expect(screen.getAllByTestId("shot-card").length).toBeGreaterThan(0));
    fireEvent.click(within(screen.getByTestId("part-menu")).getByText("全部"));
    await waitFor(() => expect(screen.getAllByTestId("shot-card")).toHaveLength(3));
    fireEvent.click(within(screen.getAllByTestId("shot-card")[0]).getByText("编辑"));
    const editor = await screen.findByTestId("shot-editor");
    expect(within(editor).getByText("编辑分镜 - EP01_SC01")).toBeTruthy();
    fireEvent.change(within(editor).getByTestId("editor-duration"), { target: { value: "abc" } });
    fireEvent.click(within(editor).getByText("保存"));
    await waitFor(() => expect(screen.queryByTestId("shot-editor")).toBeNull());
    expect(writes).toEqual(["assets/script/voice_scenes_out_part01.json"]);
    expect(JSON.parse(files["assets/script/voice_scenes_out_part01.json"]).chapters[0].scenes[0].duration).toBe(1);
    expect(files["assets/script/voice_scenes_out_part01.json"].endsWith("\n")).toBe(true);

  });

  it.each([
    ["a press", (button: HTMLElement) => fireEvent.pointerDown(button, { button: 0, ctrlKey: false, pointerType: "mouse" })],
    ["Enter", (button: HTMLElement) => fireEvent.keyDown(button, { key: "Enter" })],
  ])("a card's menu opens on its first use by %s and offers the insertions", async (_, open) => {
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    await waitFor(() => expect(screen.getAllByTestId("shot-card").length).toBeGreaterThan(0));
    const card = screen.getAllByTestId("shot-card")[0];
    open(within(card).getByRole("button", { name: "更多操作" }));
    fireEvent.click(await screen.findByText("在这个分镜前面添加分镜"));
    const editor = await screen.findByTestId("shot-editor");
    expect(within(editor).getByText(/EP01_SC01/)).toBeTruthy();
    fireEvent.click(within(editor).getByText("取消"));
    await waitFor(() => expect(screen.queryByTestId("shot-editor")).toBeNull());
  });

  it("loads from the reads started as the section was chosen only while they are fresh, and starts none for a held load", async () => {
    const section = { id: "premium-pipeline-storyboard", title: "分镜", icon: "", description: "", tips: [] };
    rememberLoadedState("held-scope", "p1:premium-pipeline", EMPTY_DATA);
    // Chosen how long before the render; the project reads asked for ahead of it, and the calls of
    // the whole load.
    const cases: Array<[string, { ageMs: number; loadCacheScope?: string }, { ahead: number; get: number; reads: number }]> = [
      ["fresh", { ageMs: 0 }, { ahead: 1, get: 1, reads: 2 }],
      ["too old", { ageMs: 5000 }, { ahead: 1, get: 2, reads: 3 }],
      ["held by its scope", { ageMs: 0, loadCacheScope: "held-scope" }, { ahead: 0, get: 1, reads: 2 }],
    ];
    for (const [name, { ageMs, loadCacheScope }, expected] of cases) {
      host.calls.length = 0;
      const now = Date.now();
      const clock = vi.spyOn(Date, "now").mockReturnValue(now - ageMs);
      prefetchSection({ projectId: "p1", section, flowVariant: "premium-pipeline", loadCacheScope });
      clock.mockRestore();
      const ahead = host.callsOf("get_project").length;
      const view = renderSection(StoryboardSection, section);
      await waitFor(() => expect(screen.getAllByTestId("shot-card")).toHaveLength(3));
      await screen.findByTestId("generation-controls");
      expect(within(screen.getAllByTestId("shot-card")[0]).getByText("林夏（张嘴说话）：你好"), name).toBeTruthy();
      expect({ ahead, get: host.callsOf("get_project").length, reads: host.callsOf("read_storyboard_files").length }, name).toEqual(expected);
      view.unmount();
    }
  });

  it("shows placeholders only once a load takes a while, and its panels before a slow file is in", async () => {
    const gate = () => {
      let resolve = () => {};
      const promise = new Promise<void>((done) => (resolve = done));
      return { promise, resolve };
    };
    const gates = { "part01.json": gate(), "part02.json": gate() };
    host.on("read_project_text_file", async ({ relativePath }) => {
      const held = Object.entries(gates).find(([end]) => String(relativePath).endsWith(end));
      if (held) await held[1].promise;
      const text = files[String(relativePath)];
      if (text === undefined) throw new Error("missing");
      return text;
    });
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    expect(screen.queryByTestId("storyboard-placeholders")).toBeNull();
    await screen.findByTestId("storyboard-placeholders");
    gates["part01.json"].resolve();
    await waitFor(() => expect(screen.getAllByTestId("shot-card")).toHaveLength(2));
    expect(screen.queryByTestId("storyboard-placeholders")).toBeNull();
    expect(screen.queryByTestId("generation-controls")).toBeNull();
    await screen.findByTestId("generation-controls");
    expect(screen.getAllByTestId("shot-card")).toHaveLength(2);
    gates["part02.json"].resolve();
    await waitFor(() => expect(screen.getAllByTestId("shot-card")).toHaveLength(3));
  });

  it("shows the episode's assets by group and hands edit and merge to the asset editor, reloading on its change", async () => {
    files["assets/script/step1_out.json"] = JSON.stringify({ characters: [{ name: "林夏", background: "记者" }] });
    const requests: AssetEditorRequest[] = [];
    let changed: (() => void) | null = null;
    let consume: ((id: string) => void) | null = null;
    provideAssetEditor(function Editor(props: AssetEditorProps) {
      if (props.requestedAssetAction && !requests.some((r) => r.id === props.requestedAssetAction!.id)) requests.push(props.requestedAssetAction);
      changed = props.onAssetMutationComplete;
      consume = props.onRequestedAssetActionConsumed;
      return null;
    });
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    await waitFor(() => expect(screen.getAllByTestId("shot-card").length).toBeGreaterThan(0));
    expect(screen.queryByTestId("episode-assets")).toBeNull();
    fireEvent.click(within(screen.getByTestId("part-menu")).getByText("EP01"));
    fireEvent.click(await screen.findByTestId("episode-assets"));
    const dialog = await screen.findByTestId("episode-assets-dialog");
    expect(within(dialog).getByText("EP01资产")).toBeTruthy();
    // The role's details come from the script's list file, which may still be loading.
    await within(dialog).findByText("记者");
    const cards = within(dialog).getAllByTestId("episode-asset-card");
    expect(cards.map((card) => card.textContent)).toEqual([expect.stringContaining("林夏"), expect.stringContaining("客厅")]);
    expect(within(cards[0]).getByText("记者")).toBeTruthy();
    expect(within(cards[0]).getByText("暂无参考图")).toBeTruthy();
    expect(within(cards[1]).getByText("暂无文字资料")).toBeTruthy();
    expect(within(cards[0]).getByText("EP01_SC01")).toBeTruthy();
    expect(within(dialog).getByText("本集暂无道具资产")).toBeTruthy();

    fireEvent.click(within(cards[1]).getByText("合并"));
    expect(await within(dialog).findByText("正在加载合并资产…")).toBeTruthy();
    await waitFor(() => expect(requests).toHaveLength(1));
    expect(requests[0]).toMatchObject({ action: "merge", kind: "scene", name: "客厅" });
    act(() => consume!(requests[0].id));
    expect(within(dialog).queryByText("正在加载合并资产…")).toBeNull();

    fireEvent.click(within(cards[0]).getByText("编辑"));
    expect(await within(dialog).findByText("正在打开资产编辑页…")).toBeTruthy();
    await waitFor(() => expect(requests).toHaveLength(2));
    expect(requests[1]).toMatchObject({ action: "edit", kind: "character", name: "林夏" });
    const reads = host.calls.filter((call) => call.cmd === "read_project_text_file").length;
    act(() => changed!());
    await waitFor(() => expect(host.calls.filter((call) => call.cmd === "read_project_text_file").length).toBeGreaterThan(reads));
  });
});
