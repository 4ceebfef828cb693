// Which storyboard lines are spoken in a clip: the voice text of every scene of the storyboard files,
// and the clip index that names the clip holding each scene.
import { toProjectRelativePath, type ProjectFolderHolder } from "@/lib/paths";
import { CLIP_INDEX_FILE, CLIPS_DIR, SCRIPT_DIR, stemOf } from "./mergeModel";

export interface VoiceScene {
  sceneId: string;
  voiceContent: string;
  raw: Record<string, unknown>;
}

export interface VoiceSceneFiles {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
}

const EMPTY_WORDS = new Set(["", "none", "null", "undefined", "n/a", "na", "无", "暂无", "无对白"]);
const TRAILING_PUNCTUATION = /[，。！？；：,.!?;:]+$/u;

function isEmptyVoice(text: string): boolean {
  const folded = text
    .replace(/\u200B|\u200C|\u200D|\uFEFF/g, "")
    .replace(/\u3000/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
  return EMPTY_WORDS.has(folded);
}

/** The spoken text of a scene without its closing punctuation; "" when the scene has none. */
export function voiceTextOf(value: unknown): string {
  const text = typeof value === "string" ? value.trim() : "";
  if (isEmptyVoice(text)) return "";
  const bare = text.replace(TRAILING_PUNCTUATION, "");
  return isEmptyVoice(bare) ? "" : bare;
}

const pad2 = (n: number | string) => String(n).padStart(2, "0");
const SCENE_ID = /^EP\d+_SC\d+(?:_\d+)?$/;

export function sceneIdOf(scene: Record<string, unknown>, part: string): string {
  const given = scene.scene_number ?? scene.scene_id;
  const text = given === undefined || given === null ? "" : String(given).trim().toUpperCase();
  if (SCENE_ID.test(text)) return text;
  const digits = /\d+/.exec(text);
  return `EP${pad2(Number(part))}_SC${digits ? pad2(Number(digits[0])) : "01"}`;
}

const STORYBOARD_FILE = /^voice_scenes_out_part(\d+)\.json$/i;

function scenesOf(doc: unknown): Record<string, unknown>[] {
  const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
  if (!isObject(doc)) return [];
  const out: Record<string, unknown>[] = [];
  const chapters = Array.isArray(doc.chapters) ? doc.chapters : [];
  for (const chapter of chapters) if (isObject(chapter) && Array.isArray(chapter.scenes)) out.push(...chapter.scenes.filter(isObject));
  return out;
}

/** Scene id to its spoken line, over every storyboard file; a later file wins. */
export async function loadVoiceSceneMap(files: VoiceSceneFiles, projectId: string): Promise<Map<string, VoiceScene>> {
  const names = (await files.listProjectFiles(projectId, SCRIPT_DIR).catch(() => [] as string[]))
    .filter((n) => STORYBOARD_FILE.test(n))
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const map = new Map<string, VoiceScene>();
  for (const name of names) {
    const part = STORYBOARD_FILE.exec(name)![1];
    let doc: unknown;
    try {
      doc = JSON.parse(await files.readProjectTextFile(projectId, `${SCRIPT_DIR}/${name}`));
    } catch {
      continue;
    }
    for (const scene of scenesOf(doc)) {
      const voiceContent = voiceTextOf(scene.voice_content);
      if (!voiceContent) continue;
      const sceneId = sceneIdOf(scene, part);
      map.set(sceneId, { sceneId, voiceContent, raw: scene });
    }
  }
  return map;
}

const normaliseKey = (path: string) => path.replace(/\\/g, "/").replace(/^\/+/, "").toLowerCase();

/** Normalised clip path or file name to the scene ids the clip index puts in it. */
export async function loadClipSceneIndex(files: VoiceSceneFiles, projectId: string, project: ProjectFolderHolder): Promise<Map<string, string[]>> {
  const index = new Map<string, string[]>();
  const listed = await files.listProjectFiles(projectId, CLIPS_DIR, "json").catch(() => [] as string[]);
  if (!listed.includes(CLIP_INDEX_FILE)) return index;
  let doc: unknown;
  try {
    doc = JSON.parse(await files.readProjectTextFile(projectId, `${CLIPS_DIR}/${CLIP_INDEX_FILE}`));
  } catch {
    return index;
  }
  if (!doc || typeof doc !== "object" || Array.isArray(doc)) return index;
  for (const [sceneId, clipPath] of Object.entries(doc as Record<string, unknown>)) {
    if (typeof clipPath !== "string" || !clipPath.trim()) continue;
    const relative = toProjectRelativePath(project, clipPath) || clipPath;
    const full = normaliseKey(relative);
    const base = normaliseKey(full.split("/").pop() ?? "");
    for (const key of new Set([full, base])) {
      const ids = index.get(key) ?? [];
      if (!ids.includes(sceneId.toUpperCase())) ids.push(sceneId.toUpperCase());
      index.set(key, ids);
    }
  }
  return index;
}

function sceneOrder(id: string): [number, number, number, string] {
  const m = /^EP(\d+)_SC(\d+)(?:_(\d+))?$/i.exec(id);
  if (!m) return [1, 0, 0, id];
  return [0, Number(m[1]), Number(m[2]), m[3] ?? "0"];
}

export function compareSceneIds(a: string, b: string): number {
  const ka = sceneOrder(a);
  const kb = sceneOrder(b);
  for (let i = 0; i < 3; i++) if (ka[i] !== kb[i]) return (ka[i] as number) - (kb[i] as number);
  return ka[3] < kb[3] ? -1 : ka[3] > kb[3] ? 1 : 0;
}

const episodeNumber = (label: string) => {
  const m = /^EP(\d+)(?:_|$)/i.exec(label.trim());
  return m ? Number(m[1]) : null;
};

/**
 * The storyboard lines spoken in one clip, in scene order. The bare file name is a key of last resort:
 * every episode names its clips GROUP01_…, so under that key only ids of the clip's own episode count.
 */
export function findClipScenes(relativePath: string, fileName: string, episode: string, index: Map<string, string[]>, scenes: Map<string, VoiceScene>): VoiceScene[] {
  let ids = index.get(normaliseKey(relativePath)) ?? [];
  if (ids.length === 0) {
    const own = episodeNumber(episode);
    ids = (index.get(normaliseKey(fileName)) ?? []).filter((id) => own !== null && episodeNumber(id) === own);
  }
  const found = [...new Set(ids)]
    .sort(compareSceneIds)
    .map((id) => scenes.get(id))
    .filter((s): s is VoiceScene => s !== undefined);
  if (found.length) return found;
  const own = scenes.get(stemOf(fileName).replace(/_merged$/i, "").toUpperCase());
  return own ? [own] : [];
}
