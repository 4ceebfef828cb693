// The shots of a storyboard file as the video-clip section sees them: their references and clips.
import { clipOfShot } from "./clipIndices";
import { normalizeShotId, parseShotId } from "./shotIds";
import { storyboardChapters, storyboardPartOf } from "./storyboard";
import { deepCopy, isObject, parseJsonText, textOf, type JsonObject } from "./values";

export type ShotAssetKind = "character" | "scene" | "prop" | "other";
export type ShotMediaType = "image" | "video" | "audio";

export interface ShotAssetRef {
  kind: ShotAssetKind;
  label: string;
  name: string;
  paths: string[];
  mediaType: ShotMediaType;
  referenceSubtype?: string;
  displayToken?: string;
  requiresAsset?: boolean;
  voiceRoleName?: string;
  voiceSource?: string;
  sceneRoleName?: string;
  wardrobeBaseRoleName?: string;
  wardrobeFromSc?: string;
  wardrobeToSc?: string;
}

export interface ClipShot {
  partNum: number;
  sceneId: string;
  title: string;
  duration: number;
  sceneDescription: string;
  videoDescription: string;
  envDesc: string;
  soundEffects: string;
  voiceType: string;
  emotion: string;
  voiceContent: string;
  voiceContentTranslate: string;
  narratorInstructions: string;
  assetRefs: ShotAssetRef[];
  assets: string[];
  videoPath: string;
  rawPayload: JsonObject;
}

const REFERENCE_LISTS: readonly { keys: readonly string[]; kind: ShotAssetKind; label: string }[] = [
  { keys: ["characters", "character"], kind: "character", label: "角色" },
  { keys: ["sets", "set", "scenes", "scene"], kind: "scene", label: "场景" },
  { keys: ["props", "prop"], kind: "prop", label: "道具" },
  { keys: ["reference_images", "referenceImages"], kind: "other", label: "参考图" },
];

const NAME_KEYS = ["name", "名称", "名字", "asset_name", "scene_role_name", "scene_title", "title"];
const PATH_KEYS = [
  "image_path",
  "imagePath",
  "path",
  "local_path",
  "localPath",
  "reference_image",
  "reference_image_path",
  "referenceVideoPath",
  "reference_video_path",
  "video_path",
  "videoPath",
  "preview_path",
  "previewPath",
  "voice_preview_path",
  "voicePreviewPath",
  "output_filename",
];
const VIDEO_EXTENSIONS = new Set(["mp4", "mov", "m4v"]);
const AUDIO_EXTENSIONS = new Set(["mp3", "wav", "m4a", "aac"]);
const MEDIA_TYPES = new Set(["image", "video", "audio"]);

const str = (value: unknown) => (typeof value === "string" ? value.trim() : textOf(value));
function first(entry: JsonObject, keys: readonly string[]): string {
  for (const key of keys) {
    const value = str(entry[key]);
    if (value) return value;
  }
  return "";
}

