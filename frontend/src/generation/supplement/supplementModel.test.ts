import { describe, expect, it } from "vitest";
import {
  chineseNumeral,
  currentTaskRecord,
  groupKey,
  isAdjacentSelection,
  pickerCounts,
  readGroupingFile,
  referenceCardName,
  shownStatusText,
  readSupplementModels,
  revisionClipPath,
  revisionsOfGroup,
  sourceClipPath,
  syncOutcome,
  withTaskRecord,
} from "./supplementModel";

describe("clip revision groups", () => {
  it("keys a selection with numeric order and checks adjacency", () => {
    expect(groupKey(["EP01_SC10", "EP01_SC9"])).toBe("EP01::EP01_SC9|EP01_SC10");
    expect(groupKey(["EP01_SC04", "EP01_SC03"])).toBe("EP01::EP01_SC03|EP01_SC04");
    expect(groupKey(["X"])).toBe("EP00::X");
    const group = ["EP01_SC03", "EP01_SC04", "EP01_SC05"];
    expect(isAdjacentSelection(group, ["EP01_SC03", "EP01_SC05"])).toBe(false);
    expect(isAdjacentSelection(group, ["EP01_SC04", "EP01_SC03"])).toBe(true);
    expect(isAdjacentSelection(group, ["EP01_SC06"])).toBe(false);
  });

  it("reads groups from objects, arrays and bare values", () => {
    expect(readGroupingFile("video_group_part02.json", JSON.stringify({ "1": { group: ["EP02_SC01", "EP02_SC02"], reason: "连续" }, "2": "EP02_SC03", x: { scenes: [] } }))).toEqual([
      { id: "EP02-1", part: 2, order: 1, sceneIds: ["EP02_SC01", "EP02_SC02"], summary: "连续" },
      { id: "EP02-2", part: 2, order: 2, sceneIds: ["EP02_SC03"], summary: "可补镜头分组" },
    ]);
    expect(readGroupingFile("video_group_part01.json", JSON.stringify([{ items: "EP01_SC01" }])).map((g) => g.order)).toEqual([1]);
    expect([1, 10, 11, 20, 35, 99, 105, 0].map(chineseNumeral)).toEqual(["一", "十", "十一", "二十", "三十五", "九十九", "一零五", "0"]);
  });

  it("names a revision of SC03 to SC04 in its episode's supplement folder", () => {
    const path = revisionClipPath(["EP01_SC04", "EP01_SC03"], "sd_reference", new Date(2026, 11, 16, 9, 5, 7), "task_0123456789abcdef");
    expect(path).toBe("output/videos/reference_video_clips/EP01/supplement/EP01_SC03_SC04_sd_reference_20261216_090507_89abcdef.mp4");
    const revisions = revisionsOfGroup(["EP01_SC03_SC04_x.mp4", "EP01_SC07_y.mp4", "notes.txt"], ["EP01_SC03", "EP01_SC04", "EP01_SC05"], "output/videos/reference_video_clips/EP01/supplement/EP01_SC05_z.mp4");
    expect(revisions.map((r) => [r.path.split("/").pop(), r.sceneIds.join(","), r.current, r.ready])).toEqual([
      ["EP01_SC05_z.mp4", "EP01_SC05", true, false],
      ["EP01_SC03_SC04_x.mp4", "EP01_SC03,EP01_SC04", false, true],
    ]);
  });

  it("keeps every task of a group and reads the running one as current", () => {
    const group = { key: "EP01::EP01_SC03|EP01_SC04", title: "第一组", sceneIds: ["EP01_SC03", "EP01_SC04"] };
    const t = (s: number) => new Date(2026, 0, 1, 0, 0, s);
    let file = withTaskRecord({}, group, "a", { status: "running", output_path: "/p/Demo/output/videos/a.mp4" }, t(1), (p) => p.replace("/p/Demo/", ""));
    file = withTaskRecord(file, group, "b", { status: "running" }, t(2), (p) => p);
    file = withTaskRecord(file, group, "b", { status: "success" }, t(3), (p) => p);
    const entry = file[group.key] as Record<string, unknown>;
    expect(Object.keys(entry.tasks as object)).toEqual(["a", "b"]);
    expect(entry).toMatchObject({ task_record_id: "a", status: "running", output_path: "output/videos/a.mp4", group_title: "第一组" });
    expect(currentTaskRecord({ status: "success", output_path: "x.mp4" })?.id).toBe("legacy");
  });

  it("ends a synced record on every final status word, and fails a success without an address", () => {
    expect(syncOutcome({ status: "succeeded", resultData: { videoUrl: "http://h/a.mp4" } }, "out.mp4", false)).toEqual({ kind: "download", url: "http://h/a.mp4" });
    expect(syncOutcome({ status: "COMPLETED", resultData: { videos: [{ url: "http://h/b.mp4" }] } }, "out.mp4", false)).toEqual({ kind: "download", url: "http://h/b.mp4" });
    expect(syncOutcome({ status: "success", resultData: { videoUrl: "saved.mp4" } }, "out.mp4", false)).toMatchObject({ kind: "end", text: "任务成功但未返回视频URL" });
    expect(syncOutcome({ status: "canceled" }, "out.mp4", false)).toMatchObject({ kind: "end", status: "cancelled", text: "远端任务已结束：canceled" });
    expect(syncOutcome({ status: "failed", errorMessage: "违规" }, "out.mp4", false)).toMatchObject({ status: "failed", text: "违规" });
    expect(syncOutcome({ status: "running" }, "out.mp4", false)).toEqual({ kind: "running" });
  });

  it("drops model items without a service or task code", () => {
    const models = readSupplementModels([{ title: "A", value: { service: "bailian_video", taskCode: "r2v_bailian_wan_30_cn" } }, { title: "B", value: { service: "x" } }, { code: "C", value: { service: "s", task_code: "t", assetEnabled: "no" } }]);
    expect(models.map((m) => [m.name, m.profileId, m.assetEnabled])).toEqual([
      ["A", "wan3-30s-1055", undefined],
      ["C", "standard-15s", false],
    ]);
  });

  it.each([
    ["output/videos/reference_video_clips/EP01/g.mp4", "output/videos/reference_video_clips/EP01/g.mp4"],
    ["/Users/old/Demo/output/videos/EP01/g.mp4", "output/videos/EP01/g.mp4"],
    ["C:\\old\\Demo\\videos\\g.mp4", "output/videos/g.mp4"],
    ["g.mp4", "output/videos/g.mp4"],
    ["../../.ssh/id_rsa", "output/videos/EP01_SC03.mp4"],
    ["/elsewhere/g.mp4", "/elsewhere/g.mp4"],
    ["https://h/g.mp4", "https://h/g.mp4"],
  ])("finds the source clip of %s under output/videos", (indexed, expected) => {
    expect(sourceClipPath(indexed, "EP01_SC03")).toBe(expected);
  });

  it("counts the editor's references with the dialog's new choices against the limits", () => {
    const limits = { maxImages: 2, maxVideos: 1, maxAudios: 1 };
    const current = [{ mediaType: "image", path: "assets/characters/Lin.png" }];
    const pick = (mediaType: string, relativePath: string) => ({ mediaType, relativePath });
    // A choice already among the references counts once.
    expect(pickerCounts(current, [pick("image", "assets/characters/Lin.png"), pick("image", "assets/scene/a.png")], limits)).toEqual({ image: 2, video: 0, audio: 0, over: false });
    expect(pickerCounts(current, [pick("image", "assets/scene/a.png"), pick("image", "assets/props/b.png")], limits)).toMatchObject({ image: 3, over: true });
    expect(pickerCounts(current, [pick("video", "v1.mp4"), pick("video", "v2.mp4")], limits)).toMatchObject({ video: 2, over: true });
  });
});

