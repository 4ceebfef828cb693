// The references and the prompt of a clip revision: storyboard scenes, the project's asset file
// index, the automatic references of selected scenes with the character rules, saved references,
// numbering, the reference info line and the default prompt.
import { safeAssetFileName } from "@/lib/assets/names";
import { fileExtension } from "@/lib/assets/referenceVocabulary";
import { toProjectRelativePath } from "@/lib/paths";
import { isObject, textOf, type JsonObject } from "../taskRecords";

export type RefMediaType = "image" | "video" | "audio";
export type RefKind = "character" | "scene" | "prop" | "other";

const VIDEO_EXT = ["mp4", "mov", "m4v", "avi", "mkv", "webm"];
const AUDIO_EXT = ["mp3", "wav", "m4a", "aac", "flac", "ogg"];
const PICTURE_EXT = ["png", "jpg", "jpeg", "webp"];

export function mediaTypeOf(path: string, given?: unknown): RefMediaType {
  const g = textOf(given).trim().toLowerCase();
  if (g === "video" || g === "audio" || g === "image") return g;
  const ext = fileExtension(path);
  return VIDEO_EXT.includes(ext) ? "video" : AUDIO_EXT.includes(ext) ? "audio" : "image";
}

const firstText = (...values: unknown[]) => values.map((v) => textOf(v).trim()).find((t) => t !== "") ?? "";
const stemOf = (path: string) => {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
};
const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? "";
const two = (n: number) => String(n).padStart(2, "0");

// ---- storyboard scenes --------------------------------------------------------------------------

export interface AssetMention {
  kind: RefKind;
  kindCn: string;
  name: string;
  path: string;
  mediaType: RefMediaType;
  referenceSubtype: string;
  requiresAsset?: boolean;
  voiceRoleName: string;
  voiceSource: string;
  sceneRoleName: string;
  wardrobeBaseRoleName: string;
  wardrobeFromSc: string;
  wardrobeToSc: string;
}

export interface SceneRecord {
  sceneId: string;
  title: string;
  duration: number;
  sceneDescription: string;
  videoDescription: string;
  soundEffects: string;
  narratorInstructions: string;
  voiceType: string;
  emotion: string;
  voiceContentTranslate: string;
  voiceContent: string;
  explicitReferences: unknown[];
  mentions: AssetMention[];
  raw: JsonObject;
}

const MENTION_PATH_KEYS = ["image_path", "imagePath", "path", "local_path", "localPath", "reference_image", "reference_image_path", "referenceVideoPath", "reference_video_path", "video_path", "videoPath", "preview_path", "previewPath", "voice_preview_path", "voicePreviewPath", "output_filename"];
const MENTION_NAME_KEYS = ["name", "名称", "名字", "asset_name", "scene_role_name", "scene_title", "title"];
const MENTION_GROUPS: [string[], RefKind, string][] = [
  [["characters", "character"], "character", "角色"],
  [["sets", "set", "scenes", "scene"], "scene", "场景"],
  [["props", "prop"], "prop", "道具"],
  [["reference_images", "referenceImages"], "other", "参考图"],
];

function mentionOf(element: unknown, kind: RefKind, kindCn: string): AssetMention | null {
  if (typeof element === "string" || typeof element === "number") {
    const name = String(element).trim();
    return name ? { kind, kindCn, name, path: "", mediaType: "image", referenceSubtype: "", voiceRoleName: "", voiceSource: "", sceneRoleName: "", wardrobeBaseRoleName: "", wardrobeFromSc: "", wardrobeToSc: "" } : null;
  }
  if (!isObject(element)) return null;
  const path = firstText(...MENTION_PATH_KEYS.map((k) => element[k]));
  const ownKind = firstText(element.kind, element.asset_type).toLowerCase();
  const name = firstText(...MENTION_NAME_KEYS.map((k) => element[k])) || (path ? stemOf(path) : "");
  if (!name && !path) return null;
  return {
    kind: ownKind === "character" || ownKind === "scene" || ownKind === "prop" ? ownKind : kind,
    kindCn,
    name,
    path,
    mediaType: mediaTypeOf(path, element.media_type ?? element.reference_media_type),
    referenceSubtype: textOf(element.reference_subtype),
    ...(typeof element.requires_asset === "boolean" ? { requiresAsset: element.requires_asset } : {}),
    voiceRoleName: textOf(element.voice_role_name),
    voiceSource: textOf(element.voice_source),
    sceneRoleName: textOf(element.scene_role_name),
    wardrobeBaseRoleName: textOf(element.wardrobe_base_role_name),
    wardrobeFromSc: textOf(element.wardrobe_from_sc),
    wardrobeToSc: textOf(element.wardrobe_to_sc),
  };
}

