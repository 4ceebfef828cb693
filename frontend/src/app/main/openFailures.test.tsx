import { configure, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { App } from "@/app/App";
import { readRouteParams } from "@/app/routes";

vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 4_000 });

let host: FakeHost;
const session = { token: "t", userInfo: { region: "CN", username: "alice" } };

// The main view loads lazily; load it once up front so the short waits below time the screens only.
beforeAll(async () => {
  await import("@/app/main/MainShell");
});

beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ code: 200, msg: "ok", data: [] }), { status: 200 })));
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("lumetra_auth_get_state", () => session);
  host.on("lumetra_get_base_url", () => "http://127.0.0.1:9");
  host.on("resource_get_status", () => ({ ready: true }));
  host.on("get_settings", () => ({ minimizeToTrayOnClose: false, projectStorageDir: null, logLevel: "info" }));
  host.on("list_projects", () => [{ id: "p-1", projectName: "片一", projectType: "文生图", projectPath: "/tmp/p-1" }]);
  host.on("lumetra_announcement_list_unread", () => []);
  host.on("lumetra_notification_list_unread", () => []);
  host.on("lumetra_notification_stream_start", () => 1);
  // Every new window fails as the host reports it.
  host.on("plugin:webview|create_webview_window", (args) => {
    const label = (args.options as { label: string }).label;
    setTimeout(() => host.deliver("lumetra://window-error", { label, error: "no display" }), 0);
    return null;
  });
});
afterEach(() => {
  host.uninstall();
  vi.unstubAllGlobals();
});

const toasts = () => [...document.querySelectorAll("[data-sonner-toast]")].map((t) => (t as HTMLElement).textContent ?? "");

describe("failures the member sees once", () => {
  it("a window that fails to open toasts once, with the opener's prefix", async () => {
    render(<App params={readRouteParams("")} />);
    fireEvent.click(await screen.findByRole("button", { name: "进入工作台" }));
    expect(await screen.findByText("工作台窗口打开失败：no display")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "充值" }));
    expect(await screen.findByText("充值窗口打开失败：no display")).toBeInTheDocument();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(toasts().filter((t) => t.includes("no display"))).toHaveLength(2);
  });

  it("a project folder that cannot be opened shows one prefix and the system's reason", async () => {
    host.on("open_project_directory", () => {
      throw "打开项目目录失败: No application is registered as handling this file";
    });
    render(<App params={readRouteParams("")} />);
    fireEvent.click(await screen.findByRole("button", { name: "打开目录" }));
    expect(await screen.findByText("打开项目目录失败：No application is registered as handling this file")).toBeInTheDocument();
  });
});
