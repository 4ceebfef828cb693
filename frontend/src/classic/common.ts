// What the classic sections share: project files, shot ids, part numbers, names and the
// dependencies a run is given (so tests run the same code against the real host).
import { ProjectsApi, mediaApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import type { GenerationTaskService } from "@/lib/tasks/generationTaskService";

export type Json = Record<string, unknown>;

export interface Toasts {
  success(text: string): void;
  info(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export type Files = Pick<
  typeof ProjectsApi,
  | "get"
  | "listProjectFiles"
  | "listProjectTextFiles"
  | "readProjectTextFile"
  | "writeProjectTextFile"
  | "downloadFile"
  | "copyLocalFileToProject"
  | "deleteProjectFiles"
  | "openLocalPath"
  | "openDirectory"
  | "buildAbsoluteProjectPath"
>;

export type Media = Pick<typeof mediaApi, "getAudioDurationFromFilename" | "extractFirstFrame">;

export interface SectionDeps {
  files: Files;
  media: Media;
  tasks: () => Promise<GenerationTaskService>;
  status: WorkspaceStatusPublisher;
  toast: Toasts;
}

export const defaultFiles: Files = ProjectsApi;
export const projectCode = toProjectCode;
export const messageOf = (error: unknown) => errorText(error) || String(error ?? "");

export const text = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" && Number.isFinite(value) ? String(value) : "");
export const trimmed = (value: unknown) => text(value).trim();
export const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);
export const objects = (value: unknown): Json[] => (Array.isArray(value) ? value.filter(isObject) : []);

/** The first of the keys whose value is present (not undefined or null). */
export function firstOf(record: Json, keys: string[]): unknown {
  for (const key of keys) if (record[key] !== undefined && record[key] !== null) return record[key];
  return undefined;
}

/** The first of the keys with a non-empty text. */
export function firstText(record: Json, keys: string[]): string {
  for (const key of keys) {
    const value = trimmed(record[key]);
    if (value) return value;
  }
  return "";
}

export const pad2 = (n: number) => String(n).padStart(2, "0");
export const shotId = (part: number, shot: number) => `EP${pad2(part)}_SC${pad2(shot)}`;
export const SHOT_ID = /^EP\d+_SC\d+$/;

export const jsonText = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

/** The part number of a file named {stem}NN.json (any case, after the last slash), or null. */
export function partOf(fileName: string, stem: string): number | null {
  const base = fileName.replace(/\\/g, "/").split("/").pop() ?? "";
  const m = new RegExp(`^${stem}(\\d+)\\.json$`, "i").exec(base);
  return m ? Number.parseInt(m[1], 10) : null;
}

export const baseName = (path: string) => path.replace(/\\/g, "/").split("/").pop() ?? "";

/** Files by part number ascending, unnumbered after, ties by name. */
export function byPart<T extends { part: number | null; name: string }>(list: T[]): T[] {
  return [...list].sort((a, b) => {
    if (a.part !== null && b.part !== null && a.part !== b.part) return a.part - b.part;
    if ((a.part === null) !== (b.part === null)) return a.part === null ? 1 : -1;
    return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
  });
}

/** The storyboard part files of assets/script, ordered by part. */
export async function storyboardFiles(files: Files, projectId: string): Promise<{ name: string; part: number; path: string }[]> {
  const names = await files.listProjectFiles(projectId, "assets/script", "json");
  return byPart(names.map((name) => ({ name: baseName(name), part: partOf(name, "voice_scenes_out_part") })))
    .filter((f): f is { name: string; part: number } => f.part !== null)
    .map((f) => ({ ...f, path: `assets/script/${f.name}` }));
}

const collator = new Intl.Collator("zh-CN", { numeric: true });
export const naturalCompare = (a: string, b: string) => collator.compare(a, b);
const zhCollator = new Intl.Collator("zh-CN");
export const chineseCompare = (a: string, b: string) => zhCollator.compare(a, b);
export const plainCompare = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Ids compared with every run of digits padded to eight places. */
export const paddedKey = (id: string) => id.replace(/\d+/g, (d) => d.padStart(8, "0"));
export const paddedCompare = (a: string, b: string) => plainCompare(paddedKey(a), paddedKey(b));

/** A name made safe for a file name. */
export function safeName(name: string): string {
  const out = name
    .trim()
    .replace(/[\\/:*?"<>|]/g, "_")
    .replace(/^\.+|\.+$/g, "");
  return out || "asset";
}

export async function readOrEmpty(files: Files, projectId: string, path: string): Promise<string> {
  try {
    return await files.readProjectTextFile(projectId, path);
  } catch {
    return "";
  }
}

export function parseOr<T>(textValue: string, fallback: T): unknown {
  if (!textValue.trim()) return fallback;
  try {
    return JSON.parse(textValue) as unknown;
  } catch {
    return fallback;
  }
}

/** The shots of a storyboard document: an array, its items, its scenes, or its chapters' scenes. */
export function voiceShotsOf(doc: unknown): Json[] {
  if (Array.isArray(doc)) return objects(doc);
  if (!isObject(doc)) return [];
  if (Array.isArray(doc.items)) return objects(doc.items);
  if (Array.isArray(doc.scenes)) return objects(doc.scenes);
  return objects(doc.chapters).flatMap((chapter) => objects(chapter.scenes));
}

export { isHttpUrl } from "@/lib/paths";

export interface VideoResolution {
  width: number;
  height: number;
  aspectRatio: string;
}

export function resolutionOf(project: Json | null | undefined): VideoResolution {
  const r = isObject(project?.videoResolution) ? (project!.videoResolution as Json) : {};
  const width = typeof r.width === "number" && r.width > 0 ? r.width : 1280;
  const height = typeof r.height === "number" && r.height > 0 ? r.height : 720;
  return { width, height, aspectRatio: trimmed(r.aspectRatio) || "16:9" };
}

/** A stop request that each run owns; a new run can wait for a stopped one to return. */
export interface StopToken {
  stopped: boolean;
}