function sceneIdOf(scene: JsonObject, part: number): string {
  const given = firstText(scene.scene_number, scene.scene_id).toUpperCase();
  const exact = /^EP(\d+)_SC(\d+)$/.exec(given);
  if (exact) return given;
  const number = /\d+/.exec(given);
  return number ? `EP${two(part)}_SC${two(Number(number[0]))}` : `EP${two(part)}_SC01`;
}

/** The part number of a "..._part<digits>.json" file name. */
export const partNumberOf = (fileName: string) => Number(/part(\d+)\.json$/i.exec(fileName)?.[1] ?? 0);

export function readStoryboardScenes(fileName: string, text: string): SceneRecord[] {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error(`${fileName}: JSON`);
  }
  const part = partNumberOf(fileName);
  const out: SceneRecord[] = [];
  const chapters = isObject(data) && Array.isArray(data.chapters) ? data.chapters : [];
  for (const chapter of chapters) {
    if (!isObject(chapter) || !Array.isArray(chapter.scenes)) continue;
    for (const scene of chapter.scenes) {
      if (!isObject(scene)) continue;
      const sceneId = sceneIdOf(scene, part);
      const mentions: AssetMention[] = [];
      for (const [keys, kind, kindCn] of MENTION_GROUPS) {
        for (const key of keys) {
          const value = scene[key];
          if (kind === "other" && !Array.isArray(value)) continue;
          for (const element of Array.isArray(value) ? value : value === undefined || value === null ? [] : [value]) {
            const mention = mentionOf(element, kind, kindCn);
            if (mention) mentions.push(mention);
          }
        }
      }
      const duration = Math.trunc(Number(scene.duration));
      out.push({
        sceneId,
        title: textOf(scene.scene_title) || sceneId,
        duration: Number.isFinite(duration) ? duration : 0,
        sceneDescription: textOf(scene.scene_description),
        videoDescription: textOf(scene.video_description),
        soundEffects: textOf(scene.sound_effects),
        narratorInstructions: textOf(scene.narrator_instructions),
        voiceType: textOf(scene.voice_type),
        emotion: textOf(scene.emotion),
        voiceContentTranslate: textOf(scene.voice_content_translate),
        voiceContent: textOf(scene.voice_content),
        explicitReferences: ["reference_images", "references", "assets"].flatMap((k) => (Array.isArray(scene[k]) ? (scene[k] as unknown[]) : [])),
        mentions,
        raw: structuredClone(scene),
      });
    }
  }
  return out;
}

// ---- references -------------------------------------------------------------------------------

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

const scPart = (sceneId: string) => /SC\d+$/i.exec(sceneId)?.[0]?.toUpperCase() ?? sceneId;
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

// ---- the reference context ----------------------------------------------------------------------

export interface WardrobeEntry {
  role: string;
  from: string;
  to: string;
  part: number;
}

export interface ReferenceContext {
  project: { projectPath?: string | null; characterReferenceImageMode?: unknown; style?: unknown } | null;
  /** Folder (project-relative) to the names of its files. */
  files: Map<string, string[]>;
  voiceSources: Map<string, string>;
  wardrobe: Map<number, WardrobeEntry[]>;
}

export const INDEXED_FOLDERS = [
  "assets/characters",
  "assets/characters/multi-view",
  "assets/characters/handdraw",
  "assets/characters/videos",
  "assets/characters/videos/thumbnails",
  "assets/characters/videos/.thumbnails",
  "assets/characters/voices",
  "assets/wardrobe",
  "assets/scene",
  "assets/prop",
  "assets/props",
];

export interface ContextFiles {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
}

export async function buildAssetIndex(api: ContextFiles, projectId: string): Promise<Map<string, string[]>> {
  const folders = [...INDEXED_FOLDERS];
  const episodes = (await api.listProjectDirectories(projectId, "assets/wardrobe").catch(() => [] as string[])).filter((d) => /^EP\d+$/i.test(d));
  for (const ep of episodes) folders.push(`assets/wardrobe/${ep}`, `assets/wardrobe/${ep}/handdraw`);
  const lists = await Promise.all(folders.map((f) => api.listProjectFiles(projectId, f).catch(() => [] as string[])));
  return new Map(folders.map((f, i) => [f, lists[i]]));
}

export function readVoiceSources(text: string): Map<string, string> {
  let data: unknown = {};
  try {
    data = text.trim() ? JSON.parse(text) : {};
  } catch {
    data = {};
  }
  const root = isObject(data) && isObject(data.character_voice_mapping) ? data.character_voice_mapping : isObject(data) ? data : {};
  const out = new Map<string, string>();
  for (const [name, value] of Object.entries(root)) out.set(name, isObject(value) ? textOf(value.voice_source) : textOf(value));
  return out;
}

