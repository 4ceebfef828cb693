// The rules of the merge section that need no back end: which files are clips, their order and
// names, the selection, the per-episode progress window, thumbnails and the one-size check.
import { groupLabel } from "@/lib/storyboard/videoGroupEntries";
import type { PickText } from "@/lib/storyboard/values";
import { pair } from "@/i18n";

export type SourceMode = "episode-groups" | "flat-scenes";

export interface MergeEpisode {
  episode: string;
  files: string[];
  merged: boolean;
  mergedFile: string | null;
}

export const CLIPS_DIR = "output/videos";
export const MERGED_DIR = "output/merged_videos";
export const MERGE_TMP_DIR = "output/merged_videos/.tmp";
export const THUMBNAILS_DIR = "output/merged_videos/thumbnails";
export const SCRIPT_DIR = "assets/script";
export const CLIP_INDEX_FILE = "reference_to_video_clip_index.json";

const VIDEO_FILE = /\.(mp4|avi|mov)$/i;
const EPISODE_FOLDER = /^EP\d+$/i;
const GROUP_CLIP = /^(?:EP\d+_)?GROUP\d+(?:_\d+(?:\.\d+)?s)?\.(mp4|avi|mov)$/i;
const FLAT_CLIP = /^(EP\d+)_SC\d+(?:_\d+)?\.(mp4|avi|mov)$/i;

export const isVideoFile = (name: string) => VIDEO_FILE.test(name);
export const isEpisodeFolder = (name: string) => EPISODE_FOLDER.test(name);

/** True when the name is a clip in the mode's naming. */
export function isClipName(name: string, mode: SourceMode): boolean {
  return mode === "episode-groups" ? GROUP_CLIP.test(name) : FLAT_CLIP.test(name);
}

/** The episode a flat clip belongs to ("EP01"), or "" for a name that is no clip. */
export function flatClipEpisode(name: string): string {
  const m = FLAT_CLIP.exec(name);
  return m ? m[1].toUpperCase() : "";
}

const numeric = new Intl.Collator(undefined, { numeric: true });
export const stemOf = (name: string) => name.replace(/\.[^./\\]*$/, "");

function episodeNumber(label: string): number {
  const m = /^EP(\d+)$/i.exec(label);
  return m ? Number(m[1]) : Number.POSITIVE_INFINITY;
}

export function compareEpisodes(a: string, b: string): number {
  const d = episodeNumber(a) - episodeNumber(b);
  if (Number.isNaN(d) || d === 0) return numeric.compare(a, b);
  return d;
}

type ClipKey = [number, number, number];

export function clipSortKey(name: string): ClipKey {
  const stem = stemOf(name);
  const group = /(?:^|_)GROUP(\d+)(?=_|$)/i.exec(stem);
  if (group) return [0, Number(group[1]), 0];
  const scene = /(?:^|_)SC(\d+)(?:_(\d+))?(?=_|$)/i.exec(stem);
  if (scene) return [1, Number(scene[1]), scene[2] === undefined ? 0 : Number(scene[2])];
  return [99, Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER];
}

export function compareClips(a: string, b: string): number {
  const ka = clipSortKey(a);
  const kb = clipSortKey(b);
  for (let i = 0; i < 3; i++) if (ka[i] !== kb[i]) return ka[i] - kb[i];
  return numeric.compare(stemOf(a), stemOf(b));
}

/** The name a clip card shows, in the language `pick` chooses. */
export function clipDisplayName(name: string, pick: PickText = pair): string {
  const base = stemOf(name).replace(/_merged$/i, "");
  const group = /(?:^|_)GROUP(\d+)(?=_|$)/i.exec(base);
  if (group) return groupLabel(Number.parseInt(group[1], 10) || 1, pick);
  const scene = /^(?:EP\d+_)?SC(\d+)(?:_\d+)?$/i.exec(base);
  if (scene) return `SC ${scene[1]}`;
  return stemOf(name);
}

function mergedFileOf(label: string, mergedNames: string[]): string | null {
  const wanted = label.toLowerCase();
  return mergedNames.find((name) => isVideoFile(name) && stemOf(name).toLowerCase() === wanted) ?? null;
}

function entry(episode: string, files: string[], mergedNames: string[]): MergeEpisode {
  const mergedFile = mergedFileOf(episode, mergedNames);
  return { episode, files, merged: mergedFile !== null, mergedFile };
}

