// A group prompt: the reference line, the fixed phrases brought to the interface language, the
// system prompt of a group and the split the prompt editor works on.
import { isRedrawType } from "@/lib/projectLabels";
import { isObject, pickerIsEnglish, textOf, type JsonObject, type PickText } from "@/lib/storyboard/values";
import type { ReferenceInfo, VideoGroup } from "../grouping/types";
import {
  FULL_REQUIREMENT,
  NO_SUBTITLES,
  NO_TWINS,
  OLD_COMBINED_REQUIREMENT,
  OLD_REQUIREMENT,
  OLD_VOICE_MATCH_ZH,
  REFERENCE_LINE_START,
  REFERENCE_MARKERS,
  STYLE_PREFIX,
  VOICE_MATCH,
  type PhrasePair,
} from "./phrases";

const lang = (pick: PickText): "zh" | "en" => (pickerIsEnglish(pick) ? "en" : "zh");
const current = (pair: PhrasePair, pick: PickText) => pair[lang(pick)];
const replaceAll = (text: string, from: string, to: string) => (from && from !== to ? text.split(from).join(to) : text);
const replaceFirst = (text: string, from: string, to: string) => {
  const at = text.indexOf(from);
  return at < 0 || from === to ? text : text.slice(0, at) + to + text.slice(at + from.length);
};
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// ---- references ---------------------------------------------------------------------------

const TOKEN = /^(image|video|audio)_(\d+)$/i;

export function tokenLabel(reference: ReferenceInfo, pick: PickText): string {
  const match = TOKEN.exec(textOf(reference.image_token));
  const type = match ? match[1].toLowerCase() : "image";
  const n = match ? Number.parseInt(match[2], 10) : 1;
  if (type === "video") return pick(`视频${n}`, `Video ${n}`);
  if (type === "audio") return pick(`音频${n}`, `Audio ${n}`);
  return pick(`图片${n}`, `Image ${n}`);
}

function fileNameOf(path: string): string {
  const parts = path.replace(/\\/g, "/").split("/");
  return parts[parts.length - 1] ?? "";
}

export function mediaTypeOf(reference: ReferenceInfo): "image" | "video" | "audio" {
  const given = textOf(reference.media_type) || textOf(reference.reference_media_type);
  if (given === "image" || given === "video" || given === "audio") return given;
  const extension = /\.([^./\\]+)$/.exec(textOf(reference.path))?.[1]?.toLowerCase() ?? "";
  if (["mp4", "mov", "m4v"].includes(extension)) return "video";
  if (["mp3", "wav", "m4a", "aac"].includes(extension)) return "audio";
  return "image";
}

const WARDROBE_END = String.raw`(?:EP\d+_SC\d+|SC\d+|\d+)`;
const WARDROBE_NAME = new RegExp(String.raw`^(.+?)_(${WARDROBE_END})_(${WARDROBE_END})$`, "i");

/** True for "role_EP01_SC02_EP01_SC05" and its shorter forms that name a part. */
export function isWardrobeName(name: unknown): boolean {
  const match = WARDROBE_NAME.exec(textOf(name));
  return Boolean(match && (/^EP/i.test(match[2]) || /^EP/i.test(match[3])));
}

export function isWardrobeReference(reference: ReferenceInfo): boolean {
  if (textOf(reference.reference_subtype).startsWith("换装")) return true;
  if (textOf(reference.wardrobe_base_role_name)) return true;
  if (isWardrobeName(reference.name)) return true;
  return textOf(reference.path).replace(/\\/g, "/").split("/").slice(0, -1).some((folder) => folder.toLowerCase() === "wardrobe");
}

function boardMembers(reference: ReferenceInfo): string[] {
  const list = Array.isArray(reference.composite_prop_names) ? reference.composite_prop_names.map(textOf).filter(Boolean) : [];
  if (list.length) return list;
  return [textOf(reference.composite_left_name), textOf(reference.composite_right_name)].filter(Boolean);
}

function wardrobeRange(reference: ReferenceInfo): [string, string] | null {
  const from = textOf(reference.wardrobe_from_sc);
  const to = textOf(reference.wardrobe_to_sc);
  if (!from && !to) return null;
  return [from || to, to || from];
}

