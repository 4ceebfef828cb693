// The in-memory asset items the library shows, built from the list files, the storyboard scan
// and the media index of one load.
import { assetNameKey, episodeLabel, wardrobeStem } from "./names";
import type { AssetPayloads } from "./listFiles";
import type { AssetMediaIndex } from "./mediaIndex";
import {
  CHARACTER_VIDEO_THUMB_DIR,
  LOCAL_REFERENCE_SUFFIX,
  characterLocalReferenceLookup,
  characterPortraitLookup,
  characterRefVideoVoiceLookup,
  characterTurnaroundLookup,
  characterVideoLookup,
  characterVoiceLookup,
  lookupFile,
  newerReferenceVideo,
  propPictureLookup,
  scenePictureLookup,
  wardrobePictureLookup,
  wardrobeReferenceLookups,
  type MediaLookup,
} from "./mediaFiles";
import { characterClothing, firstText, isNonHumanCharacter, textOf, SCENE_DETAIL_KEYS, type AssetKind, type AssetRecord } from "./records";
import { sortEpisodes, type StoryboardAssetScan } from "./storyboardScan";
import type { LoadedWardrobeEntry } from "./wardrobeFiles";

export type CharacterTag = "male" | "female" | "other";

export interface AssetItem {
  id: string;
  kind: AssetKind;
  name: string;
  subtitle: string;
  description: string;
  payloadIndex: number;
  raw: AssetRecord;
  imagePath?: string | null;
  threeViewImagePath?: string | null;
  referenceVideoPath?: string | null;
  referenceVideoIsLocal?: boolean;
  referenceVideoThumbnailPath?: string | null;
  voicePath?: string | null;
  tag?: CharacterTag;
  hasDialogue?: boolean;
  voiceText?: string;
  storyboardPartsText?: string;
  cardLocationText?: string;
}

export interface AssetItemLists {
  characters: AssetItem[];
  scenes: AssetItem[];
  props: AssetItem[];
  wardrobes: AssetItem[];
}

export interface BuildItemsOptions {
  english?: boolean;
  /** Prefix of every id ("source-" for redraw source assets). */
  idPrefix?: string;
  wardrobeEntries?: readonly LoadedWardrobeEntry[];
  /** Modification time of a project file in ms; 0 when unknown. */
  modifiedTimeMs?: (relativePath: string) => Promise<number>;
}

