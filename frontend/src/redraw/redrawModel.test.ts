import { describe, expect, it } from "vitest";
import {
  formatDuration,
  formatMegabytes,
  inlinePayload,
  isEmptyRecognition,
  mergeOrder,
  moveName,
  readMetadataCache,
  redrawFileStem,
  replyValue,
  stageStates,
  succeeded,
  takeFreeEpisodeName,
} from "./redrawModel";
import { RedrawRunStore } from "./runStore";

describe("redraw names", () => {
  it.each([
    ["  my clip: part<1>?.MP4 ", "my_clip_part_1"],
    ["EP01.mp4", "EP01"],
    ["___.mov", "video"],
    [`${"a".repeat(120)}.mp4`, "a".repeat(96)],
  ])("stem of %j is %s", (name, stem) => expect(redrawFileStem(name)).toBe(stem));

  it("takes the smallest free episode number, counting parts and any case", () => {
    const used = new Set(["ep01.mp4", "ep03_part002.mp4", "ep4", "intro.mp4"]);
    expect([takeFreeEpisodeName(used), takeFreeEpisodeName(used)]).toEqual(["EP02", "EP05"]);
  });

  it("keeps the stored order of listed names and appends new ones", () => {
    expect(mergeOrder(["EP03.mp4", "gone.mp4", "EP01.mp4"], ["EP01.mp4", "EP02.mp4", "EP03.mp4"])).toEqual(["EP03.mp4", "EP01.mp4", "EP02.mp4"]);
    expect(moveName(["a", "b", "c"], "a", 2)).toEqual(["b", "c", "a"]);
  });

  it("formats sizes and durations", () => {
    expect([formatMegabytes(1572864), formatMegabytes(null), formatDuration(65.4), formatDuration(3725), formatDuration(undefined)]).toEqual(["1.5 MB", "--", "01:05", "01:02:05", "--:--"]);
  });
});

describe("files and results", () => {
  it("drops broken metadata entries", () => {
    const text = JSON.stringify({ version: 1, videos: { a: { modifiedTimeMs: 1, metadata: null }, b: { metadata: {} }, c: { modifiedTimeMs: 2, metadata: 5 }, d: 3 } });
    expect(readMetadataCache(text)).toEqual({ a: { modifiedTimeMs: 1, metadata: null } });
    expect(readMetadataCache("{broken")).toEqual({});
  });

  it.each([
    ["", true],
    ['{"text":" ","transcripts":[],"sentences":[],"words":[]}', true],
    ['{"text":"","sentences":[]}', false],
    ['{"text":"你好","transcripts":[],"sentences":[],"words":[]}', false],
    ["not json", false],
  ])("recognition %j is empty: %s", (text, empty) => expect(isEmptyRecognition(text)).toBe(empty));

  it("reads fenced replies and inline payloads", () => {
    expect(replyValue('说明\n```json\n[{"shot":1}]\n```\n尾注')).toEqual([{ shot: 1 }]);
    expect(replyValue("纯文本")).toBe("纯文本");
    expect(inlinePayload({ resultData: '{"result":"[1,2]"}' })).toEqual([1, 2]);
    expect(inlinePayload({ resultData: { other: 1 } })).toEqual({ other: 1 });
    expect(inlinePayload({ status: "success", resultData: {} })).toEqual({ status: "success", resultData: {} });
  });

  it("takes the task client's success words as a finished task", () => {
    expect(["success", " Succeeded ", "completed", "done"].map((status) => succeeded({ status }))).toEqual([true, true, true, true]);
    expect(["failed", "running", ""].map((status) => succeeded({ status }))).toEqual([false, false, false]);
  });
});

describe("run store and stage states", () => {
  it("merges updates per project and tells only that project's listeners", () => {
    const seen: string[] = [];
    const off = RedrawRunStore.subscribe("p1", () => seen.push("p1"));
    RedrawRunStore.mark("p1", "runningAsrFileNames", "EP01.mp4", true);
    RedrawRunStore.update("p2", { isImporting: true });
    RedrawRunStore.setError("p1", "analysis:EP01.mp4", "坏了");
    off();
    expect(seen).toEqual(["p1", "p1"]);
    const run = RedrawRunStore.get("p1");
    expect(run).toMatchObject({ runningAsrFileNames: ["EP01.mp4"], isImporting: false, taskErrors: { "analysis:EP01.mp4": "坏了" } });
    const sets = { asr: new Set(["EP01.json"]), analysis: new Set<string>(), sourceShot: new Set<string>() };
    expect(stageStates("EP01.mp4", run, sets)).toEqual({ asr: "running", analysis: "error", sourceShot: "error" });
    sets.sourceShot.add("source_shot_EP01.json");
    expect(stageStates("EP01.mp4", RedrawRunStore.get("p3"), sets)).toEqual({ asr: "success", analysis: "pending", sourceShot: "success" });
  });
});
