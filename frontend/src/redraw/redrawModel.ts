// Names, sizes, orders and result readers of the redraw import; nothing here calls the back end.
import { isSuccessStatus } from "@/lib/tasks/taskRecords";

export const REDRAW_DIRS = {
  videos: "redraw/videos",
  asr: "redraw/asr",
  asrAudio: "redraw/asr_audio",
  analysis: "redraw/analysis",
  sourceShot: "redraw/source_shot",
} as const;
export const SPLIT_RECORDS_FILE = "redraw/video_split_records.json";
export const ORDER_FILE = "redraw/video_order.json";
export const METADATA_FILE = "redraw/source_video_metadata.json";

export const TARGET_HEIGHT = 480;
export const SEGMENT_SECONDS = 300;
export const MIN_SEGMENT_SECONDS = 5;
export const VIDEO_EXTENSIONS = ["mp4", "mov", "m4v", "mkv", "avi", "webm", "wmv", "flv", "mpeg", "mpg"] as const;

export interface VideoMetadataRecord {
  duration: number | null;
  width: number;
  height: number;
  fileSizeBytes: number;
  frameRate: number | null;
}

export interface RedrawVideo {
  fileName: string;
  relativePath: string;
  absolutePath: string;
  originalFileName: string;
  fileSizeBytes: number | null;
  duration: number | null;
}

export interface VideoSplitRecord {
  id: string;
  sourcePath: string;
  sourceFileName: string;
  outputStem: string;
  segmentSeconds: number;
  minSegmentSeconds: number;
  targetWidth: number;
  targetHeight: number;
  sourceDuration: number | null;
  videoFileNames: string[];
  relativePaths: string[];
  createdAt: string;
}

export const nameCollator = new Intl.Collator("zh-Hans-CN", { numeric: true, sensitivity: "base" });
export const sortNames = (names: readonly string[]) => [...names].sort(nameCollator.compare);

export const baseName = (path: string) => String(path ?? "").split(/[\\/]/).filter(Boolean).pop() ?? "";
export const extensionOf = (name: string) => {
  const m = /\.([^./\\]+)$/.exec(name);
  return m ? m[1] : "";
};

export function isRedrawVideoFile(name: string): boolean {
  return (VIDEO_EXTENSIONS as readonly string[]).includes(extensionOf(name).toLowerCase());
}