const voiceSourceOf = (ctx: ReferenceContext, name: string) => ctx.voiceSources.get(name) ?? ctx.voiceSources.get(name.toLowerCase());

/** EP<d>_SC<d> with two-digit numbers; SC<d> or a bare number completed with the part. */
export function normalizeScene(value: string, part: number): string {
  const text = value.trim().toUpperCase();
  const full = /^EP(\d+)_SC(\d+)$/.exec(text);
  if (full) return `EP${two(Number(full[1]))}_SC${two(Number(full[2]))}`;
  const sc = /^SC(\d+)$/.exec(text) ?? /^(\d+)$/.exec(text);
  if (sc && Number(sc[1]) > 0) return `EP${two(part)}_SC${two(Number(sc[1]))}`;
  return text;
}

export function readWardrobeEntries(text: string, part: number): WardrobeEntry[] {
  if (part <= 0) return [];
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error(`wardrobe_part${two(part)}.json: JSON`);
  }
  const list = isObject(data) && Array.isArray(data.character_wardrobe) ? data.character_wardrobe : [];
  const out: WardrobeEntry[] = [];
  for (const entry of list) {
    if (!isObject(entry)) continue;
    const role = textOf(entry.name).trim();
    const from = firstText(entry.from_sc, entry.fromSc);
    const to = firstText(entry.to_sc, entry.toSc);
    if (role && from && to) out.push({ role, from: normalizeScene(from, part), to: normalizeScene(to, part), part });
  }
  return out;
}

// ---- automatic references -------------------------------------------------------------------------

const MEDIA_WORD_TAIL = /[_\s-]+(?:png|jpe?g|webp|bmp|gif|mp4|mov|m4v|avi|mkv|webm|mp3|wav|m4a|aac|flac|ogg)$/i;
const LEADING_WORD = /^(?:scenes?|sets?|props?)(?:[_\s-]+|$)/i;
const SCENE_PART = String.raw`(EP\d+_SC\d+|SC\d+|\d+)`;
const WARDROBE_NAME = new RegExp(`^(.+?)_${SCENE_PART}_${SCENE_PART}$`, "i");

export interface WardrobeName {
  role: string;
  from: string;
  to: string;
  episode: number;
}

/** A name of the form <role>_<from>_<to> where at least one end carries the episode. */
export function parseWardrobeName(raw: string): WardrobeName | null {
  const name = raw.replace(/\.[A-Za-z0-9]{2,4}$/, "").replace(MEDIA_WORD_TAIL, "").replace(LEADING_WORD, "").trim();
  const m = WARDROBE_NAME.exec(name);
  if (!m || !m[1].trim()) return null;
  const episodeOf = (s: string) => /^EP(\d+)_/i.exec(s)?.[1];
  const ep = episodeOf(m[2]) ?? episodeOf(m[3]);
  if (!ep) return null;
  const episode = Number(ep);
  return { role: m[1].trim(), from: normalizeScene(m[2], episode), to: normalizeScene(m[3], episode), episode };
}

const wardrobeStemOf = (role: string, from: string, to: string) => `${role}_${from}_${to}`;

interface Found {
  path: string;
  folder: string;
}

function findIn(ctx: ReferenceContext, folder: string, stems: string[], exts: string[]): Found | null {
  const names = ctx.files.get(folder) ?? [];
  const wanted = stems.map((s) => s.toLowerCase());
  for (const stem of wanted) {
    const hit = names.find((n) => exts.includes(fileExtension(n)) && stemOf(n).toLowerCase() === stem);
    if (hit) return { path: `${folder}/${hit}`, folder };
  }
  return null;
}

const forms = (r: string) => [...new Set([r, safeAssetFileName(r)])];

interface CharacterFiles {
  main: Found | null;
  turnaround: Found | null;
  handdraw: Found | null;
  video: Found | null;
  voice: Found | null;
}

function characterFiles(ctx: ReferenceContext, r: string): CharacterFiles {
  const f = forms(r);
  const turnaroundStems = f.flatMap((s) => [`${s}_three_view`, `${s}_three_views`, `${s}_3view`, `${s}_三视图`, s]);
  return {
    main: findIn(ctx, "assets/characters", f, PICTURE_EXT),
    turnaround: findIn(ctx, "assets/characters/multi-view", turnaroundStems, PICTURE_EXT) ?? findIn(ctx, "assets/characters", f.map((s) => `${s}_three_view`), PICTURE_EXT),
    handdraw: findIn(ctx, "assets/characters/handdraw", f, PICTURE_EXT),
    video: findIn(ctx, "assets/characters/videos", f, VIDEO_EXT),
    voice: findIn(ctx, "assets/characters/voices", f.flatMap((s) => [s, `${s}_from_ref_video`]), AUDIO_EXT),
  };
}

