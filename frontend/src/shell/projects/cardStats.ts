// Production statistics and preview thumbnails of the project cards, read from the project folder.
import { convertFileSrc } from "@/host";
import { mediaApi, ProjectsApi, type ProjectRecord } from "@/lib/api";
import { mapWithConcurrency } from "@/lib/concurrency";
import { knownMediaDuration } from "@/lib/durations";
import { buildAbsoluteProjectPath, extensionOf as extOf, joinPath, naturalSort, normalizePath } from "@/lib/paths";
import { isRedrawType } from "@/lib/projectLabels";

export interface ProjectCardStats {
  partCount: number;
  characterCount: number;
  videoClipCount: number;
  totalVideoDurationSeconds: number;
}

export const ZERO_STATS: ProjectCardStats = { partCount: 0, characterCount: 0, videoClipCount: 0, totalVideoDurationSeconds: 0 };

const IMAGE_EXT = ["png", "jpg", "jpeg", "webp", "avif", "gif", "bmp"];
const VIDEO_EXT = ["mp4", "avi", "mov", "m4v", "webm"];
const THUMB_VIDEO_EXT = ["mp4", "mov", "m4v", "webm"];
const SKIPPED_DIRS = [".thumb_cache", ".thumbnails", "first_frames", "history", "temp_preprocessed", "thumbnails"];

async function listFiles(id: string, dir: string): Promise<string[]> {
  try {
    const answer = await ProjectsApi.listProjectFiles(id, dir);
    return Array.isArray(answer) ? answer.filter((n): n is string => typeof n === "string") : [];
  } catch {
    return [];
  }
}

async function listDirs(id: string, dir: string): Promise<string[]> {
  try {
    const answer = await ProjectsApi.listProjectDirectories(id, dir);
    return Array.isArray(answer) ? answer.filter((n): n is string => typeof n === "string") : [];
  } catch {
    return [];
  }
}

/** Seconds from a name ending in "_", a number, "s." and an extension (clip_4.5s.wav gives 4.5). */
export function durationFromName(path: string): number {
  const name = path.split("/").pop() ?? "";
  const match = /_(\d+(?:\.\d+)?)s\.[^.]+$/.exec(name);
  const value = match ? Number(match[1]) : 0;
  return Number.isFinite(value) && value > 0 ? value : 0;
}

// The cards are counted again after every run a workspace ends: an unchanged clip keeps its probe.
async function durationOf(project: ProjectRecord, relativePath: string): Promise<number> {
  try {
    const seconds = await knownMediaDuration(buildAbsoluteProjectPath(project, relativePath));
    if (seconds !== null && Number.isFinite(seconds) && seconds > 0) return seconds;
  } catch {
    // an unreadable clip falls back to its name
  }
  return durationFromName(relativePath);
}

async function sumDurations(project: ProjectRecord, paths: string[]): Promise<number> {
  const durations = await mapWithConcurrency(paths, 3, (p) => durationOf(project, p));
  return durations.reduce((a, b) => a + b, 0);
}

async function collectVideos(id: string, dir: string): Promise<string[]> {
  const [files, dirs] = await Promise.all([listFiles(id, dir), listDirs(id, dir)]);
  const own = naturalSort(files.filter((f) => VIDEO_EXT.includes(extOf(f)))).map((f) => joinPath(dir, f));
  const nested = await Promise.all(
    naturalSort(dirs)
      .filter((d) => !d.startsWith(".") && !SKIPPED_DIRS.includes(d.toLowerCase()))
      .map((d) => collectVideos(id, joinPath(dir, d))),
  );
  return [...own, ...nested.flat()];
}