function referenceItem(reference: ReferenceInfo, pick: PickText): string {
  const c = tokenLabel(reference, pick);
  const name = textOf(reference.name) || fileNameOf(textOf(reference.path));
  const media = mediaTypeOf(reference);
  const kind = textOf(reference.kind);
  const subtype = textOf(reference.reference_subtype);
  if (subtype === "上一个视频的尾帧") return pick(`@${c}是（上一个视频的尾帧）`, `@${c} is (the previous video's last frame)`);
  if (media === "video") {
    if (isWardrobeReference(reference)) {
      const role = textOf(reference.wardrobe_base_role_name) || textOf(reference.voice_role_name) || name;
      const range = wardrobeRange(reference);
      const zhChange = range ? `在分镜${range[0]}至${range[1]}换装后` : "换装后";
      const enChange = range ? `after the wardrobe change from ${range[0]} to ${range[1]}` : "after the wardrobe change";
      return pick(`${c}是（角色：${role}${zhChange}；外观和音色都要与${c}保持一致，但台词不要用${c}中的）`, `${c} is (Character: ${role} ${enChange}; match both appearance and voice to ${c}, but do not reuse dialogue from it)`);
    }
    return pick(`${c}是（角色：${name}，角色音色要与${c}保持一致，但台词不要用${c}中的）`, `${c} is (Character: ${name}; match the character voice to ${c}, but do not reuse dialogue from it)`);
  }
  if (media === "audio") {
    const role = textOf(reference.voice_role_name) || name;
    return pick(`${c}是（角色：${role} 的说话声音，只参考音色不要重复音频中的台词。）`, `${c} is (Character voice: ${role}; use timbre only and do not repeat the audio dialogue)`);
  }
  const members = boardMembers(reference);
  if (subtype === "道具参考板" || members.length >= 2) {
    if (members.length > 2) {
      return pick(
        `${c}是包含（道具：${members.join("、")}）的道具参考板。${c}仅用于分别参考这些道具的外观，不要生成分屏、拼贴、边框或重复道具`,
        `${c} is a prop reference board containing: ${members.join(", ")}. Use ${c} only for each prop's appearance. Do not generate a split screen, collage, border, or duplicated props`,
      );
    }
    if (members.length === 2) {
      const [p, x] = members;
      return pick(
        `${c}左侧是（道具：${p}），右侧是（道具：${x}）。${c}仅作为组合参考素材，只参考两个道具的外观，不要生成分屏、拼贴、边框或重复道具`,
        `${c} has (Prop: ${p}) on the left and (Prop: ${x}) on the right. ${c} is only a combined reference for the appearance of these two props. Do not generate a split screen, collage, border, or duplicated props`,
      );
    }
  }
  if (kind === "character") {
    if (subtype.startsWith("换装")) {
      const role = textOf(reference.wardrobe_base_role_name) || name;
      const range = wardrobeRange(reference);
      return range
        ? pick(`${c}是（角色：${role}在分镜${range[0]}至${range[1]}换装后）`, `${c} is (Character: ${role} after wardrobe change from ${range[0]} to ${range[1]})`)
        : pick(`${c}是（角色：${role}换装后）`, `${c} is (Character: ${role} after wardrobe change)`);
    }
    return pick(`${c}是（角色：${name}）`, `${c} is (Character: ${name})`);
  }
  const label = kind === "scene" ? pick("场景", "Scene") : kind === "prop" ? pick("道具", "Prop") : pick("参考图", "Reference");
  return pick(`${c}是（${label}：${name}）`, `${c} is (${label}: ${name})`);
}

/** "参考信息说明：图片1是（角色：张三）；…", empty without references. */
export function referenceLine(references: readonly ReferenceInfo[], pick: PickText): string {
  if (!references.length) return "";
  return current(REFERENCE_LINE_START, pick) + references.map((reference) => referenceItem(reference, pick)).join(pick("；", "; "));
}

// ---- fixed phrases ------------------------------------------------------------------------

function collapseTwins(text: string): string {
  let result = text;
  for (const phrase of [NO_TWINS.zh, NO_TWINS.en]) result = result.replace(new RegExp(`(?:${escapeRegExp(phrase)}){2,}`, "g"), phrase);
  return result;
}

/** The fixed phrases of a prompt in the interface language, each once where it belongs. */
export function normalizePrompt(text: string, pick: PickText): string {
  let result = String(text ?? "").trim();
  if (!result) return "";
  const language = lang(pick);
  result = replaceAll(replaceAll(result, NO_SUBTITLES.zh, NO_SUBTITLES[language]), NO_SUBTITLES.en, NO_SUBTITLES[language]);
  result = replaceAll(replaceAll(result, STYLE_PREFIX.zh, STYLE_PREFIX[language]), STYLE_PREFIX.en, STYLE_PREFIX[language]);
  const voice = VOICE_MATCH[language];
  for (const older of [OLD_VOICE_MATCH_ZH, VOICE_MATCH.zh, VOICE_MATCH.en]) result = replaceFirst(result, older, voice);
  result = collapseTwins(result);
  const full = FULL_REQUIREMENT[language];
  // Whole requirements first: an old combined one is a piece of a full one in the other language.
  for (const older of [FULL_REQUIREMENT.zh, FULL_REQUIREMENT.en, OLD_COMBINED_REQUIREMENT.zh, OLD_COMBINED_REQUIREMENT.en]) result = replaceAll(result, older, full);
  if (!result.includes(full)) for (const older of [OLD_REQUIREMENT.zh, OLD_REQUIREMENT.en]) result = replaceAll(result, older, full);
  return collapseTwins(result);
}