/** Episode-groups: one entry per EP folder with clips; `filesByFolder` holds each folder's listing. */
export function buildGroupEpisodes(filesByFolder: Record<string, string[]>, mergedNames: string[]): MergeEpisode[] {
  const out: MergeEpisode[] = [];
  for (const [folder, names] of Object.entries(filesByFolder)) {
    if (!isEpisodeFolder(folder)) continue;
    const clips = names.filter((n) => isClipName(n, "episode-groups")).sort(compareClips);
    if (clips.length) out.push(entry(folder.toUpperCase(), clips, mergedNames));
  }
  return out.sort((a, b) => compareEpisodes(a.episode, b.episode));
}

/** Flat-scenes: the clips directly in the clip folder, grouped by their EP prefix. */
export function buildFlatEpisodes(names: string[], mergedNames: string[]): MergeEpisode[] {
  const byEpisode = new Map<string, string[]>();
  for (const name of [...names].sort(numeric.compare)) {
    const episode = flatClipEpisode(name);
    if (!episode) continue;
    const list = byEpisode.get(episode) ?? [];
    list.push(name);
    byEpisode.set(episode, list);
  }
  return [...byEpisode.entries()]
    .map(([episode, files]) => entry(episode, files.sort(compareClips), mergedNames))
    .sort((a, b) => compareEpisodes(a.episode, b.episode));
}

// ---- selection ----------------------------------------------------------------------------

export type SelectionMode = "all" | "custom" | string;

export interface Selection {
  episodes: Record<string, boolean>;
  clips: Record<string, boolean>;
  mode: SelectionMode;
}

export const clipKey = (episode: string, file: string) => `${episode}/${file}`;

export function selectAll(list: MergeEpisode[]): Selection {
  const episodes: Record<string, boolean> = {};
  const clips: Record<string, boolean> = {};
  for (const ep of list) {
    episodes[ep.episode] = true;
    for (const file of ep.files) clips[clipKey(ep.episode, file)] = true;
  }
  return { episodes, clips, mode: "all" };
}

export function selectOnly(list: MergeEpisode[], label: string): Selection {
  const episodes: Record<string, boolean> = {};
  const clips: Record<string, boolean> = {};
  for (const ep of list) {
    episodes[ep.episode] = ep.episode === label;
    for (const file of ep.files) clips[clipKey(ep.episode, file)] = ep.episode === label;
  }
  return { episodes, clips, mode: label };
}

export function selectionMode(list: MergeEpisode[], clips: Record<string, boolean>): SelectionMode {
  if (list.length === 0) return "all";
  const kept = list.filter((ep) => ep.files.some((f) => clips[clipKey(ep.episode, f)]));
  if (kept.length === 0) return "custom";
  const full = (ep: MergeEpisode) => ep.files.every((f) => clips[clipKey(ep.episode, f)]);
  if (kept.length === list.length && kept.every(full)) return "all";
  if (kept.length === 1 && full(kept[0])) return kept[0].episode;
  return "custom";
}

export function toggleEpisode(list: MergeEpisode[], sel: Selection, label: string, on: boolean): Selection {
  const ep = list.find((e) => e.episode === label);
  if (!ep) return sel;
  const clips = { ...sel.clips };
  for (const f of ep.files) clips[clipKey(label, f)] = on;
  const episodes = { ...sel.episodes, [label]: on };
  return { episodes, clips, mode: selectionMode(list, clips) };
}

export function toggleClip(list: MergeEpisode[], sel: Selection, label: string, file: string, on: boolean): Selection {
  const ep = list.find((e) => e.episode === label);
  if (!ep) return sel;
  const clips = { ...sel.clips, [clipKey(label, file)]: on };
  const episodes = { ...sel.episodes, [label]: ep.files.every((f) => clips[clipKey(label, f)]) };
  return { episodes, clips, mode: selectionMode(list, clips) };
}

/** The picked clips per episode in list order; episodes without one are left out. */
export function pickedEpisodes(list: MergeEpisode[], sel: Selection): { entry: MergeEpisode; files: string[] }[] {
  return list
    .map((ep) => ({ entry: ep, files: ep.files.filter((f) => sel.clips[clipKey(ep.episode, f)]) }))
    .filter((p) => p.files.length > 0);
}

// ---- options ------------------------------------------------------------------------------

export const DEFAULT_LABEL_TEXTS = { zh: "故事纯属虚构 无不良引导", en: "Fictional story. No harmful guidance." } as const;

export function isPortrait(resolution: unknown): boolean {
  const r = resolution as { width?: unknown; height?: unknown } | null | undefined;
  const w = Number(r?.width);
  const h = Number(r?.height);
  return Number.isFinite(w) && Number.isFinite(h) && h > w;
}

export function subtitleFontSizes(portrait: boolean): number[] {
  const [from, to] = portrait ? [10, 20] : [15, 30];
  return Array.from({ length: to - from + 1 }, (_, i) => from + i);
}

