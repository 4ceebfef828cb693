// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { deleteEpisode, loadRedrawListing, saveOrder, splitSource } from "./redrawFiles";
import { jsonText, targetSize } from "./redrawModel";

const host = setupRealHost({ startTimeout: 60_000 });
beforeEach(() => {
  host.calls.length = 0;
  host.off("media_preprocess_video_segments");
  host.off("move_project_file");
});

function write(file: string, text: string) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

const record = (id: string, source: string, names: string[]) => ({
  id,
  sourcePath: `/videos/${source}`,
  sourceFileName: source,
  outputStem: names[0].replace(/\.mp4$/, ""),
  segmentSeconds: 300,
  minSegmentSeconds: 5,
  targetWidth: 270,
  targetHeight: 480,
  sourceDuration: 700,
  videoFileNames: names,
  relativePaths: names.map((n) => `redraw/videos/${n}`),
  createdAt: "2026-01-01T00:00:00.000Z",
});

describe("target size", () => {
  it.each([
    [null, "854x480"],
    [{ width: 1920, height: 1080 }, "854x480"],
    [{ width: 1080, height: 1920 }, "270x480"],
    [{ width: 1000, height: 1000 }, "480x480"],
    [{ width: 0, height: 1080 }, "854x480"],
  ])("of %j is %s", (metadata, size) => {
    const t = targetSize(metadata);
    expect(`${t.width}x${t.height}`).toBe(size);
  });
});

describe("splitting a source", () => {
  it("names its segments by the first free episode numbers", async () => {
    const project = await createTestProject(host, "redraw-split");
    const videos = `${project.projectPath}/redraw/videos`;
    write(`${videos}/EP01.mp4`, "1");
    write(`${videos}/EP03.mp4`, "3");
    const source = `${project.projectPath}/source.mp4`;
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=90x160:r=5:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", source]);
    // Three segments stand for a 12-minute source; their length is the segmenting command's concern.
    host.on("media_preprocess_video_segments", (args) => {
      const out = [1, 2, 3].map((n) => `${args.outputDir}/${args.outputFileStem}_part00${n}.mp4`);
      for (const file of out) write(file, "segment");
      return out;
    });
    const used = new Set(["ep01.mp4", "ep03.mp4"]);
    const result = await splitSource(project.id, project, source, used);
    expect(result.episodes.map((e) => e.fileName)).toEqual(["EP02.mp4", "EP04.mp4", "EP05.mp4"]);
    expect(readdirSync(videos).sort()).toEqual(["EP01.mp4", "EP02.mp4", "EP03.mp4", "EP04.mp4", "EP05.mp4"]);
    const segmenting = host.calls.find((c) => c.cmd === "media_preprocess_video_segments")!.args;
    expect(segmenting).toMatchObject({ inputVideo: source, outputDir: videos, outputFileStem: "EP02", segmentSeconds: 300, minSegmentSeconds: 5, targetWidth: 270, targetHeight: 480 });
    expect(result.record).toMatchObject({ outputStem: "EP02", sourceFileName: "source.mp4", videoFileNames: ["EP02.mp4", "EP04.mp4", "EP05.mp4"], relativePaths: ["redraw/videos/EP02.mp4", "redraw/videos/EP04.mp4", "redraw/videos/EP05.mp4"] });
  });
});