/** The voice-match phrase right after the no-subtitles phrase, once. */
export function ensureVoiceMatch(text: string, pick: PickText): string {
  let result = normalizePrompt(text, pick);
  const language = lang(pick);
  const noSubtitles = NO_SUBTITLES[language];
  const voice = VOICE_MATCH[language];
  const comma = language === "en" ? ", " : "，";
  for (const separator of [", ", "，", ","]) result = replaceAll(result, noSubtitles + separator + voice, noSubtitles + comma + voice);
  if (result.includes(voice)) return result;
  for (const [after, insert] of [
    ["，", voice],
    [",", ` ${voice}`],
    ["", comma + voice],
  ] as const) {
    const at = result.indexOf(noSubtitles + after);
    if (at < 0) continue;
    const end = at + noSubtitles.length + after.length;
    return result.slice(0, end) + insert + result.slice(end);
  }
  return result;
}

// ---- reference lines inside a prompt ------------------------------------------------------

function markerAt(line: string): { index: number; marker: string } | null {
  let best: { index: number; marker: string } | null = null;
  for (const marker of REFERENCE_MARKERS) {
    const index = line.indexOf(marker);
    if (index >= 0 && (!best || index < best.index)) best = { index, marker };
  }
  return best;
}

const GENERATED_ITEM = /^@?(?:(?:图片|视频|音频)\d+(?:是（|左侧是|是包含（道具：)|(?:Image|Video|Audio) \d+ (?:is \(|has \(|is a prop reference board))/;

/**
 * The items of a reference line, split on "；" or ";" outside brackets: the English items carry
 * "; " inside their brackets and would otherwise come apart into pieces that look hand-written.
 */
export function referenceLineItems(text: string): string[] {
  const items: string[] = [];
  let depth = 0;
  let start = 0;
  for (let at = 0; at < text.length; at += 1) {
    const char = text[at];
    if (char === "(" || char === "（") depth += 1;
    else if ((char === ")" || char === "）") && depth > 0) depth -= 1;
    else if ((char === ";" || char === "；") && depth === 0) {
      items.push(text.slice(start, at));
      start = at + 1;
    }
  }
  items.push(text.slice(start));
  return items.map((item) => item.trim()).filter(Boolean);
}

/** The prompt with its reference line made for the references, keeping items the user added. */
export function rebuildReferenceLine(text: string, references: readonly ReferenceInfo[], pick: PickText): string {
  if (!references.length) return text;
  const line = referenceLine(references, pick);
  if (!String(text ?? "").trim()) return line;
  const lines = String(text).split("\n");
  const first = lines.findIndex((candidate) => markerAt(candidate));
  if (first < 0) return `${line}\n${text}`;
  const joiner = line.startsWith(REFERENCE_LINE_START.zh) ? "；" : "; ";
  const result: string[] = [];
  lines.forEach((candidate, index) => {
    const found = markerAt(candidate);
    if (!found) {
      result.push(candidate);
      return;
    }
    const prefix = candidate.slice(0, found.index).trim();
    if (index !== first) {
      if (prefix) result.push(prefix);
      return;
    }
    const kept = referenceLineItems(candidate.slice(found.index + found.marker.length)).filter((item) => !GENERATED_ITEM.test(item));
    const rebuilt = [line, ...kept].join(joiner);
    result.push(prefix ? `${prefix} ${rebuilt}` : rebuilt);
  });
  return result.join("\n");
}

/** Later reference lines cut to their prefix; a text without one gets `line` in front. */
export function withSingleReferenceLine(text: string, line: string): string {
  const lines = text.split("\n");
  let seen = false;
  const result: string[] = [];
  for (const candidate of lines) {
    const found = markerAt(candidate);
    if (!found) result.push(candidate);
    else if (!seen) {
      seen = true;
      result.push(candidate);
    } else {
      const prefix = candidate.slice(0, found.index).trim();
      if (prefix) result.push(prefix);
    }
  }
  const joined = result.join("\n");
  return seen || !line ? joined : joined ? `${line}\n${joined}` : line;
}

/** The editor's two fields: the first reference line from its marker on, and the rest. */
export function splitReferenceText(prompt: string): { referenceText: string; body: string } {
  const lines = String(prompt ?? "").split("\n");
  const first = lines.findIndex((candidate) => markerAt(candidate));
  if (first < 0) return { referenceText: "", body: String(prompt ?? "") };
  const found = markerAt(lines[first])!;
  const referenceText = lines[first].slice(found.index);
  const prefix = lines[first].slice(0, found.index).trim();
  const rest = [...lines.slice(0, first), ...(prefix ? [prefix] : []), ...lines.slice(first + 1)];
  return { referenceText, body: rest.join("\n").trim() };
}

/** What saving the editor writes: both fields, one reference line, the generated one when none. */
export function joinEditedPrompt(referenceText: string, body: string, references: readonly ReferenceInfo[], pick: PickText): string {
  const joined = [referenceText.trim(), body.trim()].filter(Boolean).join("\n");
  return withSingleReferenceLine(joined, referenceLine(references, pick));
}

// ---- system prompt ------------------------------------------------------------------------

const SHOT_KEYS_LEFT_OUT = ["use_new_set", "is_changing_space", "end_state_action", "voice_content_translate"];

function namesOfKind(shot: VideoGroup["scenes"][number], kind: string): string[] {
  return (shot.assetRefs ?? []).filter((ref) => ref.kind === kind).map((ref) => ref.name);
}

function shotObject(shot: VideoGroup["scenes"][number]): JsonObject {
  if (isObject(shot.rawPayload)) {
    const copy: JsonObject = { ...shot.rawPayload };
    for (const key of SHOT_KEYS_LEFT_OUT) delete copy[key];
    return copy;
  }
  const text = (key: "soundEffects" | "narratorInstructions" | "voiceType" | "emotion" | "voiceContent" | "sceneDescription" | "videoDescription" | "envDesc") => textOf(shot[key]);
  return {
    scene_number: shot.sceneId,
    scene_title: shot.title ?? "",
    duration: shot.duration > 0 ? shot.duration : 1,
    sound_effects: text("soundEffects"),
    narrator_instructions: text("narratorInstructions"),
    voice_type: text("voiceType"),
    emotion: text("emotion"),
    voice_content: text("voiceContent"),
    scene_description: text("sceneDescription"),
    video_description: text("videoDescription"),
    scene_list: namesOfKind(shot, "scene"),
    character_list: namesOfKind(shot, "character"),
    prop_list: namesOfKind(shot, "prop"),
    env_desc: text("envDesc"),
  };
}

/** The shots of a group as two-space JSON: one object, a list, or "{}". */
export function groupShotText(group: Pick<VideoGroup, "scenes">): string {
  const shots = group.scenes.map(shotObject);
  if (shots.length === 0) return "{}";
  return JSON.stringify(shots.length === 1 ? shots[0] : shots, null, 2);
}

export interface PromptProject {
  projectType?: unknown;
  style?: unknown;
  [field: string]: unknown;
}

function styleText(project: PromptProject | null | undefined): string {
  if (!project || isRedrawType(project.projectType)) return "";
  const style = project.style;
  if (isObject(style)) return textOf(style.description) || textOf(style.name);
  return textOf(style);
}

export function buildSystemPrompt(project: PromptProject | null | undefined, group: Pick<VideoGroup, "scenes">, references: readonly ReferenceInfo[], pick: PickText): string {
  const style = styleText(project);
  const lines = [
    referenceLine(references, pick),
    current(NO_SUBTITLES, pick) + current(FULL_REQUIREMENT, pick),
    style ? current(STYLE_PREFIX, pick) + style : "",
    groupShotText(group),
  ].filter(Boolean);
  return ensureVoiceMatch(lines.join("\n"), pick);
}

// ---- limits -------------------------------------------------------------------------------

export interface ReferenceCounts {
  images: number;
  videos: number;
  audios: number;
}

export interface ReferenceLimits {
  maxImages: number;
  maxVideos: number;
  maxAudios: number;
}

export function countReferences(references: readonly ReferenceInfo[], fixedImageSlots = 0): ReferenceCounts {
  const counts = { images: fixedImageSlots, videos: 0, audios: 0 };
  for (const reference of references) {
    const media = mediaTypeOf(reference);
    if (media === "video") counts.videos += 1;
    else if (media === "audio") counts.audios += 1;
    else counts.images += 1;
  }
  return counts;
}

/** "参考文件超出限制：图片 10/9" when a count is over its limit, else "". */
export function referenceLimitText(counts: ReferenceCounts, limits: ReferenceLimits, pick: PickText): string {
  const over: string[] = [];
  if (counts.images > limits.maxImages) over.push(pick(`图片 ${counts.images}/${limits.maxImages}`, `images ${counts.images}/${limits.maxImages}`));
  if (counts.videos > limits.maxVideos) over.push(pick(`视频 ${counts.videos}/${limits.maxVideos}`, `videos ${counts.videos}/${limits.maxVideos}`));
  if (counts.audios > limits.maxAudios) over.push(pick(`音频 ${counts.audios}/${limits.maxAudios}`, `audios ${counts.audios}/${limits.maxAudios}`));
  if (!over.length) return "";
  return pick(`参考文件超出限制：${over.join("、")}`, `Reference limits exceeded: ${over.join(", ")}`);
}
