// A clip revision's reference entries: their media type and kind label, merging and numbering, and
// their saved form in the revision's files.
import { fileExtension } from "@/lib/assets/referenceVocabulary";
import { toProjectRelativePath } from "@/lib/paths";
import { fileNameOf, isObject, textOf, type JsonObject } from "../taskRecords";

/** A file's name without its extension. */
export const stemOf = (path: string) => {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
};
export const two = (n: number) => String(n).padStart(2, "0");

export type RefMediaType = "image" | "video" | "audio";
export type RefKind = "character" | "scene" | "prop" | "other";

export const VIDEO_EXT = ["mp4", "mov", "m4v", "avi", "mkv", "webm"];
export const AUDIO_EXT = ["mp3", "wav", "m4a", "aac", "flac", "ogg"];
export const PICTURE_EXT = ["png", "jpg", "jpeg", "webp"];

export function mediaTypeOf(path: string, given?: unknown): RefMediaType {
  const g = textOf(given).trim().toLowerCase();
  if (g === "video" || g === "audio" || g === "image") return g;
  const ext = fileExtension(path);
  return VIDEO_EXT.includes(ext) ? "video" : AUDIO_EXT.includes(ext) ? "audio" : "image";
}

export interface SceneReferenceEntry {
  refId: string;
  label: string;
  path: string;
  source: "scene_reference" | "uploaded" | "project_reference";
  sceneId: string;
  kind: RefKind;
  kindCn: string;
  name: string;
  referenceSubtype: string;
  mediaType: RefMediaType;
  thumbPath: string;
  requiresAsset: boolean;
  assetCached: boolean;
  linkedSceneIds: string[];
  selected: boolean;
  promptAlias: string;
  imageToken: string;
  voiceRoleName?: string;
  voiceSource?: string;
  wardrobeBaseRoleName?: string;
  wardrobeFromSc?: string;
  wardrobeToSc?: string;
}

/** The Chinese kind label of a reference. */
export function kindLabel(kind: RefKind, mediaType: RefMediaType, subtype: string, uploaded = false): string {
  const byMedia = mediaType === "video" ? "视频" : mediaType === "audio" ? "音频" : "图片";
  if (uploaded) return byMedia;
  if (kind === "character") {
    if (mediaType === "audio") return "角色音频";
    if (mediaType === "video" || subtype === "角色参考视频") return "角色参考视频";
    if (subtype.startsWith("换装")) return "角色换装";
    if (subtype.startsWith("角色三视图")) return "角色三视图";
    if (subtype.startsWith("角色手绘")) return "角色手绘图";
    return "角色";
  }
  if (kind === "scene") return "场景";
  if (kind === "prop") return "道具";
  return byMedia;
}

export const scPart = (sceneId: string) => /SC\d+$/i.exec(sceneId)?.[0]?.toUpperCase() ?? sceneId;
const sameKey = (e: SceneReferenceEntry) => `${e.mediaType}\u0000${e.kind}\u0000${e.name}\u0000${e.path}`;

/** Equal references joined: linked scenes united, relabelled with their SC ids. */
export function mergeEntries(entries: SceneReferenceEntry[]): SceneReferenceEntry[] {
  const out: SceneReferenceEntry[] = [];
  const byKey = new Map<string, SceneReferenceEntry>();
  for (const entry of entries) {
    const key = sameKey(entry);
    const known = byKey.get(key);
    if (!known) {
      const copy = { ...entry, linkedSceneIds: [...entry.linkedSceneIds].sort() };
      byKey.set(key, copy);
      out.push(copy);
      continue;
    }
    known.linkedSceneIds = [...new Set([...known.linkedSceneIds, ...entry.linkedSceneIds])].sort();
    known.label = `${known.kindCn} · ${known.name} · ${known.linkedSceneIds.map(scPart).join(" ")}`;
  }
  return out;
}

/** Prompt aliases and image tokens per media type in list order. */
export function numberReferences(entries: SceneReferenceEntry[]): SceneReferenceEntry[] {
  const counts = { image: 0, video: 0, audio: 0 };
  const words = { image: ["图片", "image"], video: ["视频", "video"], audio: ["音频", "audio"] } as const;
  return entries.map((e) => {
    counts[e.mediaType] += 1;
    const [zh, en] = words[e.mediaType];
    return { ...e, promptAlias: `@${zh}${counts[e.mediaType]}`, imageToken: `${en}_${counts[e.mediaType]}` };
  });
}