/** The size kept when the offered sizes change: the same when offered, else the default. */
export function fitSubtitleFontSize(size: number, portrait: boolean): number {
  return subtitleFontSizes(portrait).includes(size) ? size : portrait ? 12 : 24;
}

// ---- progress -----------------------------------------------------------------------------

export interface ProgressWindow {
  start: number;
  cap: number;
  finish: number;
}

export function progressWindow(i: number, n: number): ProgressWindow {
  const c = 95;
  const r = Math.round((i / n) * c);
  const s = Math.max(1, Math.round(((i + 1) / n) * c));
  const start = Math.min(s, Math.max(2, r));
  return { start, cap: Math.max(start, s - 3), finish: Math.max(start, s) };
}

/** One tick of the episode's progress: larger steps while far from the cap. */
export function tickProgress(value: number, cap: number): number {
  if (value >= cap) return value;
  const d = cap - value;
  const step = d > 30 ? 7 : d > 15 ? 5 : d > 6 ? 3 : 1;
  return Math.min(cap, value + step);
}

// ---- names --------------------------------------------------------------------------------

/** A file-name-safe form of a label or a file name (its extension dropped). */
export function safeName(value: string): string {
  const text = String(value ?? "").trim().replace(/\.[^./\\]*$/, "");
  const safe = text.replace(/[^A-Za-z0-9_-]+/g, "_").replace(/^_+|_+$/g, "").slice(0, 80);
  return safe || "item";
}

/** The project-relative name of a run's intermediate file. */
export function intermediateFile(episode: string, role: string, now = Date.now()): string {
  return `${MERGE_TMP_DIR}/${safeName(episode)}_${safeName(role)}_${now}.mp4`;
}

function stringHash(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (h * 31 + text.charCodeAt(i)) % 0x1_0000_0000;
  return h.toString(36);
}

/** The thumbnail of a merged video (absolute path), project-relative. */
export function mergedThumbnailPath(absolutePath: string): string {
  const base = absolutePath.split(/[\\/]/).pop() ?? "";
  // eslint-disable-next-line no-control-regex
  const stem = stemOf(base).replace(/[<>:"/\\|?*\u0000-\u001f\u007f]/g, "_").replace(/^_+|_+$/g, "").slice(0, 48) || "video";
  return `${THUMBNAILS_DIR}/${stem}_${stringHash(absolutePath)}_media_thumb.jpg`;
}

// ---- one size per episode -----------------------------------------------------------------

type Pick = (zh: string, en: string) => string;

export interface ProbedClip {
  file: string;
  width: unknown;
  height: unknown;
}

/** The one frame size of an episode's clips; throws the run's message otherwise. */
export function episodeSize(episode: string, clips: ProbedClip[], pick: Pick): { width: number; height: number } {
  const groups = new Map<string, { width: number; height: number; files: string[] }>();
  for (const clip of clips) {
    const width = Math.round(Number(clip.width));
    const height = Math.round(Number(clip.height));
    if (!Number.isFinite(width) || !Number.isFinite(height) || width <= 0 || height <= 0) {
      throw new Error(pick(`${episode} 无法读取视频片段 ${clip.file} 的分辨率`, `Unable to read the resolution of ${clip.file} in ${episode}`));
    }
    const key = `${width}x${height}`;
    const group = groups.get(key) ?? { width, height, files: [] };
    group.files.push(clip.file);
    groups.set(key, group);
  }
  const list = [...groups.values()];
  if (list.length > 1) {
    const zh = list.map((g) => `${g.width}×${g.height}：${g.files.join("、")}`).join("；");
    const en = list.map((g) => `${g.width}×${g.height}: ${g.files.join(", ")}`).join("; ");
    throw new Error(
      pick(
        `${episode} 所选视频片段分辨率不一致，请统一后再合成。${zh}`,
        `The selected clips in ${episode} have different resolutions. Use clips with a consistent resolution before merging. ${en}`,
      ),
    );
  }
  const [one] = list;
  return { width: one.width, height: one.height };
}

// ---- subtitle language --------------------------------------------------------------------

/** "en" or "zh" for a project's script language; the edition's language decides the rest. */
export function subtitleLanguage(scriptLanguage: unknown, editionUiLanguage: string): "zh" | "en" {
  const value = typeof scriptLanguage === "string" ? scriptLanguage.trim().toLowerCase() : "";
  if (value === "en" || value.startsWith("en-") || ["english", "英文", "英语"].some((w) => value.includes(w))) return "en";
  if (value === "zh" || value === "cn" || value.startsWith("zh-") || ["chinese", "中文", "中语", "汉语"].some((w) => value.includes(w))) return "zh";
  return editionUiLanguage.toLowerCase().startsWith("en") ? "en" : "zh";
}
