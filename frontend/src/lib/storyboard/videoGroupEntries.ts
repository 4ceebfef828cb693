// Group files as the video-clip section reads them, group ids and labels, and director notes.
import { episodeLabel } from "./shotIds";
import { isObject, padNumber, parseJsonText, textOf, type JsonObject, type PickText } from "./values";

export const DIRECTOR_NOTES_FILE = "scene_video_director_notes.json";
export const DIRECTOR_NOTES_PATH = `assets/script/${DIRECTOR_NOTES_FILE}`;
export const DIRECTOR_NOTES_UNREADABLE = { zh: "未读取到导演笔记文件", en: "The director notes file could not be read." };

/** "EP03-2" for group key "2" of part 3. */
export function videoGroupId(part: number, groupKey: string | number): string {
  return `${episodeLabel(part)}-${String(groupKey).trim()}`;
}

const NUMERALS = ["零", "一", "二", "三", "四", "五", "六", "七", "八", "九"];

/** 十二 for 12, 一零一 for 101; a value that is not a positive whole number stays as written. */
export function groupNumeral(value: number | string): string {
  const number = typeof value === "number" ? value : Number(String(value).trim());
  if (!Number.isInteger(number) || number <= 0) return String(value);
  if (number < 10) return NUMERALS[number];
  if (number < 100) {
    const tens = Math.floor(number / 10);
    const ones = number % 10;
    return `${tens === 1 ? "" : NUMERALS[tens]}十${ones ? NUMERALS[ones] : ""}`;
  }
  return [...String(number)].map((digit) => NUMERALS[Number(digit)]).join("");
}

/** 第十二组 / Group 12. */
export function groupLabel(order: number | string, pick: PickText): string {
  return pick(`第${groupNumeral(order)}组`, `Group ${order}`);
}

export interface VideoGroupFileEntry {
  id: string;
  groupKey: string;
  order: number;
  partNum: number;
  sceneIds: string[];
  reason: string;
  prompt: string;
  /** The stored entry as read (a non-object entry reads as {group: entry}). */
  raw: JsonObject;
}

/** The part of "video_group_part03.json"; 0 when the name does not match. */
export function videoGroupFilePart(fileName: unknown): number {
  const match = /video_group_part(\d+)\.json$/i.exec(String(fileName ?? ""));
  return match ? Number.parseInt(match[1], 10) : 0;
}

function shotIdsOf(value: unknown): string[] {
  if (typeof value === "string") return value.trim() ? [value.trim()] : [];
  if (!Array.isArray(value)) return [];
  return value.map((item) => textOf(item)).filter(Boolean);
}

function firstPresent(entry: JsonObject, keys: readonly string[]): unknown {
  for (const key of keys) if (entry[key] !== undefined && entry[key] !== null) return entry[key];
  return undefined;
}

function firstNonEmptyText(entry: JsonObject, keys: readonly string[]): string {
  for (const key of keys) {
    const text = typeof entry[key] === "string" ? (entry[key] as string).trim() : textOf(entry[key]);
    if (text) return text;
  }
  return "";
}

/** The groups of one group file in order; invalid JSON throws the reader's error. */
export function readVideoGroupFile(fileName: string, text: string): VideoGroupFileEntry[] {
  const partNum = videoGroupFilePart(fileName);
  const data = parseJsonText(text);
  const members: [string, unknown][] = Array.isArray(data) ? data.map((value, index) => [String(index + 1), value]) : isObject(data) ? Object.entries(data) : [];
  const groups: VideoGroupFileEntry[] = [];
  members.forEach(([key, value], position) => {
    const raw: JsonObject = isObject(value) ? value : { group: value };
    const sceneIds = shotIdsOf(firstPresent(raw, ["group", "scenes", "scene_ids", "items"]));
    if (!sceneIds.length) return;
    const groupKey = key.trim();
    const order = /^\d+$/.test(groupKey) ? Number.parseInt(groupKey, 10) : position + 1;
    groups.push({
      id: videoGroupId(partNum, groupKey),
      groupKey,
      order,
      partNum,
      sceneIds,
      reason: firstNonEmptyText(raw, ["reason", "分组原因"]),
      prompt: firstNonEmptyText(raw, ["prompt", "video_prompt", "视频提示词"]),
      raw,
    });
  });
  return groups.sort((a, b) => a.partNum - b.partNum || a.order - b.order);
}

/** Groups of several files ordered by part, then order. */
export function sortVideoGroups<T extends { partNum: number; order: number }>(groups: readonly T[]): T[] {
  return [...groups].sort((a, b) => a.partNum - b.partNum || a.order - b.order);
}

/** The director notes object; a missing file reads as no notes. Invalid JSON reads as none too. */
export function readDirectorNotes(text: string | null | undefined): JsonObject {
  try {
    const value = parseJsonText(text ?? "");
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

/** The note of a group: under "part03::EP03_SC01|EP03_SC02", else under the joined ids. */
export function directorNoteOf(notes: JsonObject, part: number, sceneIds: readonly string[]): string {
  const joined = sceneIds.join("|");
  for (const key of [`part${padNumber(part)}::${joined}`, joined]) {
    if (!(key in notes)) continue;
    const value = notes[key];
    if (typeof value === "string") return value.trim();
    if (isObject(value) && typeof value.note === "string") return value.note.trim();
    return "";
  }
  return "";
}
