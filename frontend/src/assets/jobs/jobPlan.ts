// The picture jobs of a bulk run: one per picture, with priorities, prerequisites and the
// references each uses, built from the records and the pictures the library shows.
import type { AssetItem, AssetItemLists } from "@/lib/assets/items";
import type { AssetPayloads } from "@/lib/assets/listFiles";
import {
  characterLocalReferenceLookup,
  characterLocalReferenceThumbnailLookup,
  characterPortraitLookup,
  characterPortraitPath,
  characterTurnaroundLookup,
  characterTurnaroundPath,
  olderWardrobeLookups,
  propPictureLookup,
  propPicturePath,
  scenePictureLookup,
  scenePicturePath,
  wardrobePictureLookup,
  wardrobePicturePath,
  wardrobeReferenceLookups,
  type MediaLookup,
} from "@/lib/assets/mediaFiles";
import { assetFileStem, assetNameKey } from "@/lib/assets/names";
import {
  buildCharacterPortraitPrompt,
  buildCharacterTurnaroundPrompt,
  buildDerivedScenePrompt,
  buildPropImagePrompt,
  buildSceneFourViewPrompt,
  buildWardrobeImagePrompt,
  characterImageSize,
  DEFAULT_ASSET_IMAGE_SIZE,
  isMainOnlyProject,
  projectStylePrompt,
  type StyledProject,
} from "@/lib/assets/prompts";
import { findBaseScene, isNarratorRecord, textOf, type AssetRecord } from "@/lib/assets/records";
import { tj } from "./texts";

export type BulkKind = "all" | "character" | "three-view" | "scene" | "prop" | "wardrobe";
export type JobKind = "character" | "three-view" | "scene" | "prop" | "wardrobe";

export const BULK_ACTION_IDS: Record<BulkKind, string> = {
  all: "image-all",
  character: "image-character",
  "three-view": "image-three-view",
  scene: "image-scene",
  prop: "image-prop",
  wardrobe: "image-wardrobe",
};

export interface ImageJob {
  taskId: string;
  kind: JobKind;
  name: string;
  item: AssetRecord;
  prompt: string;
  relativePath: string;
  existingPath?: string | null;
  imageSlotKey: string;
  dependencies: string[];
  priority: number;
  referencePaths: string[];
  referencePathsAfterDependencies?: string[];
  blockedReason?: string;
  width: number;
  height: number;
  aspectRatio: string;
  /** The read variants of the slot; all but the output are deleted before the job runs. */
  lookups: MediaLookup[];
  /** Files that stop being valid once the picture is new (local reference videos). */
  staleLookups: MediaLookup[];
}

export interface PlanInput {
  kind: BulkKind;
  project: StyledProject;
  payloads: AssetPayloads;
  items: AssetItemLists;
}

export const slotKey = (kind: "character" | "scene" | "prop" | "wardrobe", slot: "main" | "three-view" | "asset", name: string) =>
  `${kind}:${slot}:${assetFileStem(name).toLowerCase()}`;

const byIndex = (items: readonly AssetItem[]) => new Map(items.map((item) => [item.payloadIndex, item]));
const existing = (path: string | null | undefined) => textOf(path) || null;

export function characterStaleLookups(name: string): MediaLookup[] {
  return [characterLocalReferenceLookup(name), characterLocalReferenceThumbnailLookup(name)];
}

