import { describe, expect, it } from "vitest";
import { referenceVideoThumbnailPath, shotThumbnailPath, tailFramePathForClip } from "./clipFiles";
import { compareClipShots, readClipShots } from "./clipShots";
import { confirmationView, partConfirmationState, readVideoGroupConfirmation } from "./videoGroupConfirmation";
import { directorNoteOf, groupLabel, readDirectorNotes, readVideoGroupFile } from "./videoGroupEntries";
import { canonicalJson, clipPathForGroup, nextHistoryPath, normalizeVideoGroupMap, rebaseClipPath, storedProjectPath, videoGroupSignature } from "./videoGroupMap";

describe("group maps and clip files", () => {
  it("signs a group map whatever its key order and white space", () => {
    const signature = "f7b6f8bf6edf291b6aa5ed33645447852e490b01";
    expect(videoGroupSignature({ "1": { group: ["EP01_SC01", "EP01_SC02"], reason: "对话" } })).toBe(signature);
    expect(videoGroupSignature(JSON.parse('{ "1" : { "reason":"对话",\n "group" : [ "EP01_SC01","EP01_SC02" ] } }'))).toBe(signature);
    expect(videoGroupSignature({ "1": { group: ["EP01_SC01", "EP01_SC02"], reason: "对话", extra: 1 } })).not.toBe(signature);
    expect(videoGroupSignature({ "1": { group: [] } })).toBe("");
    expect(videoGroupSignature([{ group: ["a"] }])).toBe("");
  });

  it("normalises entries and orders keys by locale, 10 before 2", () => {
    // A key that is not a number takes its position (from 1); number-like keys come first in a parsed object.
    expect(normalizeVideoGroupMap({ "3": { group: [] }, "02": "EP01_SC02", a: { scenes: ["EP01_SC01"], group_reason: " 同场 " } })).toEqual({
      "2": { group: ["EP01_SC02"] },
      "3": { group: ["EP01_SC01"], reason: "同场" },
    });
    expect(canonicalJson({ "2": 1, "10": [true, null] })).toBe('{"10":[true,null],"2":1}');
  });

  it("names clips by their seconds and history versions one past the highest", () => {
    expect(clipPathForGroup(1, 1, [4.1, 4.2, 0])).toBe("output/videos/EP01/GROUP01_9.3s.mp4");
    expect(nextHistoryPath("output/videos/EP03/GROUP02_12.5s.mp4", ["GROUP02_12.5s_v1.mp4", "other_v9.mp4"])).toBe("output/videos/EP03/history/GROUP02_12.5s_v2.mp4");
    expect(nextHistoryPath("output/videos/EP03/GROUP02_12.5s.mp4", [])).toBe("output/videos/EP03/history/GROUP02_12.5s_v1.mp4");
  });

  it.each([
    ["assets/../../x.png", ""],
    ["/home/u/projects/Demo/output/videos/EP01/a.mp4", "output/videos/EP01/a.mp4"],
    ["https://cdn.example/x.mp4", "https://cdn.example/x.mp4"],
  ])("keeps %s inside the project as %j", (stored, expected) => {
    expect(storedProjectPath({ projectPath: "/data/projects/Demo" }, stored)).toBe(expected);
  });

  it("rebases clip paths into output/videos", () => {
    expect(rebaseClipPath("output/videos/profiles/fast/EP01/a.mp4")).toBe("output/videos/profiles/fast/EP01/a.mp4");
    expect(rebaseClipPath("old/videos/EP01/a.mp4")).toBe("output/videos/EP01/a.mp4");
  });
});

