// Edit operations on one storyboard file. Each takes the file's text and returns the new payload;
// the caller writes it (and follows up wardrobe ranges and group prompts when ids moved).
import { pair } from "@/i18n";
import { episodeLabel, normalizeShotId } from "./shotIds";
import {
  cleanStoryboard,
  cleanVoiceTranslation,
  numberChapterShots,
  shotSceneNames,
  storyboardChapters,
  writeShotSceneNames,
  type StoryboardRecord,
} from "./storyboard";
import { isObject, itemName, orNone, padNumber, parseJsonText, splitNames, type JsonObject } from "./values";

export const INVALID_STORYBOARD = "分镜脚本格式无效";
export const INVALID_CHAPTER = "章节索引无效";
const invalidStoryboard = () => pair(INVALID_STORYBOARD, "Invalid storyboard script format");
const invalidChapter = () => pair(INVALID_CHAPTER, "Invalid chapter index");

export type AssetKind = "character" | "scene" | "prop";

export interface StoryboardDraft {
  duration: string;
  sceneDescription: string;
  videoDescription: string;
  voiceType: string;
  emotion: string;
  voiceSpeaker: string;
  voiceContent: string;
  voiceContentTranslate: string;
  soundEffects: string;
  characters: string;
  scenes: string;
  props: string;
}

export interface AssetChange {
  kind: AssetKind;
  name: string;
}

export function shotNotFoundMessage(part: number, sceneId: string): string {
  return pair(`未在 part${padNumber(part)} 中找到 ${sceneId}`, `${sceneId} not found in part${padNumber(part)}`);
}

interface LocatedShot {
  chapter: JsonObject;
  index: number;
  shot: JsonObject;
}

function locateShot(payload: unknown, part: number, sceneId: string): LocatedShot | null {
  const wanted = String(sceneId ?? "").trim().toUpperCase();
  for (const chapter of storyboardChapters(payload)) {
    if (!Array.isArray(chapter.scenes)) continue;
    const index = chapter.scenes.findIndex((shot) => isObject(shot) && normalizeShotId(shot, part) === wanted);
    if (index >= 0) return { chapter, index, shot: chapter.scenes[index] as JsonObject };
  }
  return null;
}

function positiveNumber(text: unknown): number {
  const value = Number(String(text ?? "").trim());
  return Number.isFinite(value) && value > 0 ? value : 0;
}

function applyDraft(shot: JsonObject, draft: Partial<StoryboardDraft>, includeDuration: boolean): void {
  if (includeDuration) shot.duration = positiveNumber(draft.duration) || 1;
  shot.scene_description = String(draft.sceneDescription ?? "").trim();
  shot.video_description = String(draft.videoDescription ?? "").trim();
  shot.narrator_instructions = orNone(draft.voiceSpeaker);
  shot.voice_type = orNone(draft.voiceType);
  shot.emotion = orNone(draft.emotion);
  shot.voice_content = orNone(draft.voiceContent);
  shot.sound_effects = orNone(draft.soundEffects);
  shot.voice_content_translate = String(draft.voiceContentTranslate ?? "").trim();
  cleanVoiceTranslation(shot);
  shot.characters = splitNames(draft.characters);
  writeShotSceneNames(shot, splitNames(draft.scenes));
  shot.props = splitNames(draft.props);
}

/** Saves the edit form of one shot. */
export function updateStoryboardShot(
  rawContent: string,
  partNum: number,
  sceneId: string,
  draft: Partial<StoryboardDraft>,
  includeDuration: boolean,
): JsonObject {
  const payload = parseJsonText(rawContent);
  const located = locateShot(payload, partNum, sceneId);
  if (!located || !isObject(payload)) throw new Error(shotNotFoundMessage(partNum, sceneId));
  applyDraft(located.shot, draft, includeDuration);
  return cleanStoryboard(payload);
}

export interface ShotRenumbering {
  payload: JsonObject;
  oldSceneIds: string[];
  sceneIdMapping: Record<string, string>;
}

function locateForRenumbering(rawContent: string, partNum: number, sceneId: string): { payload: JsonObject; located: LocatedShot; oldIds: string[] } {
  const payload = parseJsonText(rawContent);
  if (!isObject(payload)) throw new Error(invalidStoryboard());
  const located = locateShot(payload, partNum, sceneId);
  if (!located) throw new Error(shotNotFoundMessage(partNum, sceneId));
  if (!isObject(located.chapter) || !Array.isArray(located.chapter.scenes)) throw new Error(invalidChapter());
  const oldIds = (located.chapter.scenes as unknown[]).map((shot) => normalizeShotId(shot, partNum));
  return { payload, located, oldIds };
}

// A file may hold several chapters; each is numbered by its own chapter number so ids stay unique.
function chapterPart(chapter: JsonObject, partNum: number): number {
  const value = Number(chapter.chapter_number);
  return Number.isInteger(value) && value > 0 ? value : partNum;
}

function idsAfterRenumbering(chapter: JsonObject, partNum: number): string[] {
  const part = chapterPart(chapter, partNum);
  numberChapterShots(chapter, part);
  return (chapter.scenes as unknown[]).map((shot) => normalizeShotId(shot, part));
}

