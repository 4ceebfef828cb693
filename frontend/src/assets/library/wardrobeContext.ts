// What the add-wardrobe dialog offers: episodes that have a script part and a storyboard, their
// shots in order, and the project's wardrobe entries that already have a picture.
import { naturalSort } from "@/lib/paths";
import { episodeLabel, wardrobeStem } from "@/lib/assets/names";
import { MEDIA_EXTENSIONS } from "@/lib/assets/mediaIndex";
import { SCRIPT_DIR, WARDROBE_DIR } from "@/lib/assets/mediaFiles";
import { readProjectText } from "@/lib/assets/projectJson";
import { isPlainObject, textOf, type AssetRecord } from "@/lib/assets/records";
import { storyboardShots } from "@/lib/assets/storyboardScan";
import { pickWardrobeFiles, wardrobeEntriesOf, wardrobeFrom, wardrobeTo } from "@/lib/assets/wardrobeFiles";
import { defaultLibraryStore, type LibraryFileStore } from "./projectFiles";

export const SCRIPT_PARTS_DIR = "assets/pre_clipped";

export interface WardrobeEpisode {
  part: number;
  label: string;
  scriptPath: string;
  storyboardText: string;
  shots: Array<{ id: string; raw: AssetRecord }>;
}

export interface ExistingWardrobe {
  id: string;
  part: number;
  roleName: string;
  fromScene: string;
  toScene: string;
  reason: string;
  clothing: string;
  thumbnailPath: string;
  raw: AssetRecord;
}

/** A storyboard shot's id as EPnn_SCnn where it can be read so. */
export function wardrobeShotId(raw: unknown, part: number): string {
  const value = Array.isArray(raw) ? raw[0] : raw;
  const text = textOf(value);
  if (!text) return "";
  const full = /EP(\d+)_SC(\d+)$/i.exec(text);
  if (full) return `EP${full[1]!.padStart(2, "0")}_SC${full[2]!.padStart(2, "0")}`;
  const tail = /(?:SC)?(\d+)$/i.exec(text);
  if (tail) return `${episodeLabel(part)}_SC${tail[1]!.padStart(2, "0")}`;
  return text;
}

const order = (id: string) => {
  const match = /^EP(\d+)_SC(\d+)$/i.exec(id);
  return match ? [Number(match[1]), Number(match[2])] : null;
};

/** Shots by episode and shot number; ids that do not parse go last, by text. */
export function compareShotIds(a: string, b: string): number {
  const oa = order(a);
  const ob = order(b);
  if (oa && ob) return oa[0]! - ob[0]! || oa[1]! - ob[1]!;
  if (oa) return -1;
  if (ob) return 1;
  return a.localeCompare(b);
}

export function episodeShots(storyboardText: string, part: number): WardrobeEpisode["shots"] {
  let value: unknown;
  try {
    value = JSON.parse(storyboardText);
  } catch {
    return [];
  }
  const seen = new Set<string>();
  const shots: WardrobeEpisode["shots"] = [];
  for (const shot of storyboardShots(value)) {
    const raw = shot.scene_number ?? shot.scene_id ?? shot.sceneId ?? shot.id;
    const id = wardrobeShotId(raw, part);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    shots.push({ id, raw: shot });
  }
  return shots.sort((a, b) => compareShotIds(a.id, b.id));
}

const partNumber = (name: string, pattern: RegExp) => {
  const match = pattern.exec(name);
  return match ? Number.parseInt(match[1]!, 10) : 0;
};

export async function loadWardrobeContext(projectId: string, store: LibraryFileStore = defaultLibraryStore) {
  const list = (folder: string, ext: string) => store.listProjectFiles(projectId, folder, ext).catch(() => [] as string[]);
  const scripts = new Map<number, string>();
  for (const name of naturalSort(await list(SCRIPT_PARTS_DIR, "txt"))) {
    const part = partNumber(name, /_part(\d+)\.txt$/i);
    if (part > 0 && !scripts.has(part)) scripts.set(part, `${SCRIPT_PARTS_DIR}/${name}`);
  }
  const scriptJson = await list(SCRIPT_DIR, "json");
  const storyboards = new Map<number, string>();
  for (const name of scriptJson) {
    const part = partNumber(name, /^voice_scenes_out_part(\d+)\.json$/i);
    if (part > 0) storyboards.set(part, `${SCRIPT_DIR}/${name}`);
  }
  const episodes: WardrobeEpisode[] = [];
  for (const part of [...scripts.keys()].filter((p) => storyboards.has(p)).sort((a, b) => a - b)) {
    const storyboardText = await readProjectText(store, projectId, storyboards.get(part)!);
    if (!storyboardText.trim()) continue;
    episodes.push({ part, label: episodeLabel(part), scriptPath: scripts.get(part)!, storyboardText, shots: episodeShots(storyboardText, part) });
  }

  const existing: ExistingWardrobe[] = [];
  for (const file of pickWardrobeFiles(scriptJson)) {
    const text = await readProjectText(store, projectId, `${SCRIPT_DIR}/${file.fileName}`);
    if (!text.trim()) continue;
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      continue;
    }
    const folder = `${WARDROBE_DIR}/${episodeLabel(file.part)}`;
    const pictures = (await Promise.all(MEDIA_EXTENSIONS.image.map((ext) => list(folder, ext)))).flat();
    wardrobeEntriesOf(value).forEach((entry, index) => {
      const roleName = textOf(entry.name);
      const reason = textOf(entry.redesign_reason) || textOf(entry.redesignReason) || textOf(entry.reason);
      const clothing = textOf(entry.clothing) || textOf(entry.costume) || textOf(entry["服装描述"]);
      if (!roleName || (!reason && !clothing) || !isPlainObject(entry)) return;
      const fromScene = wardrobeFrom(entry);
      const toScene = wardrobeTo(entry);
      const stem = wardrobeStem({ name: roleName, from_sc: fromScene, to_sc: toScene }).toLowerCase();
      const picture = pictures.find((name) => name.replace(/\.[^.]+$/, "").toLowerCase() === stem);
      existing.push({
        id: `${file.fileName}:${index}`,
        part: file.part,
        roleName,
        fromScene,
        toScene,
        reason,
        clothing,
        thumbnailPath: picture ? `${folder}/${picture}` : "",
        raw: entry,
      });
    });
  }
  return { episodes, existing };
}

/** The range check of the dialog; answers the error text or nothing. */
export function checkWardrobeRange(episode: WardrobeEpisode | undefined, from: string, to: string): string | null {
  if (!from || !to) return "起始分镜和结束分镜需要同时指定";
  const ids = episode?.shots.map((shot) => shot.id) ?? [];
  const a = ids.indexOf(from);
  const b = ids.indexOf(to);
  if (a < 0 || b < 0) return "所选分镜不属于当前 EP";
  if (b < a) return "结束分镜不能早于起始分镜";
  return null;
}
