// Storyboard files: one JSON file per script part, holding chapters of shots.
import { pair } from "@/i18n";
import { readStoryboardAiJson } from "./aiJson";
import { episodeLabel, normalizeShotId } from "./shotIds";
import {
  deepCopy,
  isObject,
  nameList,
  padNumber,
  parseJsonText,
  positiveInteger,
  textOf,
  type JsonObject,
} from "./values";

export const INVALID_REPLY_OBJECT = "分镜任务返回不是有效 JSON 对象";

export interface StoryboardRecord {
  partNum: number;
  sceneId: string;
  title: string;
  duration: number;
  spatialAnchor: string;
  sceneDescription: string;
  videoDescription: string;
  envDesc: string;
  narratorInstructions: string;
  voiceSpeaker: string;
  voiceType: string;
  emotion: string;
  voiceContent: string;
  voiceContentTranslate: string;
  soundEffects: string;
  characters: string[];
  scenes: string[];
  props: string[];
}

export interface StoryboardPart {
  partNum: number;
  payload: JsonObject;
}

function objectsOf(value: unknown): JsonObject[] {
  return Array.isArray(value) ? value.filter(isObject) : [];
}

/** The chapter objects of a storyboard. */
export function storyboardChapters(payload: unknown): JsonObject[] {
  return isObject(payload) ? objectsOf(payload.chapters) : [];
}

/** Every shot object: those of each chapter, then the top-level ones. */
export function storyboardScenes(payload: unknown): JsonObject[] {
  if (!isObject(payload)) return [];
  const shots: JsonObject[] = [];
  for (const chapter of storyboardChapters(payload)) shots.push(...objectsOf(chapter.scenes));
  shots.push(...objectsOf(payload.scenes));
  return shots;
}

/** Keeps a translation only when it says something. */
export function cleanVoiceTranslation(shot: JsonObject): void {
  const translation = textOf(shot.voice_content_translate);
  if (!translation || translation === "无") delete shot.voice_content_translate;
}

export function cleanShot(shot: JsonObject): JsonObject {
  delete shot.scene_id;
  cleanVoiceTranslation(shot);
  return shot;
}

export function cleanStoryboard(payload: JsonObject): JsonObject {
  for (const chapter of storyboardChapters(payload)) objectsOf(chapter.scenes).forEach(cleanShot);
  return payload;
}

/** Numbers the shots of a chapter for part `part` and cleans them. */
export function numberChapterShots(chapter: JsonObject, part: number): void {
  let index = 0;
  for (const shot of objectsOf(chapter.scenes)) {
    index += 1;
    shot.scene_number = `${episodeLabel(part)}_SC${padNumber(index)}`;
    cleanShot(shot);
  }
}

function newChapter(part: number, scenes: unknown[]): JsonObject {
  return { chapter_number: part, chapter_title: episodeLabel(part), scenes };
}

/** An object whose shots live in `chapters`; a bare shot list or top-level `scenes` becomes one chapter. */
function withChapters(value: unknown, part: number): JsonObject {
  if (!isObject(value)) return { chapters: [newChapter(part, Array.isArray(value) ? deepCopy(value) : [])] };
  const payload = deepCopy(value);
  if (!Array.isArray(payload.chapters) && Array.isArray(payload.scenes)) {
    payload.chapters = [newChapter(part, payload.scenes)];
    delete payload.scenes;
  }
  if (!Array.isArray(payload.chapters) || payload.chapters.length === 0) payload.chapters = [newChapter(part, [])];
  return payload;
}

/** The storyboard of part `part`, its chapters numbered from the part on; a bare shot list or top-level `scenes` becomes one chapter. */
export function normalizePartStoryboard(value: unknown, part: number): JsonObject {
  return renumberStoryboardReply(withChapters(value, part), part);
}

const SHOT_KEYS = ["scene_number", "scene_id", "scene_title", "scene_description", "video_description", "voice_content"];

function isShotList(value: unknown[]): boolean {
  return value.length > 0 && value.every((item) => isObject(item) && SHOT_KEYS.some((key) => key in item));
}

function readTextAsJson(value: unknown): unknown {
  return typeof value === "string" ? readStoryboardAiJson(value) : value;
}

