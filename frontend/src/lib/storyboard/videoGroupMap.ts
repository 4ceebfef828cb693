// Group maps, their signature, and the names and paths of group clips.
import { sha1 } from "@noble/hashes/legacy";
import { bytesToHex, utf8ToBytes } from "@noble/hashes/utils";
import { toProjectRelativePath, type ProjectFolderHolder } from "@/lib/paths";
import { episodeLabel } from "./shotIds";
import { isObject, padNumber, textOf, type JsonObject } from "./values";

function shotList(value: unknown): string[] {
  const list = Array.isArray(value) ? value : typeof value === "string" ? [value] : [];
  return list.map((item) => textOf(item)).filter(Boolean);
}

/** The group map in the one form that signatures are taken of. */
export function normalizeVideoGroupMap(value: unknown): Record<string, JsonObject> {
  const result: Record<string, JsonObject> = {};
  if (!isObject(value)) return result;
  Object.entries(value).forEach(([key, raw], position) => {
    const entry: JsonObject = isObject(raw) ? { ...raw } : { group: raw };
    const list = [entry.group, entry.groups, entry.scene_ids, entry.scenes].map(shotList).find((items) => items.length > 0) ?? [];
    if (!list.length) return;
    entry.group = list;
    delete entry.groups;
    delete entry.scene_ids;
    delete entry.scenes;
    const reason = textOf(entry.reason) || textOf(entry.group_reason);
    if (reason) entry.reason = reason;
    else delete entry.reason;
    delete entry.group_reason;
    const number = Number.parseInt(key.trim(), 10);
    result[String(Number.isNaN(number) ? position + 1 : number)] = entry;
  });
  return result;
}

const compareKeys = (a: string, b: string) => a.localeCompare(b, "zh-CN");

/** JSON without white space, object keys in locale order. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  if (isObject(value)) {
    const keys = Object.keys(value).sort(compareKeys);
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonicalJson(value[key])}`).join(",")}}`;
  }
  return JSON.stringify(value) ?? "null";
}

/** The SHA-1 of the normalised map's canonical text; "" for an empty map. */
export function videoGroupSignature(value: unknown): string {
  const map = normalizeVideoGroupMap(value);
  if (Object.keys(map).length === 0) return "";
  return bytesToHex(sha1(utf8ToBytes(canonicalJson(map))));
}

// Durations are added in fixed steps so that 4.1 + 4.2 reads 8.3, not 8.299999.
function addSeconds(total: number, value: number): number {
  return Number((total + value).toFixed(12));
}

/** Seconds of a group: a shot without a positive duration counts one second. */
export function groupDurationSeconds(durations: Iterable<unknown>): number {
  let total = 0;
  for (const value of durations) {
    const number = typeof value === "number" ? value : Number(value);
    total = addSeconds(total, Number.isFinite(number) && number > 0 ? number : 1);
  }
  return total;
}

/** "output/videos/EP03/GROUP02_12.5s.mp4" for group 2 of part 3. */
export function clipPathForGroup(part: number, order: number, durations: Iterable<unknown>): string {
  return `output/videos/${episodeLabel(part)}/${clipFileName(order, durations)}`;
}

export function clipFileName(order: number, durations: Iterable<unknown>): string {
  return `GROUP${padNumber(order)}_${String(groupDurationSeconds(durations))}s.mp4`;
}

/** The history name for an older clip: its stem, "_v" and one more than the highest version there. */
export function nextHistoryPath(path: string, historyNames: readonly string[]): string {
  const normalized = path.replace(/\\/g, "/");
  const slash = normalized.lastIndexOf("/");
  const folder = slash >= 0 ? normalized.slice(0, slash) : "";
  const name = normalized.slice(slash + 1);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : ".mp4";
  const pattern = new RegExp(`^${stem.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}_v(\\d+)\\.[^.]+$`, "i");
  let highest = 0;
  for (const candidate of historyNames) {
    const match = pattern.exec(candidate);
    if (match) highest = Math.max(highest, Number.parseInt(match[1], 10));
  }
  const history = folder ? `${folder}/history` : "history";
  return `${history}/${stem}_v${highest + 1}${extension}`;
}

/** A stored path in its project-relative form; "" for one that leaves the project. */
export function storedProjectPath(project: ProjectFolderHolder | null | undefined, path: string): string {
  return toProjectRelativePath(project, path);
}

/** A clip path moved under output/videos, keeping what follows its videos folder. */
export function rebaseClipPath(path: string): string {
  const normalized = String(path ?? "").replace(/\\/g, "/");
  const segments = normalized.split("/").filter(Boolean);
  for (let i = 0; i + 1 < segments.length; i += 1) {
    if (segments[i].toLowerCase() === "output" && segments[i + 1].toLowerCase() === "videos") return ["output", "videos", ...segments.slice(i + 2)].join("/");
  }
  const videos = segments.findIndex((segment) => segment.toLowerCase() === "videos");
  if (videos >= 0) return ["output", "videos", ...segments.slice(videos + 1)].join("/");
  return normalized;
}
