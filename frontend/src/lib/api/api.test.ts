import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { sumReferenceDurations } from "@/lib/durations";
import { errorText, reasonAfter } from "@/lib/errors";
import { frontendLogger } from "@/lib/logger";
import { publishWorkspaceStatus, WORKSPACE_STATUS_EVENT } from "@/lib/workspaceStatus";
import { announcementApi, mediaApi, memberApi, notificationApi, resolveTaskServiceOptions, resourceApi, settingsApi } from "./index";
import { i18n } from "@/i18n";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(() => {
  host.uninstall();
  vi.restoreAllMocks();
});

describe("frontendLogger", () => {
  it("redacts sensitive keys at any depth, whatever they hold", async () => {
    await frontendLogger.info("login", {
      Authorization: { scheme: "Bearer", value: "abc" },
      items: [{ accessToken: "t1", name: "a" }, { refreshToken: "t2", name: "b" }],
      nested: { user: { Password: "p", clientSecret: 1, apiCredentials: ["x"], keep: true } },
      plain: "visible",
    });
    expect(host.callsOf("app_log")).toEqual([
      {
        level: "info",
        target: "frontend",
        message:
          'login {"Authorization":"[REDACTED]","items":[{"accessToken":"[REDACTED]","name":"a"},{"refreshToken":"[REDACTED]","name":"b"}],' +
          '"nested":{"user":{"Password":"[REDACTED]","clientSecret":"[REDACTED]","apiCredentials":"[REDACTED]","keep":true}},"plain":"visible"}',
      },
    ]);
  });

  it("sends the message unchanged without details and cuts long details", async () => {
    await frontendLogger.warn("plain", undefined, "frontend.video-clip");
    await frontendLogger.debug("big", "x".repeat(60_000));
    const [plain, big] = host.callsOf("app_log");
    expect(plain).toEqual({ level: "warn", message: "plain", target: "frontend.video-clip" });
    const message = big.message as string;
    expect(message.startsWith('big "xxx')).toBe(true);
    expect(message).toBe(`big ${`"${"x".repeat(60_000)}"`.slice(0, 50_000)}...[TRUNCATED]`);
  });

  it("notes details that cannot be written as JSON", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await frontendLogger.error("oops", cyclic);
    expect(host.callsOf("app_log")[0].message).toMatch(/^oops \[payload stringify failed: .+\]$/);
  });

  it("falls back to the console when app_log fails and never throws", async () => {
    host.on("app_log", () => {
      throw "bridge down";
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    await expect(frontendLogger.error("failed", { token: "x" }, "frontend.task")).resolves.toBeUndefined();
    await frontendLogger.info("note");
    expect(error).toHaveBeenCalledWith("[frontend.task] failed", { token: "x" }, "bridge down");
    expect(log).toHaveBeenCalledWith("[frontend] note", undefined, "bridge down");
  });
});

describe("settingsApi.openExternal", () => {
  it.each([
    ["mailto:a@b", "Unsupported URL scheme"],
    ["file:///etc/passwd", "Unsupported URL scheme"],
    ["not a url", "Invalid URL"],
  ])("%s fails with %s and sends nothing", async (url, text) => {
    await expect(settingsApi.openExternal(url)).rejects.toThrow(text);
    expect(host.callsOf("open_external")).toEqual([]);
  });

  it("passes web addresses to open_external", async () => {
    await settingsApi.openExternal("HTTPS://example.com/a?b=1");
    expect(host.callsOf("open_external")).toEqual([{ url: "HTTPS://example.com/a?b=1" }]);
  });
});

describe("command wrappers", () => {
  it("send the argument keys with their defaults, nulls and left-out keys", async () => {
    await memberApi.getTransactions();
    await memberApi.getTransactions(2, 20, { keyword: "k", includeRecharge: false });
    await mediaApi.preprocessVideoForConcat("in.mp4", "out.mp4");
    await mediaApi.preprocessVideoSegments("in.mp4", "dir", "stem");
    await mediaApi.trimAudioToDuration("a.wav");
    await mediaApi.createReferenceVideoFromImageAndAudio("i.png", "a.wav", "o.mp4");
    await resourceApi.getStatus();
    await resourceApi.startBootstrap("en-US");
    await settingsApi.pickDirectory();
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["lumetra_member_get_transactions", { pageNum: 1, pageSize: 10 }],
      ["lumetra_member_get_transactions", { pageNum: 2, pageSize: 20, keyword: "k", includeRecharge: false }],
      ["media_preprocess_video_for_concat", { inputVideo: "in.mp4", outputVideo: "out.mp4", srtFile: null, targetWidth: null, targetHeight: null }],
      [
        "media_preprocess_video_segments",
        { inputVideo: "in.mp4", outputDir: "dir", outputFileStem: "stem", segmentSeconds: 300, minSegmentSeconds: null, targetWidth: null, targetHeight: null },
      ],
      ["media_trim_audio_to_duration", { audioFile: "a.wav", maxDuration: 4 }],
      ["media_create_reference_video_from_image_and_audio", { imageFile: "i.png", audioFile: "a.wav", outputVideo: "o.mp4", maxDurationSeconds: 4 }],
      ["resource_get_status", {}],
      ["resource_start_bootstrap", { uiLanguage: "en-US" }],
      ["pick_directory", {}],
    ]);
  });

  it("normalise announcement and notification rows", async () => {
    host.on("lumetra_announcement_list_unread", () => ({
      rows: [{ announcementId: 7, title: "公告" }, { announcementId: 8, title: "  " }, { announcementId: 9 }],
    }));
    host.on("lumetra_notification_list_history", () => ({ rows: [{ announcementId: 1, title: "n" }] }));
    expect(await announcementApi.listUnread("zh-CN")).toEqual([{ announcementId: "7", title: "公告" }]);
    expect(await notificationApi.listHistory("en-US")).toEqual({ rows: [{ announcementId: "1", title: "n" }], total: 0 });
    expect(host.callsOf("lumetra_announcement_list_unread")).toEqual([{ client: "desktop", lang: "zh-CN", pageNum: 1, pageSize: 50 }]);
    expect(host.callsOf("lumetra_notification_list_history")).toEqual([{ client: "desktop", lang: "en-US", pageNum: 1, pageSize: 50 }]);
  });

  it("take a notification row's id from notificationId when announcementId is absent, and keep a bare array of history rows", async () => {
    host.on("lumetra_notification_list_unread", () => [
      { notificationId: 11, title: "a" },
      { announcementId: 12, notificationId: 99, title: "b" },
      { announcementId: null, notificationId: "13", title: "c" },
    ]);
    expect((await notificationApi.listUnread("zh-CN")).map((r) => r.announcementId)).toEqual(["11", "12", "13"]);
    host.on("lumetra_announcement_list_history", () => [{ announcementId: 5, title: "公告" }]);
    expect((await announcementApi.listHistory("zh-CN")).rows).toEqual([{ announcementId: "5", title: "公告" }]);
  });

  it("give the task client the base address and the saved token, null when signed out", async () => {
    host.on("lumetra_get_base_url", () => "http://127.0.0.1:8081");
    host.on("lumetra_auth_get_state", () => ({ token: "tok", userInfo: {} }));
    expect(await resolveTaskServiceOptions({ timeout: 15 })).toMatchObject({ timeout: 15, baseUrl: "http://127.0.0.1:8081", authToken: "tok" });
    expect(await resolveTaskServiceOptions({ authToken: null })).toMatchObject({ authToken: null });
    host.on("lumetra_auth_get_state", () => null);
    expect((await resolveTaskServiceOptions()).authToken).toBeNull();
    host.on("lumetra_auth_get_state", () => ({ token: null, userInfo: null }));
    expect((await resolveTaskServiceOptions()).authToken).toBeNull();
  });
});