const pick = (english: boolean | undefined, zh: string, en: string) => (english ? en : zh);
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const stemOfPath = (path: string) => {
  const base = path.slice(path.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(0, dot) : base;
};

export function characterTag(record: AssetRecord): CharacterTag {
  if (isNonHumanCharacter(record)) return "other";
  const fields = [textOf(record.gender), textOf(record.sex), textOf(record["性别"])];
  const text = [...fields, textOf(record.description).slice(0, 32)].join(" ");
  // Records often give the gender as one character ("男" / "女").
  if (text.includes("男性") || /\bmale\b/i.test(text) || fields.includes("男")) return "male";
  if (text.includes("女性") || /\bfemale\b/i.test(text) || fields.includes("女")) return "female";
  return "other";
}

/** "<EPnn>，共 <n> 个分镜" per episode, joined by "；" (or the English form). */
export function partCountText(counts: ReadonlyMap<string, number> | undefined, english = false): string {
  if (!counts?.size) return "";
  return sortEpisodes(counts.keys())
    .map((episode) => {
      const n = counts.get(episode)!;
      return english ? `${episode}, ${plural(n, "shot")}` : `${episode}，共 ${n} 个分镜`;
    })
    .join(english ? "; " : "；");
}

const translatePartDisplay = (text: string) =>
  text.replace(/，共\s*(\d+)\s*个分镜/g, (_, n: string) => `, ${plural(Number(n), "shot")}`).replace(/；/g, "; ").replace(/待分镜/g, "Pending storyboard");

const EPISODE_REFERENCE = /EP\d+/gi;

function locationText(scan: StoryboardAssetScan, counts: ReadonlyMap<string, number> | undefined, partText: string, english?: boolean) {
  const pending = pick(english, "出现位置：待分镜", "Appeared in: Pending storyboard");
  if (!scan.hasStoryboardOutputs) return pending;
  const n = counts?.size ? counts.size : new Set((partText.match(EPISODE_REFERENCE) ?? []).map((ref) => ref.toUpperCase())).size;
  if (n > 0) return pick(english, `出现位置：${n} 个分片`, `Appeared in: ${plural(n, "episode")}`);
  const text = partText.trim();
  if (text === "待分镜") return pending;
  if (text === "无" || text.toLowerCase() === "none") return pick(english, "出现位置：无", "Appeared in: None");
  return "";
}

function dialogueTexts(scan: StoryboardAssetScan, key: string, english?: boolean) {
  if (!scan.hasStoryboardOutputs) {
    const pending = pick(english, "台词位置：待分镜", "Dialogue location: Pending storyboard");
    return { voiceText: pending, cardLocationText: pending };
  }
  const parts = sortEpisodes(scan.voicePartsMap.get(key) ?? []);
  if (!parts.length) {
    const none = pick(english, "台词位置：无", "Dialogue location: None");
    return { voiceText: none, cardLocationText: none };
  }
  return {
    voiceText: `${pick(english, "台词位置：", "Dialogue location: ")}${parts.join(", ")}`,
    cardLocationText: pick(english, `台词位置：${parts.length} 个分片`, `Dialogue location: ${plural(parts.length, "episode")}`),
  };
}

async function chooseReferenceVideo(index: AssetMediaIndex, name: string, modifiedTimeMs: (path: string) => Promise<number>) {
  const [plain, local] = await Promise.all([lookupFile(index, characterVideoLookup(name)), lookupFile(index, characterLocalReferenceLookup(name))]);
  let chosen = local ?? plain;
  if (plain && local) {
    const [plainTime, localTime] = await Promise.all([modifiedTimeMs(plain).catch(() => 0), modifiedTimeMs(local).catch(() => 0)]);
    chosen = newerReferenceVideo(plain, local, plainTime, localTime);
  }
  if (!chosen) return { referenceVideoPath: null, referenceVideoIsLocal: false, referenceVideoThumbnailPath: null };
  const stem = stemOfPath(chosen);
  const thumbnail = await index.findImage(CHARACTER_VIDEO_THUMB_DIR, [stem]);
  return {
    referenceVideoPath: chosen,
    referenceVideoIsLocal: stem.toLowerCase().endsWith(LOCAL_REFERENCE_SUFFIX),
    referenceVideoThumbnailPath: thumbnail,
  };
}

/** The character's voice: by name first, then the voice taken from an uploaded reference video. */
export async function findCharacterVoice(index: AssetMediaIndex, name: string): Promise<string | null> {
  return (await lookupFile(index, characterVoiceLookup(name))) ?? (await lookupFile(index, characterRefVideoVoiceLookup(name)));
}

type CharacterMedia = Pick<AssetItem, "imagePath" | "threeViewImagePath" | "voicePath" | "referenceVideoPath" | "referenceVideoIsLocal" | "referenceVideoThumbnailPath">;

// A lookup answered at once from listings that are in (a load lists the items' folders first);
// undefined while one is not.
const listedFile = (index: AssetMediaIndex, lookup: MediaLookup) => index.findListed(lookup.folder, lookup.stems, lookup.kind);

/** A character's media found at once, as the awaited lookups would find them; undefined when they must wait (or a reference video needs its times read). */
function listedCharacterMedia(index: AssetMediaIndex, name: string): CharacterMedia | undefined {
  const imagePath = listedFile(index, characterPortraitLookup(name));
  const threeViewImagePath = listedFile(index, characterTurnaroundLookup(name));
  const voice = listedFile(index, characterVoiceLookup(name));
  const voicePath = voice === null ? listedFile(index, characterRefVideoVoiceLookup(name)) : voice;
  const plain = listedFile(index, characterVideoLookup(name));
  const local = listedFile(index, characterLocalReferenceLookup(name));
  if (imagePath === undefined || threeViewImagePath === undefined || voicePath === undefined || plain !== null || local !== null) return undefined;
  return { imagePath, threeViewImagePath, voicePath, referenceVideoPath: null, referenceVideoIsLocal: false, referenceVideoThumbnailPath: null };
}

async function awaitedCharacterMedia(index: AssetMediaIndex, name: string, options: BuildItemsOptions): Promise<CharacterMedia> {
  const [imagePath, threeViewImagePath, voicePath, video] = await Promise.all([
    lookupFile(index, characterPortraitLookup(name)),
    lookupFile(index, characterTurnaroundLookup(name)),
    findCharacterVoice(index, name),
    chooseReferenceVideo(index, name, options.modifiedTimeMs ?? (async () => 0)),
  ]);
  return { imagePath, threeViewImagePath, voicePath, ...video };
}

function characterItem(record: AssetRecord, i: number, name: string, media: CharacterMedia, scan: StoryboardAssetScan, options: BuildItemsOptions): AssetItem {
  const { english } = options;
  const recordName = textOf(record.name);
  const key = assetNameKey(recordName);
  return {
    id: `${options.idPrefix ?? ""}character-${recordName}-${i}`,
    kind: "character",
    name,
    subtitle: textOf(record.background) || characterClothing(record) || pick(english, "暂无角色背景", "No character background"),
    description: textOf(record.description) || pick(english, "暂无角色描述", "No character description"),
    payloadIndex: i,
    raw: record,
    imagePath: media.imagePath,
    threeViewImagePath: media.threeViewImagePath,
    voicePath: media.voicePath,
    referenceVideoPath: media.referenceVideoPath,
    referenceVideoIsLocal: media.referenceVideoIsLocal,
    referenceVideoThumbnailPath: media.referenceVideoThumbnailPath,
    tag: characterTag(record),
    hasDialogue: key !== "" && scan.voicedRoleKeys.has(key),
    ...dialogueTexts(scan, key, english),
  };
}

function buildCharacter(record: AssetRecord, i: number, scan: StoryboardAssetScan, index: AssetMediaIndex, options: BuildItemsOptions): AssetItem | Promise<AssetItem> {
  const name = textOf(record.name) || pick(options.english, `未命名角色 ${i + 1}`, `Unnamed Character ${i + 1}`);
  const media = listedCharacterMedia(index, name);
  if (media) return characterItem(record, i, name, media, scan, options);
  return awaitedCharacterMedia(index, name, options).then((awaited) => characterItem(record, i, name, awaited, scan, options));
}

function partsText(counts: ReadonlyMap<string, number> | undefined, record: AssetRecord, english?: boolean) {
  if (counts?.size) return partCountText(counts, english);
  const stored = textOf(record.part_display);
  return english ? translatePartDisplay(stored) : stored;
}

function buildScene(record: AssetRecord, i: number, scan: StoryboardAssetScan, imagePath: string | null, options: BuildItemsOptions): AssetItem {
  const { english } = options;
  const recordName = textOf(record.name);
  const counts = scan.scenePartCountsMap.get(assetNameKey(recordName));
  const storyboardPartsText = partsText(counts, record, english);
  return {
    id: `${options.idPrefix ?? ""}scene-${recordName}-${i}`,
    kind: "scene",
    name: recordName || pick(english, `未命名场景 ${i + 1}`, `Unnamed Scene ${i + 1}`),
    subtitle: textOf(record.type) || pick(english, "场景", "Scene"),
    description: textOf(record.description) || firstText(record, SCENE_DETAIL_KEYS) || pick(english, "暂无场景描述", "No scene description"),
    payloadIndex: i,
    raw: record,
    imagePath,
    storyboardPartsText,
    cardLocationText: locationText(scan, counts, textOf(record.part_display), english),
  };
}

function propSubtitle(record: AssetRecord, english?: boolean) {
  const background = textOf(record.background);
  const lower = background.toLowerCase();
  const generic = !background || background === "待分镜" || background === "无" || lower === "none" || /EP\d+/i.test(background);
  return generic ? pick(english, "道具", "Prop") : background;
}

function buildProp(record: AssetRecord, i: number, scan: StoryboardAssetScan, imagePath: string | null, options: BuildItemsOptions): AssetItem {
  const { english } = options;
  const recordName = textOf(record.name);
  const counts = scan.propPartCountsMap.get(assetNameKey(recordName));
  return {
    id: `${options.idPrefix ?? ""}prop-${recordName}-${i}`,
    kind: "prop",
    name: recordName || pick(english, `未命名道具 ${i + 1}`, `Unnamed Prop ${i + 1}`),
    subtitle: propSubtitle(record, english),
    description: textOf(record.description) || pick(english, "暂无道具描述", "No prop description"),
    payloadIndex: i,
    raw: record,
    imagePath,
    storyboardPartsText: partsText(counts, record, english),
    cardLocationText: locationText(scan, counts, textOf(record.part_display) || textOf(record.background), english),
  };
}

/** "EP01_SC02", "EP01_SC02-EP01_SC05" or the unknown-shot text. */
export function wardrobeRangeText(entry: AssetRecord, english?: boolean): string {
  const from = textOf(entry.from_sc);
  const to = textOf(entry.to_sc);
  if (!from || !to) return pick(english, "未知分镜", "Unknown shot");
  return from === to ? from : `${from}-${to}`;
}

async function buildWardrobes(entries: readonly LoadedWardrobeEntry[], index: AssetMediaIndex, options: BuildItemsOptions): Promise<AssetItem[]> {
  const { english } = options;
  const perCharacter = new Map<string, number>();
  const numbered = entries.map((entry) => {
    const key = assetNameKey(entry.name);
    const n = (perCharacter.get(key) ?? 0) + 1;
    perCharacter.set(key, n);
    return n;
  });
  return Promise.all(
    entries.map(async (entry, i) => {
      const n = numbered[i]!;
      const part = entry.part_num;
      const episode = episodeLabel(part);
      const [videoLookup, thumbLookup] = wardrobeReferenceLookups(entry, part);
      const [imagePath, referenceVideoPath, referenceVideoThumbnailPath, voicePath] = await Promise.all([
        lookupFile(index, wardrobePictureLookup(entry, part)),
        lookupFile(index, videoLookup!),
        lookupFile(index, thumbLookup!),
        findCharacterVoice(index, entry.name),
      ]);
      const item: AssetItem = {
        id: `${options.idPrefix ?? ""}wardrobe-${episode}-${wardrobeStem(entry)}-${n}`,
        kind: "wardrobe",
        name: pick(english, `${entry.name}-套装${n}`, `${entry.name}-Outfit ${n}`),
        subtitle: pick(english, `${episode}｜本套服装适用分镜：`, `${episode} | Scenes for this wardrobe: `) + wardrobeRangeText(entry, english),
        description: characterClothing(entry) || textOf(entry.redesign_reason) || pick(english, "当前暂无换装内容", "No wardrobe content yet"),
        payloadIndex: i,
        raw: entry,
        imagePath,
        referenceVideoPath,
        referenceVideoIsLocal: !!referenceVideoPath,
        referenceVideoThumbnailPath,
        voicePath,
      };
      return item;
    }),
  );
}

// Items found at once are not each wrapped in a promise: a library has hundreds.
const settled = <T>(values: Array<T | Promise<T>>): T[] | Promise<T[]> => (values.some((value) => value instanceof Promise) ? Promise.all(values) : (values as T[]));

function withPicture(index: AssetMediaIndex, lookup: MediaLookup, build: (imagePath: string | null) => AssetItem): AssetItem | Promise<AssetItem> {
  const listed = listedFile(index, lookup);
  return listed !== undefined ? build(listed) : lookupFile(index, lookup).then(build);
}

// Each kind is built in a task of its own, so a library of hundreds of items does not hold the page
// for the whole build.
const inTask = <T>(build: () => T | Promise<T>): Promise<T> => new Promise<void>((resolve) => setTimeout(resolve, 0)).then(build);

/** Every item of one load, all kinds built at once. */
export async function buildAssetItems(
  payloads: AssetPayloads,
  scan: StoryboardAssetScan,
  index: AssetMediaIndex,
  options: BuildItemsOptions = {},
): Promise<AssetItemLists> {
  const [characters, scenes, props, wardrobes] = await Promise.all([
    inTask(() => settled(payloads.characters.map((record, i) => buildCharacter(record, i, scan, index, options)))),
    inTask(() =>
      settled(
        payloads.scenes.map((record, i) =>
          withPicture(index, scenePictureLookup(textOf(record.name) || `未命名场景 ${i + 1}`), (imagePath) => buildScene(record, i, scan, imagePath, options)),
        ),
      ),
    ),
    inTask(() =>
      settled(
        payloads.props.map((record, i) =>
          withPicture(index, propPictureLookup(textOf(record.name) || `未命名道具 ${i + 1}`), (imagePath) => buildProp(record, i, scan, imagePath, options)),
        ),
      ),
    ),
    options.wardrobeEntries ? buildWardrobes(options.wardrobeEntries, index, options) : Promise.resolve([]),
  ]);
  return { characters, scenes, props, wardrobes };
}