describe("saving an order", () => {
  async function threeEpisodes(name: string) {
    const project = await createTestProject(host, name);
    const root = `${project.projectPath}/redraw`;
    for (const ep of ["EP01", "EP02", "EP03"]) {
      write(`${root}/videos/${ep}.mp4`, `video ${ep}`);
      write(`${root}/asr/${ep}.json`, `asr ${ep}`);
      write(`${root}/asr_audio/${ep}.wav`, `wav ${ep}`);
      write(`${root}/analysis/${ep}.json`, `analysis ${ep}`);
      write(`${root}/source_shot/source_shot_${ep}.json`, `shots ${ep}`);
    }
    write(`${root}/video_split_records.json`, jsonText({ version: 1, updatedAt: "x", records: [record("EP01-1", "a.mp4", ["EP01.mp4", "EP02.mp4", "EP03.mp4"])] }));
    return { project, root };
  }
  const read = (file: string) => readFileSync(file, "utf8");

  it("swaps two episodes with their four result files through temporary names and leaves the third", async () => {
    const { project, root } = await threeEpisodes("redraw-order");
    const renamed = await saveOrder(project.id, ["EP02.mp4", "EP01.mp4", "EP03.mp4"]);
    expect([...renamed]).toEqual([["EP02.mp4", "EP01.mp4"], ["EP01.mp4", "EP02.mp4"], ["EP03.mp4", "EP03.mp4"]]);
    for (const [file, text] of [
      ["videos/EP01.mp4", "video EP02"],
      ["videos/EP02.mp4", "video EP01"],
      ["asr/EP01.json", "asr EP02"],
      ["asr_audio/EP02.wav", "wav EP01"],
      ["analysis/EP01.json", "analysis EP02"],
      ["source_shot/source_shot_EP02.json", "shots EP01"],
      ["videos/EP03.mp4", "video EP03"],
    ]) expect(read(`${root}/${file}`)).toBe(text);
    const moves = host.calls.filter((c) => c.cmd === "move_project_file").map((c) => c.args);
    expect(moves).toHaveLength(20);
    expect(moves.slice(0, 10).every((m) => /\/\.__lumetra-reorder-\d+-[0-9a-z]{1,7}-\d+-/.test(String(m.targetRelativePath)))).toBe(true);
    expect(moves.some((m) => String(m.sourceRelativePath).includes("EP03"))).toBe(false);
    expect(read(`${root}/video_order.json`)).toMatch(/^\{\n {2}"fileNames": \[\n {4}"EP01.mp4",\n {4}"EP02.mp4",\n {4}"EP03.mp4"\n {2}\],[\s\S]*\}\n$/);
    expect(JSON.parse(read(`${root}/video_split_records.json`)).records[0].videoFileNames).toEqual(["EP02.mp4", "EP01.mp4", "EP03.mp4"]);
  });

  it("puts every file back under its old name when a move fails midway", async () => {
    const { project, root } = await threeEpisodes("redraw-order-fail");
    const before = read(`${root}/video_split_records.json`);
    let count = 0;
    host.on("move_project_file", (args) => {
      if (++count === 13) throw "磁盘已满";
      return host.backend("move_project_file", args);
    });
    await expect(saveOrder(project.id, ["EP02.mp4", "EP01.mp4", "EP03.mp4"])).rejects.toThrow("磁盘已满");
    for (const ep of ["EP01", "EP02", "EP03"]) {
      expect(read(`${root}/videos/${ep}.mp4`)).toBe(`video ${ep}`);
      expect(read(`${root}/source_shot/source_shot_${ep}.json`)).toBe(`shots ${ep}`);
    }
    expect(readdirSync(`${root}/videos`).filter((n) => n.startsWith("."))).toEqual([]);
    expect(read(`${root}/video_split_records.json`)).toBe(before);
    expect(existsSync(`${root}/video_order.json`)).toBe(false);
  });
});

describe("deleting an episode", () => {
  it("drops the whole split record of its source and keeps the others", async () => {
    const project = await createTestProject(host, "redraw-delete");
    const root = `${project.projectPath}/redraw`;
    for (const ep of ["EP01", "EP02", "EP03", "EP04"]) write(`${root}/videos/${ep}.mp4`, ep);
    write(`${root}/asr/EP02.json`, "{}");
    write(
      `${root}/video_split_records.json`,
      jsonText({ version: 1, updatedAt: "x", records: [record("EP01-1", "long.mp4", ["EP01.mp4", "EP02.mp4", "EP03.mp4"]), record("EP04-2", "short.mp4", ["EP04.mp4"])] }),
    );
    write(`${root}/video_order.json`, jsonText({ fileNames: ["EP03.mp4", "EP02.mp4", "EP01.mp4", "EP04.mp4"], updatedAt: "x" }));
    await deleteEpisode(project.id, "EP02.mp4");
    expect(existsSync(`${root}/videos/EP02.mp4`) || existsSync(`${root}/asr/EP02.json`)).toBe(false);
    const listing = await loadRedrawListing(project.id, project);
    expect(listing.videos.map((v) => [v.fileName, v.originalFileName])).toEqual([
      ["EP01.mp4", "EP01.mp4"],
      ["EP03.mp4", "EP03.mp4"],
      ["EP04.mp4", "short.mp4"],
    ]);
    expect(listing.order).toEqual(["EP03.mp4", "EP01.mp4", "EP04.mp4"]);
  });
});
