// What each shot references and what the storyboard still lacks: the rules behind the storyboard
// section's reference lists, missing-asset lists and their hints.
import {
  CHARACTER_HANDDRAW_LABEL,
  CHARACTER_MAIN_LABEL,
  CHARACTER_TURNAROUND_LABEL,
  findPicture,
  pictureOfKind,
  wardrobePicture,
  type MediaAsset,
  type PictureAsset,
  type ReferenceKind,
  assetMatchesName,
} from "./assetFiles";
import { findAssetRecord, hasAssetDesign, type AssetPayloads } from "./assetRecords";
import { isIgnored, type AssetIgnoreMap } from "./ignoreMap";
import { episodeLabel, shotInRange } from "./shotIds";
import { shotSpeakers, voiceTypeSpeaks } from "./speakers";
import type { StoryboardRecord } from "./storyboard";
import { isWardrobeAssetName, type WardrobeEntry } from "./wardrobe";
import { distinctNames, nameKey, pickerIsEnglish, type PickText } from "./values";
import { findCharacterVoiceFile } from "./voices";

export type MissingKind = ReferenceKind | "wardrobe";

export interface PartSceneCount {
  partNum: number;
  sceneCount: number;
}

export interface MissingAssetItem {
  kind: MissingKind;
  name: string;
  key: string;
  kindLabel: string;
  partNumbers: number[];
  partSceneCounts: PartSceneCount[];
  sceneNumbers: string[];
  isAdded?: boolean;
  hasDesign?: boolean;
  hasImage?: boolean;
  isIgnored?: boolean;
}

export type AssetImageKind = "character" | "three-view" | "scene" | "prop";

export type ReferenceAction =
  | { type: "asset-image"; label: string; imageKind: AssetImageKind; item: MissingAssetItem }
  | { type: "wardrobe-image"; label: string; partNumbers: number[] };

export interface StoryboardReferenceItem {
  id: string;
  kindLabel: string;
  displayName: string;
  referenceKind: ReferenceKind;
  referenceName: string;
  imageAsset?: PictureAsset;
  videoAsset?: MediaAsset;
  voiceAsset?: MediaAsset;
  voiceOnly?: boolean;
  missingHint: string;
  action?: ReferenceAction;
}

export const KIND_LABELS: Record<MissingKind, string> = { character: "角色", scene: "场景", prop: "道具", wardrobe: "换装" };
const KIND_LABELS_EN: Record<MissingKind, string> = { character: "Character", scene: "Scene", prop: "Prop", wardrobe: "Wardrobe" };

/** The picture actions and their English texts. */
export const PICTURE_ACTIONS = {
  character: { zh: "生角色主图", en: "Generate character image" },
  "three-view": { zh: "生角色三视图", en: "Generate character turnaround" },
  scene: { zh: "生场景图", en: "Generate scene image" },
  prop: { zh: "生道具图", en: "Generate prop image" },
} as const;

export const HINT_NOT_IN_LIBRARY = "未加入资产库";
export const HINT_NOT_DESIGNED = "已添加未设计";
export const HINT_IGNORED = "已忽略，可按需添加资产";

/** A shot's speakers when it speaks, none else; `speakers` reads them from its narrator text. */
function speakersOfShot(record: StoryboardRecord, speakers: (narratorText: string) => string[] = shotSpeakers): string[] {
  return voiceTypeSpeaks(record.voiceType) ? speakers(record.narratorInstructions) : [];
}

/** The names a shot references of a kind; its speakers count as characters when it speaks. */
export function shotAssetNames(record: StoryboardRecord, kind: ReferenceKind): string[] {
  if (kind === "scene") return distinctNames(record.scenes);
  if (kind === "prop") return distinctNames(record.props);
  return distinctNames([...record.characters, ...speakersOfShot(record)]);
}

/** The first speaker of a shot, when it speaks. */
export function firstSpeakerOf(record: StoryboardRecord): string | undefined {
  return speakersOfShot(record)[0];
}

const inLibrary = (payloads: AssetPayloads, kind: ReferenceKind, name: string) => Boolean(findAssetRecord(payloads, kind, name));

interface Accumulated {
  item: MissingAssetItem;
  counts: Map<number, number>;
  scenes: Set<string>;
}

class MissingCollector {
  private readonly entries = new Map<string, Accumulated>();