async function redrawStats(project: ProjectRecord): Promise<ProjectCardStats> {
  let records: unknown;
  try {
    const text = await ProjectsApi.readProjectTextFile(project.id, "redraw/video_split_records.json");
    records = (JSON.parse(text) as { records?: unknown }).records;
  } catch {
    return { ...ZERO_STATS };
  }
  if (!Array.isArray(records)) return { ...ZERO_STATS };
  const entries = records.filter((r): r is Record<string, unknown> => !!r && typeof r === "object" && !Array.isArray(r));
  let total = 0;
  const paths = new Set<string>();
  for (const record of entries) {
    const source = Number(record.sourceDuration);
    if (Number.isFinite(source) && source > 0) {
      total += source;
      continue;
    }
    const relative = Array.isArray(record.relativePaths) ? record.relativePaths.filter((p): p is string => typeof p === "string") : [];
    const names = Array.isArray(record.videoFileNames) ? record.videoFileNames.filter((p): p is string => typeof p === "string") : [];
    const candidates = relative.length > 0 ? relative.map(normalizePath) : names.map((n) => joinPath("redraw/videos", n));
    for (const p of candidates) if (VIDEO_EXT.includes(extOf(p))) paths.add(p);
  }
  total += await sumDurations(project, [...paths]);
  return { partCount: 0, characterCount: 0, videoClipCount: entries.length, totalVideoDurationSeconds: total };
}

export async function computeProjectCardStats(project: ProjectRecord): Promise<ProjectCardStats> {
  if (isRedrawType(project.projectType)) return redrawStats(project);
  const [parts, characters, clips] = await Promise.all([
    listFiles(project.id, "assets/pre_clipped"),
    listFiles(project.id, "assets/characters"),
    project.projectPath ? collectVideos(project.id, "output/videos") : Promise.resolve([]),
  ]);
  return {
    partCount: parts.filter((n) => /_part\d+\.txt$/i.test(n)).length,
    characterCount: characters.filter((n) => IMAGE_EXT.includes(extOf(n))).length,
    videoClipCount: clips.length,
    totalVideoDurationSeconds: await sumDurations(project, clips),
  };
}

/** 31-based hash of the UTF-16 units in 32-bit arithmetic, unsigned, base 36. */
export function pathHash(path: string): string {
  let hash = 0;
  for (let i = 0; i < path.length; i++) hash = (Math.imul(hash, 31) + path.charCodeAt(i)) | 0;
  return (hash >>> 0).toString(36);
}

export function thumbnailName(sourcePath: string): string {
  const normalized = normalizePath(sourcePath);
  const stem = normalized.replace(/\.[^./]*$/, "");
  const base = stem.replace(/[^A-Za-z0-9]+/g, "_").replace(/^_+|_+$/g, "").slice(0, 72) || "video";
  return `${base}_${pathHash(normalized)}.jpg`;
}

async function thumbnailSource(id: string): Promise<string | null> {
  for (const dir of ["output/merged_videos", "output/videos"]) {
    const first = naturalSort((await listFiles(id, dir)).filter((f) => THUMB_VIDEO_EXT.includes(extOf(f))))[0];
    if (first) return joinPath(dir, first);
  }
  const ignored = ["first_frames", "reference_video_clips", "thumbnails"];
  const dirs = naturalSort((await listDirs(id, "output/videos")).filter((d) => !ignored.includes(d.toLowerCase())));
  const nested: string[] = [];
  for (const d of dirs) {
    for (const f of (await listFiles(id, joinPath("output/videos", d))).filter((n) => THUMB_VIDEO_EXT.includes(extOf(n)))) {
      nested.push(joinPath("output/videos", d, f));
    }
  }
  return naturalSort(nested)[0] ?? null;
}

export async function ensureProjectThumbnail(project: ProjectRecord): Promise<string | null> {
  try {
    if (!project.projectPath) return null;
    const source = await thumbnailSource(project.id);
    if (!source) return null;
    const name = thumbnailName(source);
    const target = joinPath("thumbnails/project-card", name);
    const existing = await listFiles(project.id, "thumbnails/project-card");
    if (!existing.some((f) => f.toLowerCase() === name.toLowerCase())) {
      await mediaApi.extractFirstFrame(buildAbsoluteProjectPath(project, source), buildAbsoluteProjectPath(project, target));
    }
    return convertFileSrc(buildAbsoluteProjectPath(project, target));
  } catch {
    return null;
  }
}