/** The stem every result file of an episode is named by. */
export function redrawFileStem(fileName: string): string {
  const stem = String(fileName ?? "")
    .trim()
    .replace(/\.[^./\\]*$/, "")
    // eslint-disable-next-line no-control-regex
    .replace(/[<>:"/\\|?*\u0000-\u001f\u007f]+/g, "_")
    .replace(/\s+/g, "_")
    .replace(/_+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, 96);
  return stem || "video";
}

export const resultFiles = (fileName: string) => {
  const stem = redrawFileStem(fileName);
  return {
    asr: `${REDRAW_DIRS.asr}/${stem}.json`,
    asrAudio: `${REDRAW_DIRS.asrAudio}/${stem}.wav`,
    analysis: `${REDRAW_DIRS.analysis}/${stem}.json`,
    sourceShot: `${REDRAW_DIRS.sourceShot}/source_shot_${stem}.json`,
  };
};

/** 480 lines high, the source's aspect ratio, an even width; 854x480 without a usable size. */
export function targetSize(metadata: { width?: unknown; height?: unknown } | null | undefined): { width: number; height: number } {
  const w = Number(metadata?.width);
  const h = Number(metadata?.height);
  if (!(Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0)) return { width: 854, height: TARGET_HEIGHT };
  let width = Math.max(2, Math.round((w / h) * TARGET_HEIGHT));
  if (width % 2 === 1) width += 1;
  return { width, height: TARGET_HEIGHT };
}

const EPISODE_NAME = /^EP(\d+)(?:_part\d+)?(?:\.[^.]+)?$/i;

/** The smallest free "EPnn" among the used names (lower case); the name is added to them. */
export function takeFreeEpisodeName(used: Set<string>): string {
  const taken = new Set<number>();
  for (const name of used) {
    const m = EPISODE_NAME.exec(name);
    if (m) taken.add(Number(m[1]));
  }
  let n = 1;
  while (taken.has(n)) n++;
  const name = `EP${String(n).padStart(2, "0")}`;
  used.add(name.toLowerCase());
  return name;
}

export const episodeName = (index: number) => `EP${String(index + 1).padStart(2, "0")}`;

/** The display order: the kept order's names still listed, then the others in list order. */
export function mergeOrder(order: readonly string[], listed: readonly string[]): string[] {
  const present = new Set(listed);
  const kept = order.filter((n, i) => present.has(n) && order.indexOf(n) === i);
  const seen = new Set(kept);
  return [...kept, ...listed.filter((n) => !seen.has(n))];
}

/** Moves one name to a drop position counted in the list without it. */
export function moveName(order: readonly string[], name: string, position: number): string[] {
  const rest = order.filter((n) => n !== name);
  const at = Math.max(0, Math.min(position, rest.length));
  return [...rest.slice(0, at), name, ...rest.slice(at)];
}

export function formatMegabytes(bytes: number | null | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes)) return "--";
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "--:--";
  const total = Math.round(seconds);
  const p = (n: number) => String(n).padStart(2, "0");
  const h = Math.floor(total / 3600);
  const rest = `${p(Math.floor(total / 60) % 60)}:${p(total % 60)}`;
  return h > 0 ? `${p(h)}:${rest}` : rest;
}

export const isEnglishScript = (scriptLanguage: unknown) => {
  const v = typeof scriptLanguage === "string" ? scriptLanguage.trim().toLowerCase() : "";
  return v === "en" || ["英文", "英语", "english"].some((w) => v.includes(w));
};

// ---- JSON files ---------------------------------------------------------------------------

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/** JSON indented by two spaces, ending with a line feed. */
export const jsonText = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