  add(kind: MissingKind, name: string, keyName: string, record: StoryboardRecord, ignored = false): Accumulated {
    const mapKey = `${kind}:${nameKey(keyName)}`;
    let entry = this.entries.get(mapKey);
    if (!entry) {
      entry = {
        item: { kind, name, key: `${kind}:${keyName}`, kindLabel: KIND_LABELS[kind], partNumbers: [], partSceneCounts: [], sceneNumbers: [] },
        counts: new Map(),
        scenes: new Set(),
      };
      this.entries.set(mapKey, entry);
    }
    if (record.partNum > 0) entry.counts.set(record.partNum, (entry.counts.get(record.partNum) ?? 0) + 1);
    if (record.sceneId && !entry.scenes.has(record.sceneId)) {
      entry.scenes.add(record.sceneId);
      entry.item.sceneNumbers.push(record.sceneId);
    }
    if (ignored) entry.item.isIgnored = true;
    return entry;
  }

  items(): MissingAssetItem[] {
    return [...this.entries.values()].map(({ item, counts }) => {
      const parts = [...counts.keys()].sort((a, b) => a - b);
      return { ...item, partNumbers: parts, partSceneCounts: parts.map((partNum) => ({ partNum, sceneCount: Math.max(1, counts.get(partNum) ?? 1) })) };
    });
  }
}

const KINDS: readonly ReferenceKind[] = ["character", "scene", "prop"];

/** Answers by name for one pass: a storyboard names the same few assets in thousands of shots. */
function byName<T>(compute: (name: string) => T): (name: string) => T {
  const answers = new Map<string, T>();
  return (name) => {
    let value = answers.get(name);
    if (value === undefined && !answers.has(name)) {
      value = compute(name);
      answers.set(name, value);
    }
    return value as T;
  };
}

const perKind = <T,>(compute: (kind: ReferenceKind, name: string) => T): Record<ReferenceKind, (name: string) => T> => ({
  character: byName((name) => compute("character", name)),
  scene: byName((name) => compute("scene", name)),
  prop: byName((name) => compute("prop", name)),
});

/**
 * The names a shot lists of a kind, as written. A pass over thousands of shots skips a shot's names
 * of a kind when each of them is one the pass leaves out whatever the shot: its distinct names are a
 * part of them, so the shot would add nothing.
 */
const ownNames = (record: StoryboardRecord, kind: ReferenceKind): readonly string[] => (kind === "character" ? record.characters : kind === "scene" ? record.scenes : record.props);

/** The wardrobe entries by part and character key, for `coveringWardrobeEntries` over many shots. */
function wardrobeEntriesByCharacter(entries: readonly WardrobeEntry[]): Map<string, WardrobeEntry[]> {
  const byCharacter = new Map<string, WardrobeEntry[]>();
  for (const entry of entries) {
    const key = `${entry.partNum}:${nameKey(entry.name)}`;
    const list = byCharacter.get(key);
    if (list) list.push(entry);
    else byCharacter.set(key, [entry]);
  }
  return byCharacter;
}

function coveringFrom(byCharacter: ReadonlyMap<string, readonly WardrobeEntry[]>, record: StoryboardRecord, character: string): WardrobeEntry[] {
  if (byCharacter.size === 0) return [];
  const candidates = byCharacter.get(`${record.partNum}:${nameKey(character)}`);
  return candidates ? candidates.filter((entry) => shotInRange(record.sceneId, entry.fromScene, entry.toScene)) : [];
}

/** "present" for a name the list leaves out (wardrobe names, ignored ones unless asked, ones with a picture). */
function missingVerdict(
  kind: ReferenceKind,
  name: string,
  payloads: AssetPayloads,
  imageAssets: readonly PictureAsset[],
  ignoreMap: AssetIgnoreMap,
  includeIgnored: boolean,
): "present" | "ignored" | "missing" {
  if (kind === "character" && isWardrobeAssetName(name)) return "present";
  const ignored = isIgnored(ignoreMap, kind, name);
  if (ignored) return includeIgnored ? "ignored" : "present";
  return inLibrary(payloads, kind, name) && pictureOfKind(imageAssets, kind, name) ? "present" : "missing";
}

