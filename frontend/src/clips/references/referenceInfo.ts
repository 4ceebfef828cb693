// One reference of a video group as the prompt files store it, and the names and keys it is
// matched by.
import { safeAssetFileName } from "@/lib/assets/names";
import { isHttpUrl } from "@/lib/paths";
import { isObject, padNumber, textOf } from "@/lib/storyboard";

export type ReferenceMediaType = "image" | "video" | "audio";
export type ReferenceAssetKind = "character" | "scene" | "prop" | "other";

// A type alias, so that a reference also passes where loose records are taken.
export type ReferenceAssetInfo = {
  kind: ReferenceAssetKind;
  name: string;
  path: string;
  reference_type?: string;
  reference_subtype: string;
  media_type: ReferenceMediaType;
  reference_media_type: ReferenceMediaType;
  image_token: string;
  requires_asset: boolean;
  voice_role_name?: string;
  voice_source?: string;
  wardrobe_base_role_name?: string;
  wardrobe_from_sc?: string;
  wardrobe_to_sc?: string;
  composite_left_name?: string;
  composite_right_name?: string;
  composite_prop_names?: string[];
  carries_voice_reference?: boolean;
};

/** A reference before normalising: any of the stored shapes. */
export type ReferenceInput = Partial<ReferenceAssetInfo> & Record<string, unknown>;

export const SUBTYPE_MAIN = "角色主图";
export const SUBTYPE_TURNAROUND = "角色三视图";
export const SUBTYPE_WARDROBE_TURNAROUND = "换装三视图";
export const SUBTYPE_WARDROBE_MAIN = "换装主图";
export const SUBTYPE_ROLE_VIDEO = "角色参考视频";
export const SUBTYPE_WARDROBE_VIDEO = "换装参考视频";
export const SUBTYPE_VOICE = "角色说话声音";
export const SUBTYPE_PROP_BOARD = "道具参考板";
export const SUBTYPE_VIDEO_POSTER = "角色参考视频缩略图";
export const TAIL_FRAME_NAME = "上一个视频的尾帧";
export const LOCAL_REFERENCE_SUFFIX = "_local_voice_reference";

const PATH_KEYS = [
  "path",
  "image_path",
  "imagePath",
  "preview_path",
  "previewPath",
  "reference_video_path",
  "referenceVideoPath",
  "video_path",
  "videoPath",
  "voice_preview_path",
  "voicePreviewPath",
];

const VIDEO_EXTENSIONS = ["mp4", "mov", "m4v"];
const AUDIO_EXTENSIONS = ["mp3", "wav", "m4a", "aac"];

/** The sanitised form of a name: unsafe runs become "_", no leading or trailing dots. */
export const sanitizeName = (name: unknown) => safeAssetFileName(String(name ?? ""));