function chapterNumberOf(chapter: unknown): number {
  if (!isObject(chapter)) return 0;
  return positiveInteger(chapter.chapter_number ?? chapter.chapterNumber);
}

function firstPresent(source: JsonObject, keys: readonly string[]): unknown {
  for (const key of keys) if (source[key] !== undefined && source[key] !== null) return source[key];
  return undefined;
}

function splitValue(value: unknown, fallbackPart: number): StoryboardPart[] {
  if (Array.isArray(value)) {
    if (value.every(isObject) && !isShotList(value)) {
      return value.flatMap((item, index) => splitValue(item, fallbackPart + index));
    }
    return [{ partNum: fallbackPart, payload: normalizePartStoryboard(value, fallbackPart) }];
  }
  if (!isObject(value)) return [{ partNum: fallbackPart, payload: normalizePartStoryboard(value, fallbackPart) }];

  for (const key of ["parts", "storyboards", "items"]) {
    const items = value[key];
    if (!Array.isArray(items) || items.length === 0) continue;
    return items.flatMap((item, index) => {
      if (!isObject(item)) return splitValue(item, fallbackPart + index);
      const given = positiveInteger(firstPresent(item, ["partNumber", "part_num", "part", "chapter_number"]));
      const part = given || fallbackPart + index;
      const inner = firstPresent(item, ["payload", "storyboard", "content"]);
      const parts = splitValue(inner === undefined ? item : readTextAsJson(inner), part);
      // The number the item states wins over a chapter number inside its storyboard.
      if (given && parts.length === 1 && parts[0].partNum !== given) {
        return [{ partNum: given, payload: normalizePartStoryboard(parts[0].payload, given) }];
      }
      return parts;
    });
  }

  for (const key of ["data", "result", "output"]) {
    if (value[key] === undefined || value[key] === null) continue;
    try {
      const parts = splitValue(readTextAsJson(value[key]), fallbackPart);
      if (parts.length > 0) return parts;
    } catch {
      // An unreadable wrapper is not the storyboard; look further.
    }
  }

  const chapters = Array.isArray(value.chapters) ? value.chapters : [];
  if (chapters.length > 1) {
    return chapters.map((chapter, index) => {
      const part = chapterNumberOf(chapter) || fallbackPart + index;
      return { partNum: part, payload: normalizePartStoryboard({ ...value, chapters: [chapter] }, part) };
    });
  }
  const part = (chapters.length === 1 && chapterNumberOf(chapters[0])) || fallbackPart;
  return [{ partNum: part, payload: normalizePartStoryboard(value, part) }];
}

/** The parts of a model's answer that may hold several of them, each once. */
export function splitStoryboardReply(reply: unknown): StoryboardPart[] {
  const seen = new Set<number>();
  return splitValue(readStoryboardAiJson(reply), 1).filter((part) => {
    if (part.partNum <= 0 || seen.has(part.partNum)) return false;
    seen.add(part.partNum);
    return true;
  });
}

/** Numbers the chapters of a reply from `firstPart` on, with their titles and shots. */
export function renumberStoryboardReply(payload: unknown, firstPart: number): JsonObject {
  if (!isObject(payload)) throw new Error(pair(INVALID_REPLY_OBJECT, "The storyboard task did not return a valid JSON object"));
  const result = withChapters(payload, firstPart);
  let part = firstPart;
  for (const chapter of result.chapters as unknown[]) {
    if (!isObject(chapter)) continue;
    chapter.chapter_number = part;
    // A task's "第1集" names the chapter it was asked for, whatever number it wrote.
    if (typeof chapter.chapter_title === "string") chapter.chapter_title = chapter.chapter_title.trim().replace(/第\d+集/g, `第${part}集`);
    numberChapterShots(chapter, part);
    part += 1;
  }
  return result;
}

/** The part number of a storyboard file name, else 0. */
export function storyboardPartOf(fileName: unknown): number {
  const match = /voice_scenes_out_part(\d+)\.json$/i.exec(String(fileName ?? ""));
  return match ? Number.parseInt(match[1], 10) : 0;
}

/** The scene names of a shot: `sets`, else `scenes`, with `set`, else `scene`, first. */
export function shotSceneNames(shot: JsonObject): string[] {
  const names = nameList(Array.isArray(shot.sets) ? shot.sets : shot.scenes);
  const single = textOf(shot.set) || textOf(shot.scene);
  if (single && !names.some((name) => name.toLowerCase() === single.toLowerCase())) names.unshift(single);
  return names;
}

