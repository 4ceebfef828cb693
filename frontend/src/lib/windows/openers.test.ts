import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { i18n } from "@/i18n";
import {
  GALLERY_REQUEST_EVENT,
  GALLERY_RESPONSE_EVENT,
  mediaWindowKey,
  openCustomerServiceWindow,
  openImagePreviewWindow,
  openRechargeWindow,
  openVideoPlayerWindow,
  openWorkspaceWindow,
} from "./openers";
import { parseMediaItems } from "./mediaItems";

const toastError = vi.hoisted(() => vi.fn());
vi.mock("sonner", () => ({ toast: { error: toastError } }));

let host: FakeHost;

function acceptWindowCreation() {
  host.on("plugin:webview|create_webview_window", (args) => {
    const label = (args.options as { label: string }).label;
    host.windows.add(label);
    setTimeout(() => host.deliver("lumetra://window-created", { label }), 0);
    return null;
  });
}

function created() {
  return host.callsOf("plugin:webview|create_webview_window").map((a) => a.options as Record<string, unknown>);
}

function windowOps() {
  return host.calls
    .filter((c) => c.cmd.startsWith("plugin:window|") && c.cmd !== "plugin:window|get_all_windows")
    .map((c) => [c.cmd.replace("plugin:window|", ""), c.args.label, c.args.value]);
}

beforeEach(async () => {
  host = installFakeHost();
  acceptWindowCreation();
  toastError.mockClear();
  window.history.replaceState(null, "", "/index.html?view=projects&projectId=old&src=x");
  await i18n.changeLanguage("zh");
});
afterEach(() => host.uninstall());

describe("openWorkspaceWindow", () => {
  it("shares one pending open per label and creates the window once", async () => {
    const project = { id: "p1", projectName: "A" };
    await Promise.all([openWorkspaceWindow(project), openWorkspaceWindow(project)]);
    expect(created()).toEqual([
      {
        label: "project-workspace-p1",
        center: true,
        url: "http://localhost:3000/index.html?view=workspace&projectId=p1",
        title: "项目工作台 - A",
        width: 1480,
        height: 980,
        minWidth: 1400,
        minHeight: 760,
        resizable: true,
      },
    ]);
    expect(windowOps()).toEqual([
      ["unminimize", "project-workspace-p1", undefined],
      ["show", "project-workspace-p1", undefined],
      ["set_focus", "project-workspace-p1", undefined],
      ["set_always_on_top", "project-workspace-p1", true],
      ["set_always_on_top", "project-workspace-p1", false],
      ["set_focus", "project-workspace-p1", undefined],
    ]);
  });

  it("retitles an open window in the given language and brings it forward, ignoring failures", async () => {
    host.windows.add("project-workspace-p2");
    host.on("plugin:window|set_min_size", () => {
      throw "Command plugin:window|set_min_size not allowed by ACL";
    });
    await openWorkspaceWindow({ id: "p2", projectName: "B" }, "en-US");
    expect(created()).toEqual([]);
    expect(windowOps().slice(0, 3)).toEqual([
      ["set_title", "project-workspace-p2", "Project Workspace - B"],
      ["set_min_size", "project-workspace-p2", { width: 1400, height: 760 }],
      ["unminimize", "project-workspace-p2", undefined],
    ]);
  });

  it("toasts and rejects with the host's text when creation fails", async () => {
    host.on("plugin:webview|create_webview_window", (args) => {
      const label = (args.options as { label: string }).label;
      setTimeout(() => host.deliver("lumetra://window-error", { label, error: "no display" }), 0);
      return null;
    });
    await expect(openWorkspaceWindow({ id: "p3", projectName: "C" })).rejects.toBe("no display");
    expect(toastError).toHaveBeenCalledWith("工作台窗口打开失败：no display");
    // The failed open no longer blocks a new one.
    acceptWindowCreation();
    await openWorkspaceWindow({ id: "p3", projectName: "C" });
    expect(created()).toHaveLength(2);
  });
});

describe("single-label windows", () => {
  it("use the English sizes in an English UI and a clean route", async () => {
    await i18n.changeLanguage("en");
    await openRechargeWindow();
    await openCustomerServiceWindow();
    expect(created()).toEqual([
      expect.objectContaining({ label: "recharge", url: "http://localhost:3000/index.html?view=recharge", title: "Add Credits", width: 860, height: 500, minWidth: 720, minHeight: 460, resizable: true }),
      expect.objectContaining({ label: "customer-service", title: "Contact Support", width: 420, height: 475, minWidth: 360, minHeight: 445, resizable: false }),
    ]);
  });

  it("show and focus an open window instead of creating another", async () => {
    await openRechargeWindow();
    await openRechargeWindow();
    expect(created()).toEqual([expect.objectContaining({ label: "recharge", width: 1400, height: 820, title: "充值" })]);
    expect(windowOps().slice(-2)).toEqual([
      ["show", "recharge", undefined],
      ["set_focus", "recharge", undefined],
    ]);
  });
});

