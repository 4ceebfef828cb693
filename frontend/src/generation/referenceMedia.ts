// The reference media of a free video: the whitelist and the three reference lists, their labels,
// the window's kept input, first-frame previews and the project's asset files as candidates.
import { fileExtension, displayReferenceLabel, referenceFilterCategory, REFERENCE_LABELS, type ReferenceAssetKind, type ReferenceFilterCategory, type ReferenceMediaType } from "@/lib/assets/referenceVocabulary";
import { isHttpUrl, safeFileName } from "./taskRecords";

export type MediaListName = "whitelist" | "images" | "videos" | "audios";
export type MediaKind = "image" | "video" | "audio";

export interface MediaItem {
  id: string;
  order: number;
  path: string;
  previewUrl: string;
  duration?: number;
  thumbnail?: string;
}

export interface MediaLists {
  whitelist: MediaItem[];
  images: MediaItem[];
  videos: MediaItem[];
  audios: MediaItem[];
}

export const emptyMediaLists = (): MediaLists => ({ whitelist: [], images: [], videos: [], audios: [] });
export const MEDIA_LIST_NAMES: MediaListName[] = ["whitelist", "images", "videos", "audios"];

const PICTURES = ["png", "jpg", "jpeg", "bmp", "webp", "gif", "tif", "tiff"];
const VIDEOS = ["mp4", "mov", "m4v", "avi", "mkv", "webm"];
const AUDIOS = ["mp3", "wav", "m4a", "aac", "flac", "ogg"];

/** The kind of a path by its extension (before any "?" or "#"), or null for other files. */
export function mediaKindOf(path: string): MediaKind | null {
  const ext = fileExtension(path);
  if (PICTURES.includes(ext)) return "image";
  if (VIDEOS.includes(ext)) return "video";
  if (AUDIOS.includes(ext)) return "audio";
  return null;
}

export const WHITELIST_DIALOG_FILTERS = [
  { name: "Images and Videos", extensions: ["png", "jpg", "jpeg", "bmp", "webp", "mp4", "mov", "m4v", "avi", "mkv", "webm"] },
  { name: "Images", extensions: ["png", "jpg", "jpeg", "bmp", "webp"] },
  { name: "Videos", extensions: ["mp4", "mov", "m4v", "avi", "mkv", "webm"] },
];
export const REFERENCE_DIALOG_FILTERS = [{ name: "Reference Media", extensions: ["png", "jpg", "jpeg", "bmp", "webp", "mp4", "mov", "mp3", "wav", "m4a", "aac"] }];

/** Order numbers: the current time, but always above the previous one. */
export class OrderCounter {
  private last = 0;
  constructor(private readonly clock: () => number = Date.now) {}
  next(): number {
    this.last = Math.max(this.clock(), this.last + 1);
    return this.last;
  }
}

export interface AddResult {
  lists: MediaLists;
  /** The new video items, whose duration and preview are fetched next. */
  newVideos: MediaItem[];
  added: number;
}

/** Sorts paths into the whitelist or the reference lists; a path already in its list is skipped. */
export function addMediaPaths(lists: MediaLists, area: "whitelist" | "reference", paths: string[], counter: OrderCounter, assetUrl: (path: string) => string): AddResult {
  const next: MediaLists = { whitelist: [...lists.whitelist], images: [...lists.images], videos: [...lists.videos], audios: [...lists.audios] };
  const newVideos: MediaItem[] = [];
  let added = 0;
  for (const raw of paths) {
    const path = raw.trim();
    const kind = path ? mediaKindOf(path) : null;
    if (!kind) continue;
    let name: MediaListName;
    if (area === "whitelist") {
      if (kind === "audio") continue;
      name = "whitelist";
    } else name = kind === "image" ? "images" : kind === "video" ? "videos" : "audios";
    if (next[name].some((item) => item.path === path)) continue;
    const order = counter.next();
    const item: MediaItem = { id: `${name}-${order}-${next[name].length}-${path}`, order, path, previewUrl: kind === "image" ? (isHttpUrl(path) ? path : assetUrl(path)) : "" };
    next[name].push(item);
    added += 1;
    if (kind === "video") newVideos.push(item);
  }
  return { lists: next, newVideos, added };
}

/** Labels by item id: per kind across all four lists, by order number, as 图片1 / Image1. */
export function mediaLabels(lists: MediaLists, english: boolean): Map<string, string> {
  const words: Record<MediaKind, string> = english ? { image: "Image", video: "Video", audio: "Audio" } : { image: "图片", video: "视频", audio: "音频" };
  const all = MEDIA_LIST_NAMES.flatMap((name) => lists[name]).map((item, place) => ({ item, place, kind: mediaKindOf(item.path) ?? "image" }));
  const labels = new Map<string, string>();
  for (const kind of ["image", "video", "audio"] as const) {
    const ofKind = all.filter((entry) => entry.kind === kind).sort((a, b) => a.item.order - b.item.order || a.place - b.place);
    ofKind.forEach((entry, index) => labels.set(entry.item.id, `${words[kind]}${index + 1}`));
  }
  return labels;
}

