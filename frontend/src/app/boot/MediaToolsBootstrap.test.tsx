import { render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { WORKSPACE_STATUS_EVENT } from "@/lib/workspaceStatus";
import { createProgressThrottle, MediaToolsBootstrap } from "./MediaToolsBootstrap";

const toastError = vi.hoisted(() => vi.fn());
vi.mock("sonner", () => ({ toast: { error: toastError } }));

let host: FakeHost;
let reports: Array<Record<string, unknown>>;
const collect = (e: Event) => reports.push((e as CustomEvent).detail);

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  reports = [];
  toastError.mockClear();
  window.addEventListener(WORKSPACE_STATUS_EVENT, collect);
});
afterEach(() => {
  window.removeEventListener(WORKSPACE_STATUS_EVENT, collect);
  host.uninstall();
});

describe("MediaToolsBootstrap", () => {
  it("reports ready tools once checked", async () => {
    host.on("resource_get_status", () => ({ ready: true }));
    render(<MediaToolsBootstrap enabled projectId="p1" uiLanguage="zh-CN" />);
    await waitFor(() => expect(reports).toHaveLength(2));
    expect(host.callsOf("resource_get_status")).toEqual([{ uiLanguage: "zh-CN" }]);
    expect(reports[1]).toMatchObject({
      projectId: "p1",
      sectionId: "workspace",
      taskKey: "media-resource-bootstrap",
      state: "success",
      source: "媒体资源",
      message: "本地媒体工具已就绪",
      detail: "TaskNo: media-resource-bootstrap · done · 100%",
      progress: { completed: 100, total: 100 },
    });
    expect(host.callsOf("resource_start_bootstrap")).toEqual([]);
  });

  it("installs missing tools, throttling progress", async () => {
    host.on("resource_get_status", () => ({ ready: false }));
    host.on("resource_start_bootstrap", async () => {
      for (const [phase, progress] of [["downloading", 1], ["downloading", 5], ["downloading", 11], ["extracting", 12], ["extracting", 15]] as const) {
        host.deliver("resource://progress", { name: "ffmpeg", phase, progress, message: `${phase} ${progress}` });
      }
      return { updated: true };
    });
    render(<MediaToolsBootstrap enabled projectId="p1" />);
    await waitFor(() => expect(reports.at(-1)).toMatchObject({ message: "媒体资源检查完成", state: "success" }));
    expect(reports.map((r) => r.message)).toEqual([
      "正在检查本地媒体工具",
      "downloading 1",
      "downloading 11",
      "extracting 12",
      "媒体资源检查完成",
    ]);
    expect(host.listened.has("resource://progress")).toBe(true);
  });

  it("reports a failure and toasts it; a disabled check does nothing", async () => {
    host.on("resource_get_status", () => {
      throw "下载失败";
    });
    const { rerender } = render(<MediaToolsBootstrap enabled={false} projectId="p1" />);
    expect(host.callsOf("resource_get_status")).toEqual([]);
    rerender(<MediaToolsBootstrap enabled projectId="p1" />);
    await waitFor(() => expect(toastError).toHaveBeenCalledWith("资源加载失败", { description: "下载失败" }));
    expect(reports.at(-1)).toMatchObject({ state: "error", message: "下载失败", progress: { completed: 100, total: 100 } });
  });

  it("throttles by phase, terminal phases and 10-point steps", () => {
    const pass = createProgressThrottle();
    const seen = [
      ["checking", 0], ["checking", 9], ["checking", 10], ["downloading", 10], ["downloading", 1], ["done", 100], ["done", 100],
    ].map(([phase, progress]) => pass({ phase: phase as "checking", progress: progress as number }));
    expect(seen).toEqual([true, false, true, true, false, true, true]);
  });
});
