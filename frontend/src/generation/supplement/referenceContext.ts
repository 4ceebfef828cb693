// What the automatic references read from the project: its asset file index, the voice sources and
// the wardrobe entries of each part.
import { firstText, isObject, textOf } from "../taskRecords";
import { two } from "./referenceEntries";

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

export const voiceSourceOf = (ctx: ReferenceContext, name: string) => ctx.voiceSources.get(name) ?? ctx.voiceSources.get(name.toLowerCase());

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