/** Inserts an empty (or drafted) shot before or after a shot and renumbers its chapter. */
export function insertStoryboardShot(
  rawContent: string,
  partNum: number,
  sceneId: string,
  insertBefore: boolean,
  draft: Partial<StoryboardDraft> | undefined,
  includeDuration: boolean,
): ShotRenumbering & { newSceneId: string } {
  const { payload, located, oldIds } = locateForRenumbering(rawContent, partNum, sceneId);
  const position = insertBefore ? located.index : located.index + 1;
  const shot: JsonObject = {
    scene_number: `${episodeLabel(partNum)}_SC${padNumber(position + 1)}`,
    scene_title: "",
    narrator_instructions: "",
    emotion: "",
    voice_content: "",
    sound_effects: "",
    scene_description: "",
    video_description: "",
  };
  if (draft) applyDraft(shot, draft, includeDuration);
  shot.scene_number = `${episodeLabel(chapterPart(located.chapter, partNum))}_SC${padNumber(position + 1)}`;
  const scenes = located.chapter.scenes as unknown[];
  scenes.splice(position, 0, shot);
  const newIds = idsAfterRenumbering(located.chapter, partNum);
  const sceneIdMapping: Record<string, string> = {};
  oldIds.forEach((id, index) => {
    sceneIdMapping[id] = newIds[index < position ? index : index + 1];
  });
  return { payload, newSceneId: newIds[position], oldSceneIds: oldIds, sceneIdMapping };
}

/** Removes a shot and renumbers its chapter. */
export function deleteStoryboardShot(rawContent: string, partNum: number, sceneId: string): ShotRenumbering {
  const { payload, located, oldIds } = locateForRenumbering(rawContent, partNum, sceneId);
  (located.chapter.scenes as unknown[]).splice(located.index, 1);
  const newIds = idsAfterRenumbering(located.chapter, partNum);
  const sceneIdMapping: Record<string, string> = {};
  oldIds.forEach((id, index) => {
    if (index !== located.index) sceneIdMapping[id] = newIds[index < located.index ? index : index - 1];
  });
  return { payload, oldSceneIds: oldIds, sceneIdMapping };
}

function sameName(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

/** A list with the given names added (when absent) and removed; items keep their own form. */
function changeNames(items: unknown[], additions: string[], deletions: string[]): unknown[] {
  const result = [...items];
  for (const name of additions) {
    if (!result.some((item) => sameName(itemName(item), name))) result.push(name);
  }
  return result.filter((item) => !deletions.some((name) => sameName(itemName(item), name)));
}

function namesOfKind(changes: readonly AssetChange[], kind: AssetKind): string[] {
  return changes.filter((change) => change.kind === kind).map((change) => String(change.name ?? "").trim()).filter(Boolean);
}

/** Adds and removes asset names on a set of shots. */
export function updateShotAssets(
  rawContent: string,
  partNum: number,
  sceneIds: ReadonlySet<string>,
  additions: readonly AssetChange[],
  deletions: readonly AssetChange[],
): { payload: JsonObject; changedCount: number } {
  const payload = parseJsonText(rawContent);
  if (!isObject(payload)) throw new Error(invalidStoryboard());
  const wanted = new Set([...sceneIds].map((id) => String(id).trim().toUpperCase()));
  let changedCount = 0;
  for (const chapter of storyboardChapters(payload)) {
    if (!Array.isArray(chapter.scenes)) continue;
    for (const shot of chapter.scenes) {
      if (!isObject(shot) || !wanted.has(normalizeShotId(shot, partNum))) continue;
      const before = JSON.stringify([shot.characters, shotSceneNames(shot), shot.props]);
      const characters = changeNames(Array.isArray(shot.characters) ? shot.characters : [], namesOfKind(additions, "character"), namesOfKind(deletions, "character"));
      const scenes = changeNames(shotSceneNames(shot), namesOfKind(additions, "scene"), namesOfKind(deletions, "scene")) as string[];
      const props = changeNames(Array.isArray(shot.props) ? shot.props : [], namesOfKind(additions, "prop"), namesOfKind(deletions, "prop"));
      if (JSON.stringify([characters, scenes, props]) === before) continue;
      shot.characters = characters;
      writeShotSceneNames(shot, scenes);
      shot.props = props;
      changedCount += 1;
    }
  }
  return { payload: cleanStoryboard(payload), changedCount };
}

/** The edit form of a record. */
export function draftFromRecord(record: StoryboardRecord): StoryboardDraft {
  return {
    duration: record.duration > 0 ? String(record.duration) : "",
    sceneDescription: record.sceneDescription,
    videoDescription: record.videoDescription,
    voiceType: record.voiceType || "无",
    emotion: record.emotion,
    voiceSpeaker: record.voiceSpeaker,
    voiceContent: record.voiceContent,
    voiceContentTranslate: record.voiceContentTranslate,
    soundEffects: record.soundEffects,
    characters: record.characters.join("、"),
    scenes: record.scenes.join("、"),
    props: record.props.join("、"),
  };
}

/** A record as the unsaved draft would make it, for previews of its references. */
export function recordWithDraft(record: StoryboardRecord, draft: StoryboardDraft): StoryboardRecord {
  const speaker = draft.voiceSpeaker.trim();
  return {
    ...record,
    voiceSpeaker: speaker,
    narratorInstructions: speaker,
    voiceType: draft.voiceType.trim(),
    characters: splitNames(draft.characters),
    scenes: splitNames(draft.scenes),
    props: splitNames(draft.props),
  };
}

const DRAFT_FIELD: Record<AssetKind, "characters" | "scenes" | "props"> = { character: "characters", scene: "scenes", prop: "props" };

export function addDraftName(draft: StoryboardDraft, kind: AssetKind, name: string): StoryboardDraft {
  const field = DRAFT_FIELD[kind];
  return { ...draft, [field]: (changeNames(splitNames(draft[field]), [name.trim()].filter(Boolean), []) as string[]).join("、") };
}

export function removeDraftName(draft: StoryboardDraft, kind: AssetKind, name: string): StoryboardDraft {
  const field = DRAFT_FIELD[kind];
  return { ...draft, [field]: (changeNames(splitNames(draft[field]), [], [name.trim()]) as string[]).join("、") };
}
