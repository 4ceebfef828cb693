import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { normalizeReferenceAssetInfos } from "../references/referenceInfo";
import { referenceDisplayItem, type PlanDisplayItem } from "../referenceTiles/displayItem";
import { openReference, openReferenceFolder, type ReferenceOpeners } from "../referenceTiles/openReference";
import { ReferenceStrip } from "./ReferenceStrip";
import type { VideoGroupReferencePlan } from "./submission";

const zh = (text: string) => text;
const en = (_zh: string, english: string) => english;
const project = { projectPath: "/p" };
const index = { files: { "assets/characters/multi-view": ["林夏_three_view.png"], "assets/scene": ["scene_码头.png"], "assets/characters/voices": ["林夏.wav", "周远.wav"] }, times: {} };
const item = (input: object) => referenceDisplayItem(project, normalizeReferenceAssetInfos([input])[0], index);

const linxia = item({ kind: "character", name: "林夏", path: "assets/characters/multi-view/林夏_three_view.png", reference_subtype: "角色三视图" });
const dock = item({ kind: "scene", name: "码头", path: "assets/scene/scene_码头.png" });
const rain = item({ kind: "scene", name: "雨巷", path: "assets/scene/scene_雨巷.png" });
const voiceOf = (role: string) => item({ kind: "character", name: role, path: `assets/characters/voices/${role}.wav`, reference_subtype: "角色说话声音", media_type: "audio", requires_asset: false, voice_role_name: role });

function plan(adopted: PlanDisplayItem[], unadopted: PlanDisplayItem[], status: VideoGroupReferencePlan["status"] = "ready"): VideoGroupReferencePlan {
  return { status, adoptedReferenceAssets: adopted, unadoptedReferenceAssets: unadopted, adoptedReferenceAssetInfos: [], unadoptedReferenceAssetInfos: [], fixedImageReferenceCount: 0, errorMessage: "" };
}

const tiles = () => screen.getAllByTestId("reference-tile").map((tile) => `${tile.getAttribute("data-mark")}:${tile.getAttribute("title")}`);

afterEach(() => vi.restoreAllMocks());

describe("reference strip", () => {
  it("lists the adopted items, then a counted divider and the unadopted ones with the missing pictures first", () => {
    expect(rain.missing).toBe(true);
    render(<ReferenceStrip plan={plan([linxia], [dock, rain])} pick={zh} />);
    expect(tiles()).toEqual(["adopted:林夏", "unadopted:雨巷", "unadopted:码头"]);
    expect(screen.getByTestId("reference-unadopted-divider").textContent).toBe("未采用 2");
    expect(screen.getAllByTestId("reference-tile-mark").map((mark) => mark.textContent)).toEqual(["已采用", "未采用", "未采用"]);
    expect(within(screen.getAllByTestId("reference-tile")[0]).getByText("林夏").parentElement?.textContent).toBe("角色 · 林夏");
    expect(within(screen.getAllByTestId("reference-tile")[0]).getByText("角色三视图")).toBeTruthy();
  });

  it("marks the adopted items as calculating while the plan loads and shows no divider without unadopted items", () => {
    render(<ReferenceStrip plan={plan([linxia, dock], [], "loading")} pick={en} />);
    expect(screen.getAllByTestId("reference-tile-mark").map((mark) => mark.textContent)).toEqual(["Calculating", "Calculating"]);
    expect(screen.queryByTestId("reference-unadopted-divider")).toBeNull();
  });

  it("plays one voice at a time", () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
      Object.defineProperty(this, "paused", { value: false, configurable: true });
      return Promise.resolve();
    });
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
      Object.defineProperty(this, "paused", { value: true, configurable: true });
    });
    render(<ReferenceStrip plan={plan([voiceOf("林夏"), voiceOf("周远")], [])} pick={zh} />);
    const [first, second] = screen.getAllByTestId("reference-tile-voice");
    expect([first.textContent, second.textContent]).toEqual(["播放音色 林夏", "播放音色 周远"]);
    // The audio elements come with the first play.
    expect(document.querySelectorAll("audio")).toHaveLength(0);
    fireEvent.click(first);
    fireEvent.click(second);
    const [a, b] = [...document.querySelectorAll("audio")];
    expect(decodeURIComponent(a.getAttribute("src") ?? "")).toContain("/p/assets/characters/voices/林夏.wav");
    expect(play.mock.contexts).toEqual([a, b]);
    expect(pause.mock.contexts).toEqual([a]);
  });
});

