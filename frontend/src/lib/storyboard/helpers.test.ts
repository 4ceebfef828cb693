import { describe, expect, it } from "vitest";
import { readLoadedState, readSelectedPart, rememberLoadedState, rememberSelectedPart } from "./caches";
import { chunk, createSemaphore, runWithConcurrency } from "../concurrency";
import { distinctPartNumbers, historyFileName, safeAssetFileName, scriptPartOf, sourceShotOptionPart, sourceShotOptions, storyboardPartOf } from "./files";
import {
  durationLabel,
  durationMicros,
  notStoryboardedText,
  partSelectionText,
  playerTime,
  secondsLabel,
  storyboardFileLabel,
  sumShotDurations,
  voiceNeedText,
} from "./labels";

const zh = (chinese: string) => chinese;
const en = (_chinese: string, english: string) => english;

describe("labels", () => {
  it.each([
    [[3], zh, "EP03 还未分镜"],
    [[3, 4, 7], zh, "EP03 等3个分片还未分镜"],
    [[3], en, "EP03 is not storyboarded"],
    [[3, 4], en, "EP03 and 1 more episode are not storyboarded"],
    [[3, 4, 7], en, "EP03 and 2 more episodes are not storyboarded"],
  ])("parts %j not storyboarded", (parts, pick, text) => {
    expect(notStoryboardedText(parts, pick)).toBe(text);
  });

  it("names files, voice needs and part choices", () => {
    expect([storyboardFileLabel("voice_scenes_out_part7.json"), storyboardFileLabel("opt_part01.json")]).toEqual(["EP07", "opt_part01"]);
    expect([voiceNeedText(false, []), voiceNeedText(true, ["EP03", "EP01", "EP03"]), voiceNeedText(true, [])]).toEqual(["待分镜", "是：EP01、EP03", "否"]);
    const options = [{ value: "1", label: "EP01" }, { value: "2", label: "EP02" }, { value: "3", label: "EP03" }];
    expect([["1", "2", "3"], [], ["2"], ["1", "3"]].map((selected) => partSelectionText(options, selected, zh))).toEqual(["全部分片", "请选择分片", "EP02", "已选 2 个分片"]);
    expect(partSelectionText(options, ["1", "3"], en)).toBe("2 episodes selected");
  });
});

describe("durations in millionths", () => {
  it("adds exactly and writes the texts", () => {
    const total = sumShotDurations([0.1, "0.2", "abc", -3, 59.7]);
    expect(total).toBe(62_000_000);
    expect(durationLabel(durationMicros(0.1) + durationMicros(0.2), zh)).toBe("0.3 秒（0分0.3秒）");
    expect(durationLabel(durationMicros("125.0000015"), en)).toBe("125.000002s (2m 5.000002s)");
    expect(secondsLabel(durationMicros(-1), en)).toBe("0s");
    expect([playerTime(durationMicros(59.6)), playerTime(durationMicros(3600)), playerTime(0)]).toEqual(["1:00", "60:00", ""]);
  });
});

describe("file names", () => {
  it("reads part numbers and groups redraw source shots", () => {
    expect([storyboardPartOf("VOICE_SCENES_OUT_PART12.JSON"), scriptPartOf("剧本_part03.txt"), storyboardPartOf("voice_scenes_out_part03.json.bak")]).toEqual([12, 3, 0]);
    expect(distinctPartNumbers(["a_part03.txt", "b_part01.txt", "a_part03.txt", "x.txt"], scriptPartOf)).toEqual([1, 3]);
    expect(historyFileName("voice_scenes_out_part01.json")).toBe("voice_scenes_out_part01_opted.json");
    const options = sourceShotOptions(["source_shot_第10集_part2.json", "source_shot_第2集.json", "source_shot_第10集_part1.json", "readme.txt", "source_shot_片头.json"]);
    expect(options).toEqual([
      { value: "第2集", label: "第2集", fileNames: ["source_shot_第2集.json"] },
      { value: "第10集", label: "第10集", fileNames: ["source_shot_第10集_part1.json", "source_shot_第10集_part2.json"] },
      { value: "片头", label: "片头", fileNames: ["source_shot_片头.json"] },
    ]);
    expect([sourceShotOptionPart(options, "第10集"), sourceShotOptionPart(options, "片头"), sourceShotOptionPart([], "x")]).toEqual([10, 3, 1]);
    expect([safeAssetFileName('..a/b:*?"<>|c..'), safeAssetFileName("...")]).toEqual(["a_b_c", "asset"]);
  });
});

describe("concurrency", () => {
  const tick = () => new Promise((resolve) => setTimeout(resolve, 1));

  it("runs at most the limit at once, in item order", async () => {
    let running = 0;
    let peak = 0;
    const started: number[] = [];
    await runWithConcurrency([1, 2, 3, 4, 5, 6, 7], 3, async (item, index) => {
      expect(item).toBe(index + 1);
      started.push(item);
      running += 1;
      peak = Math.max(peak, running);
      await tick();
      running -= 1;
    });
    expect([peak, started]).toEqual([3, [1, 2, 3, 4, 5, 6, 7]]);
    await expect(runWithConcurrency([], 0, async () => undefined)).resolves.toBeUndefined();
  });

  it("rejects with the first failure while the other workers finish", async () => {
    const done: number[] = [];
    const run = runWithConcurrency([1, 2, 3, 4], 2, async (item) => {
      await tick();
      if (item === 1) throw new Error("boom");
      done.push(item);
    });
    await expect(run).rejects.toThrow("boom");
    for (let wait = 0; wait < 10 && done.length < 3; wait += 1) await tick();
    expect(done).toEqual([2, 3, 4]);
  });

  it("lets a semaphore's waiters in first come, first served, also after failures", async () => {
    const semaphore = createSemaphore(1);
    const order: string[] = [];
    const first = semaphore.run(async () => {
      await tick();
      order.push("a");
      throw new Error("a failed");
    });
    const second = semaphore.run(async () => order.push("b"));
    const third = semaphore.run(() => order.push("c"));
    await expect(first).rejects.toThrow("a failed");
    await Promise.all([second, third]);
    expect(order).toEqual(["a", "b", "c"]);
    expect(chunk([1, 2, 3, 4, 5], 2)).toEqual([[1, 2], [3, 4], [5]]);
  });
});

describe("caches", () => {
  it("keeps a section's state for its scope only", () => {
    rememberSelectedPart("p", "s", "premium-pipeline", ["1"]);
    expect([readSelectedPart("p", "s", "premium-pipeline"), readSelectedPart("p", "s", "reference-image-new")]).toEqual([["1"], undefined]);
    rememberLoadedState("scope-1", "p:s", { records: 1 });
    expect(readLoadedState("scope-1", "p:s")).toEqual({ records: 1 });
    rememberLoadedState("scope-2", "p:s", { records: 2 });
    expect([readLoadedState("scope-1", "p:s"), readLoadedState("scope-2", "p:s")]).toEqual([undefined, { records: 2 }]);
  });
});
