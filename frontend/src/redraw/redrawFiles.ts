// The redraw episodes on disk: listing with their cached metadata, splitting imported sources into
// episodes, renaming on a new order (all or nothing) and deleting with their result files.
import { mediaApi, ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { mapWithConcurrency } from "@/lib/concurrency";
import { rt } from "./texts";
import {
  MIN_SEGMENT_SECONDS,
  METADATA_FILE,
  ORDER_FILE,
  REDRAW_DIRS,
  SEGMENT_SECONDS,
  SPLIT_RECORDS_FILE,
  baseName,
  extensionOf,
  episodeName,
  isRedrawVideoFile,
  jsonText,
  mergeOrder,
  readMetadataCache,
  readOrder,
  readSplitRecords,
  redrawFileStem,
  sortNames,
  takeFreeEpisodeName,
  targetSize,
  type MetadataEntry,
  type RedrawVideo,
  type ResultSets,
  type VideoMetadataRecord,
  type VideoSplitRecord,
} from "./redrawModel";

type Project = { projectPath?: string | null };

export interface RedrawFilesApi {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  moveProjectFile(projectId: string, sourceRelativePath: string, targetRelativePath: string): Promise<boolean>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
  buildAbsoluteProjectPath(project: Project | null | undefined, path: string): string;
}

export interface RedrawMediaApi {
  getVideoMetadata(videoFile: string): Promise<VideoMetadataRecord>;
  getFileModifiedTimeMs(path: string): Promise<number | null>;
  preprocessVideoSegments(
    inputVideo: string,
    outputDir: string,
    outputFileStem: string,
    options: { segmentSeconds?: number; minSegmentSeconds?: number | null; targetWidth?: number | null; targetHeight?: number | null },
  ): Promise<string[]>;
}

export interface RedrawDeps {
  files: RedrawFilesApi;
  media: RedrawMediaApi;
}

export const defaultRedrawDeps: RedrawDeps = { files: ProjectsApi, media: mediaApi };

const quiet = <T>(p: Promise<T>, fallback: T) => p.catch(() => fallback);
const readText = (deps: RedrawDeps, projectId: string, path: string) => quiet(deps.files.readProjectTextFile(projectId, path), "");

/** Process-wide metadata by lower-cased absolute path. */
export const metadataCache = new Map<string, MetadataEntry>();

export interface RedrawListing {
  videos: RedrawVideo[];
  order: string[];
  sets: ResultSets;
  fileCache: Record<string, MetadataEntry>;
  splitRecords: VideoSplitRecord[];
}

export async function loadRedrawListing(projectId: string, project: Project, deps: RedrawDeps = defaultRedrawDeps): Promise<RedrawListing> {
  const list = (dir: string, ext?: string) => quiet(deps.files.listProjectFiles(projectId, dir, ext), [] as string[]);
  const [videoNames, asr, analysis, sourceShot, recordsText, orderText, metaText] = await Promise.all([
    list(REDRAW_DIRS.videos),
    list(REDRAW_DIRS.asr, "json"),
    list(REDRAW_DIRS.analysis, "json"),
    list(REDRAW_DIRS.sourceShot, "json"),
    readText(deps, projectId, SPLIT_RECORDS_FILE),
    readText(deps, projectId, ORDER_FILE),
    readText(deps, projectId, METADATA_FILE),
  ]);
  const splitRecords = readSplitRecords(recordsText);
  const sourceOf = new Map<string, string>();
  for (const record of splitRecords) for (const name of record.videoFileNames ?? []) sourceOf.set(name, record.sourceFileName);
  const fileCache = readMetadataCache(metaText);
  const videos = sortNames(videoNames.filter(isRedrawVideoFile)).map((fileName): RedrawVideo => {
    const relativePath = `${REDRAW_DIRS.videos}/${fileName}`;
    const absolutePath = deps.files.buildAbsoluteProjectPath(project, relativePath);
    const cached = fileCache[relativePath];
    if (cached?.metadata) metadataCache.set(absolutePath.toLowerCase(), cached);
    return {
      fileName,
      relativePath,
      absolutePath,
      originalFileName: sourceOf.get(fileName) ?? fileName,
      fileSizeBytes: cached?.metadata?.fileSizeBytes ?? null,
      duration: cached?.metadata?.duration ?? null,
    };
  });
  const names = videos.map((v) => v.fileName);
  return {
    videos,
    order: mergeOrder(readOrder(orderText), names),
    sets: {
      asr: new Set(asr),
      analysis: new Set(analysis),
      sourceShot: new Set(sourceShot.filter((n) => /^source_shot_.+\.json$/i.test(n))),
    },
    fileCache,
    splitRecords,
  };
}

/** Reads each video's metadata when the cached one is stale; `isCurrent` false skips the file write. */
export async function refreshMetadata(
  projectId: string,
  listing: RedrawListing,
  onVideo: (fileName: string, metadata: VideoMetadataRecord | null) => void,
  isCurrent: () => boolean,
  deps: RedrawDeps = defaultRedrawDeps,
): Promise<void> {
  const entries: Record<string, MetadataEntry> = {};
  await mapWithConcurrency(listing.videos, 3, async (video) => {
    const modifiedTimeMs = await quiet(deps.media.getFileModifiedTimeMs(video.absolutePath), null);
    const key = video.absolutePath.toLowerCase();
    const memory = metadataCache.get(key);
    const file = listing.fileCache[video.relativePath];
    let metadata: VideoMetadataRecord | null;
    if (memory && memory.modifiedTimeMs === modifiedTimeMs) metadata = memory.metadata;
    else if (file && file.modifiedTimeMs === modifiedTimeMs) metadata = file.metadata;
    else metadata = await quiet(deps.media.getVideoMetadata(video.absolutePath), null);
    const entry = { modifiedTimeMs, metadata };
    metadataCache.set(key, entry);
    entries[video.relativePath] = entry;
    onVideo(video.fileName, metadata);
  }).catch(() => undefined);
  if (!isCurrent()) return;
  await quiet(deps.files.writeProjectTextFile(projectId, METADATA_FILE, jsonText({ version: 1, videos: entries })), undefined);
}

/** The base names of the sources longer than one segment. */
export async function longSources(paths: string[], deps: RedrawDeps = defaultRedrawDeps): Promise<string[]> {
  const long = await mapWithConcurrency(paths, 50, async (path) => {
    const metadata = await quiet(deps.media.getVideoMetadata(path), null);
    return typeof metadata?.duration === "number" && metadata.duration > SEGMENT_SECONDS ? baseName(path) : "";
  });
  return long.filter(Boolean);
}

export interface SplitResult {
  episodes: RedrawVideo[];
  record: VideoSplitRecord;
}

/** Transcodes one source to 480 lines and splits it into episodes named by the first free numbers. */
export async function splitSource(projectId: string, project: Project | null, sourcePath: string, used: Set<string>, deps: RedrawDeps = defaultRedrawDeps): Promise<SplitResult> {
  if (!project) throw new Error(rt("errors.projectNotLoaded"));
  const probe = new Set(used);
  const outputStem = takeFreeEpisodeName(probe);
  const outputDir = deps.files.buildAbsoluteProjectPath(project, REDRAW_DIRS.videos);
  if (!outputDir) throw new Error(rt("errors.outputDirMissing"));
  const metadata = await quiet(deps.media.getVideoMetadata(sourcePath), null);
  const target = targetSize(metadata);
  const written = await deps.media.preprocessVideoSegments(sourcePath, outputDir, outputStem, {
    segmentSeconds: SEGMENT_SECONDS,
    minSegmentSeconds: MIN_SEGMENT_SECONDS,
    targetWidth: target.width,
    targetHeight: target.height,
  });
  const segments = sortNames(written.map(baseName).filter(isRedrawVideoFile));
  const names: string[] = [];
  for (const segment of segments) {
    const name = `${takeFreeEpisodeName(used)}.${extensionOf(segment) || "mp4"}`;
    if (segment.toLowerCase() !== name.toLowerCase()) {
      const moved = await deps.files.moveProjectFile(projectId, `${REDRAW_DIRS.videos}/${segment}`, `${REDRAW_DIRS.videos}/${name}`);
      if (!moved) throw new Error(rt("errors.renameSegmentFailed", { fileName: segment }));
    }
    names.push(name);
  }
  const now = Date.now();
  const record: VideoSplitRecord = {
    id: `${outputStem}-${now}`,
    sourcePath,
    sourceFileName: baseName(sourcePath),
    outputStem,
    segmentSeconds: SEGMENT_SECONDS,
    minSegmentSeconds: MIN_SEGMENT_SECONDS,
    targetWidth: target.width,
    targetHeight: target.height,
    sourceDuration: typeof metadata?.duration === "number" ? metadata.duration : null,
    videoFileNames: names,
    relativePaths: names.map((n) => `${REDRAW_DIRS.videos}/${n}`),
    createdAt: new Date(now).toISOString(),
  };
  const episodes = names.map((fileName) => ({
    fileName,
    relativePath: `${REDRAW_DIRS.videos}/${fileName}`,
    absolutePath: deps.files.buildAbsoluteProjectPath(project, `${REDRAW_DIRS.videos}/${fileName}`),
    originalFileName: record.sourceFileName,
    fileSizeBytes: null,
    duration: null,
  }));
  return { episodes, record };
}

export async function appendSplitRecord(projectId: string, record: VideoSplitRecord, deps: RedrawDeps = defaultRedrawDeps): Promise<void> {
  const records = readSplitRecords(await readText(deps, projectId, SPLIT_RECORDS_FILE));
  await deps.files.writeProjectTextFile(projectId, SPLIT_RECORDS_FILE, jsonText({ version: 1, updatedAt: new Date().toISOString(), records: [...records, record] }));
}

interface Move {
  dir: string;
  from: string;
  to: string;
  temp: string;
}

/** Renames the episodes to EP01, EP02, … in the given order with their result files; answers old to new names. */
export async function saveOrder(projectId: string, order: string[], deps: RedrawDeps = defaultRedrawDeps): Promise<Map<string, string>> {
  const videos = await deps.files.listProjectFiles(projectId, REDRAW_DIRS.videos);
  const listOf = (dir: string) => quiet(deps.files.listProjectFiles(projectId, dir), [] as string[]);
  const [asr, asrAudio, analysis, sourceShot] = await Promise.all([listOf(REDRAW_DIRS.asr), listOf(REDRAW_DIRS.asrAudio), listOf(REDRAW_DIRS.analysis), listOf(REDRAW_DIRS.sourceShot)]);
  const recordsText = await readText(deps, projectId, SPLIT_RECORDS_FILE);
  const records = readSplitRecords(recordsText);
  const listing: Record<string, string[]> = {
    [REDRAW_DIRS.videos]: videos,
    [REDRAW_DIRS.asr]: asr,
    [REDRAW_DIRS.asrAudio]: asrAudio,
    [REDRAW_DIRS.analysis]: analysis,
    [REDRAW_DIRS.sourceShot]: sourceShot,
  };
  const listed = (dir: string, name: string) => listing[dir].find((n) => n.toLowerCase() === name.toLowerCase());
  const stamp = `${Date.now()}-${Math.random().toString(36).slice(2, 9)}`;
  const moves: Move[] = [];
  const renamed = new Map<string, string>();
  const plan = (dir: string, from: string, to: string) => {
    if (from.toLowerCase() === to.toLowerCase()) return;
    moves.push({ dir, from, to, temp: `.__lumetra-reorder-${stamp}-${moves.length}-${from}` });
  };
  order.forEach((fileName, i) => {
    const actual = listed(REDRAW_DIRS.videos, fileName);
    if (!actual) throw new Error(rt("errors.reorderMissing", { fileName }));
    const ext = extensionOf(actual).toLowerCase();
    const target = `${episodeName(i)}${ext ? `.${ext}` : ""}`;
    renamed.set(actual, target);
    plan(REDRAW_DIRS.videos, actual, target);
    const stem = redrawFileStem(actual);
    const next = redrawFileStem(target);
    for (const [dir, from, to] of [
      [REDRAW_DIRS.asr, `${stem}.json`, `${next}.json`],
      [REDRAW_DIRS.asrAudio, `${stem}.wav`, `${next}.wav`],
      [REDRAW_DIRS.analysis, `${stem}.json`, `${next}.json`],
      [REDRAW_DIRS.sourceShot, `source_shot_${stem}.json`, `source_shot_${next}.json`],
    ] as const) {
      const present = listed(dir, from);
      if (present) plan(dir, present, to);
    }
  });
  for (const move of moves) {
    const sources = new Set(moves.filter((m) => m.dir === move.dir).map((m) => m.from.toLowerCase()));
    if (listing[move.dir].some((n) => n.toLowerCase() === move.to.toLowerCase()) && !sources.has(move.to.toLowerCase())) {
      throw new Error(rt("errors.reorderTargetExists", { fileName: move.to }));
    }
  }
  const done: { from: string; to: string }[] = [];
  let recordsRewritten = false;
  try {
    const step = async (from: string, to: string) => {
      const moved = await deps.files.moveProjectFile(projectId, from, to);
      if (!moved) throw new Error(rt("errors.reorderRenameFailed", { fileName: baseName(from) }));
      done.push({ from, to });
    };
    for (const m of moves) await step(`${m.dir}/${m.from}`, `${m.dir}/${m.temp}`);
    for (const m of moves) await step(`${m.dir}/${m.temp}`, `${m.dir}/${m.to}`);
    const now = new Date().toISOString();
    try {
      if (records.length && moves.length) {
        const stemMap = new Map([...renamed].map(([a, b]) => [redrawFileStem(a), redrawFileStem(b)]));
        const rewritten = records.map((r) => {
          const names = (r.videoFileNames ?? []).map((n) => renamed.get(n) ?? n);
          return { ...r, videoFileNames: names, relativePaths: names.map((n) => `${REDRAW_DIRS.videos}/${n}`), outputStem: stemMap.get(r.outputStem) ?? r.outputStem };
        });
        recordsRewritten = true;
        await deps.files.writeProjectTextFile(projectId, SPLIT_RECORDS_FILE, jsonText({ version: 1, updatedAt: now, records: rewritten }));
      }
      await deps.files.writeProjectTextFile(projectId, ORDER_FILE, jsonText({ fileNames: order.map((n) => renamed.get(listed(REDRAW_DIRS.videos, n) ?? n) ?? n), updatedAt: now }));
    } catch (error) {
      throw new Error(rt("errors.orderMetadataFailed"), { cause: error });
    }
  } catch (error) {
    for (const move of [...done].reverse()) await quiet(deps.files.moveProjectFile(projectId, move.to, move.from), false);
    if (recordsRewritten) await quiet(deps.files.writeProjectTextFile(projectId, SPLIT_RECORDS_FILE, recordsText), undefined);
    throw error;
  }
  return renamed;
}

/** Deletes an episode with its result files and drops it from the records and the order. */
export async function deleteEpisode(projectId: string, fileName: string, deps: RedrawDeps = defaultRedrawDeps): Promise<void> {
  const stem = redrawFileStem(fileName);
  await deps.files.deleteProjectFiles(projectId, [
    `${REDRAW_DIRS.videos}/${fileName}`,
    `${REDRAW_DIRS.asr}/${stem}.json`,
    `${REDRAW_DIRS.asrAudio}/${stem}.wav`,
    `${REDRAW_DIRS.analysis}/${stem}.json`,
    `${REDRAW_DIRS.sourceShot}/source_shot_${stem}.json`,
  ]);
  const lower = fileName.toLowerCase();
  const records = readSplitRecords(await readText(deps, projectId, SPLIT_RECORDS_FILE));
  if (records.length) {
    const kept = records.filter((r) => !(r.videoFileNames ?? []).some((n) => n.toLowerCase() === lower));
    await deps.files.writeProjectTextFile(projectId, SPLIT_RECORDS_FILE, jsonText({ version: 1, updatedAt: new Date().toISOString(), records: kept }));
  }
  const order = readOrder(await readText(deps, projectId, ORDER_FILE));
  if (order.length) await deps.files.writeProjectTextFile(projectId, ORDER_FILE, jsonText({ fileNames: order.filter((n) => n !== fileName), updatedAt: new Date().toISOString() }));
}

export const describeFailure = (error: unknown) => errorText(error) || String(error);
