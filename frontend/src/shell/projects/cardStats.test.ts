import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { computeProjectCardStats, durationFromName, ensureProjectThumbnail, pathHash, thumbnailName } from "./cardStats";
import { formatDuration, shortRedrawTarget } from "@/lib/projectLabels";
import { forgetMediaDurations } from "@/lib/durations";

let host: FakeHost;
let files: Record<string, string[]>;
let dirs: Record<string, string[]>;
let durations: Record<string, number>;

beforeEach(() => {
  host = installFakeHost();
  files = {};
  dirs = {};
  durations = {};
  host.on("list_project_files", (a) => files[String(a.relativeDir)] ?? []);
  host.on("list_project_directories", (a) => dirs[String(a.relativeDir)] ?? []);
  host.on("media_get_duration", (a) => {
    const d = durations[String(a.path)];
    if (d === undefined) throw "ffprobe failed";
    return { duration: d };
  });
});
afterEach(() => {
  host.uninstall();
  forgetMediaDurations();
});

const project = (extra: Record<string, unknown> = {}) => ({ id: "p1", projectName: "P", projectPath: "/w/p1", projectType: "文生图", ...extra });

describe("card statistics", () => {
  it("counts parts, characters and clips, reading unprobeable durations from the name", async () => {
    files["assets/pre_clipped"] = ["ep_part1.txt", "EP_PART2.TXT", "notes.txt", "x_part.txt"];
    files["assets/characters"] = ["a.png", "b.JPG", "c.txt"];
    files["output/videos"] = ["EP01_2.5s.mp4", "b.mp4"];
    dirs["output/videos"] = ["sub", "thumbnails", ".hidden"];
    files["output/videos/sub"] = ["c.webm"];
    files["output/videos/thumbnails"] = ["t.mp4"];
    durations["/w/p1/output/videos/b.mp4"] = 10;
    durations["/w/p1/output/videos/sub/c.webm"] = 62.5;
    expect(await computeProjectCardStats(project())).toEqual({ partCount: 2, characterCount: 2, videoClipCount: 3, totalVideoDurationSeconds: 75 });
  });

  it("probes again on a recount only the clips written since", async () => {
    const times: Record<string, number> = { "/w/p1/output/videos/a.mp4": 1000, "/w/p1/output/videos/b.mp4": 1000 };
    host.on("media_get_file_modified_time_ms", (a) => times[String(a.path)] ?? null);
    files["output/videos"] = ["a.mp4", "b.mp4"];
    durations["/w/p1/output/videos/a.mp4"] = 4;
    durations["/w/p1/output/videos/b.mp4"] = 6;
    expect((await computeProjectCardStats(project())).totalVideoDurationSeconds).toBe(10);
    times["/w/p1/output/videos/b.mp4"] = 2000;
    durations["/w/p1/output/videos/b.mp4"] = 8;
    expect((await computeProjectCardStats(project())).totalVideoDurationSeconds).toBe(12);
    expect(host.callsOf("media_get_duration").map((c) => c.path)).toEqual(["/w/p1/output/videos/a.mp4", "/w/p1/output/videos/b.mp4", "/w/p1/output/videos/b.mp4"]);
  });

  it("sums redraw records from their source durations and probed videos", async () => {
    host.on("read_project_text_file", () =>
      JSON.stringify({ records: [{ sourceDuration: 12 }, { videoFileNames: ["a.mp4", "b.mp4", "c.txt"] }, "junk"] }),
    );
    durations["/w/p1/redraw/videos/a.mp4"] = 3;
    durations["/w/p1/redraw/videos/b.mp4"] = 3;
    const stats = await computeProjectCardStats(project({ projectType: "转绘模式" }));
    expect(stats).toEqual({ partCount: 0, characterCount: 0, videoClipCount: 2, totalVideoDurationSeconds: 18 });
    expect(formatDuration(stats.totalVideoDurationSeconds)).toBe("0:18");
  });

  it("gives zero statistics for an unreadable redraw record file", async () => {
    host.on("read_project_text_file", () => "{not json");
    expect(await computeProjectCardStats(project({ projectType: "转绘模式" }))).toEqual({ partCount: 0, characterCount: 0, videoClipCount: 0, totalVideoDurationSeconds: 0 });
  });
});

describe("card thumbnails", () => {
  it("finds no thumbnail when the only video sits in a thumbnails folder", async () => {
    dirs["output/videos"] = ["thumbnails"];
    files["output/videos/thumbnails"] = ["t.mp4"];
    expect(await ensureProjectThumbnail(project())).toBeNull();
    expect(await computeProjectCardStats(project())).toMatchObject({ videoClipCount: 0 });
  });

  it("extracts the first frame of the first merged video once", async () => {
    files["output/merged_videos"] = ["ep10.mp4", "ep2.mp4"];
    host.on("media_extract_first_frame", () => true);
    const url = await ensureProjectThumbnail(project());
    const name = thumbnailName("output/merged_videos/ep2.mp4");
    expect(name).toBe(`output_merged_videos_ep2_${pathHash("output/merged_videos/ep2.mp4")}.jpg`);
    expect(url).toBe(`asset://localhost/${encodeURIComponent(`/w/p1/thumbnails/project-card/${name}`)}`);
    expect(host.callsOf("media_extract_first_frame")).toEqual([
      { videoFile: "/w/p1/output/merged_videos/ep2.mp4", outputImage: `/w/p1/thumbnails/project-card/${name}` },
    ]);
    files["thumbnails/project-card"] = [name.toUpperCase()];
    await ensureProjectThumbnail(project());
    expect(host.callsOf("media_extract_first_frame")).toHaveLength(1);
  });
});

describe("card texts", () => {
  it("formats durations and shortens redraw targets", () => {
    expect(formatDuration(75)).toBe("1:15");
    expect(formatDuration(3725)).toBe("1:02:05");
    expect(shortRedrawTarget("一二三四五六七")).toBe("一二三四五六…");
    expect(shortRedrawTarget("一二三四五六")).toBe("一二三四五六");
    expect(durationFromName("voice_4.5s.wav")).toBe(4.5);
    expect(pathHash("")).toBe("0");
  });
});