interface ProjectFolder {
  projectPath?: string | null;
}

/** The form a path is written in: inside the project relative, else as it is. */
function writtenPath(project: ProjectFolder | null, path: string): string {
  if (/^https?:\/\//i.test(path)) return path;
  const folder = String(project?.projectPath ?? "").replace(/\\/g, "/").replace(/\/+$/, "");
  const unified = path.replace(/\\/g, "/");
  if (folder && unified.startsWith(`${folder}/`)) return unified.slice(folder.length + 1);
  if (!unified.startsWith("/") && !/^[A-Za-z]:\//.test(unified)) return toProjectRelativePath(project, path) || path;
  return path;
}

export function toSavedReference(entry: SceneReferenceEntry, project: ProjectFolder | null): JsonObject {
  const path = writtenPath(project, entry.path);
  const folder = String(project?.projectPath ?? "").replace(/\\/g, "/").replace(/\/+$/, "");
  let refId = entry.refId.split(entry.path).join(path);
  if (folder) refId = refId.split(`${folder}/`).join("");
  return {
    ref_id: refId,
    label: entry.label,
    path,
    source: entry.source,
    scene_id: entry.sceneId,
    kind: entry.kind,
    kind_cn: entry.kindCn,
    name: entry.name,
    reference_subtype: entry.referenceSubtype,
    media_type: entry.mediaType,
    reference_media_type: entry.mediaType,
    thumb_path: entry.thumbPath ? writtenPath(project, entry.thumbPath) : "",
    requires_asset: entry.requiresAsset,
    asset_cached: entry.assetCached,
    linked_scene_ids: entry.linkedSceneIds,
    selected: entry.selected,
    prompt_alias: entry.promptAlias,
    image_token: entry.imageToken,
    voice_role_name: entry.voiceRoleName ?? "",
    voice_source: entry.voiceSource ?? "",
    wardrobe_base_role_name: entry.wardrobeBaseRoleName ?? "",
    wardrobe_from_sc: entry.wardrobeFromSc ?? "",
    wardrobe_to_sc: entry.wardrobeToSc ?? "",
  };
}

export function fromSavedReference(saved: unknown): SceneReferenceEntry | null {
  if (!isObject(saved)) return null;
  const path = textOf(saved.path).trim();
  if (!path) return null;
  const mediaType = mediaTypeOf(path, saved.media_type);
  const kindText = textOf(saved.kind).trim();
  const kind: RefKind = kindText === "character" || kindText === "scene" || kindText === "prop" ? kindText : "other";
  const name = textOf(saved.name).trim() || fileNameOf(path) || "参考文件";
  const subtype = textOf(saved.reference_subtype);
  const source = textOf(saved.source);
  const kindCn = textOf(saved.kind_cn) || kindLabel(kind, mediaType, subtype, source === "uploaded");
  const visual = mediaType !== "audio";
  return {
    refId: textOf(saved.ref_id) || `saved|${mediaType}|${kind}|${name}|${path}`,
    label: textOf(saved.label) || `${kindCn} · ${name}`,
    path,
    source: source === "scene_reference" || source === "uploaded" ? source : "project_reference",
    sceneId: textOf(saved.scene_id),
    kind,
    kindCn,
    name,
    referenceSubtype: subtype,
    mediaType,
    thumbPath: textOf(saved.thumb_path),
    requiresAsset: visual && saved.requires_asset === true,
    assetCached: visual && saved.asset_cached === true,
    linkedSceneIds: Array.isArray(saved.linked_scene_ids) ? saved.linked_scene_ids.map(textOf).filter(Boolean).sort() : [],
    selected: saved.selected !== false,
    promptAlias: textOf(saved.prompt_alias),
    imageToken: textOf(saved.image_token),
    ...(textOf(saved.voice_role_name) ? { voiceRoleName: textOf(saved.voice_role_name) } : {}),
    ...(textOf(saved.voice_source) ? { voiceSource: textOf(saved.voice_source) } : {}),
    ...(textOf(saved.wardrobe_base_role_name) ? { wardrobeBaseRoleName: textOf(saved.wardrobe_base_role_name) } : {}),
    ...(textOf(saved.wardrobe_from_sc) ? { wardrobeFromSc: textOf(saved.wardrobe_from_sc) } : {}),
    ...(textOf(saved.wardrobe_to_sc) ? { wardrobeToSc: textOf(saved.wardrobe_to_sc) } : {}),
  };
}