function withFlags(item: MissingAssetItem, payloads: AssetPayloads, imageAssets: readonly PictureAsset[]): MissingAssetItem {
  const kind = item.kind as ReferenceKind;
  return {
    ...item,
    isAdded: inLibrary(payloads, kind, item.name),
    hasDesign: hasAssetDesign(payloads, kind, item.name),
    hasImage: Boolean(pictureOfKind(imageAssets, kind, item.name)),
    isIgnored: Boolean(item.isIgnored),
  };
}

/** The assets the storyboard names that are not in the library or have no picture. */
export function listMissingAssets(
  records: readonly StoryboardRecord[],
  assetPayloads: AssetPayloads,
  imageAssets: readonly PictureAsset[],
  ignoreMap: AssetIgnoreMap,
  includeIgnored = false,
): MissingAssetItem[] {
  const scan = missingAssetsScan(assetPayloads, imageAssets, ignoreMap, includeIgnored);
  scan.add(records);
  return scan.items();
}

/** A pass over records taken a slice at a time, in their order, so a long list can be split between frames. */
export interface RecordScan<T> {
  add(records: readonly StoryboardRecord[]): void;
  items(): T[];
}

/** `listMissingAssets` as a scan. */
export function missingAssetsScan(assetPayloads: AssetPayloads, imageAssets: readonly PictureAsset[], ignoreMap: AssetIgnoreMap, includeIgnored = false): RecordScan<MissingAssetItem> {
  const collector = new MissingCollector();
  const verdict = perKind((kind, name) => missingVerdict(kind, name, assetPayloads, imageAssets, ignoreMap, includeIgnored));
  const present = perKind((kind, raw) => {
    const name = raw.trim();
    return !name || verdict[kind](name) === "present";
  });
  const speakersOf = byName(shotSpeakers);
  const add = (records: readonly StoryboardRecord[]) => {
    for (const record of records) {
      for (const kind of KINDS) {
        if (ownNames(record, kind).every(present[kind]) && (kind !== "character" || speakersOfShot(record, speakersOf).every(present.character))) continue;
        for (const name of shotAssetNames(record, kind)) {
          const found = verdict[kind](name);
          if (found !== "present") collector.add(kind, name, name, record, found === "ignored");
        }
      }
    }
  };
  const items = () => {
    const all = collector.items().map((item) => withFlags(item, assetPayloads, imageAssets));
    return includeIgnored ? [...all.filter((item) => !item.isIgnored), ...all.filter((item) => item.isIgnored)] : all;
  };
  return { add, items };
}

/** The missing-asset item of one name in one shot. */
export function missingAssetItemOfShot(
  record: StoryboardRecord,
  kind: ReferenceKind,
  name: string,
  assetPayloads: AssetPayloads,
  imageAssets: readonly PictureAsset[],
  ignoreMap: AssetIgnoreMap,
): MissingAssetItem {
  const collector = new MissingCollector();
  collector.add(kind, name.trim(), name.trim(), record, isIgnored(ignoreMap, kind, name));
  return withFlags(collector.items()[0], assetPayloads, imageAssets);
}

/** The wardrobe entries of the shot's part for a character that cover the shot. */
export function coveringWardrobeEntries(record: StoryboardRecord, character: string, wardrobeEntries: readonly WardrobeEntry[]): WardrobeEntry[] {
  const key = nameKey(character);
  return wardrobeEntries.filter((entry) => entry.partNum === record.partNum && nameKey(entry.name) === key && shotInRange(record.sceneId, entry.fromScene, entry.toScene));
}

interface CharacterReferences {
  main?: PictureAsset;
  turnaround?: PictureAsset;
  video?: MediaAsset;
}

function characterReferences(name: string, imageAssets: readonly PictureAsset[], referenceVideoAssets: readonly MediaAsset[]): CharacterReferences {
  return {
    main: findPicture(imageAssets, name, (label) => label === CHARACTER_MAIN_LABEL),
    turnaround: findPicture(imageAssets, name, (label) => label === CHARACTER_TURNAROUND_LABEL) ?? findPicture(imageAssets, name, (label) => label === CHARACTER_HANDDRAW_LABEL),
    video: referenceVideoAssets.find((video) => assetMatchesName(video, name)),
  };
}

/** The pictures the library's assets still lack for the shots that use them. */
export function listMissingImages(
  records: readonly StoryboardRecord[],
  assetPayloads: AssetPayloads,
  imageAssets: readonly PictureAsset[],
  referenceVideoAssets: readonly MediaAsset[],
  wardrobeEntries: readonly WardrobeEntry[],
  ignoreMap: AssetIgnoreMap,
  mainOnly = false,
): MissingAssetItem[] {
  const scan = missingImagesScan(assetPayloads, imageAssets, referenceVideoAssets, wardrobeEntries, ignoreMap, mainOnly);
  scan.add(records);
  return scan.items();
}