describe("media windows", () => {
  it("derive a stable label-safe key from the media, also for non-ASCII paths", () => {
    expect(mediaWindowKey({ localPath: "/视频/片段.mp4" })).toMatch(/^[A-Za-z0-9_-]{1,48}$/);
    const shared = "/home/user/projects/long-shared-prefix";
    expect(mediaWindowKey({ localPath: `${shared}/a.mp4` })).toBe(mediaWindowKey({ localPath: `${shared}/b.mp4` }));
    expect(mediaWindowKey({ resourceUrl: "https://x/a.mp4", source: "s" })).toBe(mediaWindowKey({ source: "https://x/a.mp4" }));
  });

  it("replace an open player of the same media with a new one", async () => {
    const request = { source: "/v/a.mp4", isLocalFile: true, localPath: "/v/a.mp4", title: " " };
    await openVideoPlayerWindow(request);
    await openVideoPlayerWindow({ ...request, autoAdvance: false });
    const labels = created().map((o) => o.label);
    expect(labels).toHaveLength(2);
    expect(labels[0]).toBe(labels[1]);
    expect(windowOps()).toContainEqual(["close", labels[0], undefined]);
    const url = new URL(created()[1].url as string);
    expect(Object.fromEntries(url.searchParams)).toEqual({
      view: "video-player",
      src: "asset://localhost/%2Fv%2Fa.mp4",
      localPath: "/v/a.mp4",
      currentIndex: "0",
      autoAdvance: "0",
    });
    expect(created()[1].title).toBe("Lumetra 视频播放器");
  });

  it("pass a playlist of several items and start at the chosen item", async () => {
    await openVideoPlayerWindow({
      source: "https://x/0.mp4",
      currentIndex: 1.7,
      playlistItems: [
        { source: "https://x/0.mp4", title: "零" },
        { source: "" },
        { source: "/v/1.mp4", isLocalFile: true, title: "一", localPath: "/v/1.mp4" },
      ],
    });
    const options = created()[0];
    const url = new URL(options.url as string);
    expect(url.searchParams.get("src")).toBe("asset://localhost/%2Fv%2F1.mp4");
    expect(url.searchParams.get("currentIndex")).toBe("1");
    expect(parseMediaItems(url.searchParams.get("playlist"))).toEqual([
      { source: "https://x/0.mp4", title: "零", localPath: null, resourceUrl: null },
      { source: "asset://localhost/%2Fv%2F1.mp4", title: "一", localPath: "/v/1.mp4", resourceUrl: null },
    ]);
    expect(options.title).toBe("一");
  });

  it("hand a gallery of two or more images to the preview window on request only", async () => {
    await openImagePreviewWindow({ source: "https://x/a.png" });
    expect(new URL(created()[0].url as string).searchParams.get("galleryKey")).toBeNull();

    const items = [{ source: "https://x/a.png" }, { source: "https://x/b.png", title: "B" }];
    await openImagePreviewWindow({ source: "https://x/a.png", currentIndex: 5, previewItems: items });
    const url = new URL(created()[1].url as string);
    const galleryKey = url.searchParams.get("galleryKey")!;
    expect(galleryKey).toMatch(/^image-preview-gallery-\d+-[0-9a-z]+$/);
    expect(url.searchParams.get("currentIndex")).toBe("1");
    expect(url.searchParams.get("src")).toBe("https://x/b.png");
    host.deliver(GALLERY_REQUEST_EVENT, { galleryKey: "unknown", targetLabel: "x" });
    host.deliver(GALLERY_REQUEST_EVENT, { galleryKey, targetLabel: created()[1].label });
    expect(host.callsOf("plugin:event|emit_to")).toEqual([
      {
        target: created()[1].label,
        event: GALLERY_RESPONSE_EVENT,
        payload: {
          galleryKey,
          items: [
            { source: "https://x/a.png", title: null, localPath: null, resourceUrl: null },
            { source: "https://x/b.png", title: "B", localPath: null, resourceUrl: null },
          ],
        },
      },
    ]);
  });
});

describe("parseMediaItems", () => {
  it.each([
    ["not json", []],
    ['{"source":"a"}', []],
    ['[{"source":"a","title":3},{"title":"x"},null,{"source":"b","localPath":"/b"}]', [
      { source: "a", title: null, localPath: null, resourceUrl: null },
      { source: "b", title: null, localPath: "/b", resourceUrl: null },
    ]],
  ])("%s", (text, items) => {
    expect(parseMediaItems(text)).toEqual(items);
  });
});
