// Loads what the section shows: the shots of every storyboard, the confirmed groups of each part,
// their prompts, clips and failures.
import type { ProjectFileBundle } from "@/lib/api/projectFiles";
import {
  CLIP_INDEX_PATH,
  CONFIRMATION_PATH,
  episodeLabel,
  groupDurationSeconds,
  isObject,
  normalizeShotId,
  parseJsonText,
  SCRIPT_FOLDER,
  storyboardFileName,
  storyboardPartOf,
  storyboardScenes,
  textOf,
  videoGroupFileName,
  videoGroupPromptFileName,
  videoGroupSignature,
  type JsonObject,
  type PickText,
} from "@/lib/storyboard";
import { FAILURE_INDEX_PATH, failureMessages } from "../generation/clipFiles";
import type { ClipGroup } from "../generation/clipRun";

export interface SectionShot {
  partNum: number;
  sceneId: string;
  title: string;
  duration: number;
  videoPath: string;
  characters: string[];
  rawPayload: JsonObject;
}

export interface SectionGroup extends ClipGroup {
  reason: string;
  scenes: SectionShot[];
  directorNote: string;
  groupModeLabel: string;
  videoFailureMessage: string;
  title: string;
}

export interface PartState {
  partNum: number;
  hasShots: boolean;
  grouped: boolean;
  confirmed: boolean;
  unconfirmed: boolean;
  confirmedProfileId: string;
  groupCount: number;
}

export interface LoadedSection {
  shots: SectionShot[];
  groups: SectionGroup[];
  parts: PartState[];
  clipIndex: Record<string, string>;
  failures: Map<string, string>;
}

export interface SectionStore {
  readProjectFileBundle(projectId: string, relativeDirs: string[], relativePaths: string[]): Promise<ProjectFileBundle>;
}