/** `listMissingImages` as a scan. */
export type MissingImagesScan = RecordScan<MissingAssetItem>;

export function missingImagesScan(
  assetPayloads: AssetPayloads,
  imageAssets: readonly PictureAsset[],
  referenceVideoAssets: readonly MediaAsset[],
  wardrobeEntries: readonly WardrobeEntry[],
  ignoreMap: AssetIgnoreMap,
  mainOnly = false,
): MissingImagesScan {
  const collector = new MissingCollector();
  const counted = perKind((kind, name) => inLibrary(assetPayloads, kind, name) && !isIgnored(ignoreMap, kind, name));
  const hasPicture = perKind((kind, name) => Boolean(pictureOfKind(imageAssets, kind, name)));
  const usable = byName((name) => {
    const refs = characterReferences(name, imageAssets, referenceVideoAssets);
    return Boolean(mainOnly ? refs.main ?? refs.video : refs.turnaround ?? refs.video);
  });
  const hasWardrobePicture = byName((assetName) => Boolean(wardrobePicture(imageAssets, assetName)));
  const byCharacter = wardrobeEntriesByCharacter(wardrobeEntries);
  const wardrobeNames = new Set(wardrobeEntries.map((entry) => nameKey(entry.name)));
  // Names that add nothing in any shot: not counted, or with their picture and (characters) no wardrobe entry.
  const leftOut = perKind((kind, raw) => {
    const name = raw.trim();
    if (!name || !counted[kind](name)) return true;
    if (kind !== "character") return hasPicture[kind](name);
    return !wardrobeNames.has(nameKey(name)) && usable(name);
  });
  const add = (records: readonly StoryboardRecord[]) => {
    for (const record of records) {
      for (const kind of KINDS) {
        const names = ownNames(record, kind);
        if (names.every(leftOut[kind])) continue;
        for (const name of distinctNames(names)) {
          if (!counted[kind](name)) continue;
          if (kind !== "character") {
            if (!hasPicture[kind](name)) collector.add(kind, name, name, record);
            continue;
          }
          const covering = coveringFrom(byCharacter, record, name);
          if (covering.length === 0 && !usable(name)) collector.add("character", name, name, record);
          for (const entry of covering) {
            if (!hasWardrobePicture(entry.assetName)) collector.add("wardrobe", entry.displayName, entry.assetName, record);
          }
        }
      }
    }
  };
  return { add, items: () => collector.items() };
}

/** "场景（2个）、道具（1个）" for the missing items of one part or of all. */
export function summarizeMissingByKind(items: readonly MissingAssetItem[], partNum: number | null | undefined, pick: PickText): string {
  const english = pickerIsEnglish(pick);
  const chosen = partNum ? items.filter((item) => item.partNumbers.includes(partNum)) : items;
  const order: MissingKind[] = ["scene", "prop", "character", "wardrobe"];
  return order
    .map((kind) => {
      const names = new Set(chosen.filter((item) => item.kind === kind).map((item) => nameKey(item.name)));
      if (names.size === 0) return "";
      return english ? `${KIND_LABELS_EN[kind]} (${names.size})` : `${KIND_LABELS[kind]}（${names.size}个）`;
    })
    .filter(Boolean)
    .join(english ? ", " : "、");
}

export function missingItemShotCount(item: MissingAssetItem): number {
  if (item.partSceneCounts.length === 0) return item.partNumbers.length;
  return item.partSceneCounts.reduce((total, part) => total + Math.max(1, part.sceneCount), 0);
}

export function missingItemPartText(item: MissingAssetItem, pick: PickText): string {
  const english = pickerIsEnglish(pick);
  if (item.partSceneCounts.length > 0) {
    return item.partSceneCounts
      .map(({ partNum, sceneCount }) => {
        const count = Math.max(1, sceneCount);
        return english ? `${episodeLabel(partNum)}:${count} ${count === 1 ? "shot" : "shots"}` : `${episodeLabel(partNum)}:${count}个分镜`;
      })
      .join(english ? ", " : "，");
  }
  if (item.partNumbers.length === 0) return "—";
  return item.partNumbers.map(episodeLabel).join(english ? ", " : "，");
}

