import { configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { FAKE_MEDIA_BASE_URL, installFakeHost, type FakeHost } from "@/test/fakeHost";
import { App } from "@/app/App";
import { readRouteParams } from "@/app/routes";

vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 4_000 });
// The views load lazily with the UI kit; load the kit once up front so the short waits time the screens only.
beforeAll(async () => {
  await import("@/lib/ui");
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost("video-player-1");
  localStorage.clear();
  host.on("lumetra_auth_refresh_session", () => ({ token: "t", userInfo: { region: "CN", username: "u" } }));
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
});
afterEach(() => {
  host.uninstall();
  vi.restoreAllMocks();
});

const url = (params: Record<string, string>) => `?${new URLSearchParams(params).toString()}`;

describe("video player", () => {
  it("clamps a start index beyond the playlist to its last item and shows local metadata", async () => {
    host.on("media_get_video_metadata", () => ({ duration: 125, width: 1920, height: 1080, fileSizeBytes: 2_500_000, frameRate: 29.97 }));
    const playlist = JSON.stringify([1, 2, 3].map((n) => ({ source: `asset://localhost/v${n}.mp4`, title: `片段${n}`, localPath: `/v/v${n}.mp4` })));
    render(<App params={readRouteParams(url({ view: "video-player", src: "asset://localhost/v1.mp4", playlist, currentIndex: "5" }))} />);
    await waitFor(() => expect(document.title).toBe("片段3"));
    expect(host.callsOf("media_get_video_metadata")).toEqual([{ videoFile: "/v/v3.mp4" }]);
    const row = await screen.findByLabelText("正在播放的视频信息");
    await waitFor(() => expect(row).toHaveTextContent("大小 2.38 MB|时长 2m 05s|分辨率 1920 x 1080|帧率 29.97 fps"));
    expect(screen.getByRole("button", { name: "下一组" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "上一组" })).toBeEnabled();
  });

  // The element may fail while React still holds the view back (its event is then dropped), or later.
  it.each([
    ["after it is shown", false],
    ["before it is shown", true],
  ])("loads a local file from the media server and says so when it cannot be played: failing %s", async (_, early) => {
    host.on("media_get_video_metadata", () => ({ duration: 1, width: 2, height: 2, fileSizeBytes: 18, frameRate: null }));
    const failed = { code: 4, message: "" } as MediaError;
    if (early) {
      Object.defineProperty(HTMLMediaElement.prototype, "error", { configurable: true, get: () => failed });
      onTestFinished(() => void Reflect.deleteProperty(HTMLMediaElement.prototype, "error"));
    }
    const source = "asset://localhost/%2Fv%2Fbroken.mp4";
    render(<App params={readRouteParams(url({ view: "video-player", src: source, localPath: "/v/broken.mp4" }))} />);
    const video = await waitFor(() => {
      const v = document.querySelector("video");
      expect(v).not.toBeNull();
      return v as HTMLVideoElement;
    });
    expect(video.getAttribute("src")).toBe(`${FAKE_MEDIA_BASE_URL}%2Fv%2Fbroken.mp4`);
    if (!early) {
      expect(screen.queryByRole("alert")).toBeNull();
      Object.defineProperty(video, "error", { configurable: true, value: failed });
      fireEvent.error(video);
    }
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("无法播放此视频");
    expect(alert).toHaveTextContent("不支持此视频格式，或文件已损坏。");
    expect(alert).toHaveTextContent("broken.mp4");
    // The controls stay; the metadata row still shows what the back end read.
    expect(screen.getByRole("button", { name: "重新播放" })).toBeInTheDocument();
    await waitFor(() => expect(screen.getByLabelText("正在播放的视频信息")).toHaveTextContent("大小 18 B"));
  });
});

describe("image preview", () => {
  it("refuses to open the original of a picture that only has a data address", async () => {
    host.windows.add("image-preview-1");
    render(<App params={readRouteParams(url({ view: "image-preview", src: "data:image/png;base64,AAAA", title: "图" }))} />);
    fireEvent.click(await screen.findByRole("button", { name: "查看原图" }));
    expect(await screen.findByText("打开原图失败：未找到可打开的原图路径")).toBeInTheDocument();
    expect(host.callsOf("open_local_path")).toEqual([]);
    expect(host.callsOf("open_external")).toEqual([]);
  });

  it("fits its window to a picture that finished loading before the view was shown", async () => {
    host.windows.add("image-preview-1");
    host.on("plugin:window|current_monitor", () => ({ workArea: { size: { width: 1920, height: 1080 } } }));
    const proto = HTMLImageElement.prototype;
    for (const [key, value] of [["complete", true], ["naturalWidth", 800], ["naturalHeight", 600]] as const) {
      Object.defineProperty(proto, key, { configurable: true, get: () => value });
      onTestFinished(() => void Reflect.deleteProperty(proto, key));
    }
    render(<App params={readRouteParams(url({ view: "image-preview", src: "asset://localhost/x", localPath: "/pics/a.png" }))} />);
    await screen.findByRole("img", { name: "a.png" });
    await waitFor(() => expect(host.callsOf("plugin:window|set_size")).toHaveLength(1));
    expect(host.callsOf("plugin:window|center")).toHaveLength(1);
  });

  it("opens a local original with the system handler", async () => {
    render(<App params={readRouteParams(url({ view: "image-preview", src: "asset://localhost/x", localPath: "/pics/a.png" }))} />);
    fireEvent.click(await screen.findByRole("button", { name: "查看原图" }));
    await waitFor(() => expect(host.callsOf("open_local_path")).toEqual([{ path: "/pics/a.png" }]));
    expect(screen.getByRole("img", { name: "a.png" })).toBeInTheDocument();
  });
});