describe("strip heading, states and keys", () => {
  const limit = "参考素材超限：图片 10/9、视频 0/3（总时长 0/15 秒）、音频 0/3（总时长 0/15 秒）。";
  it.each([
    ["counts the adopted items only", plan([linxia, dock], [rain]), "参考文件(2)", null, null],
    ["a limit message", { ...plan([], [], "error"), errorMessage: limit }, "参考文件(0)", `参考素材超限${limit}`, null],
    ["any other failure", { ...plan([], [], "error"), errorMessage: "读取失败" }, "参考文件(0)", "参考机制计算失败读取失败", null],
    ["loading with no item", plan([], [], "loading"), "参考文件(0)", null, "正在计算实际提交素材…"],
    ["a ready plan with no item", plan([], []), "参考文件(0)", null, "暂无参考文件"],
  ] as const)("%s", (_, given, heading, banner, empty) => {
    render(<ReferenceStrip plan={given} pick={zh} />);
    expect(screen.getByTestId("group-reference-heading").textContent).toBe(heading);
    expect(screen.queryByTestId("group-reference-error")?.textContent ?? null).toBe(banner);
    expect(screen.queryByTestId("group-reference-empty")?.textContent ?? null).toBe(empty);
  });

  it("opens the prompt editor from 查看全部", () => {
    const onViewAll = vi.fn();
    render(<ReferenceStrip plan={plan([linxia], [])} pick={en} onViewAll={onViewAll} />);
    fireEvent.click(screen.getByText("View all"));
    expect(onViewAll).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["ArrowRight from the start steps by 35 % of the width", 1000, 0, "ArrowRight", 350],
    ["a narrow strip steps at least 80 px", 100, 200, "ArrowRight", 280],
    ["ArrowLeft stops at the start", 1000, 100, "ArrowLeft", 0],
    ["End goes to the last position", 1000, 0, "End", 2000],
    ["Home goes back to the start", 1000, 900, "Home", 0],
    ["ArrowRight stops at the end", 1000, 1900, "ArrowRight", 2000],
  ])("%s", (_, width, from, key, to) => {
    render(<ReferenceStrip plan={plan([linxia, dock], [rain])} pick={zh} />);
    const scroller = screen.getByTestId("group-reference-scroller");
    Object.defineProperty(scroller, "clientWidth", { value: width });
    Object.defineProperty(scroller, "scrollWidth", { value: 3000 });
    scroller.scrollLeft = from;
    const scrollTo = vi.fn();
    scroller.scrollTo = scrollTo as typeof scroller.scrollTo;
    expect(scroller.tabIndex).toBe(0);
    fireEvent.keyDown(scroller, { key });
    expect(scrollTo).toHaveBeenCalledWith({ left: to });
  });
});

describe("opening a reference", () => {
  const openers = () => ({
    openVideo: vi.fn<ReferenceOpeners["openVideo"]>(async () => {}),
    openImage: vi.fn<ReferenceOpeners["openImage"]>(async () => {}),
    openLocalPath: vi.fn<ReferenceOpeners["openLocalPath"]>(async () => true),
    error: vi.fn<ReferenceOpeners["error"]>(),
  });
  const video = item({ kind: "character", name: "林夏", path: "assets/characters/videos/林夏.mp4", media_type: "video", reference_subtype: "角色参考视频" });
  const noPath: PlanDisplayItem = { key: "missing:x", info: null, name: "x", mediaType: "image", path: "", previewPaths: [], missing: true, openPath: "" };

  it.each([
    ["a video in the player", video, "openVideo", "/p/assets/characters/videos/林夏.mp4"],
    ["a picture in the preview", linxia, "openImage", "/p/assets/characters/multi-view/林夏_three_view.png"],
    ["anything else with the system", voiceOf("林夏"), "openLocalPath", "/p/assets/characters/voices/林夏.wav"],
  ] as const)("opens %s", async (_, target, opener, path) => {
    const given = openers();
    await openReference(target, zh, given);
    const called = Object.entries(given).filter(([, fn]) => fn.mock.calls.length).map(([key]) => key);
    expect(called).toEqual([opener]);
    const argument = given[opener].mock.calls[0][0] as unknown;
    expect(opener === "openLocalPath" ? argument : (argument as { localPath: string }).localPath).toBe(path);
  });

  it.each([
    ["no path", noPath, undefined, "参考文件路径未就绪"],
    ["a failing window", linxia, "窗口打开失败", "打开参考文件失败：窗口打开失败"],
  ])("reports %s", async (_, target, failure, text) => {
    const given = openers();
    if (failure) given.openImage.mockRejectedValue(new Error(failure));
    await openReference(target, zh, given);
    expect(given.error).toHaveBeenCalledWith(text);
  });

  it.each([
    ["a local file opens its folder", "/p/assets/scene/scene_码头.png", undefined, { opened: "/p/assets/scene", error: null }],
    ["an address has no folder", "https://cdn.example/a.png", undefined, { opened: null, error: "参考文件夹路径未就绪" }],
    ["no path has none either", "", undefined, { opened: null, error: "参考文件夹路径未就绪" }],
    ["a failure is reported", "/p/assets/scene/scene_码头.png", "拒绝访问", { opened: "/p/assets/scene", error: "打开参考文件夹失败：拒绝访问" }],
  ])("the folder action: %s", async (_, path, failure, expected) => {
    const given = openers();
    if (failure) given.openLocalPath.mockRejectedValue(new Error(failure));
    await openReferenceFolder(path, zh, given);
    expect({ opened: given.openLocalPath.mock.calls[0]?.[0] ?? null, error: given.error.mock.calls[0]?.[0] ?? null }).toEqual(expected);
  });

  it("clicks through the tile, but not on a planned board", async () => {
    const given = openers();
    const board: PlanDisplayItem = { ...dock, key: "board", isPlannedComposite: true };
    render(<ReferenceStrip plan={plan([linxia, board], [])} pick={zh} openers={given} />);
    const [open, boardOpen] = screen.getAllByTestId("reference-tile-open");
    fireEvent.click(boardOpen);
    fireEvent.click(open);
    await waitFor(() => expect(given.openImage).toHaveBeenCalledTimes(1));
    expect(given.openImage.mock.calls[0][0]).toMatchObject({ localPath: "/p/assets/characters/multi-view/林夏_three_view.png", isLocalFile: true, title: "林夏" });
  });
});