const objectOf = (text: string | undefined): JsonObject => {
  try {
    const value = parseJsonText(text ?? "");
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
};

const CHINESE_DIGITS = ["零", "一", "二", "三", "四", "五", "六", "七", "八", "九"];

function chineseNumber(n: number): string {
  if (!Number.isFinite(n) || n <= 0) return String(n);
  const value = Math.floor(n);
  if (value < 10) return CHINESE_DIGITS[value];
  if (value < 20) return `十${value % 10 ? CHINESE_DIGITS[value % 10] : ""}`;
  if (value < 100) return `${CHINESE_DIGITS[Math.floor(value / 10)]}十${value % 10 ? CHINESE_DIGITS[value % 10] : ""}`;
  return [...String(value)].map((digit) => CHINESE_DIGITS[Number(digit)]).join("");
}

export const groupLabelText = (order: number, pick: PickText) => pick(`第${chineseNumber(order)}组`, `Group ${order}`);

/** "EP01 · 第一组 · SC01 SC02 · 8秒". */
export function groupTitleText(group: { partNum: number; order: number; sceneIds: string[]; scenes: { duration: number }[] }, pick: PickText): string {
  const seconds = groupDurationSeconds(group.scenes.map((shot) => shot.duration));
  const shots = group.sceneIds.map((id) => /_SC(\d+)$/i.exec(id)?.[1]).filter(Boolean).map((digits) => `SC${digits}`).join(" ");
  return [group.partNum > 0 ? episodeLabel(group.partNum) : "", groupLabelText(group.order, pick), shots, seconds > 0 ? pick(`${seconds}秒`, `${seconds}s`) : ""].filter(Boolean).join(" · ");
}

function shotList(entry: unknown): string[] {
  const source = isObject(entry) ? [entry.group, entry.scenes, entry.scene_ids, entry.items].find((value) => value !== undefined) : entry;
  const list = Array.isArray(source) ? source : typeof source === "string" ? [source] : [];
  return list.map((item) => textOf(item)).filter(Boolean);
}

function readShots(fileName: string, text: string, clipIndex: Record<string, string>): SectionShot[] {
  const part = storyboardPartOf(fileName);
  const shots: SectionShot[] = [];
  for (const raw of storyboardScenes(parseJsonText(text))) {
    const sceneId = normalizeShotId(raw, part);
    const duration = Number(raw.duration);
    const characters = (Array.isArray(raw.characters) ? raw.characters : []).map((item) => (isObject(item) ? textOf(item.name) : textOf(item))).filter(Boolean);
    shots.push({ partNum: part, sceneId, title: textOf(raw.scene_title), duration: Number.isFinite(duration) && duration > 0 ? duration : 0, videoPath: clipIndex[sceneId] ?? "", characters, rawPayload: raw });
  }
  return shots;
}

/** The parts view of the confirmation for the profile: the top level, else the profile's entry. */
function confirmationParts(confirmation: JsonObject, profileId: string): JsonObject {
  if (isObject(confirmation.parts) && Object.keys(confirmation.parts).length) return confirmation.parts;
  const profiles = isObject(confirmation.profiles) ? confirmation.profiles : {};
  const entry = profiles[profileId] ?? profiles["standard-15s"] ?? Object.values(profiles)[0];
  return isObject(entry) && isObject(entry.parts) ? entry.parts : {};
}

export async function loadSectionGroups(store: SectionStore, projectId: string, profileId: string, pick: PickText): Promise<LoadedSection> {
  const first = await store.readProjectFileBundle(projectId, [SCRIPT_FOLDER], [CONFIRMATION_PATH]);
  const names = first.filesByDirectory[SCRIPT_FOLDER] ?? [];
  const storyboardFiles = names.filter((name) => /^voice_scenes_out_part\d+\.json$/i.test(name));
  const partsOfFiles = storyboardFiles.map(storyboardPartOf).filter((part) => part > 0);
  const groupPaths = partsOfFiles.flatMap((part) => [`${SCRIPT_FOLDER}/${videoGroupFileName(part)}`, `${SCRIPT_FOLDER}/${videoGroupPromptFileName(part)}`]);
  const second = await store.readProjectFileBundle(projectId, [], [CLIP_INDEX_PATH, FAILURE_INDEX_PATH, ...storyboardFiles.map((name) => `${SCRIPT_FOLDER}/${name}`), ...groupPaths]);
  const text = (path: string) => second.textByPath[path];
  const clipIndex: Record<string, string> = {};
  for (const [key, value] of Object.entries(objectOf(text(CLIP_INDEX_PATH)))) {
    const path = textOf(value);
    if (path) clipIndex[key.trim()] = path;
  }
  const failures = failureMessages(objectOf(text(FAILURE_INDEX_PATH)));
  const shots: SectionShot[] = [];
  for (const name of storyboardFiles) {
    const content = text(`${SCRIPT_FOLDER}/${name}`);
    if (content === undefined) throw new Error(pick(`未读取到分镜文件：${name}`, `Storyboard file could not be read: ${name}`));
    shots.push(...readShots(name, content, clipIndex));
  }
  const shotById = new Map(shots.map((shot) => [shot.sceneId.toUpperCase(), shot]));
  const confirmation = objectOf(first.textByPath[CONFIRMATION_PATH]);
  const confirmed = confirmationParts(confirmation, profileId);
  const groups: SectionGroup[] = [];
  const parts: PartState[] = [];
  for (const part of [...new Set(partsOfFiles)].sort((a, b) => a - b)) {
    const hasShots = shots.some((shot) => shot.partNum === part);
    const groupText = text(`${SCRIPT_FOLDER}/${videoGroupFileName(part)}`);
    const raw = groupText ? parseJsonText(groupText) : {};
    const map = Array.isArray(raw) ? Object.fromEntries(raw.map((entry, index) => [String(index + 1), entry])) : isObject(raw) ? raw : {};
    const signature = videoGroupSignature(map);
    const entry = Object.entries(confirmed).find(([key]) => Number.parseInt(key, 10) === part)?.[1];
    const record = isObject(entry) ? entry : {};
    const confirmedSignature = textOf(record.confirmed_signature) || textOf(record.signature);
    const isConfirmed = Boolean(signature) && signature === confirmedSignature;
    const mode = textOf(record.confirmed_mode) || textOf(record.current_mode) || textOf(record.group_mode);
    const promptEntries = objectOf(text(`${SCRIPT_FOLDER}/${videoGroupPromptFileName(part)}`));
    let count = 0;
    Object.entries(map).forEach(([key, value], position) => {
      const sceneIds = shotList(value);
      if (!sceneIds.length || !signature) return;
      const groupKey = key.trim();
      const parsed = Number.parseInt(groupKey, 10);
      const order = Number.isNaN(parsed) ? position + 1 : parsed;
      const promptEntry = promptEntries[groupKey];
      const scenes = sceneIds.map((id) => shotById.get(id.toUpperCase())).filter((shot): shot is SectionShot => Boolean(shot));
      const id = `${episodeLabel(part)}-${groupKey}`;
      const group: SectionGroup = {
        id,
        groupKey,
        order,
        partNum: part,
        sceneIds,
        scenes,
        reason: isObject(value) ? textOf(value.reason) || textOf(value["分组原因"]) : "",
        prompt: isObject(value) ? textOf(value.prompt) || textOf(value.video_prompt) : "",
        promptText: isObject(promptEntry) ? textOf(promptEntry.prompt) : "",
        directorNote: "",
        groupModeLabel: mode,
        videoFailureMessage: failures.get(id) ?? "",
        title: "",
      };
      group.title = groupTitleText(group, pick);
      count += 1;
      if (isConfirmed) groups.push(group);
    });
    parts.push({ partNum: part, hasShots, grouped: Boolean(signature), confirmed: isConfirmed, unconfirmed: Boolean(signature) && !isConfirmed, confirmedProfileId: textOf(record.confirmed_profile_id), groupCount: count });
  }
  groups.sort((a, b) => a.partNum - b.partNum || a.order - b.order);
  return { shots, groups, parts, clipIndex, failures };
}

export { storyboardFileName };
