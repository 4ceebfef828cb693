import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { App } from "@/app/App";
import { readRouteParams } from "@/app/routes";

// Whole windows render here; leave room for a busy machine.
vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 4_000 });
// The views load lazily with the UI kit; load the kit once up front so the short waits time the screens only.
beforeAll(async () => {
  await import("@/lib/ui");
});

let host: FakeHost;
let settings: Record<string, unknown>;
let projects: Array<Record<string, unknown>>;
const session = { token: "t", userInfo: { region: "CN", username: "alice" } };

const item = (code: string, title: string, value: Record<string, unknown>, subtitle?: string) => ({ code, title, subtitle, value });
const configItems: Record<string, unknown[]> = {
  project_type_dropdown: [
    item("t2i", "文生图", { value: "文生图" }),
    item("pipeline", "精品流程", { value: "精品流程-流水线模式" }, "一气呵成"),
    item("broken", "坏选项", { name: "x" }),
  ],
  project_mode_dropdown: [item("narration", "解说模式", { value: "解说模式" }), item("story", "剧情模式", { value: "剧情模式" })],
  script_language_dropdown: [item("zh", "中文剧本", { value: "中文剧本" })],
  project_resolution_dropdown: [item("r169", "横屏16:9", { value: "16:9", width: 1280, height: 720 })],
};

function stubService() {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const u = new URL(url);
      const data = u.pathname === "/client/config-items" ? (configItems[u.searchParams.get("group") ?? ""] ?? []) : [];
      return new Response(JSON.stringify({ code: 200, msg: "ok", data }), { status: 200 });
    }),
  );
}

// The window loads its view lazily; load it once up front so no test waits on the first import.
beforeAll(async () => {
  await import("./MainShell");
}, 60_000);

beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  settings = { minimizeToTrayOnClose: false, projectStorageDir: null, logLevel: "info" };
  projects = [];
  stubService();
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("lumetra_auth_get_state", () => session);
  host.on("lumetra_get_base_url", () => "http://127.0.0.1:9");
  host.on("resource_get_status", () => ({ ready: true }));
  host.on("lumetra_member_get_balance", () => ({ totalAvailableCredits: "12,345" }));
  host.on("get_settings", () => settings);
  host.on("save_settings", (args) => {
    settings = args.settings as Record<string, unknown>;
    return null;
  });
  host.on("list_projects", () => projects);
  host.on("lumetra_config_get_select_style", () => ({ styles: [{ id: 1, name: "国漫写实", bgColor: "#000" }, { id: 2, name: "日系动画", bgColor: "#ffffff" }] }));
  host.on("lumetra_announcement_list_unread", () => []);
  host.on("lumetra_notification_list_unread", () => []);
  host.on("lumetra_notification_stream_start", () => 1);
});
afterEach(() => {
  host.uninstall();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const renderMain = () => render(<App params={readRouteParams("")} />);

describe("project manager", () => {
  it("creates a project in the dialog, shows its card and opens its workspace", async () => {
    host.on("create_project", (args) => {
      const input = args.input as Record<string, unknown>;
      const created = { ...input, id: "p-1", projectPath: "/tmp/p-1", createdAt: "2026-12-15" };
      projects = [created];
      return created;
    });
    renderMain();
    fireEvent.click(await screen.findByRole("button", { name: "新建第一个项目" }));
    // The form's code arrives after the first view: wait for the form itself.
    const form = await waitFor(() => {
      const found = document.querySelector<HTMLElement>("[data-project-form]");
      expect(found).not.toBeNull();
      return found!;
    });
    const pipeline = await within(form).findByRole("button", { name: /精品流程.*一气呵成/ });
    expect(within(form).queryByRole("button", { name: /坏选项/ })).toBeNull();
    fireEvent.click(pipeline);
    expect(within(form).getByRole("button", { name: "剧情模式" })).toHaveAttribute("aria-pressed", "true");
    const dark = within(form).getByText("国漫写实");
    expect(dark).toHaveAttribute("data-caption-color", "#f8fafc");
    expect(within(form).getByText("日系动画")).toHaveAttribute("data-caption-color", "#0f172a");
    fireEvent.click(screen.getByRole("button", { name: "创建项目" }));
    expect(await screen.findByText("请输入项目名称")).toBeInTheDocument();
    expect(host.callsOf("create_project")).toEqual([]);
    fireEvent.change(within(form).getByPlaceholderText("例如：猫咪冒险记"), { target: { value: "  猫咪冒险  " } });
    fireEvent.click(screen.getByRole("button", { name: "创建项目" }));
    await waitFor(() => expect(host.callsOf("create_project")).toHaveLength(1));
    expect(host.callsOf("create_project")[0].input).toMatchObject({
      projectName: "猫咪冒险",
      projectType: "精品流程-流水线模式",
      projectMode: "剧情模式",
      scriptLanguage: "中文剧本",
      videoResolution: { name: "1280_720", width: 1280, height: 720, aspectRatio: "16:9", description: "横屏16:9" },
      style: { name: "日系动画" },
      redrawTarget: "",
      redrawStylePrompt: "",
    });
    expect(await screen.findByText("项目已创建")).toBeInTheDocument();
    await waitFor(() => expect(document.querySelector('[data-project-card="p-1"]')).not.toBeNull());
    expect(screen.getByText("共 1 个项目")).toBeInTheDocument();
    await waitFor(() =>
      expect(host.callsOf("plugin:webview|create_webview_window").map((a) => (a.options as { label: string }).label)).toContain("project-workspace-p-1"),
    );
  });

  it("asks before deleting and reports a refusal", async () => {
    projects = [{ id: "p-9", projectName: "旧项目", projectType: "精品流程-手搓模式", projectPath: "/tmp/p-9" }];
    host.on("delete_project", () => false);
    renderMain();
    fireEvent.click(await screen.findByRole("button", { name: "删除项目" }));
    expect(screen.getByText("确定删除项目「旧项目」吗？项目目录和配置文件都会一起删除。")).toBeInTheDocument();
    expect(host.callsOf("delete_project")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(await screen.findByText("项目删除失败")).toBeInTheDocument();
    expect(host.callsOf("delete_project")).toEqual([{ projectId: "p-9" }]);
    expect(host.callsOf("plugin:webview|create_webview_window")).toEqual([]);
  });
});

describe("header", () => {
  it.each([
    ["12,345", "12,345", false],
    [5000, "5,000", true],
    [5000.01, "5,000.01", false],
  ])("shows balance %s as %s (low: %s)", async (balance, text, low) => {
    host.on("lumetra_member_get_balance", () => balance);
    renderMain();
    fireEvent.click(await screen.findByRole("button", { name: /alice/ }));
    const credits = await screen.findByLabelText(text);
    expect(credits.hasAttribute("data-low-credits")).toBe(low);
  });

  it("signs out when the balance answer says the session expired", async () => {
    host.on("lumetra_member_get_balance", () => {
      throw "HTTP 401 unauthorized";
    });
    host.on("lumetra_auth_logout", () => {
      host.on("lumetra_auth_refresh_session", () => null);
      return null;
    });
    const { container } = renderMain();
    expect(await screen.findByText("登录状态已失效，请重新登录。")).toBeInTheDocument();
    await waitFor(() => expect(container.querySelector('[data-view="sign-in"]')).not.toBeNull());
  });
});

describe("settings page", () => {
  async function openSettings() {
    renderMain();
    fireEvent.click(await screen.findByRole("button", { name: /alice/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "设置" }));
    return screen.findByText("项目产出目录");
  }

  it.each([
    ["/home/u/Projects/", "新项目将保存到：/home/u/Projects"],
    ["/home/u/Work", "新项目将保存到：/home/u/Work/projects"],
  ])("saves the chosen folder %s and shows where projects go", async (folder, line) => {
    host.on("pick_directory", () => folder);
    await openSettings();
    fireEvent.click(screen.getByRole("button", { name: "浏览目录" }));
    expect(await screen.findByText(line)).toBeInTheDocument();
    expect(host.callsOf("pick_directory")).toEqual([{}]);
    expect(host.callsOf("save_settings")).toEqual([{ settings: { minimizeToTrayOnClose: false, projectStorageDir: folder, logLevel: "info" } }]);
  });

  it("resets to the default folder and saves the whole record on each toggle", async () => {
    settings.projectStorageDir = "/data/projects";
    await openSettings();
    fireEvent.click(screen.getByRole("button", { name: "使用默认" }));
    expect(await screen.findByText(/新项目将使用默认 projects 目录：Linux 为用户数据目录下的 Lumetra\/projects/)).toBeInTheDocument();
    expect(host.callsOf("save_settings")[0]).toEqual({ settings: { minimizeToTrayOnClose: false, projectStorageDir: null, logLevel: "info" } });
    const tray = screen.getByRole("switch", { name: /关闭窗口时最小化到托盘|最小化/ });
    // A real switch, not a styled checkbox.
    expect(tray.tagName).toBe("BUTTON");
    expect(tray).toHaveAttribute("aria-checked", "false");
    fireEvent.click(tray);
    await waitFor(() => expect(host.callsOf("save_settings")).toHaveLength(2));
    expect(host.callsOf("save_settings")[1]).toEqual({ settings: { minimizeToTrayOnClose: true, projectStorageDir: null, logLevel: "info" } });
  });

  it("toasts a refused save and keeps the shown folder", async () => {
    host.on("pick_directory", () => "/elsewhere");
    host.on("save_settings", () => {
      throw "目标目录已存在同名项目";
    });
    await openSettings();
    fireEvent.click(screen.getByRole("button", { name: "浏览目录" }));
    expect(await screen.findByText("保存设置失败：目标目录已存在同名项目")).toBeInTheDocument();
    expect(screen.getByText(/新项目将使用默认 projects 目录/)).toBeInTheDocument();
  });
});

describe("notifications", () => {
  it("refreshes the unread notifications once for the same id arriving three times within 300 ms", async () => {
    let unread: unknown[] = [];
    host.on("lumetra_notification_list_unread", () => unread);
    renderMain();
    await waitFor(() => expect(host.listened.has("lumetra:notification")).toBe(true));
    await waitFor(() => expect(host.callsOf("lumetra_notification_stream_start")).toHaveLength(1));
    const before = host.callsOf("lumetra_notification_list_unread").length;
    unread = [{ announcementId: "123", title: "新消息", content: "a\nb" }];
    await act(async () => {
      host.deliver("lumetra:notification", { notificationId: "0123" });
      host.deliver("lumetra:notification", { notificationId: "abc" });
      host.deliver("lumetra:notification", { notificationId: "123" });
      host.deliver("lumetra:notification", { notificationId: "123" });
      host.deliver("lumetra:notification", { notificationId: " 123 " });
    });
    await waitFor(() => expect(host.callsOf("lumetra_notification_list_unread").length).toBe(before + 1));
    expect(await screen.findByText("收到 1 条新通知")).toBeInTheDocument();
    await new Promise((r) => setTimeout(r, 400));
    expect(host.callsOf("lumetra_notification_list_unread").length).toBe(before + 1);
  });
});
