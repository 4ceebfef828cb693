import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FAKE_MEDIA_BASE_URL, installFakeHost, type FakeHost } from "@/test/fakeHost";
import {
  BRIDGE_MISSING_TEXT,
  CLOSE_REQUESTED_EVENT,
  convertFileSrc,
  convertMediaSrc,
  dialog,
  emit,
  emitTo,
  exit,
  getCurrentWindow,
  getVersion,
  invoke,
  listen,
  mediaSrcOf,
  once,
  relaunch,
  updater,
  WebviewWindow,
} from "./index";

describe("invoke without the host", () => {
  it("rejects with a clear text naming the command", async () => {
    delete window.__LUMETRA__;
    await expect(invoke("get_settings")).rejects.toBe(`${BRIDGE_MISSING_TEXT} (command get_settings)`);
  });
});

describe("host layer", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost("main");
  });
  afterEach(() => host.uninstall());

  it("passes command and arguments and keeps the host's error text", async () => {
    host.on("get_settings", () => ({ homeDir: "/tmp/x" }));
    host.on("fails", () => {
      throw "数据库错误";
    });
    await expect(invoke("get_settings")).resolves.toEqual({ homeDir: "/tmp/x" });
    await expect(invoke("fails", { a: 1 })).rejects.toBe("数据库错误");
    expect(host.calls.at(-1)).toEqual({ cmd: "fails", args: { a: 1 } });
  });

  it("registers an event once with the host and fans it out to every handler", async () => {
    const a = vi.fn();
    const b = vi.fn();
    const stopA = await listen("x", a);
    const stopB = await listen("x", b);
    expect(host.callsOf("plugin:event|listen")).toEqual([{ event: "x" }]);
    host.deliver("x", { n: 1 });
    expect(a).toHaveBeenCalledWith({ event: "x", id: expect.any(Number), payload: { n: 1 } });
    expect(b).toHaveBeenCalledTimes(1);
    stopA();
    stopA();
    host.deliver("x", 2);
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(2);
    expect(host.callsOf("plugin:event|unlisten")).toEqual([]);
    stopB();
    await Promise.resolve();
    await Promise.resolve();
    expect(host.callsOf("plugin:event|unlisten")).toEqual([{ event: "x", eventId: 1 }]);
  });

  it("fails listen when the host refuses and leaves no registration behind", async () => {
    host.on("plugin:event|listen", () => {
      throw "Command plugin:event|listen not allowed by ACL";
    });
    await expect(listen("y", () => undefined)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    host.handlers.delete("plugin:event|listen");
    host.on("plugin:event|listen", () => 9);
    await listen("y", () => undefined);
    expect(host.callsOf("plugin:event|listen")).toHaveLength(2);
  });

  it("once fires a single time; emit and emitTo send the protocol's arguments", async () => {
    const handler = vi.fn();
    await once("z", handler);
    host.deliver("z", 1);
    host.deliver("z", 2);
    expect(handler).toHaveBeenCalledTimes(1);
    await emit("theme", { theme: "dark" });
    await emit("ping");
    await emitTo("recharge", "gallery", [1]);
    expect(host.callsOf("plugin:event|emit")).toEqual([
      { event: "theme", payload: { theme: "dark" } },
      { event: "ping", payload: null },
    ]);
    expect(host.callsOf("plugin:event|emit_to")).toEqual([{ target: "recharge", event: "gallery", payload: [1] }]);
  });

  it("creates a window and reports the created event for its own label only", async () => {
    host.on("plugin:webview|create_webview_window", (args) => {
      const label = (args.options as { label: string }).label;
      queueMicrotask(() => {
        host.deliver("lumetra://window-created", { label: "other" });
        host.deliver("lumetra://window-created", { label });
      });
      return null;
    });
    const win = new WebviewWindow("credits-detail", { url: "index.html?view=credits-detail", width: 980, height: 760 });
    await expect(win.created()).resolves.toBeUndefined();
    expect(host.callsOf("plugin:webview|create_webview_window")).toEqual([
      { options: { label: "credits-detail", url: "index.html?view=credits-detail", width: 980, height: 760 } },
    ]);
    const late = vi.fn();
    win.once("created", late);
    await Promise.resolve();
    expect(late).toHaveBeenCalled();
  });

  it("reports the error event, or the refusal of the create call, as the window's error", async () => {
    host.on("plugin:webview|create_webview_window", (args) => {
      const label = (args.options as { label: string }).label;
      if (label === "refused") throw "Command plugin:webview|create_webview_window not allowed by ACL";
      queueMicrotask(() => host.deliver("lumetra://window-error", { label, error: "a window with this label exists" }));
      return null;
    });
    const failing = new WebviewWindow("recharge", { url: "index.html" });
    await expect(failing.created()).rejects.toBe("a window with this label exists");
    const refused = new WebviewWindow("refused", { url: "index.html" });
    const onError = vi.fn();
    refused.once("error", onError);
    await vi.waitFor(() => expect(onError).toHaveBeenCalledWith("Command plugin:webview|create_webview_window not allowed by ACL"));
    // Listeners of the creation are gone afterwards.
    expect(host.listened.size).toBe(0);
  });

  it("finds windows by label and addresses window operations by label", async () => {
    host.windows.add("recharge");
    expect(await WebviewWindow.getByLabel("nope")).toBeNull();
    const win = (await WebviewWindow.getByLabel("recharge"))!;
    host.on("plugin:window|inner_size", () => ({ width: 800, height: 600 }));
    host.on("plugin:window|current_monitor", () => ({
      name: "X",
      size: { width: 1920, height: 1080 },
      workArea: { position: { x: 0, y: 27 }, size: { width: 1920, height: 1053 } },
      scaleFactor: 1,
    }));
    await win.show();
    await win.setFocus();
    await win.unminimize();
    await win.setAlwaysOnTop(true);
    await win.setTitle("充值");
    await win.setMinSize({ width: 1060, height: 700 });
    await win.setMinSize(null);
    await win.setSize({ width: 10, height: 20 });
    await win.center();
    await win.close();
    await win.destroy();
    expect(await win.innerSize()).toEqual({ width: 800, height: 600 });
    expect(await win.availableMonitorSize()).toEqual({ width: 1920, height: 1053 });
    expect(host.calls.filter((c) => c.cmd.startsWith("plugin:window|") && c.cmd !== "plugin:window|get_all_windows")).toEqual([
      { cmd: "plugin:window|show", args: { label: "recharge" } },
      { cmd: "plugin:window|set_focus", args: { label: "recharge" } },
      { cmd: "plugin:window|unminimize", args: { label: "recharge" } },
      { cmd: "plugin:window|set_always_on_top", args: { label: "recharge", value: true } },
      { cmd: "plugin:window|set_title", args: { label: "recharge", value: "充值" } },
      { cmd: "plugin:window|set_min_size", args: { label: "recharge", value: { width: 1060, height: 700 } } },
      { cmd: "plugin:window|set_min_size", args: { label: "recharge", value: null } },
      { cmd: "plugin:window|set_size", args: { label: "recharge", value: { width: 10, height: 20 } } },
      { cmd: "plugin:window|center", args: { label: "recharge" } },
      { cmd: "plugin:window|close", args: { label: "recharge" } },
      { cmd: "plugin:window|destroy", args: { label: "recharge" } },
      { cmd: "plugin:window|inner_size", args: { label: "recharge" } },
      { cmd: "plugin:window|current_monitor", args: { label: "recharge" } },
    ]);
    expect(getCurrentWindow().label).toBe("main");
  });

  it("hands a close request of this window to its handler and destroys the window unless held", async () => {
    const win = new WebviewWindow("project-workspace-1");
    const seen: string[] = [];
    const stop = await win.onCloseRequested(() => {
      seen.push("plain");
    });
    expect(host.listened.has(CLOSE_REQUESTED_EVENT)).toBe(true);
    host.deliver(CLOSE_REQUESTED_EVENT, { label: "project-workspace-2" });
    host.deliver(CLOSE_REQUESTED_EVENT, { label: "project-workspace-1" });
    await vi.waitFor(() => expect(host.callsOf("plugin:window|destroy")).toEqual([{ label: "project-workspace-1" }]));
    expect(seen).toEqual(["plain"]);
    stop();
    await vi.waitFor(() => expect(host.listened.has(CLOSE_REQUESTED_EVENT)).toBe(false));

    await win.onCloseRequested((event) => event.preventDefault());
    host.deliver(CLOSE_REQUESTED_EVENT, { label: "project-workspace-1" });
    await new Promise((r) => setTimeout(r, 0));
    expect(host.callsOf("plugin:window|destroy")).toHaveLength(1);
  });

  it("maps dialogs, process, app and asset calls onto the protocol", async () => {
    host.on("plugin:dialog|open", () => "/home/u/projects");
    host.on("plugin:dialog|message", (args) => args.okLabel === "Yes");
    host.on("plugin:app|version", () => {
      throw "not allowed";
    });
    expect(await dialog.open({ directory: true, title: "选择" })).toBe("/home/u/projects");
    expect(await dialog.ask("继续？", "确认")).toBe(true);
    expect(await dialog.confirm("删除？", { kind: "warning" })).toBe(false);
    await dialog.message("配置加载失败", { title: "错误", kind: "error" });
    await exit(1);
    await relaunch();
    expect(await getVersion()).toBe("3.3.2");
    expect(host.callsOf("plugin:dialog|open")).toEqual([{ options: { directory: true, title: "选择" } }]);
    expect(host.callsOf("plugin:dialog|message")).toEqual([
      { message: "继续？", title: "确认", okLabel: "Yes", cancelLabel: "No" },
      { message: "删除？", kind: "warning", okLabel: "Ok", cancelLabel: "Cancel" },
      { message: "配置加载失败", title: "错误", kind: "error" },
    ]);
    expect(host.callsOf("plugin:process|exit")).toEqual([{ code: 1 }]);
    expect(host.callsOf("plugin:process|restart")).toEqual([{}]);
    expect(convertFileSrc("/home/u/视频 1.mp4")).toBe(
      "asset://localhost/%2Fhome%2Fu%2F%E8%A7%86%E9%A2%91%201.mp4",
    );
  });

  it("gives media elements the host's media server for local files", () => {
    const encoded = "%2Fhome%2Fu%2F%E8%A7%86%E9%A2%91%201.mp4";
    expect(convertMediaSrc("/home/u/视频 1.mp4")).toBe(`${FAKE_MEDIA_BASE_URL}${encoded}`);
    const cases: [string, string][] = [
      [`asset://localhost/${encoded}`, `${FAKE_MEDIA_BASE_URL}${encoded}`],
      ["asset://localhost/C%3A%5Cv%5Ca.webm", `${FAKE_MEDIA_BASE_URL}C%3A%5Cv%5Ca.webm`],
      ["asset://localhost/relative.mp4", "asset://localhost/relative.mp4"],
      ["asset://localhost/%zz", "asset://localhost/%zz"],
      ["https://cdn.example/v.mp4", "https://cdn.example/v.mp4"],
      ["blob:app://localhost/1", "blob:app://localhost/1"],
    ];
    for (const [src, expected] of cases) expect(mediaSrcOf(src), src).toBe(expected);
    host.uninstall();
    expect(convertMediaSrc("/v/a.mp4")).toBe("asset://localhost/%2Fv%2Fa.mp4");
  });

  it("checks for an update and reports download progress until installed", async () => {
    host.on("plugin:updater|check", () => ({ rid: 7, currentVersion: "3.3.2", version: "3.4.0", date: null, body: "notes" }));
    host.on("plugin:updater|download_and_install", async () => {
      host.deliver("lumetra://update-progress", { event: "Started", data: { contentLength: 10 } });
      host.deliver("lumetra://update-progress", { event: "Progress", data: { chunkLength: 10 } });
      host.deliver("lumetra://update-progress", { event: "Finished" });
      return null;
    });
    const update = (await updater.check())!;
    expect(update.version).toBe("3.4.0");
    const events: string[] = [];
    await update.downloadAndInstall((e) => events.push(e.event));
    expect(events).toEqual(["Started", "Progress", "Finished"]);
    expect(host.callsOf("plugin:updater|download_and_install")).toEqual([{ rid: 7 }]);
    await vi.waitFor(() => expect(host.listened.has("lumetra://update-progress")).toBe(false));
    host.handlers.set("plugin:updater|check", () => null);
    expect(await updater.check()).toBeNull();
  });
});
