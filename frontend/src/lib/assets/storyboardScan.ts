// What the asset library learns from the storyboard part files: who speaks where, and how many
// shots of each episode name a scene or a prop.
import { assetNameKey, episodeLabel } from "./names";
import { defaultAssetFileStore, readProjectText, type AssetFileStore } from "./projectJson";
import { isPlainObject, textOf, type AssetRecord } from "./records";
import { SCRIPT_DIR } from "./mediaFiles";
import type { AssetMediaIndex } from "./mediaIndex";

export interface StoryboardAssetScan {
  hasStoryboardOutputs: boolean;
  /** Speaker key to the episode labels of the parts in which the speaker has a shot. */
  voicePartsMap: Map<string, Set<string>>;
  /** Speakers with spoken content. */
  voicedRoleKeys: Set<string>;
  /** Name key to episode label to shot count. */
  scenePartCountsMap: Map<string, Map<string, number>>;
  propPartCountsMap: Map<string, Map<string, number>>;
}

export const emptyStoryboardScan = (): StoryboardAssetScan => ({
  hasStoryboardOutputs: false,
  voicePartsMap: new Map(),
  voicedRoleKeys: new Set(),
  scenePartCountsMap: new Map(),
  propPartCountsMap: new Map(),
});

const STORYBOARD_FILE = /^voice_scenes_out_part(\d+)\.json$/i;

/** The storyboard part files among the names of assets/script. */
export const pickStoryboardFiles = (names: readonly string[]) =>
  [...names].filter((name) => STORYBOARD_FILE.test(name) && !/_split\.json$/i.test(name)).sort();

const NAME_KEYS = [
  "name", "名称", "名字", "scene_name", "sceneName", "set_name", "setName", "prop_name", "propName", "role_name", "roleName", "角色", "title", "标题",
];

function nameOf(value: unknown): string {
  if (isPlainObject(value)) {
    for (const key of NAME_KEYS) {
      const name = textOf(value[key]);
      if (name) return name;
    }
    return "";
  }
  return textOf(value);
}

const namesOfValue = (value: unknown) => (Array.isArray(value) ? value : value == null ? [] : [value]).map(nameOf).filter(Boolean);

/** Names of a shot under the single keys (each name once), then under each list key (once within it). */
export function shotNames(shot: AssetRecord, singleKeys: readonly string[], listKeys: readonly string[]): string[] {
  const names: string[] = [];
  const singles = new Set<string>();
  for (const key of singleKeys) {
    for (const name of namesOfValue(shot[key])) {
      if (!singles.has(name)) {
        singles.add(name);
        names.push(name);
      }
    }
  }
  for (const key of listKeys) names.push(...new Set(namesOfValue(shot[key])));
  return names;
}

export const shotSceneNames = (shot: AssetRecord) => shotNames(shot, ["set", "scene", "场景"], ["sets", "scenes"]);
export const shotPropNames = (shot: AssetRecord) => shotNames(shot, ["prop", "道具"], ["props"]);
export const shotSpeaker = (shot: AssetRecord) => textOf(shot.narrator_instructions) || textOf(shot.narrator_instruction);

export function hasVoiceContent(shot: AssetRecord): boolean {
  const content = textOf(shot.voice_content) || textOf(shot.voiceContent);
  return content !== "" && content !== "无" && content.toLowerCase() !== "none";
}

/** The shots of a storyboard file: those of every chapter, then the top-level ones. */
export function storyboardShots(value: unknown): AssetRecord[] {
  if (!isPlainObject(value)) return [];
  const shots: AssetRecord[] = [];
  const chapters = Array.isArray(value.chapters) ? value.chapters : [];
  for (const chapter of chapters) {
    if (isPlainObject(chapter) && Array.isArray(chapter.scenes)) shots.push(...chapter.scenes.filter(isPlainObject));
  }
  if (Array.isArray(value.scenes)) shots.push(...value.scenes.filter(isPlainObject));
  return shots;
}

function count(map: Map<string, Map<string, number>>, name: string, episode: string) {
  const key = assetNameKey(name);
  if (!key) return;
  let perEpisode = map.get(key);
  if (!perEpisode) map.set(key, (perEpisode = new Map()));
  perEpisode.set(episode, (perEpisode.get(episode) ?? 0) + 1);
}

/** Adds one storyboard file's shots to a scan. */
export function addStoryboardToScan(scan: StoryboardAssetScan, episode: string, value: unknown): void {
  for (const shot of storyboardShots(value)) {
    for (const name of shotSceneNames(shot)) count(scan.scenePartCountsMap, name, episode);
    for (const name of shotPropNames(shot)) count(scan.propPartCountsMap, name, episode);
    const speaker = assetNameKey(shotSpeaker(shot));
    if (!speaker) continue;
    let parts = scan.voicePartsMap.get(speaker);
    if (!parts) scan.voicePartsMap.set(speaker, (parts = new Set()));
    parts.add(episode);
    if (hasVoiceContent(shot)) scan.voicedRoleKeys.add(speaker);
  }
}

export async function scanStoryboard(index: AssetMediaIndex, store: AssetFileStore = defaultAssetFileStore): Promise<StoryboardAssetScan> {
  const files = pickStoryboardFiles(await index.list(SCRIPT_DIR, "json"));
  const scan = emptyStoryboardScan();
  scan.hasStoryboardOutputs = files.length > 0;
  const texts = await Promise.all(files.map((name) => readProjectText(store, index.projectId, `${SCRIPT_DIR}/${name}`)));
  files.forEach((name, i) => {
    const text = texts[i]!;
    if (!text.trim()) return;
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      return;
    }
    addStoryboardToScan(scan, episodeLabel(Number.parseInt(STORYBOARD_FILE.exec(name)![1]!, 10)), value);
  });
  return scan;
}

const episodeNumber = (label: string) => Number.parseInt(label.replace(/^EP/i, ""), 10) || 0;

/** Episode labels by number, ties by text. */
export const sortEpisodes = (labels: Iterable<string>) =>
  [...labels].sort((a, b) => episodeNumber(a) - episodeNumber(b) || a.localeCompare(b));
