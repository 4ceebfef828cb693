import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { App } from "./App";
import { readRouteParams } from "./routes";

let host: FakeHost;
const cnSession = { token: "t", userInfo: { region: "CN", username: "u" } };

function renderAt(search: string) {
  return render(<App params={readRouteParams(search)} />);
}

beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  host.on("resource_get_status", () => ({ ready: true }));
});
afterEach(() => {
  host.uninstall();
  vi.useRealTimers();
});

describe("view selection", () => {
  it("shows the sign-in check, then the sign-in page when there is no session", async () => {
    let answer!: (value: unknown) => void;
    host.on("lumetra_auth_refresh_session", () => new Promise((resolve) => (answer = resolve)));
    const { container } = renderAt("");
    expect(await screen.findByText("正在校验登录状态...")).toBeInTheDocument();
    await act(async () => answer(null));
    await waitFor(() => expect(container.querySelector('[data-view="sign-in"]')).not.toBeNull());
  });

  it.each([
    ["?view=workspace", "main"],
    ["?view=workspace&projectId=p1", "workspace"],
    ["?view=video-player", "main"],
    ["?view=projects", "main"],
    ["?view=recharge", "recharge"],
    ["?view=image-preview", "main"],
    ["?view=image-preview&src=x", "image-preview"],
  ])("signed in, %s shows the %s view", async (search, view) => {
    host.on("lumetra_auth_refresh_session", () => cnSession);
    const { container } = renderAt(search);
    await waitFor(() => expect(container.querySelector(`[data-view="${view}"]`)).not.toBeNull());
    expect(host.callsOf("lumetra_auth_refresh_session").length).toBeGreaterThan(0);
  });

  it("reads the workspace's project while the session check is still pending, and reads nothing for other views", async () => {
    host.on("lumetra_auth_refresh_session", () => new Promise(() => undefined));
    host.on("get_project", () => null);
    renderAt("?view=workspace&projectId=p1");
    await waitFor(() => expect(host.callsOf("get_project")).toEqual([{ projectId: "p1" }]));
    host.uninstall();
    host = installFakeHost();
    host.on("lumetra_auth_refresh_session", () => new Promise(() => undefined));
    renderAt("?view=projects");
    await act(async () => await new Promise((r) => setTimeout(r, 20)));
    expect(host.callsOf("get_project")).toEqual([]);
  });

  it("shows the check in place of the view while another window's sign-in is checked, then the view again", async () => {
    let answer: ((value: unknown) => void) | null = null;
    host.on("lumetra_auth_refresh_session", () => (answer ? new Promise((resolve) => (answer = resolve)) : cnSession));
    const { container } = renderAt("?view=recharge");
    await waitFor(() => expect(container.querySelector('[data-view="recharge"]')).not.toBeNull());
    await waitFor(() => expect(host.listened.has("lumetra-auth-changed")).toBe(true));
    answer = () => undefined;
    act(() => host.deliver("lumetra-auth-changed", { reason: "login" }));
    await waitFor(() => expect(container.querySelector('[data-view="checking"]')).not.toBeNull());
    expect(container.querySelector('[data-view="recharge"]')).toBeNull();
    await act(async () => answer!(cnSession));
    await waitFor(() => expect(container.querySelector('[data-view="recharge"]')).not.toBeNull());
  });

  it("shows a video-player page with a source without the sign-in check", async () => {
    const { container } = renderAt("?view=video-player&src=asset%3A%2F%2Flocalhost%2Fa.mp4");
    await waitFor(() => expect(container.querySelector('[data-view="video-player"]')).not.toBeNull());
    expect(host.callsOf("lumetra_auth_refresh_session")).toEqual([]);
  });

  it("keeps the developer probe reachable without signing in", async () => {
    host.on("get_settings", () => ({ homeDir: "" }));
    renderAt("?view=probe");
    const button = await screen.findByRole("button", { name: "get_settings" });
    act(() => button.click());
    expect(await screen.findByText('{"homeDir":""}')).toHaveAttribute("id", "invoke-result");
  });

  it("runs the update schedule only in windows that may update", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    host.on("lumetra_auth_refresh_session", () => cnSession);
    const view = renderAt("");
    await act(async () => vi.advanceTimersByTimeAsync(1_500));
    expect(host.callsOf("plugin:updater|check")).toHaveLength(1);
    view.unmount();
    host.uninstall();
    host = installFakeHost("recharge");
    host.on("lumetra_auth_refresh_session", () => cnSession);
    renderAt("?view=recharge");
    await act(async () => vi.advanceTimersByTimeAsync(5_000));
    expect(host.callsOf("plugin:updater|check")).toEqual([]);
  });
});