describe("reference card names", () => {
  it.each([
    [{ name: "林.png", path: "assets/characters/林.png" }, "林"],
    [{ name: "林_图片", path: "x.png" }, "林"],
    [{ name: "narrator voice", path: "a.mp3" }, "narrator"],
    [{ name: "场景：码头", path: "assets/scenes/码头.png" }, "码头"],
    [{ name: "prop_lamp_image.jpg", path: "p.jpg" }, "lamp"],
    [{ name: "", path: "assets/script/scene_group_supplement_refs/17_0_雨夜视频.mp4" }, "17_0_雨夜"],
    [{ name: "图片", path: "图片.png" }, "参考文件"],
  ])("%o shows %s", (reference, shown) => {
    expect(referenceCardName(reference)).toBe(shown);
  });
});

describe("status texts shown", () => {
  it.each([
    ["正在补镜头生成视频", "Generating clip revision video"],
    ["已完成：EP01_SC03_x.mp4", "Completed: EP01_SC03_x.mp4"],
    ["已去字幕：EP01_SC03_x.mp4", "Subtitles removed: EP01_SC03_x.mp4"],
    ["Remote task ended: timeout", "Remote task ended: timeout"],
  ])("%s reads %s in English and stays as stored in Chinese", (stored, english) => {
    expect(shownStatusText(stored, true)).toBe(english);
    expect(shownStatusText(stored, false)).toBe(stored);
  });
});
