import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "@/app/App";
import { readRouteParams } from "@/app/routes";
import { CLOSE_REQUESTED_EVENT } from "@/host";
import { publishWorkspaceStatus } from "@/lib/workspaceStatus";
import { PROJECT_CANCELLATION_EVENT } from "@/lib/tasks/projectCancellation";
import { createWorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { PROJECT_TYPES } from "./projectSections";
import { defineSectionComponent, SECTION_COMPONENTS } from "./sectionRegistry";

// Whole windows render here; leave room for a busy machine.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 6_000 });

let host: FakeHost;
let project: Record<string, unknown> | null;
let balance: () => unknown;
let cancellations: Array<{ projectId: string; reason: string }>;
const onCancel = (e: Event) => cancellations.push((e as CustomEvent).detail);
const session = { token: "t", userInfo: { region: "CN", username: "alice" } };

function setWidth(width: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  window.dispatchEvent(new Event("resize"));
}

// The window's view loads lazily; load it once up front so the waits below time the window only.
beforeAll(async () => {
  await import("@/app/WorkspaceRoute");
});

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  host.windows.add("project-workspace-p1");
  localStorage.clear();
  cancellations = [];
  window.addEventListener(PROJECT_CANCELLATION_EVENT, onCancel);
  setWidth(1440);
  project = {
    id: "p1",
    projectName: "Demo",
    projectPath: "/tmp/p1",
    projectType: "未知类型",
    projectMode: "解说模式",
    scriptLanguage: "中文剧本",
    style: { name: "国漫写实" },
    videoResolution: { description: "横屏16:9", width: 1280, height: 720 },
    updatedAt: "2026-12-15 10:00",
  };
  balance = () => ({ totalAvailableCredits: 12_345 });
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ code: 200, data: [] }), { status: 200 })));
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("lumetra_auth_get_state", () => session);
  host.on("lumetra_get_base_url", () => "http://127.0.0.1:9");
  host.on("resource_get_status", () => ({ ready: true }));
  host.on("lumetra_member_get_balance", () => balance());
  host.on("get_settings", () => ({}));
  host.on("get_project", () => project);
  host.on("list_projects", () => (project ? [project] : []));
});
afterEach(() => {
  window.removeEventListener(PROJECT_CANCELLATION_EVENT, onCancel);
  host.uninstall();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const renderWorkspace = async () => {
  const view = render(<App params={readRouteParams("?view=workspace&projectId=p1")} />);
  await screen.findByTestId("workspace-project-name");
  return view;
};
const nav = () => within(screen.getByRole("navigation"));
const chips = () => within(screen.getByTestId("project-chips")).getAllByRole("listitem").map((li) => li.textContent);

// First in the file: the menu's code loads with the first input of the window, once per page.
describe("account menu", () => {
  const press = (target: Element) => fireEvent.pointerDown(target, { button: 0, ctrlKey: false, pointerType: "mouse" });

  it("opens on a press made before its code has loaded, closes, and opens on the next press", async () => {
    await renderWorkspace();
    expect(screen.getByTestId("account-menu")).toHaveAttribute("aria-expanded", "false");
    press(screen.getByTestId("account-menu"));
    const menu = await screen.findByRole("menu");
    expect(within(menu).getByText("积分明细")).toBeInTheDocument();
    expect(screen.getByTestId("account-menu")).toHaveAttribute("aria-expanded", "true");
    fireEvent.keyDown(menu, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    press(screen.getByTestId("account-menu"));
    expect(await screen.findByRole("menu")).toBeInTheDocument();
  });
});

describe("workspace window", () => {
  it("shows the fallback sections with the placeholder and side cards, sets its title and size, and lays chips out by width", async () => {
    await renderWorkspace();
    expect(nav().getAllByRole("button").map((b) => b.getAttribute("data-section-id"))).toEqual([
      "script", "scene-script", "character", "scene-image", "cover", "voice", "tts", "clip", "lip-sync", "merge",
    ]);
    for (const id of ["script", "merge"]) {
      fireEvent.click(nav().getByText(id === "script" ? "剧本导入" : "视频片段合成"));
      expect(await screen.findByTestId("module-placeholder")).toHaveAttribute("data-section-id", id);
      expect(within(screen.getByTestId("workspace-side-cards")).getByText("当前项目信息")).toBeInTheDocument();
    }
    expect(screen.getByText("把已生成的片段拼接为完整视频草稿。")).toBeInTheDocument();
    await waitFor(() => expect(host.callsOf("plugin:window|set_title")).toContainEqual({ label: "project-workspace-p1", value: "项目工作台 - Demo" }));
    expect(host.callsOf("center_project_workspace_window_title")).toContainEqual({ title: "项目工作台 - Demo" });
    expect(host.callsOf("plugin:window|set_min_size")).toContainEqual({ label: "project-workspace-p1", value: { width: 1400, height: 760 } });

    expect(chips()).toEqual(["未知类型", "横屏16:9", "国漫写实", "解说模式", "中文剧本"]);
    act(() => setWidth(1439));
    expect(chips()).toEqual(["未知类型", "横屏16:9", "+3"]);
    act(() => setWidth(1050));
    expect(chips()).toEqual(["未知类型", "横屏16:9", "+3"]);
    act(() => setWidth(1049));
    expect(chips()).toEqual(["未知类型", "+4"]);
    expect(screen.getByRole("button", { name: "更多项目属性：横屏16:9、国漫写实、解说模式、中文剧本" })).toHaveAttribute("title", "横屏16:9 · 国漫写实 · 解说模式 · 中文剧本");
    expect(screen.getByTestId("account-credits")).toHaveTextContent("12,345");
    // A line that names no reporter is the workspace's, in the member's language.
    act(() => createWorkspaceStatusPublisher({ projectId: "p1" }).success("自检完成"));
    await waitFor(() => expect(screen.getByTestId("status-source")).toHaveTextContent(/^工作台$/));
  });

  it("starts a redraw project at its import without style, mode or language, and keeps a selection the new type holds", async () => {
    project = { ...project, projectType: "精品流程--流水线模式" };
    await renderWorkspace();
    expect(nav().getAllByRole("button")).toHaveLength(9);
    fireEvent.click(nav().getByText("资产生成"));
    await waitFor(() => expect(nav().getByText("资产生成").closest("button")).toHaveAttribute("aria-current", "page"));
    project = { ...project, projectType: "转绘模式" };
    await act(async () => host.deliver("projects-changed", { projectId: "p1", action: "update" }));
    await waitFor(() => expect(nav().getAllByRole("button")[0]).toHaveAttribute("data-section-id", "redraw-video-import"));
    expect(nav().getByText("资产生成").closest("button")).toHaveAttribute("aria-current", "page");
    expect(chips()).toEqual(["转绘模式", "横屏16:9"]);
    project = { ...project, projectType: "参考生图-new" };
    await act(async () => host.deliver("projects-changed", { projectId: "p1", action: "update" }));
    await waitFor(() => expect(nav().getAllByRole("button")[0].closest("button")).toHaveAttribute("aria-current", "page"));
  });

  it.each([
    ["a child account without a parent name", () => ({ totalAvailableCredits: 10, parentTotalAvailableCredits: "4,000" }), "主账号4,000", true],
    ["a failed balance read", () => { throw "网络错误"; }, "--", false],
  ])("shows the credits of %s", async (_name, reply, text, low) => {
    balance = reply;
    await renderWorkspace();
    await waitFor(() => expect(screen.getByTestId("account-credits")).toHaveTextContent(text));
    expect(screen.getByTestId("account-credits").querySelector("[data-low-credits]") !== null).toBe(low);
    if (text === "--") expect(await screen.findByText("加载积分余额失败：网络错误")).toBeInTheDocument();
  });

  it("refreshes without remounting the section while a task of the project runs, and remounts it otherwise", async () => {
    await renderWorkspace();
    const before = screen.getByTestId("module-placeholder");
    const fetches = () => host.callsOf("get_project").length;
    const start = fetches();
    act(() => publishWorkspaceStatus({ projectId: "p1", sectionId: "script", source: "剧本导入", taskKey: "k", state: "running", message: "跑" }));
    act(() => publishWorkspaceStatus({ projectId: "other", sectionId: "x", source: "x", taskKey: "z", state: "success", message: "外" }));
    fireEvent.click(screen.getByRole("button", { name: "刷新" }));
    expect(await screen.findByText("当前有任务运行中，已刷新项目摘要，暂不重载模块内容")).toBeInTheDocument();
    expect(fetches()).toBeGreaterThan(start);
    expect(screen.getByTestId("module-placeholder")).toBe(before);
    expect(screen.getByTestId("status-message")).toHaveTextContent("跑");

    act(() => publishWorkspaceStatus({ projectId: "p1", sectionId: "script", source: "剧本导入", taskKey: "k", state: "success", message: "好" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "刷新" })).toBeEnabled());
    fireEvent.click(screen.getByRole("button", { name: "刷新" }));
    await waitFor(() => expect(screen.getByTestId("module-placeholder")).not.toBe(before));
  });

  it("re-renders neither the header nor the section for a status publish", async () => {
    let renders = 0;
    function Counted() {
      renders++;
      return <p data-testid="counted-section">section</p>;
    }
    // The hand-drawn type opens on a section whose choice carries props, rebuilt on each window render.
    project = { ...project, projectType: PROJECT_TYPES.premiumHanddraw };
    SECTION_COMPONENTS.FreeVideoSection = defineSectionComponent(async () => ({ default: Counted }));
    try {
      await renderWorkspace();
      await screen.findByTestId("counted-section");
      const settled = renders;
      const header = screen.getByTestId("workspace-project-name");
      // The window itself still renders for other reasons (a resize): the section does not.
      act(() => setWidth(1400));
      act(() => publishWorkspaceStatus({ projectId: "p1", sectionId: "script", source: "剧本导入", taskKey: "k", state: "running", message: "跑" }));
      act(() => publishWorkspaceStatus({ projectId: "p1", sectionId: "script", source: "剧本导入", taskKey: "k", state: "success", message: "好" }));
      expect(screen.getByTestId("status-message")).toHaveTextContent("好");
      expect(renders).toBe(settled);
      expect(screen.getByTestId("workspace-project-name")).toBe(header);
    } finally {
      delete SECTION_COMPONENTS.FreeVideoSection;
    }
  });

  it("sends one cancellation and one destroy for two close requests", async () => {
    await renderWorkspace();
    await waitFor(() => expect(host.listened.has(CLOSE_REQUESTED_EVENT)).toBe(true));
    act(() => {
      host.deliver(CLOSE_REQUESTED_EVENT, { label: "project-workspace-p1" });
      host.deliver(CLOSE_REQUESTED_EVENT, { label: "project-workspace-p1" });
    });
    await waitFor(() => expect(host.callsOf("plugin:window|destroy")).toEqual([{ label: "project-workspace-p1" }]));
    expect(cancellations).toEqual([expect.objectContaining({ projectId: "p1", reason: "项目窗口已关闭，已请求停止当前项目任务" })]);
  });

  it("goes back to the list: shows and focuses the main window, cancels, closes", async () => {
    await renderWorkspace();
    fireEvent.click(screen.getByRole("button", { name: "返回项目列表" }));
    await waitFor(() => expect(host.callsOf("plugin:window|close")).toEqual([{ label: "project-workspace-p1" }]));
    const order = host.calls.map((c) => c.cmd).filter((c) => ["plugin:window|show", "plugin:window|set_focus", "plugin:window|close"].includes(c));
    expect(order).toEqual(["plugin:window|show", "plugin:window|set_focus", "plugin:window|close"]);
    expect(host.callsOf("plugin:window|show")).toEqual([{ label: "main" }]);
    expect(cancellations).toHaveLength(1);
  });

  it("offers to close the window when the project is missing", async () => {
    project = null;
    render(<App params={readRouteParams("?view=workspace&projectId=p1")} />);
    fireEvent.click(await screen.findByRole("button", { name: "关闭窗口" }));
    expect(screen.getByText("未找到项目")).toBeInTheDocument();
    await waitFor(() => expect(host.callsOf("plugin:window|close")).toHaveLength(1));
    expect(cancellations).toHaveLength(1);
  });
});

describe("status bar", () => {
  it("alternates two running lines every 3.2 s, drops the finished one, and ignores other projects", async () => {
    await renderWorkspace();
    // The window's own media check runs first; its running line would join the rotation.
    await waitFor(() => expect(screen.getByTestId("status-message")).toHaveTextContent("本地媒体工具已就绪"));
    vi.useFakeTimers({ shouldAdvanceTime: false, toFake: ["setInterval", "clearInterval"] });
    act(() => {
      publishWorkspaceStatus({ projectId: "p1", sectionId: "a", source: "A", taskKey: "1", state: "running", message: "甲" });
      publishWorkspaceStatus({ projectId: "p1", sectionId: "b", source: "B", taskKey: "2", state: "running", message: "乙", progress: { completed: 0, total: 0 } });
    });
    const message = () => screen.getByTestId("status-message").textContent;
    const first = message();
    act(() => vi.advanceTimersByTime(3200));
    expect(message()).not.toBe(first);
    act(() => vi.advanceTimersByTime(3200));
    expect(message()).toBe(first);
    act(() => publishWorkspaceStatus({ projectId: "p2", sectionId: "a", source: "A", taskKey: "1", state: "success", message: "别的项目" }));
    expect(screen.queryByText("别的项目")).toBeNull();
    act(() => publishWorkspaceStatus({ projectId: "p1", sectionId: "a", source: "A", taskKey: "1", state: "success", message: "甲好了" }));
    expect(message()).toBe("乙");
    expect(screen.getByTestId("status-progress")).toHaveTextContent("运行中");
    act(() => vi.advanceTimersByTime(6400));
    expect(message()).toBe("乙");
    fireEvent.click(screen.getByRole("button", { name: "查看状态详情" }));
    expect(within(screen.getByTestId("status-history")).getByText(/甲好了/)).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "工作台状态详情" })).toHaveTextContent(/最近 \d+ 条状态记录/);
  });

  it("shows a line published before the language changed in the language the window shows now", async () => {
    await renderWorkspace();
    const switchTo = (language: string) =>
      act(async () => {
        window.dispatchEvent(new StorageEvent("storage", { key: "lumetra.uiLanguage", newValue: language }));
      });
    // The window's media check reports once, in the language of its start.
    await waitFor(() => expect(screen.getByTestId("status-message")).toHaveTextContent("本地媒体工具已就绪"));
    try {
      await switchTo("en-US");
      await waitFor(() => expect(screen.getByTestId("status-message")).toHaveTextContent("Local media tools are ready"));
      expect(screen.getByTestId("status-source")).toHaveTextContent("Media Resources");
      fireEvent.click(screen.getByRole("button", { name: "View status details" }));
      const history = screen.getByTestId("status-history");
      expect(within(history).getAllByText(/Media Resources · .* · Local media tools are ready/).length).toBeGreaterThan(0);
      expect(history).not.toHaveTextContent(/[\u4e00-\u9fff]/u);
    } finally {
      await switchTo("zh-CN");
      localStorage.clear();
    }
    await waitFor(() => expect(screen.getByTestId("status-message")).toHaveTextContent("本地媒体工具已就绪"));
  });

  it("checks the feedback text and shows the default failure text", async () => {
    host.on("compress_error_logs", () => {
      throw "";
    });
    await renderWorkspace();
    fireEvent.click(screen.getByRole("button", { name: "反馈问题" }));
    const dialog = await screen.findByTestId("feedback-dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "提交" }));
    expect(within(dialog).getByRole("alert")).toHaveTextContent("请详细描述您遇到的问题。");
    fireEvent.change(within(dialog).getByRole("textbox"), { target: { value: "  坏了  " } });
    expect(within(dialog).queryByRole("alert")).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "提交" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("反馈提交失败，请稍后重试。");
  });
});