function mediaTypeOf(entry: JsonObject, path: string): ShotMediaType {
  for (const key of ["media_type", "reference_media_type"]) {
    const value = str(entry[key]).toLowerCase();
    if (MEDIA_TYPES.has(value)) return value as ShotMediaType;
  }
  const name = path.split(/[?#]/)[0];
  const extension = name.includes(".") ? name.slice(name.lastIndexOf(".") + 1).toLowerCase() : "";
  if (VIDEO_EXTENSIONS.has(extension)) return "video";
  if (AUDIO_EXTENSIONS.has(extension)) return "audio";
  return "image";
}

function optional(entry: JsonObject, key: string): string | undefined {
  const value = str(entry[key]);
  return value || undefined;
}

/** One reference of a shot list entry; null when it has neither a name nor a path. */
export function readShotAssetRef(entry: unknown, kind: ShotAssetKind, label: string): ShotAssetRef | null {
  if (!isObject(entry)) {
    const name = str(entry);
    return name ? { kind, label, name, paths: [], mediaType: "image" } : null;
  }
  const path = first(entry, PATH_KEYS);
  const fileName = path ? path.replace(/\\/g, "/").split("/").pop() ?? "" : "";
  const name = first(entry, NAME_KEYS) || fileName;
  if (!name && !path) return null;
  const ownKind = str(entry.kind).toLowerCase();
  const ref: ShotAssetRef = {
    kind: ownKind === "character" || ownKind === "scene" || ownKind === "prop" ? ownKind : kind,
    label: first(entry, ["kind_cn", "label"]) || label,
    name,
    paths: path ? [path] : [],
    mediaType: mediaTypeOf(entry, path),
  };
  const subtype = optional(entry, "reference_subtype");
  if (subtype) ref.referenceSubtype = subtype;
  const token = first(entry, ["display_token", "image_token", "reference_token"]);
  if (token) ref.displayToken = token;
  if (typeof entry.requires_asset === "boolean") ref.requiresAsset = entry.requires_asset;
  const extras: [keyof ShotAssetRef, string][] = [
    ["voiceRoleName", "voice_role_name"],
    ["voiceSource", "voice_source"],
    ["sceneRoleName", "scene_role_name"],
    ["wardrobeBaseRoleName", "wardrobe_base_role_name"],
    ["wardrobeFromSc", "wardrobe_from_sc"],
    ["wardrobeToSc", "wardrobe_to_sc"],
  ];
  for (const [field, key] of extras) {
    const value = optional(entry, key);
    if (value) (ref as unknown as Record<string, unknown>)[field] = value;
  }
  return ref;
}

/** The references of a shot in list order: characters, scenes, props, further pictures. */
export function shotAssetRefs(shot: JsonObject): ShotAssetRef[] {
  const refs: ShotAssetRef[] = [];
  for (const list of REFERENCE_LISTS) {
    for (const key of list.keys) {
      const value = shot[key];
      if (value === undefined || value === null) continue;
      for (const entry of Array.isArray(value) ? value : [value]) {
        const ref = readShotAssetRef(entry, list.kind, list.label);
        if (ref) refs.push(ref);
      }
    }
  }
  return refs;
}

function positiveDuration(value: unknown): number {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : Number.NaN;
  return Number.isFinite(number) && number > 0 ? number : 0;
}

/** The clip-section records of one storyboard file; invalid JSON throws the reader's error. */
export function readClipShots(fileName: string, text: string, clipIndex: Readonly<Record<string, string>> = {}): ClipShot[] {
  const partNum = storyboardPartOf(fileName);
  const payload = parseJsonText(text);
  const shots: ClipShot[] = [];
  for (const chapter of storyboardChapters(payload)) {
    for (const scene of Array.isArray(chapter.scenes) ? chapter.scenes : []) {
      if (!isObject(scene)) continue;
      const sceneId = normalizeShotId(scene, partNum);
      const assetRefs = shotAssetRefs(scene);
      shots.push({
        partNum,
        sceneId,
        title: textOf(scene.scene_title) || sceneId,
        duration: positiveDuration(scene.duration),
        sceneDescription: textOf(scene.scene_description),
        videoDescription: textOf(scene.video_description),
        envDesc: textOf(scene.env_desc),
        soundEffects: textOf(scene.sound_effects),
        voiceType: textOf(scene.voice_type),
        emotion: textOf(scene.emotion),
        voiceContent: textOf(scene.voice_content),
        voiceContentTranslate: textOf(scene.voice_content_translate),
        narratorInstructions: textOf(scene.narrator_instructions),
        assetRefs,
        assets: assetRefs.map((ref) => ref.name),
        videoPath: clipOfShot(clipIndex, sceneId),
        rawPayload: deepCopy(scene),
      });
    }
  }
  return shots;
}

/** The clip section's order: episode, then shot number, then the id text. */
export function compareClipShots(a: Pick<ClipShot, "partNum" | "sceneId">, b: Pick<ClipShot, "partNum" | "sceneId">): number {
  const left = parseShotId(a.sceneId) ?? { episode: a.partNum, scene: 0 };
  const right = parseShotId(b.sceneId) ?? { episode: b.partNum, scene: 0 };
  return left.episode - right.episode || left.scene - right.scene || (a.sceneId < b.sceneId ? -1 : a.sceneId > b.sceneId ? 1 : 0);
}