function wardrobePicture(ctx: ReferenceContext, role: string, from: string, to: string, episode: number): { outside: Found | null; handdraw: Found | null } {
  const stems = forms(wardrobeStemOf(role, from, to));
  const folder = `assets/wardrobe/EP${two(episode)}`;
  return { outside: findIn(ctx, folder, stems, PICTURE_EXT), handdraw: findIn(ctx, `${folder}/handdraw`, stems, PICTURE_EXT) };
}

const mainOnly = (ctx: ReferenceContext) => ctx.project?.characterReferenceImageMode === "main_only";

function characterPicture(ctx: ReferenceContext, files: CharacterFiles): { found: Found; subtype: string } | null {
  if (mainOnly(ctx)) return files.main ? { found: files.main, subtype: "角色主图" } : null;
  if (files.turnaround) return { found: files.turnaround, subtype: "角色三视图" };
  return files.main ? { found: files.main, subtype: "角色主图" } : null;
}

const inFolder = (path: string, folder: string) => path.replace(/\\/g, "/").split("/").slice(0, -1).includes(folder);

function subtypeByFolders(path: string): string {
  const wardrobe = inFolder(path, "wardrobe");
  const handdraw = inFolder(path, "handdraw");
  if (wardrobe && handdraw) return "换装手绘图";
  if (wardrobe) return "换装三视图";
  if (inFolder(path, "multi-view")) return "角色三视图";
  if (handdraw) return "角色手绘图";
  return "角色主图";
}

/** The role of a character name: a wardrobe name's role, else the name. */
export const roleOf = (name: string) => parseWardrobeName(name)?.role ?? name;
const collapse = (s: string) => s.toLowerCase().replace(/\s+/g, " ").trim();

function characterNameOf(m: AssetMention): string {
  if (m.sceneRoleName) return m.sceneRoleName;
  const wardrobeRole = parseWardrobeName(m.name)?.role ?? "";
  const raw = firstText(m.wardrobeBaseRoleName, m.voiceRoleName, wardrobeRole, m.name, m.path ? stemOf(m.path) : "");
  return roleOf(raw);
}

const isWardrobeMention = (m: AssetMention) => m.referenceSubtype.startsWith("换装") || !!parseWardrobeName(m.name) || (!!m.path && inFolder(m.path, "wardrobe"));

interface Draft {
  kind: RefKind;
  name: string;
  path: string;
  mediaType: RefMediaType;
  subtype: string;
  whitelisted?: boolean;
  voiceRoleName?: string;
  voiceSource?: string;
  wardrobeBaseRoleName?: string;
  wardrobeFromSc?: string;
  wardrobeToSc?: string;
}

const exists = (ctx: ReferenceContext, path: string) => {
  const unified = path.replace(/\\/g, "/");
  const cut = unified.lastIndexOf("/");
  const folder = cut >= 0 ? unified.slice(0, cut) : "";
  const name = unified.slice(cut + 1);
  const relative = toProjectRelativePath(ctx.project, folder ? `${folder}/${name}` : name);
  const relCut = relative.lastIndexOf("/");
  return (ctx.files.get(relative.slice(0, relCut)) ?? []).includes(relative.slice(relCut + 1));
};

