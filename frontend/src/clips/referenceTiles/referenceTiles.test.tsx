import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { normalizeReferenceAssetInfos } from "../references/referenceInfo";
import { propPictures, referenceDisplayItem, type PlanDisplayItem } from "./displayItem";
import { ReferenceThumbnail } from "./ReferenceThumbnail";

const project = { projectPath: "/p" };
const zh = (text: string) => text;
const index = {
  files: {
    "assets/characters/videos": ["林夏.mp4", "周远.mp4"],
    "assets/characters/videos/thumbnails": ["林夏.jpg"],
    "assets/props": ["prop_怀表.png", "prop_雨伞.png", "prop_合成_怀表_雨伞.png"],
  },
  times: {},
};
const one = (input: object) => normalizeReferenceAssetInfos([input])[0];

describe("reference display items", () => {
  const props = [one({ kind: "prop", name: "怀表", path: "/p/assets/props/prop_怀表.png" }), one({ kind: "prop", name: "雨伞", path: "/p/assets/props/prop_雨伞.png" })];
  const members = propPictures(props);
  const board = (path: string) => one({ kind: "prop", name: "怀表 + 雨伞", path, reference_subtype: "道具参考板", composite_prop_names: ["怀表", "雨伞"] });

  it.each([
    ["a video shows the poster the index has", one({ kind: "character", name: "林夏", path: "/p/assets/characters/videos/林夏.mp4" }), ["/p/assets/characters/videos/thumbnails/林夏.jpg"], {}],
    ["a video without one shows none", one({ kind: "character", name: "周远", path: "/p/assets/characters/videos/周远.mp4" }), [], {}],
    ["a board not yet on disk shows its members", board("/p/assets/props/prop_合成_雨伞_怀表.png"), ["/p/assets/props/prop_怀表.png", "/p/assets/props/prop_雨伞.png"], { isPlannedComposite: true }],
    ["a board on disk shows itself first", board("/p/assets/props/prop_合成_怀表_雨伞.png"), ["/p/assets/props/prop_合成_怀表_雨伞.png", "/p/assets/props/prop_怀表.png", "/p/assets/props/prop_雨伞.png"], {}],
    ["a prop picture not on disk falls back to the index file", one({ kind: "prop", name: "怀表", path: "assets/props/怀表.png" }), ["/p/assets/props/怀表.png", "/p/assets/props/prop_怀表.png"], {}],
    ["a scene without any file is missing", one({ kind: "scene", name: "码头", path: "assets/scene/scene_码头.png" }), ["/p/assets/scene/scene_码头.png"], { missing: true }],
  ])("%s", (_, ref, previewPaths, flags) => {
    const item = referenceDisplayItem(project, ref, index, members);
    expect(item.previewPaths).toEqual(previewPaths);
    expect({ isPlannedComposite: item.isPlannedComposite, missing: item.missing }).toEqual({ isPlannedComposite: undefined, missing: undefined, ...flags });
  });
});

describe("reference thumbnail", () => {
  const item = (fields: Partial<PlanDisplayItem>): PlanDisplayItem => ({ key: "k", info: null, name: "林夏", mediaType: "image", path: "/p/a.png", previewPaths: [], ...fields });

  it("tries the next picture when one fails to load", () => {
    render(<ReferenceThumbnail item={item({ previewPaths: ["/p/first.png", "/p/second.png"] })} pick={zh} />);
    const image = screen.getByTestId("reference-thumbnail-image");
    expect(image.getAttribute("src")).toContain("first.png");
    fireEvent.error(image);
    expect(screen.getByTestId("reference-thumbnail-image").getAttribute("src")).toContain("second.png");
  });

  it("takes a video's first frame beside it when its poster fails, and says 视频 when that fails too", async () => {
    const media = { extractFirstFrame: vi.fn(async (_video: string, out: string) => out), getFileModifiedTimeMs: vi.fn(async () => null) };
    render(<ReferenceThumbnail item={item({ mediaType: "video", path: "/p/assets/characters/videos/林夏.mp4", previewPaths: ["/p/broken.jpg"] })} pick={zh} media={media} />);
    fireEvent.error(screen.getByTestId("reference-thumbnail-image"));
    await waitFor(() => expect(screen.getByTestId("reference-thumbnail-frame").getAttribute("src")).toContain(".thumbnails"));
    expect(media.extractFirstFrame).toHaveBeenCalledWith("/p/assets/characters/videos/林夏.mp4", "/p/assets/characters/videos/.thumbnails/林夏_media_thumb.jpg");

    const failing = { extractFirstFrame: vi.fn(async () => Promise.reject(new Error("ffmpeg"))), getFileModifiedTimeMs: vi.fn(async () => null) };
    render(<ReferenceThumbnail item={item({ mediaType: "video", path: "/p/v/周远.mp4" })} pick={zh} media={failing} />);
    await waitFor(() => expect(screen.getByText("视频")).toBeTruthy());
  });

  it.each([
    [{ mediaType: "audio" as const, path: "/p/v.wav" }, "音频"],
    [{ isRuntimeTailFrame: true, path: "" }, "运行时获取"],
    [{ isPlannedComposite: true }, "道具合图"],
    [{ missing: true }, "缺少参考图"],
  ])("%o reads %s", (fields, text) => {
    render(<ReferenceThumbnail item={item(fields)} pick={zh} />);
    expect(screen.getByTestId("reference-thumbnail").textContent).toBe(text);
  });
});

describe("voice tiles", () => {
  it("create their audio element only when the voice is played, and let go of its source when the tile goes", async () => {
    const { ReferenceTile } = await import("./ReferenceTile");
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    const item = { key: "a", name: "林夏", mediaType: "audio", path: "/p/v.wav", previewPaths: [], openPath: "/p/v.wav", voicePreviewPath: "/p/v.wav", voiceRoleName: "林夏" } as unknown as PlanDisplayItem;
    const view = render(<ReferenceTile item={item} pick={zh} />);
    expect(view.container.querySelector("audio")).toBeNull();
    fireEvent.click(screen.getByTestId("reference-tile-voice"));
    const audio = view.container.querySelector("audio")!;
    expect(audio.getAttribute("src")).toContain("v.wav");
    expect(play).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(audio.hasAttribute("src")).toBe(false);
    expect(load).toHaveBeenCalled();
    vi.restoreAllMocks();
  });
});