/** The jobs of a run in the order characters, turnarounds, scenes, props, wardrobe entries. */
export function planImageJobs({ kind, project, payloads, items }: PlanInput): ImageJob[] {
  const all = kind === "all";
  const wants = (k: JobKind) => all || kind === k;
  const style = projectStylePrompt(project);
  const mainOnly = isMainOnlyProject(project);
  const characterItems = byIndex(items.characters);
  const sceneItems = byIndex(items.scenes);
  const propItems = byIndex(items.props);
  const jobs: ImageJob[] = [];
  const size = DEFAULT_ASSET_IMAGE_SIZE;

  const characters = payloads.characters
    .map((record, index) => ({ record, item: characterItems.get(index), name: textOf(record.name) }))
    .filter((c) => c.name && !isNarratorRecord(c.record));

  if (wants("character")) {
    for (const c of characters) {
      const s = characterImageSize(c.record, style, mainOnly);
      jobs.push({
        taskId: `character::${c.name}`,
        kind: "character",
        name: c.name,
        item: c.record,
        prompt: buildCharacterPortraitPrompt(c.record, style, mainOnly),
        relativePath: characterPortraitPath(c.name),
        existingPath: existing(c.item?.imagePath),
        imageSlotKey: slotKey("character", "main", c.name),
        dependencies: [],
        priority: 30,
        referencePaths: [],
        width: s.width,
        height: s.height,
        aspectRatio: s.aspectRatio,
        lookups: [characterPortraitLookup(c.name)],
        staleLookups: characterStaleLookups(c.name),
      });
    }
  }

  if (wants("three-view") && !mainOnly) {
    for (const c of characters) {
      const portrait = existing(c.item?.imagePath);
      if (!all && !portrait) continue;
      const planned = characterPortraitPath(c.name);
      jobs.push({
        taskId: `three-view::${c.name}`,
        kind: "three-view",
        name: c.name,
        item: c.record,
        prompt: buildCharacterTurnaroundPrompt(c.record, style),
        relativePath: characterTurnaroundPath(c.name),
        existingPath: existing(c.item?.threeViewImagePath),
        imageSlotKey: slotKey("character", "three-view", c.name),
        dependencies: all ? [`character::${c.name}`] : [],
        priority: 40,
        referencePaths: [portrait ?? planned],
        referencePathsAfterDependencies: all ? [planned] : undefined,
        width: size.width,
        height: size.height,
        aspectRatio: size.aspectRatio,
        lookups: [characterTurnaroundLookup(c.name)],
        staleLookups: characterStaleLookups(c.name),
      });
    }
  }

  if (wants("scene")) {
    payloads.scenes.forEach((record, index) => {
      const name = textOf(record.name);
      if (!name) return;
      const item = sceneItems.get(index);
      const derived = /派生|derived/i.test(textOf(record.type));
      const job: ImageJob = {
        taskId: `scene::${name}`,
        kind: "scene",
        name,
        item: record,
        prompt: derived ? buildDerivedScenePrompt(record) : buildSceneFourViewPrompt(record, style),
        relativePath: scenePicturePath(name, true),
        existingPath: existing(item?.imagePath),
        imageSlotKey: slotKey("scene", "asset", name),
        dependencies: [],
        priority: derived ? 10 : 30,
        referencePaths: [],
        width: size.width,
        height: size.height,
        aspectRatio: size.aspectRatio,
        lookups: [scenePictureLookup(name)],
        staleLookups: [],
      };
      if (derived) {
        const base = findBaseScene(record, payloads.scenes);
        const baseName = base ? textOf(base.name) : "";
        if (!base || !baseName) {
          const group = textOf(record.group) || tj("groupNotSet");
          job.blockedReason = tj("derivedWithoutBase", { name, group });
        } else {
          const baseItem = sceneItems.get(payloads.scenes.indexOf(base));
          const basePicture = existing(baseItem?.imagePath);
          job.dependencies = [`scene::${baseName}`];
          job.referencePaths = basePicture ? [basePicture] : [];
          job.referencePathsAfterDependencies = [scenePicturePath(baseName, true)];
        }
      }
      jobs.push(job);
    });
  }

  if (wants("prop")) {
    payloads.props.forEach((record, index) => {
      const name = textOf(record.name);
      if (!name) return;
      jobs.push({
        taskId: `prop::${name}`,
        kind: "prop",
        name,
        item: record,
        prompt: buildPropImagePrompt(record, style),
        relativePath: propPicturePath(name, true),
        existingPath: existing(propItems.get(index)?.imagePath),
        imageSlotKey: slotKey("prop", "asset", name),
        dependencies: [],
        priority: 10,
        referencePaths: [],
        width: size.width,
        height: size.height,
        aspectRatio: size.aspectRatio,
        lookups: [propPictureLookup(name)],
        staleLookups: [],
      });
    });
  }

  if (wants("wardrobe")) {
    const byKey = new Map(characters.map((c) => [assetNameKey(c.name), c]));
    for (const item of items.wardrobes) {
      const entry = item.raw;
      const who = textOf(entry.name);
      const part = Number(entry.part_num);
      const owner = byKey.get(assetNameKey(who));
      if (!who || !(part > 0) || !owner) continue;
      const reference = mainOnly ? existing(owner.item?.imagePath) : existing(owner.item?.threeViewImagePath);
      const planned = mainOnly ? characterPortraitPath(owner.name) : characterTurnaroundPath(owner.name);
      if (!reference && !all) continue;
      jobs.push({
        taskId: `wardrobe::${item.id}`,
        kind: "wardrobe",
        name: item.name,
        item: entry,
        prompt: buildWardrobeImagePrompt(entry, textOf(owner.record.description), style, mainOnly),
        relativePath: wardrobePicturePath(entry, part),
        existingPath: existing(item.imagePath),
        imageSlotKey: slotKey("wardrobe", "asset", item.name),
        dependencies: all ? [`${mainOnly ? "character" : "three-view"}::${owner.name}`] : [],
        priority: 20,
        referencePaths: [reference ?? planned],
        referencePathsAfterDependencies: all ? [planned] : undefined,
        width: size.width,
        height: size.height,
        aspectRatio: size.aspectRatio,
        lookups: [wardrobePictureLookup(entry, part), ...olderWardrobeLookups(entry, part)],
        staleLookups: wardrobeReferenceLookups(entry, part),
      });
    }
  }
  return jobs;
}

export interface PreparedRun {
  jobs: ImageJob[];
  /** Jobs left out because their picture, or a prerequisite's, is already being made. */
  droppedForSlots: number;
}

/**
 * Skip-existing, the prerequisites still in the run, and the jobs whose slot is already being made
 * together with everything that waits on them, however deep.
 */
export function prepareRun(planned: ImageJob[], options: { skipExisting: boolean; generatingSlots: ReadonlySet<string> }): PreparedRun {
  let jobs = options.skipExisting ? planned.filter((job) => !job.existingPath) : [...planned];
  const ids = new Set(jobs.map((job) => job.taskId));
  jobs = jobs.map((job) => {
    const dependencies = job.dependencies.filter((id) => ids.has(id));
    const referencePaths = dependencies.length && job.referencePathsAfterDependencies?.length ? job.referencePathsAfterDependencies : job.referencePaths;
    return { ...job, dependencies, referencePaths };
  });
  const dropped = new Set(jobs.filter((job) => options.generatingSlots.has(job.imageSlotKey)).map((job) => job.taskId));
  for (let grew = dropped.size > 0; grew; ) {
    grew = false;
    for (const job of jobs) {
      if (!dropped.has(job.taskId) && job.dependencies.some((id) => dropped.has(id))) {
        dropped.add(job.taskId);
        grew = true;
      }
    }
  }
  return { jobs: jobs.filter((job) => !dropped.has(job.taskId)), droppedForSlots: dropped.size };
}