/** The reference of one character role of a scene, by the first rule that applies. */
function characterReference(ctx: ReferenceContext, scene: SceneRecord, characterName: string, part: number): Draft | null {
  const r = roleOf(characterName);
  const files = characterFiles(ctx, r);
  const mentions = scene.mentions.filter((m) => m.kind === "character" && collapse(characterNameOf(m)) === collapse(r));
  const m = mentions.find(isWardrobeMention) ?? mentions[0];
  const mWardrobe = m ? parseWardrobeName(m.name) : null;
  let p = "";
  if (m && m.mediaType !== "audio") {
    if (isWardrobeMention(m)) {
      p = m.path;
      if (!p && mWardrobe) {
        const w = wardrobePicture(ctx, mWardrobe.role, mWardrobe.from, mWardrobe.to, mWardrobe.episode);
        p = (w.outside ?? w.handdraw)?.path ?? "";
      }
    } else p = "";
  }
  if (!p) p = characterPicture(ctx, files)?.found.path ?? m?.path ?? files.handdraw?.path ?? "";
  const pExists = !!p && (exists(ctx, p) || (!!m?.path && p === m.path));
  const wardrobeFields = (name: WardrobeName | null): Partial<Draft> => ({
    wardrobeBaseRoleName: name?.role ?? r,
    voiceRoleName: name?.role ?? r,
    wardrobeFromSc: name?.from ?? m?.wardrobeFromSc ?? "",
    wardrobeToSc: name?.to ?? m?.wardrobeToSc ?? "",
  });
  const mIsWardrobe = !!m && isWardrobeMention(m);
  const pWardrobe = !!p && inFolder(p, "wardrobe");
  if ((mIsWardrobe || pWardrobe) && pExists && (m?.referenceSubtype.includes("三视图") || !inFolder(p, "handdraw"))) {
    return { kind: "character", name: m?.name ?? r, path: p, mediaType: "image", subtype: "换装三视图", whitelisted: true, ...wardrobeFields(mWardrobe) };
  }
  const own = parseWardrobeName(characterName);
  if (own) {
    const w = wardrobePicture(ctx, own.role, own.from, own.to, own.episode);
    const found = w.outside ?? w.handdraw;
    if (found) return { kind: "character", name: wardrobeStemOf(own.role, own.from, own.to), path: found.path, mediaType: "image", subtype: w.outside ? "换装三视图" : "换装手绘图", whitelisted: true, ...wardrobeFields(own) };
  }
  if ((mIsWardrobe || pWardrobe) && pExists) {
    return { kind: "character", name: m?.name ?? r, path: p, mediaType: "image", subtype: m?.referenceSubtype || subtypeByFolders(p), whitelisted: true };
  }
  const sceneNumber = Number(/SC(\d+)$/i.exec(scene.sceneId)?.[1] ?? 0);
  for (const entry of ctx.wardrobe.get(part) ?? []) {
    if (collapse(entry.role) !== collapse(r)) continue;
    const [fromEp, fromSc] = (/^EP(\d+)_SC(\d+)$/.exec(entry.from) ?? []).slice(1).map(Number);
    const [toEp, toSc] = (/^EP(\d+)_SC(\d+)$/.exec(entry.to) ?? []).slice(1).map(Number);
    if (fromEp !== part || toEp !== part || !(sceneNumber >= fromSc && sceneNumber <= toSc)) continue;
    const w = wardrobePicture(ctx, entry.role, entry.from, entry.to, part);
    const found = w.outside ?? w.handdraw;
    if (found) {
      const named = { role: entry.role, from: entry.from, to: entry.to, episode: part };
      return { kind: "character", name: wardrobeStemOf(entry.role, entry.from, entry.to), path: found.path, mediaType: "image", subtype: w.outside ? "换装三视图" : "换装手绘图", whitelisted: true, ...wardrobeFields(named) };
    }
  }
  if (voiceSourceOf(ctx, r) === "参考视频音色" && files.video) return { kind: "character", name: r, path: files.video.path, mediaType: "video", subtype: "角色参考视频", whitelisted: true };
  const picture = characterPicture(ctx, files);
  if (picture) return { kind: "character", name: r, path: picture.found.path, mediaType: "image", subtype: picture.subtype, whitelisted: true };
  if (files.handdraw) return { kind: "character", name: r, path: files.handdraw.path, mediaType: "image", subtype: "角色手绘图", whitelisted: true };
  if (m && p && pExists) return { kind: "character", name: m.name, path: p, mediaType: m.mediaType || mediaTypeOf(p), subtype: subtypeByFolders(p), whitelisted: m.requiresAsset !== false };
  return null;
}

const NARRATOR_SOURCES = ["参考视频音色", "音色文件", ""];

export function narratorOf(scene: SceneRecord): string {
  const voiceType = scene.voiceType.trim().toLowerCase();
  if (voiceType === "none" || voiceType === "无") return "";
  for (const item of scene.narratorInstructions.split(/[、,，;；/\r\n]+/)) {
    const name = item.trim();
    if (name && !["无", "旁白", "narrator"].includes(name.toLowerCase())) return name;
  }
  return "";
}

const safeName = (name: string) => safeAssetFileName(name);

function placeReference(ctx: ReferenceContext, m: AssetMention): Draft | null {
  let path = m.path;
  if (!path) {
    const folders = m.kind === "scene" ? ["assets/scene"] : ["assets/prop", "assets/props"];
    const prefix = m.kind === "scene" ? "scene_" : "prop_";
    const stems = [`${prefix}${safeName(m.name)}`, safeName(m.name), `${prefix}${m.name}`, m.name];
    for (const folder of folders) {
      const found = findIn(ctx, folder, stems, PICTURE_EXT);
      if (found) {
        path = found.path;
        break;
      }
    }
  }
  if (!path) return null;
  return { kind: m.kind, name: m.name, path, mediaType: mediaTypeOf(path, m.mediaType), subtype: m.referenceSubtype, whitelisted: m.requiresAsset === true };
}