describe("reasonAfter", () => {
  const prefixes = ["打开项目目录失败", "Failed to open the project directory"];
  it.each([
    ["打开项目目录失败: No application is registered", "No application is registered"],
    ["打开项目目录失败：没有程序", "没有程序"],
    ["Failed to open the project directory: denied", "denied"],
    ["Permission denied", "Permission denied"],
    ["打开项目目录失败了吗", "打开项目目录失败了吗"],
  ])("%j leaves %j", (text, reason) => {
    expect(reasonAfter(text, prefixes)).toBe(reason);
  });
});

describe("errorText", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    ["", ""],
    ["文本", "文本"],
    [new Error("boom"), "boom"],
    [{ message: "", payload: "payload text" }, "payload text"],
    [{ error: "e" }, "e"],
    [{ message: "  ", payload: { detail: "inner" } }, "inner"],
    [{ message: 3 }, ""],
    [42, ""],
  ])("%o gives %j", (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe("sumReferenceDurations", () => {
  it("probes each distinct path once, counts repeats and rounds up", async () => {
    const durationOf = vi.fn(async (path: string) => (path === "a" ? 1.2 : 2.1));
    expect(await sumReferenceDurations([" a ", "b", "a", ""], durationOf)).toBe(5);
    expect(durationOf).toHaveBeenCalledTimes(2);
    expect(await sumReferenceDurations(["a", "b"], durationOf)).toBe(4);
  });

  it("fails on a duration that is not a finite non-negative number", async () => {
    await expect(sumReferenceDurations(["x"], async () => Number.NaN)).rejects.toThrow("Invalid reference video duration: x");
    await expect(sumReferenceDurations(["y"], async () => -1)).rejects.toThrow("Invalid reference video duration: y");
  });

  it("uses media_get_duration by default", async () => {
    host.on("media_get_duration", () => ({ duration: 2.5 }));
    expect(await sumReferenceDurations(["/v.mp4"])).toBe(3);
    expect(host.callsOf("media_get_duration")).toEqual([{ path: "/v.mp4" }]);
  });
});

describe("publishWorkspaceStatus", () => {
  it("sends the texts as written, whatever the language, and stamps the time", async () => {
    await i18n.changeLanguage("en");
    const seen: CustomEvent[] = [];
    const listener = (e: Event) => seen.push(e as CustomEvent);
    window.addEventListener(WORKSPACE_STATUS_EVENT, listener);
    publishWorkspaceStatus({ projectId: "p", sectionId: "s", taskKey: "k", state: "running", source: "资产生成", message: "角色 3", detail: "等待任务完成" });
    window.removeEventListener(WORKSPACE_STATUS_EVENT, listener);
    await i18n.changeLanguage("zh");
    expect(seen[0].detail).toMatchObject({ source: "资产生成", message: "角色 3", detail: "等待任务完成", timestamp: expect.any(Number) });
  });
});