describe("group files, labels, notes and clip-side paths", () => {
  it("reads group files in their loose shapes, ordered by key", () => {
    const groups = readVideoGroupFile(
      "video_group_part03.json",
      JSON.stringify({ "10": { scenes: "EP03_SC09", 分组原因: "同场" }, b: ["EP03_SC01", " ", "EP03_SC02"], "2": { items: [], video_prompt: "x" }, "1": { group: ["EP03_SC03"], prompt: " p " } }),
    );
    expect(groups.map((group) => [group.id, group.order, group.sceneIds, group.reason, group.prompt])).toEqual([
      ["EP03-1", 1, ["EP03_SC03"], "", "p"],
      // Number-like keys come first in a parsed object, so "b" stands at position 4.
      ["EP03-b", 4, ["EP03_SC01", "EP03_SC02"], "", ""],
      ["EP03-10", 10, ["EP03_SC09"], "同场", ""],
    ]);
    expect(readVideoGroupFile("video_group_part01.json", '[["EP01_SC01"]]')[0].groupKey).toBe("1");
    expect(() => readVideoGroupFile("video_group_part01.json", "{bad")).toThrow();
  });

  it.each([
    [1, "第一组"],
    [10, "第十组"],
    [12, "第十二组"],
    [20, "第二十组"],
    [99, "第九十九组"],
    [101, "第一零一组"],
    [0, "第0组"],
  ])("labels group %s as %s", (order, label) => {
    expect(groupLabel(order, (zhText) => zhText)).toBe(label);
  });

  it("finds director notes by part and shot ids, then by shot ids alone", () => {
    const notes = readDirectorNotes(JSON.stringify({ "part01::EP01_SC01|EP01_SC02": { note: " 慢推 " }, "EP01_SC03": "特写", "EP01_SC04": { text: "无" } }));
    expect(directorNoteOf(notes, 1, ["EP01_SC01", "EP01_SC02"])).toBe("慢推");
    expect(directorNoteOf(notes, 1, ["EP01_SC03"])).toBe("特写");
    expect(directorNoteOf(notes, 1, ["EP01_SC04"])).toBe("");
    expect(readDirectorNotes("not json")).toEqual({});
  });

  it.each([
    ["output/videos/EP03/GROUP02_12.5s.mp4", "https://x/a.WEBP?sig=1#f", "output/videos/last_frames/EP03/GROUP02_12.5s_last_frame.webp"],
    ["output/videos/EP03/GROUP02_12.5s.mp4", "https://x/a.gif", "output/videos/last_frames/EP03/GROUP02_12.5s_last_frame.jpg"],
    ["GROUP02_1s.mp4", "", "output/videos/last_frames/EP03/GROUP02_1s_last_frame.jpg"],
    ["output/videos/EP03/", "x.png", "output/videos/last_frames/EP03/GROUP02_last_frame.png"],
  ])("puts the tail frame of %s (%s) at %s", (clip, url, expected) => {
    expect(tailFramePathForClip({ partNum: 3, order: 2 }, clip, url)).toBe(expected);
  });

  it("names preview thumbnails", () => {
    expect(shotThumbnailPath("EP01_SC02", "output/videos/EP01/GROUP01_9.3s.mp4")).toBe("output/videos/thumbnails/EP01_SC02_GROUP01_9_3s.jpg");
    expect(referenceVideoThumbnailPath("assets/characters/videos/林夏.mp4")).toBe("assets/characters/videos/.thumbnails/林夏_media_thumb.jpg");
  });

  it("derives a part's confirmation state, reading the older keys for both sides", () => {
    const older = readVideoGroupConfirmation(JSON.stringify({ parts: { "01": { signature: "abc", group_mode: "AI", confirmed_at: 7 }, x: {} }, needs_regroup_parts: [2, "2", 0, -1, 1.5] }));
    expect(Object.keys(older.parts)).toEqual(["1"]);
    expect(older.needsRegroupParts).toEqual([2]);
    expect(partConfirmationState(older.parts[1])).toEqual({ unconfirmed: false, confirmed: true });
    expect(partConfirmationState({ ...older.parts[1], currentMode: "手动" })).toEqual({ unconfirmed: true, confirmed: false });
    expect(partConfirmationState({ ...older.parts[1], currentSignature: "" })).toEqual({ unconfirmed: false, confirmed: false });
    const profiled = readVideoGroupConfirmation(JSON.stringify({ parts: {}, profiles: { "wan3-30s-1055": { parts: { "4": {} } }, bogus: { parts: { "5": {} } } } }));
    expect(Object.keys(confirmationView(profiled, "minimax-h3-cheap-15s").parts)).toEqual(["4"]);
  });

  it("reads clip shots with their references and clips", () => {
    const text = JSON.stringify({
      chapters: [
        {
          scenes: [
            { scene_number: "ep1_sc2", duration: "-1", characters: ["林夏", { 名称: "张三" }], set: "客厅", props: "杯子", reference_images: [{ path: "assets/x/v.MP4", kind: "Scene" }, {}] },
            "skip",
          ],
        },
      ],
    });
    const [shot] = readClipShots("voice_scenes_out_part01.json", text, { ep1_sc2: "output/videos/EP01/GROUP01_1s.mp4" });
    expect(shot.sceneId).toBe("EP1_SC2");
    expect(shot.duration).toBe(0);
    expect(shot.videoPath).toBe("output/videos/EP01/GROUP01_1s.mp4");
    expect(shot.assetRefs.map((ref) => [ref.kind, ref.label, ref.name, ref.mediaType])).toEqual([
      ["character", "角色", "林夏", "image"],
      ["character", "角色", "张三", "image"],
      ["scene", "场景", "客厅", "image"],
      ["prop", "道具", "杯子", "image"],
      ["scene", "参考图", "v.MP4", "video"],
    ]);
    expect([{ partNum: 2, sceneId: "EP02_SC01" }, { partNum: 1, sceneId: "EP01_SC10" }, { partNum: 1, sceneId: "EP01_SC9" }].sort(compareClipShots).map((s) => s.sceneId)).toEqual([
      "EP01_SC9",
      "EP01_SC10",
      "EP02_SC01",
    ]);
  });
});