/** A path with a ".." segment has no project form; its reference is dropped. */
const climbs = (path: string) => path.replace(/\\/g, "/").split("/").includes("..");

function entryOf(draft: Draft, scene: SceneRecord): SceneReferenceEntry {
  const kindCn = kindLabel(draft.kind, draft.mediaType, draft.subtype);
  const whitelisted = draft.mediaType !== "audio" && (draft.whitelisted ?? draft.kind === "character");
  return {
    refId: `scene-auto|${scene.sceneId}|${draft.mediaType}|${draft.kind}|${draft.name}|${draft.path}`,
    label: `${kindCn} · ${draft.name} · ${scPart(scene.sceneId)}`,
    path: draft.path,
    source: "scene_reference",
    sceneId: scene.sceneId,
    kind: draft.kind,
    kindCn,
    name: draft.name,
    referenceSubtype: draft.subtype,
    mediaType: draft.mediaType,
    thumbPath: draft.mediaType === "image" ? draft.path : "",
    requiresAsset: whitelisted,
    assetCached: false,
    linkedSceneIds: [scene.sceneId],
    selected: true,
    promptAlias: "",
    imageToken: "",
    ...(draft.voiceRoleName ? { voiceRoleName: draft.voiceRoleName } : {}),
    ...(draft.voiceSource !== undefined ? { voiceSource: draft.voiceSource } : {}),
    ...(draft.wardrobeBaseRoleName ? { wardrobeBaseRoleName: draft.wardrobeBaseRoleName } : {}),
    ...(draft.wardrobeFromSc ? { wardrobeFromSc: draft.wardrobeFromSc } : {}),
    ...(draft.wardrobeToSc ? { wardrobeToSc: draft.wardrobeToSc } : {}),
  };
}

function explicitReference(element: unknown, scene: SceneRecord): SceneReferenceEntry | null {
  if (typeof element === "string") {
    const path = element.trim();
    if (!path) return null;
    const mediaType = mediaTypeOf(path);
    const word = mediaType === "video" ? "视频" : mediaType === "audio" ? "音频" : "图片";
    return {
      refId: `scene|${scene.sceneId}|${path}`,
      label: `${word} · ${fileNameOf(path)}`,
      path,
      source: "scene_reference",
      sceneId: scene.sceneId,
      kind: "other",
      kindCn: word,
      name: fileNameOf(path) || "参考文件",
      referenceSubtype: "",
      mediaType,
      thumbPath: mediaType === "image" ? path : "",
      requiresAsset: false,
      assetCached: false,
      linkedSceneIds: [scene.sceneId],
      selected: true,
      promptAlias: "",
      imageToken: "",
    };
  }
  if (!isObject(element)) return null;
  const path = firstText(element.path, element.image_path, element.url, element.file_path, element.preview_path);
  if (!path) return null;
  const mediaType = mediaTypeOf(path, element.media_type ?? element.reference_media_type ?? element.preview_media_type);
  const kindText = firstText(element.kind, element.asset_type).toLowerCase();
  const kind: RefKind = kindText === "character" || kindText === "scene" || kindText === "prop" ? kindText : "other";
  const subtype = textOf(element.reference_subtype);
  const name = firstText(element.name, element.asset_name) || fileNameOf(path) || "参考文件";
  const kindCn = textOf(element.kind_cn) || kindLabel(kind, mediaType, subtype);
  return {
    refId: `scene|${scene.sceneId}|${mediaType}|${kind}|${name}|${path}`,
    label: `${kindCn} · ${name} · ${scPart(scene.sceneId)}`,
    path,
    source: "scene_reference",
    sceneId: scene.sceneId,
    kind,
    kindCn,
    name,
    referenceSubtype: subtype,
    mediaType,
    thumbPath: mediaType === "image" ? path : textOf(element.thumb_path),
    requiresAsset: element.requires_asset === true && mediaType !== "audio",
    assetCached: false,
    linkedSceneIds: [scene.sceneId],
    selected: true,
    promptAlias: "",
    imageToken: "",
  };
}

