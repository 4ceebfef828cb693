import { waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { act } from "react";
import { boot } from "./boot";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  document.body.innerHTML = '<div id="root"></div>';
});
afterEach(() => host.uninstall());


describe("boot", () => {
  it("shows the fatal dialog for a start-up error, renders nothing and exits with code 1", async () => {
    host.on("get_init_error", () => ({ path: "", error: "bad json" }));
    const root = document.getElementById("root")!;
    expect(await boot(root)).toBe("fatal");
    await waitFor(() => expect(host.callsOf("plugin:process|exit")).toEqual([{ code: 1 }]));
    const [dialog] = host.callsOf("plugin:dialog|message");
    expect(dialog).toMatchObject({ title: "配置加载失败", kind: "error" });
    expect(String(dialog.message).split("\n")).toEqual([
      "无法读取配置文件：",
      "~/.lumetra/config.json",
      "",
      "错误详情：",
      "bad json",
      "",
      "请手动检查 JSON 是否有效，或从同目录的备份文件（如 config.json.bak）恢复。",
      "",
      "应用将退出以便您进行修复。",
    ]);
    expect(root.childElementCount).toBe(0);
    expect(document.title).toBe("Lumetra Studio");
  });

  // Before the other rendering case: the early check is once per page.
  it("asks for the session before the first render, and the window's session takes that one answer", async () => {
    host.on("get_init_error", () => null);
    host.on("lumetra_auth_refresh_session", () => ({ token: null, userInfo: null }));
    const root = document.getElementById("root")!;
    await act(async () => {
      expect(await boot(root)).toBe("rendered");
      expect(host.callsOf("lumetra_auth_refresh_session")).toHaveLength(1);
    });
    await waitFor(() => expect(root.querySelector('[data-view="sign-in"]')).not.toBeNull());
    expect(host.callsOf("lumetra_auth_refresh_session")).toHaveLength(1);
    // The view stays mounted: its closed panels' fade timers run out before the file's page goes.
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
  });

  it("reads a workspace window's project beside the session check, before the view tree renders", async () => {
    host.on("get_init_error", () => null);
    host.on("lumetra_auth_refresh_session", () => new Promise(() => undefined));
    host.on("get_project", () => null);
    const root = document.getElementById("root")!;
    history.replaceState(null, "", "/?view=workspace&projectId=p1");
    try {
      await act(async () => {
        expect(await boot(root)).toBe("rendered");
        expect(host.callsOf("get_project")).toEqual([{ projectId: "p1" }]);
      });
      await waitFor(() => expect(root.querySelector('[data-view="checking"]')).not.toBeNull());
    } finally {
      history.replaceState(null, "", "/");
    }
  });

  it("goes on when get_init_error fails, and a later configLoadError still opens the dialog", async () => {
    host.on("get_init_error", () => {
      throw "unknown command";
    });
    host.on("lumetra_auth_refresh_session", () => new Promise(() => undefined));
    const root = document.getElementById("root")!;
    await act(async () => {
      expect(await boot(root)).toBe("rendered");
    });
    await waitFor(() => expect(root.textContent).toContain("正在校验登录状态..."));
    await waitFor(() => expect(host.listened.has("configLoadError")).toBe(true));
    host.deliver("configLoadError", { path: "/c/settings.json", error: "x" });
    await waitFor(() => expect(host.callsOf("plugin:process|exit")).toEqual([{ code: 1 }]));
    expect(String(host.callsOf("plugin:dialog|message")[0].message)).toContain("/c/settings.json");
  });
});