/** Writes a shot's scene names back in the keys the shot already uses. */
export function writeShotSceneNames(shot: JsonObject, names: string[]): void {
  if (Array.isArray(shot.scenes) && !("sets" in shot)) {
    shot.scenes = [...names];
  } else if (names.length > 1 || "sets" in shot) {
    shot.sets = [...names];
  } else {
    delete shot.sets;
  }
  if (names.length > 0) shot.set = names[0];
  else delete shot.set;
}

function positiveDuration(value: unknown): number {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : Number.NaN;
  return Number.isFinite(number) && number > 0 ? number : 0;
}

export function recordOfShot(shot: JsonObject, part: number): StoryboardRecord {
  const sceneId = normalizeShotId(shot, part);
  return {
    partNum: part,
    sceneId,
    title: textOf(shot.scene_title) || sceneId,
    duration: positiveDuration(shot.duration),
    spatialAnchor: textOf(shot.spatial_anchor),
    sceneDescription: textOf(shot.scene_description),
    videoDescription: textOf(shot.video_description),
    envDesc: textOf(shot.env_desc),
    narratorInstructions: textOf(shot.narrator_instructions) || textOf(shot.narrator_instruction),
    voiceSpeaker: textOf(shot.narrator_instructions),
    voiceType: textOf(shot.voice_type),
    emotion: textOf(shot.emotion),
    voiceContent: textOf(shot.voice_content),
    voiceContentTranslate: textOf(shot.voice_content_translate),
    soundEffects: textOf(shot.sound_effects),
    characters: nameList(shot.characters),
    scenes: shotSceneNames(shot),
    props: nameList(shot.props),
  };
}

/** The records of a storyboard file; invalid JSON throws. */
export function parseStoryboardRecords(fileName: string, text: string): StoryboardRecord[] {
  return storyboardRecordsOf(fileName, parseJsonText(text));
}

/** The records of a storyboard file's parsed payload. */
export function storyboardRecordsOf(fileName: string, payload: unknown): StoryboardRecord[] {
  const part = storyboardPartOf(fileName);
  const records: StoryboardRecord[] = [];
  for (const chapter of storyboardChapters(payload)) {
    for (const shot of objectsOf(chapter.scenes)) records.push(recordOfShot(shot, part));
  }
  return records;
}

export function sortRecords(records: StoryboardRecord[]): StoryboardRecord[] {
  // Files list their shots in order, so the usual list needs one look rather than a sort.
  let sorted = true;
  for (let i = 1; i < records.length && sorted; i++) sorted = records[i - 1].sceneId <= records[i].sceneId;
  if (sorted) return [...records];
  return [...records].sort((a, b) => (a.sceneId < b.sceneId ? -1 : a.sceneId > b.sceneId ? 1 : 0));
}

/** Puts a file's new records in place of its old ones. */
export function mergeFileRecords(records: StoryboardRecord[], fileName: string, fileRecords: StoryboardRecord[]): StoryboardRecord[] {
  return mergeFilesRecords(records, [[fileName, fileRecords]]);
}

/**
 * `mergeFileRecords` for several files in turn, sorting once. One pass from the last file back: a
 * record stays unless a file after it replaces its part (or, for a file without a part, its id).
 */
export function mergeFilesRecords(records: StoryboardRecord[], files: readonly (readonly [string, StoryboardRecord[]])[]): StoryboardRecord[] {
  const replacedParts = new Set<number>();
  const replacedIds = new Set<string>();
  const stays = (record: StoryboardRecord) => !replacedParts.has(record.partNum) && !replacedIds.has(record.sceneId);
  const kept: StoryboardRecord[][] = [];
  for (let i = files.length - 1; i >= 0; i--) {
    const [fileName, fileRecords] = files[i];
    kept.push(fileRecords.filter(stays));
    const part = storyboardPartOf(fileName);
    if (part > 0) replacedParts.add(part);
    else for (const record of fileRecords) replacedIds.add(record.sceneId);
  }
  return sortRecords(records.filter(stays).concat(...kept.reverse()));
}