/** The characters and narrator of scenes, as compared for keeping references. */
export function sceneRoles(scenes: SceneRecord[]): { characters: Set<string>; narrators: Set<string> } {
  const characters = new Set<string>();
  const narrators = new Set<string>();
  for (const scene of scenes) {
    for (const m of scene.mentions) if (m.kind === "character") characters.add(collapse(characterNameOf(m)));
    const narrator = narratorOf(scene);
    if (narrator) narrators.add(collapse(narrator));
  }
  return { characters, narrators };
}

export function automaticReferences(scenes: SceneRecord[], ctx: ReferenceContext): SceneReferenceEntry[] {
  const all: SceneReferenceEntry[] = [];
  for (const scene of scenes) {
    const part = Number(/^EP(\d+)_/.exec(scene.sceneId)?.[1] ?? 0);
    const names = [...new Set(scene.mentions.filter((m) => m.kind === "character").map(characterNameOf).filter(Boolean))];
    for (const name of names) {
      const draft = characterReference(ctx, scene, name, part);
      if (draft && draft.mediaType !== "audio") all.push(entryOf(draft, scene));
    }
    const narrator = narratorOf(scene);
    if (narrator) {
      const source = voiceSourceOf(ctx, narrator) ?? "";
      const voice = characterFiles(ctx, narrator).voice;
      if (NARRATOR_SOURCES.includes(source) && voice) {
        all.push(entryOf({ kind: "character", name: narrator, path: voice.path, mediaType: "audio", subtype: "角色音频", whitelisted: false, voiceRoleName: narrator, voiceSource: source }, scene));
      }
    }
    for (const m of scene.mentions) {
      if (m.kind === "scene" || m.kind === "prop") {
        const draft = placeReference(ctx, m);
        if (draft) all.push(entryOf(draft, scene));
      } else if (m.kind === "other" && m.path) {
        all.push(entryOf({ kind: "other", name: m.name || stemOf(m.path) || "参考图", path: m.path, mediaType: mediaTypeOf(m.path, m.mediaType), subtype: m.referenceSubtype, whitelisted: m.requiresAsset === true }, scene));
      }
    }
    const roles = sceneRoles([scene]);
    for (const element of scene.explicitReferences) {
      const entry = explicitReference(element, scene);
      if (!entry) continue;
      if (entry.kind === "character") {
        const role = collapse(roleOf(entry.name));
        const keep = entry.mediaType === "audio" ? roles.narrators.has(role) : roles.characters.has(role);
        if (!keep) continue;
      }
      all.push(entry);
    }
  }
  return mergeEntries(all.filter((e) => !climbs(e.path)));
}

/** Saved references of a selection met with the automatic ones of the scenes now selected. */
export function meetSavedReferences(saved: SceneReferenceEntry[], automatic: SceneReferenceEntry[], scenes: SceneRecord[]): SceneReferenceEntry[] {
  const roles = sceneRoles(scenes);
  const kept = saved.filter((e) => {
    if (climbs(e.path)) return false;
    if (e.source !== "scene_reference" || e.kind !== "character") return true;
    const role = collapse(e.voiceRoleName || roleOf(e.name));
    return e.mediaType === "audio" ? roles.narrators.has(role) : roles.characters.has(role);
  });
  const key = (e: SceneReferenceEntry) => `${e.mediaType}\u0000${e.kind}\u0000${collapse(e.name)}\u0000${e.path}`;
  const have = new Set(kept.map(key));
  for (const e of automatic) {
    if (e.kind === "character" && e.mediaType === "audio" && !have.has(key(e))) kept.push({ ...e, selected: true });
  }
  return kept;
}

// ---- prompts ----------------------------------------------------------------------------------

export const REQUIREMENTS_ZH =
  "要求：注意透视关系，人物、场景、道具比列协调。增加必要的音效和对白。依据需要演绎场景和道具的大小方位和方向，人物要完全一致。人物的心理 OS 不要说出来，只有声音但是嘴不要动。场景参考图中有多个视角，请你灵活理解。";
export const REQUIREMENTS_EN =
  "Requirements: Preserve accurate perspective and keep characters, environments, and props proportionally consistent. Add necessary sound effects and dialogue. Interpret the size, position, and direction of scenes and props as needed. Characters must remain completely consistent. Do not speak a character's inner monologue aloud. If it is voice-only, keep the mouth still. If scene reference images include multiple angles, interpret them flexibly.";

const SUBTYPE_EN: Record<string, string> = {
  角色三视图: "Character turnaround",
  角色主图: "Character main image",
  角色: "Character",
  角色换装: "Character wardrobe",
  换装三视图: "Wardrobe turnaround",
  换装图片: "Wardrobe turnaround",
  换装手绘图: "Wardrobe hand-drawn",
  角色手绘图: "Character hand-drawn",
  角色参考视频: "Character reference video",
  角色音频: "Character audio",
  角色音色: "Character voice",
};

