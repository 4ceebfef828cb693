import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { App } from "@/app/App";
import { readRouteParams } from "@/app/routes";

vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 4_000 });
// The views load lazily with the UI kit; load the kit once up front so the short waits time the screens only.
beforeAll(async () => {
  await import("@/lib/ui");
});

let host: FakeHost;
const session = { token: "t", userInfo: { region: "CN", username: "alice" } };
const found = <E extends Element>(selector: string, root: ParentNode = document) =>
  waitFor(() => {
    const element = root.querySelector<E>(selector);
    if (!element) throw new Error(`no ${selector}`);
    return element;
  });
const item = (code: string, title: string, value: Record<string, unknown>) => ({ code, title, value });
const configItems: Record<string, unknown[]> = {
  project_type_dropdown: [item("t2i", "文生图", { value: "文生图" }), item("i2i", "图生图", { value: "图生图" })],
  project_mode_dropdown: [item("narration", "解说模式", { value: "解说模式" })],
  script_language_dropdown: [item("zh", "中文剧本", { value: "中文剧本" })],
  project_resolution_dropdown: [item("r169", "横屏16:9", { value: "16:9", width: 1280, height: 720 })],
};

beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const u = new URL(url);
      const data = u.pathname === "/client/config-items" ? (configItems[u.searchParams.get("group") ?? ""] ?? []) : [];
      return new Response(JSON.stringify({ code: 200, msg: "ok", data }), { status: 200 });
    }),
  );
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("lumetra_auth_get_state", () => session);
  host.on("lumetra_get_base_url", () => "http://127.0.0.1:9");
  host.on("resource_get_status", () => ({ ready: true }));
  host.on("get_settings", () => ({ minimizeToTrayOnClose: false, projectStorageDir: null, logLevel: "info" }));
  host.on("lumetra_config_get_select_style", () => ({ styles: [{ id: 1, name: "水墨", bgColor: "#000", imgUrl: "https://127.0.0.1:9/ink.png" }] }));
  host.on("lumetra_announcement_list_unread", () => []);
  host.on("lumetra_notification_list_unread", () => []);
  host.on("lumetra_notification_stream_start", () => 1);
});
afterEach(() => {
  host.uninstall();
  vi.unstubAllGlobals();
});

describe("style pictures and option buttons", () => {
  it("a project card whose style picture fails shows the style's letter", async () => {
    host.on("list_projects", () => [
      { id: "p-1", projectName: "片一", projectType: "文生图", projectPath: "/tmp/p-1", style: { name: "水墨", bgColor: "#123456", imgUrl: "https://127.0.0.1:9/gone.png" } },
    ]);
    render(<App params={readRouteParams("")} />);
    const card = await found<HTMLElement>('[data-project-card="p-1"]');
    const img = await found<HTMLImageElement>("img", card);
    fireEvent.error(img);
    expect(card.querySelector("img")).toBeNull();
    expect(within(card).getByText("水")).toBeInTheDocument();
  });

  it("a card's statistics follow the project's files when the list is fetched again on focus", async () => {
    host.on("list_projects", () => [{ id: "p-1", projectName: "片一", projectType: "精品流程--流水线模式", projectPath: "/tmp/p-1", style: { name: "水墨" } }]);
    let parts: string[] = [];
    host.on("list_project_files", ({ relativeDir }) => (relativeDir === "assets/pre_clipped" ? parts : []));
    host.on("list_project_directories", () => []);
    render(<App params={readRouteParams("")} />);
    const card = await found<HTMLElement>('[data-project-card="p-1"]');
    await waitFor(() => expect(within(card).getByLabelText("分片 0")).toBeInTheDocument());
    parts = ["片一_part01.txt", "片一_part02.txt"];
    window.dispatchEvent(new Event("blur"));
    window.dispatchEvent(new Event("focus"));
    await waitFor(() => expect(within(card).getByLabelText("分片 2")).toBeInTheDocument());
  });

  it("the style picker shows the letter for a failed picture; the chosen option is filled, the others outlined", async () => {
    host.on("list_projects", () => []);
    render(<App params={readRouteParams("")} />);
    fireEvent.click(await screen.findByRole("button", { name: "新建第一个项目" }));
    const form = await found<HTMLElement>("[data-project-form]");
    const style = await within(form).findByRole("button", { name: /水墨/ });
    fireEvent.error(style.querySelector("img")!);
    expect(style.querySelector("img")).toBeNull();
    expect(style.querySelector("[data-thumbnail-fallback]")).toHaveTextContent("水");

    const chosen = await within(form).findByRole("button", { name: "文生图" });
    const other = within(form).getByRole("button", { name: "图生图" });
    expect(chosen).toHaveAttribute("aria-pressed", "true");
    expect(chosen).toHaveClass("bg-primary", "text-primary-foreground");
    expect(other).toHaveClass("border-border");
    expect(other).not.toHaveClass("bg-primary");
  });
});
