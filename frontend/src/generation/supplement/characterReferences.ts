// The character rules of a revision's references: wardrobe names, the wardrobe, hand-drawn and main
// pictures of a role found in the asset index, and the narrator's voice.
import { safeAssetFileName } from "@/lib/assets/names";
import { fileExtension } from "@/lib/assets/referenceVocabulary";
import { toProjectRelativePath } from "@/lib/paths";
import { firstText } from "../taskRecords";
import { normalizeScene, voiceSourceOf, type ReferenceContext } from "./referenceContext";
import { AUDIO_EXT, mediaTypeOf, PICTURE_EXT, stemOf, two, VIDEO_EXT, type RefKind, type RefMediaType } from "./referenceEntries";
import type { AssetMention, SceneRecord } from "./storyboardScenes";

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

export function findIn(ctx: ReferenceContext, folder: string, stems: string[], exts: string[]): Found | null {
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

export function characterFiles(ctx: ReferenceContext, r: string): CharacterFiles {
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
export const collapse = (s: string) => s.toLowerCase().replace(/\s+/g, " ").trim();

export function characterNameOf(m: AssetMention): string {
  if (m.sceneRoleName) return m.sceneRoleName;
  const wardrobeRole = parseWardrobeName(m.name)?.role ?? "";
  const raw = firstText(m.wardrobeBaseRoleName, m.voiceRoleName, wardrobeRole, m.name, m.path ? stemOf(m.path) : "");
  return roleOf(raw);
}

const isWardrobeMention = (m: AssetMention) => m.referenceSubtype.startsWith("换装") || !!parseWardrobeName(m.name) || (!!m.path && inFolder(m.path, "wardrobe"));

export interface Draft {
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
export function characterReference(ctx: ReferenceContext, scene: SceneRecord, characterName: string, part: number): Draft | null {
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

export const NARRATOR_SOURCES = ["参考视频音色", "音色文件", ""];

export function narratorOf(scene: SceneRecord): string {
  const voiceType = scene.voiceType.trim().toLowerCase();
  if (voiceType === "none" || voiceType === "无") return "";
  for (const item of scene.narratorInstructions.split(/[、,，;；/\r\n]+/)) {
    const name = item.trim();
    if (name && !["无", "旁白", "narrator"].includes(name.toLowerCase())) return name;
  }
  return "";
}