function stateHint(payloads: AssetPayloads, kind: ReferenceKind, name: string, ignoreMap: AssetIgnoreMap, missingInLibrary: string): string {
  let hint = HINT_NOT_IN_LIBRARY;
  if (inLibrary(payloads, kind, name)) hint = missingInLibrary;
  if (inLibrary(payloads, kind, name) && !hasAssetDesign(payloads, kind, name)) hint = HINT_NOT_DESIGNED;
  if (isIgnored(ignoreMap, kind, name)) hint = HINT_IGNORED;
  return hint;
}

function pictureAction(label: string, imageKind: AssetImageKind, item: MissingAssetItem, payloads: AssetPayloads, ignoreMap: AssetIgnoreMap, kind: ReferenceKind, name: string): ReferenceAction | undefined {
  if (!inLibrary(payloads, kind, name) || !hasAssetDesign(payloads, kind, name) || isIgnored(ignoreMap, kind, name)) return undefined;
  return { type: "asset-image", label, imageKind, item };
}

export interface ShotReferenceInput {
  record: StoryboardRecord;
  assetPayloads: AssetPayloads;
  imageAssets: readonly PictureAsset[];
  referenceVideoAssets: readonly MediaAsset[];
  voiceAssets: readonly MediaAsset[];
  voiceMapping: unknown;
  ignoreMap: AssetIgnoreMap;
  wardrobeEntries: readonly WardrobeEntry[];
  mainOnly?: boolean;
}

/** The references of one shot, with what is missing and how to make it. */
export function buildShotReferences(input: ShotReferenceInput): StoryboardReferenceItem[] {
  const { record, assetPayloads: payloads, imageAssets, referenceVideoAssets, voiceAssets, voiceMapping, ignoreMap, wardrobeEntries } = input;
  const mainOnly = input.mainOnly ?? false;
  const rows: StoryboardReferenceItem[] = [];
  const characters = distinctNames(record.characters).filter((name) => !isIgnored(ignoreMap, "character", name));
  const speaker = firstSpeakerOf(record);
  const speakerVoice = findCharacterVoiceFile(voiceAssets, voiceMapping, speaker);
  let voiceTaken = false;
  const takeVoice = (name: string) => {
    if (voiceTaken || !speakerVoice || !speaker || nameKey(name) !== nameKey(speaker)) return undefined;
    voiceTaken = true;
    return speakerVoice;
  };

  for (const name of characters) {
    if (isWardrobeAssetName(name) || coveringWardrobeEntries(record, name, wardrobeEntries).length > 0) continue;
    const refs = characterReferences(name, imageAssets, referenceVideoAssets);
    const item = missingAssetItemOfShot(record, "character", name, payloads, imageAssets, ignoreMap);
    let missingHint = "";
    let action: ReferenceAction | undefined;
    if (refs.video) {
      // A reference video stands for the character's pictures.
    } else if (mainOnly) {
      if (!refs.main) {
        missingHint = stateHint(payloads, "character", name, ignoreMap, "缺少角色主图");
        action = pictureAction("生角色图", "character", item, payloads, ignoreMap, "character", name);
      }
    } else if (!refs.turnaround && refs.main) {
      missingHint = "缺少角色三视图";
      action = pictureAction(PICTURE_ACTIONS["three-view"].zh, "three-view", item, payloads, ignoreMap, "character", name);
    } else if (!refs.turnaround) {
      missingHint = stateHint(payloads, "character", name, ignoreMap, "缺少角色主图");
      action = pictureAction(PICTURE_ACTIONS.character.zh, "character", item, payloads, ignoreMap, "character", name);
    }
    rows.push({
      id: `character:${name.toLowerCase()}`,
      kindLabel: KIND_LABELS.character,
      displayName: name,
      referenceKind: "character",
      referenceName: name,
      videoAsset: refs.video,
      voiceAsset: takeVoice(name),
      imageAsset: refs.video ? undefined : mainOnly ? refs.main : refs.turnaround ?? refs.main,
      missingHint,
      action,
    });
  }

  const plainCharacters = characters.filter((name) => !isWardrobeAssetName(name));
  for (const entry of wardrobeEntries) {
    if (isIgnored(ignoreMap, "character", entry.assetName)) continue;
    const namedByAsset = characters.some((name) => nameKey(name) === nameKey(entry.assetName));
    const covering =
      entry.partNum === record.partNum && plainCharacters.some((name) => nameKey(name) === nameKey(entry.name)) && shotInRange(record.sceneId, entry.fromScene, entry.toScene);
    if (!namedByAsset && !covering) continue;
    const picture = wardrobePicture(imageAssets, entry.assetName);
    rows.push({
      id: `wardrobe:${entry.assetName.toLowerCase()}`,
      kindLabel: KIND_LABELS.wardrobe,
      displayName: entry.displayName,
      referenceKind: "character",
      referenceName: namedByAsset ? entry.assetName : entry.name,
      imageAsset: picture,
      voiceAsset: takeVoice(entry.name),
      missingHint: picture ? "" : "缺少换装图",
      action: picture ? undefined : { type: "wardrobe-image", label: "生换装图", partNumbers: [entry.partNum] },
    });
  }

  for (const kind of ["scene", "prop"] as const) {
    const word = KIND_LABELS[kind];
    for (const name of distinctNames(kind === "scene" ? record.scenes : record.props)) {
      if (isIgnored(ignoreMap, kind, name)) continue;
      const picture = pictureOfKind(imageAssets, kind, name);
      const item = picture ? undefined : missingAssetItemOfShot(record, kind, name, payloads, imageAssets, ignoreMap);
      rows.push({
        id: `${kind}:${name.toLowerCase()}`,
        kindLabel: word,
        displayName: name,
        referenceKind: kind,
        referenceName: name,
        imageAsset: picture,
        missingHint: picture ? "" : stateHint(payloads, kind, name, ignoreMap, `缺少${word}图`),
        action: item ? pictureAction(PICTURE_ACTIONS[kind].zh, kind, item, payloads, ignoreMap, kind, name) : undefined,
      });
    }
  }

  if (speaker && speakerVoice && !voiceTaken) {
    rows.push({ id: `voice:${speaker.toLowerCase()}`, kindLabel: "音色", displayName: speaker, referenceKind: "character", referenceName: "", voiceAsset: speakerVoice, voiceOnly: true, missingHint: "" });
  }

  const seen = new Set<string>();
  return rows.filter((row) => {
    if (seen.has(row.id)) return false;
    seen.add(row.id);
    return true;
  });
}