export function fileNameOf(path: string): string {
  const clean = String(path ?? "").split(/[?#]/)[0].replace(/\\/g, "/");
  return clean.slice(clean.lastIndexOf("/") + 1);
}

export function stemOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

export function pathExtension(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

/** The folder names of a path, lower-cased. */
export function folderNames(path: string): string[] {
  const parts = String(path ?? "").replace(/\\/g, "/").split("/").filter(Boolean);
  return parts.slice(0, -1).map((part) => part.toLowerCase());
}

export function mediaTypeOfPath(path: string): ReferenceMediaType {
  const extension = pathExtension(path);
  if (VIDEO_EXTENSIONS.includes(extension)) return "video";
  if (AUDIO_EXTENSIONS.includes(extension)) return "audio";
  return "image";
}

const isMediaType = (value: unknown): value is ReferenceMediaType => value === "image" || value === "video" || value === "audio";

function kindOf(value: unknown): ReferenceAssetKind {
  const kind = textOf(value).toLowerCase();
  return kind === "character" || kind === "scene" || kind === "prop" ? kind : "other";
}

function textList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const list: string[] = [];
  for (const item of value) {
    const text = textOf(item);
    if (!text || seen.has(text)) continue;
    seen.add(text);
    list.push(text);
  }
  return list;
}

/** The subtype a character picture without one takes from where it lies. */
function pictureSubtypeFromPath(path: string): string {
  const folders = folderNames(path);
  const stem = stemOf(path).toLowerCase();
  if (folders.includes("wardrobe")) return folders.includes("handdraw") ? "换装手绘图" : SUBTYPE_WARDROBE_TURNAROUND;
  if (folders.includes("multi-view") || /(?:_three_views?|_3view|_三视图)$/i.test(stem)) return SUBTYPE_TURNAROUND;
  if (folders.includes("handdraw")) return "角色手绘图";
  const joined = String(path ?? "").replace(/\\/g, "/").toLowerCase();
  if (joined.includes("characters/videos/")) return SUBTYPE_VIDEO_POSTER;
  return SUBTYPE_MAIN;
}

function setText(target: ReferenceInput, key: keyof ReferenceAssetInfo, value: unknown): void {
  const text = textOf(value);
  if (text) (target as Record<string, unknown>)[key] = text;
}

/** Unified slashes for comparing two paths. */
export const comparablePath = (path: string) => String(path ?? "").trim().replace(/\\/g, "/");

/** One reference in its stored form, or null when it has no path. */
function normalizeOne(raw: unknown): ReferenceAssetInfo | null {
  if (!isObject(raw)) return null;
  let path = "";
  for (const key of PATH_KEYS) {
    path = textOf(raw[key]);
    if (path) break;
  }
  if (!path) return null;
  const given = isMediaType(raw.media_type) ? raw.media_type : isMediaType(raw.reference_media_type) ? raw.reference_media_type : null;
  const media = given ?? mediaTypeOfPath(path);
  const kind = kindOf(raw.kind);
  const name = textOf(raw.name) || textOf(raw.asset_name) || textOf(raw.scene_title) || fileNameOf(path);
  let subtype = textOf(raw.reference_subtype);
  if (!subtype && kind === "character" && media === "image") subtype = pictureSubtypeFromPath(path);
  const info: ReferenceInput = {
    kind,
    name,
    path,
    reference_subtype: subtype,
    media_type: media,
    reference_media_type: media,
    image_token: "",
    requires_asset: typeof raw.requires_asset === "boolean" ? raw.requires_asset : kind === "character" && media !== "audio",
  };
  setText(info, "reference_type", raw.reference_type);
  for (const key of ["voice_role_name", "voice_source", "wardrobe_base_role_name", "wardrobe_from_sc", "wardrobe_to_sc"] as const) setText(info, key, raw[key]);
  let members = textList(raw.composite_prop_names);
  if (members.length === 0) members = [textOf(raw.composite_left_name), textOf(raw.composite_right_name)].filter(Boolean);
  if (members.length > 0) {
    info.composite_prop_names = members;
    info.composite_left_name = textOf(raw.composite_left_name) || members[0];
    info.composite_right_name = textOf(raw.composite_right_name) || members[1] || "";
    if (!info.composite_right_name) delete info.composite_right_name;
  }
  if (typeof raw.carries_voice_reference === "boolean") info.carries_voice_reference = raw.carries_voice_reference;
  return info as ReferenceAssetInfo;
}

/** Tokens counted per media type from 1, in list order. */
export function renumberTokens(list: readonly ReferenceAssetInfo[]): ReferenceAssetInfo[] {
  const counts: Record<ReferenceMediaType, number> = { image: 0, video: 0, audio: 0 };
  return list.map((info) => {
    counts[info.media_type] += 1;
    return { ...info, image_token: `${info.media_type}_${counts[info.media_type]}` };
  });
}

/** The stored form of a reference list: pathless entries and repeats of a media type and path dropped. */
export function normalizeReferenceAssetInfos(list: unknown): ReferenceAssetInfo[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const result: ReferenceAssetInfo[] = [];
  for (const raw of list) {
    const info = normalizeOne(raw);
    if (!info) continue;
    const key = `${info.media_type}\n${comparablePath(info.path)}`;
    if (seen.has(key)) continue;
    seen.add(key);
    result.push(info);
  }
  return renumberTokens(result);
}

// ---- wardrobe names and role keys ---------------------------------------------------------------

export interface WardrobeName {
  role: string;
  from: string;
  to: string;
  part: number;
  /** role + "_" + from + "_" + to, the ends padded. */
  name: string;
}

const END = "(EP\\d+_SC\\d+|SC\\d+|\\d+)";
const WARDROBE_NAME = new RegExp(`^(.+?)_${END}_${END}$`, "i");

function padEnd(end: string, part: number): string {
  const full = /^EP(\d+)_SC(\d+)$/i.exec(end);
  if (full) return `EP${padNumber(Number(full[1]))}_SC${padNumber(Number(full[2]))}`;
  const scene = /^SC(\d+)$/i.exec(end) ?? /^(\d+)$/.exec(end);
  return `EP${padNumber(part)}_SC${padNumber(Number(scene?.[1] ?? 0))}`;
}

/** A role name followed by two shot ends, one of which names the part; else null. */
export function parseWardrobeName(value: unknown): WardrobeName | null {
  const text = textOf(value);
  const match = WARDROBE_NAME.exec(text);
  if (!match) return null;
  const partMatch = /^EP(\d+)/i.exec(match[2]) ?? /^EP(\d+)/i.exec(match[3]);
  if (!partMatch) return null;
  const part = Number(partMatch[1]);
  const role = match[1].trim();
  if (!role || !(part > 0)) return null;
  const from = padEnd(match[2], part);
  const to = padEnd(match[3], part);
  return { role, from, to, part, name: `${role}_${from}_${to}` };
}

export const roleOfName = (name: string) => parseWardrobeName(name)?.role ?? name;

export function isWardrobeReference(ref: Pick<ReferenceAssetInfo, "reference_subtype" | "wardrobe_base_role_name" | "name" | "path">): boolean {
  return (
    textOf(ref.reference_subtype).startsWith("换装") ||
    Boolean(textOf(ref.wardrobe_base_role_name)) ||
    Boolean(parseWardrobeName(ref.name)) ||
    folderNames(ref.path).includes("wardrobe")
  );
}

/** The role a reference belongs to. */
export function roleKeyOf(ref: Partial<ReferenceAssetInfo>): string {
  const wardrobe = parseWardrobeName(ref.name);
  const path = textOf(ref.path);
  const key =
    textOf(ref.wardrobe_base_role_name) || textOf(ref.voice_role_name) || wardrobe?.role || textOf(ref.name) || (path ? stemOf(path) : "") || (path ? fileNameOf(path) : "");
  return roleOfName(key);
}

/** The wardrobe name of a wardrobe reference, from its range or its own name. */
export function wardrobeNameOf(ref: Partial<ReferenceAssetInfo>): string {
  const own = parseWardrobeName(ref.name);
  if (own) return own.name;
  const role = textOf(ref.wardrobe_base_role_name);
  const from = textOf(ref.wardrobe_from_sc);
  const to = textOf(ref.wardrobe_to_sc) || from;
  if (role && from) return parseWardrobeName(`${role}_${from}_${to}`)?.name ?? `${role}_${from}_${to}`;
  return "";
}

export const isTailFrame = (ref: Partial<ReferenceAssetInfo>) => ref.kind === "other" && (ref.reference_subtype === TAIL_FRAME_NAME || ref.name === TAIL_FRAME_NAME);
export const boardMembers = (ref: Partial<ReferenceAssetInfo>) => (Array.isArray(ref.composite_prop_names) ? ref.composite_prop_names : []);
export const isPropBoard = (ref: Partial<ReferenceAssetInfo>) => ref.reference_subtype === SUBTYPE_PROP_BOARD || boardMembers(ref).length >= 2;
export const isWebPath = (path: string) => isHttpUrl(path);

/** Keys a character, scene or prop reference is known by (lower case). */
export function referenceKeys(ref: ReferenceAssetInfo): string[] {
  const keys = new Set<string>();
  const add = (value: unknown) => {
    const text = textOf(value).toLowerCase();
    if (text) keys.add(text);
  };
  const variants = (value: string) => {
    const bare = value.replace(/\.[^.]+$/, "");
    const list = [value, bare];
    if (ref.kind === "scene") list.push(...[value, bare].map((v) => v.replace(/^scene_/i, "")));
    if (ref.kind === "prop") list.push(...[value, bare].map((v) => v.replace(/^prop_/i, "")));
    if (ref.kind === "character") list.push(...[value, bare].map((v) => roleOfName(v.replace(/(?:_three_view|_from_ref_video)$/i, ""))));
    return list;
  };
  const path = textOf(ref.path);
  for (const value of [textOf(ref.name), path ? stemOf(path) : "", path ? fileNameOf(path) : ""]) {
    if (value) variants(value).forEach(add);
  }
  if (ref.kind === "character") {
    add(ref.voice_role_name);
    add(ref.wardrobe_base_role_name);
    add(roleKeyOf(ref));
  }
  boardMembers(ref).forEach(add);
  return [...keys];
}