function parse(text: string | null | undefined): unknown {
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

export function readSplitRecords(text: string | null | undefined): VideoSplitRecord[] {
  const doc = parse(text);
  return isObject(doc) && Array.isArray(doc.records) ? (doc.records.filter(isObject) as unknown as VideoSplitRecord[]) : [];
}

export function readOrder(text: string | null | undefined): string[] {
  const doc = parse(text);
  return isObject(doc) && Array.isArray(doc.fileNames) ? doc.fileNames.filter((n): n is string => typeof n === "string") : [];
}

export interface MetadataEntry {
  modifiedTimeMs: number | null;
  metadata: VideoMetadataRecord | null;
}

export function readMetadataCache(text: string | null | undefined): Record<string, MetadataEntry> {
  const doc = parse(text);
  const videos = isObject(doc) && isObject(doc.videos) ? doc.videos : {};
  const out: Record<string, MetadataEntry> = {};
  for (const [key, entry] of Object.entries(videos)) {
    if (!isObject(entry) || !("modifiedTimeMs" in entry)) continue;
    if (entry.metadata !== null && !isObject(entry.metadata)) continue;
    out[key] = { modifiedTimeMs: entry.modifiedTimeMs as number | null, metadata: entry.metadata as VideoMetadataRecord | null };
  }
  return out;
}

// ---- task results -------------------------------------------------------------------------

export const EMPTY_RECOGNITION = { text: "", transcripts: [], sentences: [], words: [] } as const;
export const NO_WORDS_MARKER = "ASR_RESPONSE_HAVE_NO_WORDS";

/** True for an empty text, or the JSON of a recognition without any words. */
export function isEmptyRecognition(text: string): boolean {
  if (text === "") return true;
  const doc = parse(text);
  if (!isObject(doc)) return false;
  if (!["text", "transcripts", "sentences", "words"].every((k) => k in doc)) return false;
  return (
    typeof doc.text === "string" &&
    doc.text.trim() === "" &&
    ["transcripts", "sentences", "words"].every((k) => Array.isArray(doc[k]) && (doc[k] as unknown[]).length === 0)
  );
}

/** True when a text value somewhere in the first six levels holds the marker. */
export function containsText(value: unknown, marker: string, depth = 6): boolean {
  if (typeof value === "string") return value.includes(marker);
  if (depth <= 0 || value === null || typeof value !== "object") return false;
  return Object.values(value as Record<string, unknown>).some((v) => containsText(v, marker, depth - 1));
}

export function taskResultUrl(record: Record<string, unknown>): string {
  const data = isObject(record.resultData) ? record.resultData : {};
  for (const value of [data.resultUrl, data.result_url, data.url, record.resultUrl, record.result_url]) {
    if (typeof value === "string" && value.trim()) return value.trim();
  }
  return "";
}

function parsedValue(value: unknown): unknown {
  if (typeof value !== "string") return value;
  const text = value.trim();
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** The result carried in the status record itself. */
export function inlinePayload(record: Record<string, unknown>): unknown {
  const data = parsedValue(record.resultData);
  if (Array.isArray(data)) return data;
  if (isObject(data)) {
    for (const key of ["data", "result", "output", "content", "payload"]) {
      const inner = parsedValue(data[key]);
      if (Array.isArray(inner) || isObject(inner)) return inner;
    }
    if (Object.keys(data).length) return data;
  }
  return record;
}

export const succeeded = (record: Record<string, unknown>) => isSuccessStatus(record.status);

/** A chat reply as a value: the first fenced block's body when there is one, parsed as JSON when it is. */
export function replyValue(reply: string): unknown {
  let text = reply.trim();
  const fence = /```[A-Za-z0-9_-]*[ \t]*\n?([\s\S]*?)```/.exec(text);
  if (fence) text = fence[1].trim();
  return parsedValue(text);
}

// ---- stage states -------------------------------------------------------------------------

export type StageState = "pending" | "running" | "success" | "error";

export interface RunState {
  runningAsrFileNames: string[];
  runningAnalysisFileNames: string[];
  isAnalyzing: boolean;
  isImporting: boolean;
  isPreparingImport: boolean;
  isGeneratingStylePrompt: boolean;
  taskErrors: Record<string, string>;
  updatedAt: number;
}

export interface ResultSets {
  asr: Set<string>;
  analysis: Set<string>;
  sourceShot: Set<string>;
}

export function stageStates(fileName: string, run: RunState, sets: ResultSets): { asr: StageState; analysis: StageState; sourceShot: StageState } {
  const stem = redrawFileStem(fileName);
  const asr: StageState = run.runningAsrFileNames.includes(fileName)
    ? "running"
    : run.taskErrors[`asr:${fileName}`]
      ? "error"
      : sets.asr.has(`${stem}.json`)
        ? "success"
        : "pending";
  const analysis: StageState = run.runningAnalysisFileNames.includes(fileName)
    ? "running"
    : run.taskErrors[`analysis:${fileName}`]
      ? "error"
      : sets.analysis.has(`${stem}.json`)
        ? "success"
        : "pending";
  const sourceShot: StageState = sets.sourceShot.has(`source_shot_${stem}.json`) ? "success" : run.taskErrors[`analysis:${fileName}`] ? "error" : "pending";
  return { asr, analysis, sourceShot };
}

export const isAnalysed = (fileName: string, sets: ResultSets) => {
  const stem = redrawFileStem(fileName);
  return sets.analysis.has(`${stem}.json`) && sets.sourceShot.has(`source_shot_${stem}.json`);
};

export const isComplete = (fileName: string, run: RunState, sets: ResultSets) => {
  const s = stageStates(fileName, run, sets);
  return s.asr === "success" && s.analysis === "success" && s.sourceShot === "success";
};
