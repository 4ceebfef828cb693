import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { ProjectAssetPicker } from "./ProjectAssetPicker";
import { areaPickCounts, emptyMediaLists, newAssetPaths, type AssetCandidate, type MediaLists } from "./referenceMedia";

const candidate = (absolutePath: string, mediaType: "image" | "video" | "audio"): AssetCandidate => ({
  id: absolutePath,
  label: `角色 · ${absolutePath}`,
  name: absolutePath,
  kind: "character",
  kindLabel: "角色",
  referenceSubtype: "",
  mediaType,
  filterCategory: mediaType === "audio" ? "character_audio" : "character",
  relativePath: absolutePath,
  absolutePath,
});

const item = (path: string) => ({ id: path, path, previewUrl: path, order: 0 });
const lists = (patch: Partial<MediaLists>): MediaLists => ({ ...emptyMediaLists(), ...patch });

describe("free video project-asset counts", () => {
  it.each([
    ["the whitelist counts only its own files", lists({ whitelist: [item("/p/w.png")], images: [item("/p/r.png")] }), "whitelist", [], { image: 1, video: 0, audio: 0 }],
    ["the references count pictures, videos and audio", lists({ whitelist: [item("/p/w.png")], images: [item("/p/r.png")], videos: [item("/p/v.mp4")], audios: [item("/p/a.mp3")] }), "reference", [], { image: 1, video: 1, audio: 1 }],
    ["a ticked file already listed in either area counts once", lists({ whitelist: [item("/p/w.png")] }), "reference", [candidate("/p/w.png", "image"), candidate("/p/n.png", "image")], { image: 1, video: 0, audio: 0 }],
  ] as const)("%s", (_, current, area, picked, expected) => {
    expect(areaPickCounts(current, area, [...picked])).toEqual(expected);
  });

  it("adds only the ticked files that are not listed yet", () => {
    expect(newAssetPaths(lists({ images: [item("/p/a.png")] }), [candidate("/p/a.png", "image"), candidate("/p/b.mp4", "video")])).toEqual(["/p/b.mp4"]);
  });
});

describe("project-asset picker", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost("project-workspace-p1");
  });
  afterEach(() => host.uninstall());

  const pick = (zh: string) => zh;
  const counterText = (n: { image: number; video: number; audio: number }, max: { image: number; video: number; audio: number }) =>
    `已选择：图片 ${n.image}/${max.image} · 视频 ${n.video}/${max.video} · 音频 ${n.audio}/${max.audio}`;

  it("counts the ticked candidates against the limits, locks 添加 over a limit and hands over the ticked ones", async () => {
    const onAdd = vi.fn();
    const all = [candidate("/p/a.png", "image"), candidate("/p/b.png", "image"), candidate("/p/c.mp3", "audio")];
    render(
      <ProjectAssetPicker
        title="添加项目资产"
        filters={[{ value: "all", zh: "全部", en: "All" }, { value: "character_audio", zh: "角色音色", en: "Character voice" }]}
        pick={pick}
        load={async () => all}
        count={(picked) => areaPickCounts(emptyMediaLists(), "reference", picked)}
        max={{ image: 1, video: 3, audio: 3 }}
        counterText={counterText}
        onClose={() => undefined}
        onAdd={onAdd}
      />,
    );
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect(within(dialog).getAllByRole("checkbox")).toHaveLength(3));
    const add = within(dialog).getByRole("button", { name: "添加" });
    expect(add).toHaveProperty("disabled", true);
    for (const box of within(dialog).getAllByRole("checkbox")) fireEvent.click(box);
    expect(within(dialog).getByTestId("project-asset-counts").textContent).toBe("已选择：图片 2/1 · 视频 0/3 · 音频 1/3");
    expect(add).toHaveProperty("disabled", true);
    fireEvent.click(within(dialog).getAllByRole("checkbox")[1]);
    expect(add).toHaveProperty("disabled", false);
    // A filter narrows the grid but keeps what was ticked.
    fireEvent.click(within(dialog).getByRole("button", { name: "角色音色" }));
    expect(within(dialog).getAllByRole("checkbox")).toHaveLength(1);
    fireEvent.click(add);
    expect(onAdd).toHaveBeenCalledWith([all[0], all[2]]);
  });
});