/** "5s" within 0.15 s of a whole number, else one decimal. */
export function formatMediaDuration(seconds: number): string {
  const whole = Math.round(seconds);
  return Math.abs(seconds - whole) <= 0.15 ? `${whole}s` : `${seconds.toFixed(1)}s`;
}

/** The 32-bit string hash of a path in base 36. */
export function pathHash(path: string): string {
  let h = 0;
  for (let i = 0; i < path.length; i++) h = (Math.imul(h, 31) + path.charCodeAt(i)) >>> 0;
  return h.toString(36);
}

function stemOf(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

export function thumbnailStem(path: string, max: number): string {
  const cleaned = safeFileName(stemOf(path), { collapse: true }).replace(/^_+|_+$/g, "").slice(0, max);
  return cleaned || "video";
}

/** The project-relative first-frame preview of a video, under a folder of the project. */
export const videoThumbnailPath = (path: string, folder = "thumbnails/free-video", stemLength = 40) => `${folder}/${thumbnailStem(path, stemLength)}_${pathHash(path)}_media_thumb.jpg`;

/** The preview beside the video, used when the project's thumbnail folder cannot be written. */
export function besideThumbnailPath(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return `${cut >= 0 ? path.slice(0, cut + 1) : ""}.thumbnails/${thumbnailStem(path, 40)}_media_thumb.jpg`;
}

// ---- kept input -------------------------------------------------------------------------------

export interface KeptInput {
  prompt: string;
  lists: MediaLists;
}

const keptInputs = new Map<string, KeptInput>();

export const keptInput = (projectId: string, sectionId: string) => keptInputs.get(`${projectId}::${sectionId}`);

export function keepInput(projectId: string, sectionId: string, input: KeptInput) {
  const key = `${projectId}::${sectionId}`;
  const empty = !input.prompt && MEDIA_LIST_NAMES.every((name) => input.lists[name].length === 0);
  if (empty) keptInputs.delete(key);
  else keptInputs.set(key, input);
}

// ---- mentions ---------------------------------------------------------------------------------

/** The prompt with "@<label> " put at the caret, and the caret behind it. */
export function insertMention(text: string, caret: number, label: string): { text: string; caret: number } {
  const at = Math.max(0, Math.min(caret, text.length));
  const insert = text[at - 1] === "@" ? `${label} ` : `@${label} `;
  return { text: text.slice(0, at) + insert + text.slice(at), caret: at + insert.length };
}

// ---- project assets ---------------------------------------------------------------------------

export interface AssetCandidate {
  id: string;
  label: string;
  name: string;
  kind: ReferenceAssetKind;
  kindLabel: string;
  referenceSubtype: string;
  mediaType: ReferenceMediaType;
  filterCategory: ReferenceFilterCategory;
  relativePath: string;
  absolutePath: string;
}

export interface AssetListing {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
}

const CANDIDATE_PICTURES = ["png", "jpg", "jpeg", "webp"];
const TURNAROUND_STEM = /[_-](?:three[_-]?views?|threeviews?|3views?|三视图)$/i;
const MEDIA_WORD_TAIL = /[_\s-]+(?:png|jpe?g|webp|bmp|gif|mp4|mov|m4v|avi|mkv|webm|mp3|wav|m4a|aac|flac|ogg)$/i;
const LEADING_WORD = /^(?:scenes?|sets?|props?)(?:[_\s-]+|$)/i;
const VOICE_VIDEO_TAIL = /[_-](?:from[_-]?)?(?:ref(?:erence)?[_-]?)?video$/i;
const VOICE_WORD_TAIL = /[_-](?:voice|audio|音频|音色|声音)$/i;

/** The display name of an asset file; empty when nothing is left. */
export function candidateName(fileName: string, options: { turnaround?: boolean; voice?: boolean } = {}): string {
  let name = stemOf(fileName).replace(MEDIA_WORD_TAIL, "").replace(LEADING_WORD, "");
  if (options.turnaround) name = name.replace(TURNAROUND_STEM, "");
  if (options.voice) name = name.replace(VOICE_VIDEO_TAIL, "").replace(VOICE_WORD_TAIL, "");
  return name.trim();
}

const hasExtension = (name: string, list: string[]) => list.includes(fileExtension(name));

/** The project's asset files offered by the project-asset dialog, in the dialog's order. */
export async function loadAssetCandidates(
  api: AssetListing,
  projectId: string,
  projectPath: string,
  options: { mainOnly: boolean; english: boolean; fallbackName?: string },
): Promise<AssetCandidate[]> {
  const list = (dir: string) => api.listProjectFiles(projectId, dir).catch(() => [] as string[]);
  const folder = projectPath.replace(/[\\/]+$/, "");
  const out: AssetCandidate[] = [];
  const seen = new Set<string>();
  const fallback = options.fallbackName ?? (options.english ? "Project asset" : "项目资产");
  const add = (dir: string, file: string, kind: ReferenceAssetKind, kindLabel: string, subtype: string, name: string) => {
    const relativePath = `${dir}/${file}`;
    if (seen.has(relativePath)) return;
    seen.add(relativePath);
    const mediaType: ReferenceMediaType = hasExtension(file, VIDEOS) ? "video" : hasExtension(file, AUDIOS) ? "audio" : "image";
    const shown = name || fallback;
    out.push({
      id: `project|${relativePath}`,
      label: `${displayReferenceLabel(kindLabel, options.english)} · ${shown}`,
      name: shown,
      kind,
      kindLabel,
      referenceSubtype: subtype,
      mediaType,
      filterCategory: referenceFilterCategory({ kind, mediaType, referenceSubtype: subtype, path: relativePath }),
      relativePath,
      absolutePath: folder ? `${folder}/${relativePath}` : relativePath,
    });
  };

  const turnaroundNames = new Set<string>();
  if (!options.mainOnly) {
    for (const file of await list("assets/characters/multi-view")) {
      if (!hasExtension(file, CANDIDATE_PICTURES)) continue;
      const name = candidateName(file, { turnaround: true });
      turnaroundNames.add(name.toLowerCase());
      add("assets/characters/multi-view", file, "character", REFERENCE_LABELS.characterTurnaround, REFERENCE_LABELS.characterTurnaround, name);
    }
  }
  for (const file of await list("assets/characters")) {
    if (!hasExtension(file, CANDIDATE_PICTURES)) continue;
    if (TURNAROUND_STEM.test(stemOf(file))) {
      if (options.mainOnly) continue;
      const name = candidateName(file, { turnaround: true });
      turnaroundNames.add(name.toLowerCase());
      add("assets/characters", file, "character", REFERENCE_LABELS.characterTurnaround, REFERENCE_LABELS.characterTurnaround, name);
      continue;
    }
    const name = candidateName(file);
    if (!options.mainOnly && turnaroundNames.has(name.toLowerCase())) continue;
    const label = options.mainOnly ? REFERENCE_LABELS.characterMainImage : REFERENCE_LABELS.character;
    add("assets/characters", file, "character", label, options.mainOnly ? label : "", name);
  }
  for (const file of await list("assets/characters/videos")) {
    if (hasExtension(file, VIDEOS)) add("assets/characters/videos", file, "character", REFERENCE_LABELS.characterReferenceVideo, REFERENCE_LABELS.characterReferenceVideo, candidateName(file));
  }
  for (const file of await list("assets/characters/voices")) {
    if (hasExtension(file, AUDIOS)) add("assets/characters/voices", file, "character", REFERENCE_LABELS.characterVoice, REFERENCE_LABELS.characterVoice, candidateName(file, { voice: true }));
  }
  const wardrobeDirs = await api.listProjectDirectories(projectId, "assets/wardrobe").catch(() => [] as string[]);
  for (const dir of [...wardrobeDirs].sort()) {
    const base = `assets/wardrobe/${dir}`;
    const inner = await api.listProjectDirectories(projectId, base).catch(() => [] as string[]);
    for (const folderPath of [base, ...[...inner].sort().map((d) => `${base}/${d}`)]) {
      for (const file of await list(folderPath)) {
        if (hasExtension(file, CANDIDATE_PICTURES)) add(folderPath, file, "character", REFERENCE_LABELS.characterWardrobe, REFERENCE_LABELS.wardrobeImage, candidateName(file));
      }
    }
  }
  for (const file of await list("assets/scene")) if (hasExtension(file, CANDIDATE_PICTURES)) add("assets/scene", file, "scene", REFERENCE_LABELS.scene, "", candidateName(file));
  for (const dir of ["assets/prop", "assets/props"]) {
    for (const file of await list(dir)) if (hasExtension(file, CANDIDATE_PICTURES)) add(dir, file, "prop", REFERENCE_LABELS.prop, "", candidateName(file));
  }
  return out;
}

/** The project-asset dialog's counts for one area: the area's files plus the ticked ones not yet listed. */
export function areaPickCounts(lists: MediaLists, area: "whitelist" | "reference", picked: readonly AssetCandidate[]): Record<MediaKind, number> {
  const existing = new Set(MEDIA_LIST_NAMES.flatMap((n) => lists[n].map((i) => i.path)));
  const current = area === "whitelist" ? lists.whitelist : [...lists.images, ...lists.videos, ...lists.audios];
  const count = (kind: MediaKind) => current.filter((i) => mediaKindOf(i.path) === kind).length + picked.filter((c) => c.mediaType === kind && !existing.has(c.absolutePath)).length;
  return { image: count("image"), video: count("video"), audio: count("audio") };
}

/** The ticked files that are in none of the lists yet. */
export function newAssetPaths(lists: MediaLists, picked: readonly AssetCandidate[]): string[] {
  const existing = new Set(MEDIA_LIST_NAMES.flatMap((n) => lists[n].map((i) => i.path)));
  return picked.filter((c) => !existing.has(c.absolutePath)).map((c) => c.absolutePath);
}