export interface ShotReferenceCountInput {
  record: StoryboardRecord;
  imageAssets: readonly PictureAsset[];
  referenceVideoAssets: readonly MediaAsset[];
  wardrobeEntries: readonly WardrobeEntry[];
  ignoreMap: AssetIgnoreMap;
  mainOnly?: boolean;
}

export interface ShotReferenceCounts {
  referenceCount: number;
  missingCount: number;
}

/**
 * What a shot card shows: how many references the shot has and how many lack a picture. A
 * character changed by wardrobe entries counts once per covering entry instead of itself.
 */
export function shotReferenceCounts(input: ShotReferenceCountInput): ShotReferenceCounts {
  const { record, imageAssets, referenceVideoAssets, wardrobeEntries, ignoreMap } = input;
  const mainOnly = input.mainOnly ?? false;
  const characters = distinctNames(record.characters);
  let referenceCount = characters.length;
  let missingCount = 0;
  for (const name of characters) {
    if (isIgnored(ignoreMap, "character", name)) continue;
    if (isWardrobeAssetName(name)) {
      if (!wardrobePicture(imageAssets, name)) missingCount += 1;
      continue;
    }
    const covering = coveringWardrobeEntries(record, name, wardrobeEntries);
    if (covering.length > 0) {
      referenceCount += covering.length - 1;
      missingCount += covering.filter((entry) => !wardrobePicture(imageAssets, entry.assetName)).length;
      continue;
    }
    const refs = characterReferences(name, imageAssets, referenceVideoAssets);
    if (!(mainOnly ? refs.main ?? refs.video : refs.turnaround ?? refs.video)) missingCount += 1;
  }
  for (const kind of ["scene", "prop"] as const) {
    const names = distinctNames(kind === "scene" ? record.scenes : record.props);
    referenceCount += names.length;
    missingCount += names.filter((name) => !isIgnored(ignoreMap, kind, name) && !pictureOfKind(imageAssets, kind, name)).length;
  }
  return { referenceCount, missingCount };
}