export function referenceInfoLine(entries: SceneReferenceEntry[], english: boolean): string {
  if (entries.length === 0) return "";
  const counts = { image: 0, video: 0, audio: 0 };
  const kinds = english ? { image: "Image", video: "Video", audio: "Audio" } : { image: "图片", video: "视频", audio: "音频" };
  const parts = entries.map((e) => {
    counts[e.mediaType] += 1;
    let description: string;
    if (e.source === "uploaded") description = english ? `User uploaded ${e.mediaType}` : `用户上传${kinds[e.mediaType]}`;
    else if (e.kind === "character") {
      const sub = e.referenceSubtype || e.kindCn || "角色";
      description = english ? `${SUBTYPE_EN[sub] ?? sub}${e.name ? `: ${e.name}` : ""}` : `${sub}${e.name ? `：${e.name}` : ""}`;
    } else if (e.kind === "scene") description = english ? (e.name ? `Scene: ${e.name}` : "Scene") : e.name ? `场景：${e.name}` : "场景";
    else if (e.kind === "prop") description = english ? (e.name ? `Prop: ${e.name}` : "Prop") : e.name ? `道具：${e.name}` : "道具";
    else description = `${e.kindCn || "参考文件"}${e.name ? (english ? `: ${e.name}` : `：${e.name}`) : ""}`;
    const fileName = e.source === "uploaded" ? (e.label.split(" · ").pop() ?? "") : fileNameOf(e.path) || e.name;
    const joined = english ? `${description}, File name: ${fileName}` : `${description}，文件名：${fileName}`;
    return english ? `${kinds[e.mediaType]} ${counts[e.mediaType]} is (${joined})` : `${kinds[e.mediaType]} ${counts[e.mediaType]} 是（${joined}）`;
  });
  return english ? `Reference info: ${parts.join("; ")}` : `参考信息说明：${parts.join("；")}`;
}

const INFO_PREFIXES = ["参考图说明：", "参考信息说明：", "Reference info:"];

export function renewReferenceInfo(prompt: string, entries: SceneReferenceEntry[], english: boolean): string {
  const line = referenceInfoLine(entries, english);
  const lines = prompt.split("\n");
  const out: string[] = [];
  let placed = false;
  for (const l of lines) {
    if (INFO_PREFIXES.some((p) => l.startsWith(p))) {
      if (!placed && line) out.push(line);
      placed = true;
      continue;
    }
    out.push(l);
  }
  if (!placed && line) out.unshift(line);
  return setRequirementsLanguage(out.join("\n"), english);
}

export function setRequirementsLanguage(prompt: string, english: boolean): string {
  const wanted = english ? REQUIREMENTS_EN : REQUIREMENTS_ZH;
  return prompt.split(REQUIREMENTS_ZH).join(wanted).split(REQUIREMENTS_EN).join(wanted);
}

export function defaultPrompt(project: { style?: unknown } | null, scenes: SceneRecord[], entries: SceneReferenceEntry[], english: boolean): string {
  const lines: string[] = [];
  lines.push(
    english
      ? "No subtitles and no background music, Character speaking voices must exactly match the reference audio/video, but the dialogue must strictly follow the storyboard and must not repeat dialogue from the reference audio/video."
      : "不要字幕，不要背景音乐，人物说话音色与参考音频视频完全一致，但台词严格以分镜中的为准，不要重复参考音频视频中的台词。",
  );
  const style = isObject(project?.style) ? project!.style : {};
  const styleText = "description" in style ? textOf(style.description).trim() : textOf(style.name).trim();
  if (styleText) lines.push(`${english ? "Visual style: " : "画面风格："}${styleText}`);
  lines.push(english ? REQUIREMENTS_EN : REQUIREMENTS_ZH);
  const objects = scenes.map((s) => {
    if (Object.keys(s.raw).length) {
      const copy = { ...s.raw };
      delete copy.voice_content_translate;
      return copy;
    }
    return {
      scene_number: s.sceneId,
      scene_title: s.title,
      duration: Math.max(1, s.duration),
      sound_effects: s.soundEffects,
      narrator_instructions: s.narratorInstructions,
      voice_type: s.voiceType,
      emotion: s.emotion,
      voice_content: s.voiceContent,
      scene_description: s.sceneDescription,
      video_description: s.videoDescription,
    };
  });
  lines.push(objects.length === 0 ? "{}" : JSON.stringify(objects.length === 1 ? objects[0] : objects, null, 2));
  return renewReferenceInfo(lines.filter((l) => l !== "").join("\n"), entries, english);
}
