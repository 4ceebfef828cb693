// Saving edited assets, uploading reference pictures and adding wardrobe entries.
import { pair } from "@/i18n";
import { buildAbsoluteProjectPath, type ProjectFolderHolder } from "@/lib/paths";
import { assetNameKey, wardrobeStem } from "@/lib/assets/names";
import { locateRecord, updateAssetPayloads, type AssetPayloads } from "@/lib/assets/listFiles";
import {
  characterPortraitLookup,
  characterPortraitPath,
  characterTurnaroundLookup,
  characterTurnaroundPath,
  propPictureLookup,
  propPicturePath,
  scenePictureLookup,
  scenePicturePath,
  olderWardrobeLookups,
  wardrobeFolder,
  wardrobePictureLookup,
  wardrobePicturePath,
  wardrobeReferenceLookups,
  type MediaLookup,
} from "@/lib/assets/mediaFiles";
import { textOf, type AssetRecord } from "@/lib/assets/records";
import { sortEpisodes, type StoryboardAssetScan } from "@/lib/assets/storyboardScan";
import { locateWardrobeEntry, openWardrobeFile, saveWardrobeFile, wardrobeFileName, wardrobeFrom, wardrobeTo } from "@/lib/assets/wardrobeFiles";
import type { AssetItem } from "@/lib/assets/items";
import { editValuesToRecord, type DialogValues } from "../merging";
import { deleteFound, localReferenceLookups } from "./assetFiles";
import { defaultLibraryStore, type LibraryFileStore } from "./projectFiles";

const payloadKey = { character: "characters", scene: "scenes", prop: "props" } as const;

/** The dialogue marker of a character from the storyboard scan. */
export function dialogueMarker(name: unknown, scan: StoryboardAssetScan | null | undefined): string {
  if (!scan?.hasStoryboardOutputs) return "待分镜";
  const parts = sortEpisodes(scan.voicePartsMap.get(assetNameKey(name)) ?? []);
  return parts.length ? `是：${parts.join("、")}` : "否";
}

export async function saveAssetEdit(
  projectId: string,
  payloads: AssetPayloads,
  item: AssetItem,
  values: DialogValues,
  passthrough: AssetRecord,
  scan: StoryboardAssetScan | null,
  store: LibraryFileStore = defaultLibraryStore,
): Promise<AssetPayloads> {
  if (item.kind === "wardrobe") throw new Error(pair("换装请用换装保存", "Save wardrobe entries with the wardrobe save"));
  const record = editValuesToRecord(item, values, passthrough);
  if (item.kind === "character") {
    if (!("is_human_shape" in record) && !("isHumanShape" in record)) record.is_human_shape = "true";
    record["是否需要配音"] = dialogueMarker(record.name, scan);
  }
  const key = payloadKey[item.kind];
  const shown = payloads[key][item.payloadIndex];
  return updateAssetPayloads(
    projectId,
    (current) => {
      const list = [...current[key]];
      const at = locateRecord(list, shown, item.payloadIndex);
      // A record another writer removed meanwhile comes back as edited rather than being lost.
      if (at < 0) list.push(record);
      else list[at] = record;
      const next = { ...current, [key]: list };
      return { payloads: next, result: next };
    },
    { store },
  );
}

const extensionOf = (path: string) => path.slice(path.lastIndexOf(".") + 1);

export async function saveWardrobeEdit(projectId: string, item: AssetItem, values: DialogValues, store: LibraryFileStore = defaultLibraryStore): Promise<void> {
  const { file, index, part } = await locateWardrobeEntry(projectId, item.raw, store);
  const edited: AssetRecord = { ...file.entries[index]! };
  for (const key of ["name", "from_sc", "to_sc", "redesign_reason", "clothing"]) edited[key] = textOf(values[key]);
  const entries = [...file.entries];
  entries[index] = edited;

  let moved: { from: string; to: string } | null = null;
  const picture = textOf(item.imagePath);
  if (picture) {
    const target = `${wardrobeFolder(part)}/${wardrobeStem(edited)}.${extensionOf(picture)}`;
    if (target.toLowerCase() !== picture.toLowerCase()) {
      const ok = await store.moveProjectFile(projectId, picture, target);
      if (!ok) throw new Error(pair("未找到当前换装图片，无法按新的分镜范围重命名", "The current wardrobe picture was not found, so it cannot be renamed for the new shot range"));
      moved = { from: picture, to: target };
    }
  }
  try {
    await saveWardrobeFile(projectId, file, entries, store);
  } catch (error) {
    if (!moved) throw error;
    const saveError = error instanceof Error ? error.message : String(error);
    let restoreError = "";
    try {
      if (!(await store.moveProjectFile(projectId, moved.to, moved.from))) restoreError = pair("重命名后的换装图片不存在", "The renamed wardrobe picture does not exist");
    } catch (restore) {
      restoreError = restore instanceof Error ? restore.message : String(restore);
    }
    if (restoreError) throw new Error(pair(`保存换装数据失败：${saveError}；同时恢复图片文件名失败：${restoreError}`, `Failed to save the wardrobe data: ${saveError}; also failed to restore the image filename: ${restoreError}`), { cause: error });
    throw error;
  }
}

export type UploadSlot = "portrait" | "turnaround" | "scene" | "prop" | "wardrobe";

export interface UploadTarget {
  target: string;
  lookups: MediaLookup[];
  alsoDelete: MediaLookup[];
}

/** Where an uploaded reference picture goes and what it replaces. */
export function uploadTarget(slot: UploadSlot, item: Pick<AssetItem, "name" | "raw">): UploadTarget {
  const name = slot === "wardrobe" ? textOf(item.raw.name) : textOf(item.raw.name) || item.name;
  switch (slot) {
    case "portrait":
      return { target: characterPortraitPath(name), lookups: [characterPortraitLookup(name)], alsoDelete: localReferenceLookups(name) };
    case "turnaround":
      return { target: characterTurnaroundPath(name), lookups: [characterTurnaroundLookup(name)], alsoDelete: localReferenceLookups(name) };
    case "scene":
      return { target: scenePicturePath(name, false), lookups: [scenePictureLookup(name)], alsoDelete: [] };
    case "prop":
      return { target: propPicturePath(name, false), lookups: [propPictureLookup(name)], alsoDelete: [] };
    case "wardrobe": {
      const part = Number(item.raw.part_num);
      if (!name || !Number.isInteger(part) || part <= 0) throw new Error(pair("未识别换装条目，无法上传参考图", "Unrecognized wardrobe entry; cannot upload a reference picture"));
      const entry = { ...item.raw, from_sc: wardrobeFrom(item.raw), to_sc: wardrobeTo(item.raw) };
      return {
        target: wardrobePicturePath(entry, part),
        lookups: [wardrobePictureLookup(entry, part), ...olderWardrobeLookups(entry, part)],
        alsoDelete: wardrobeReferenceLookups(entry, part),
      };
    }
  }
}

/** Copies a local picture into its slot after removing the slot's other files. */
export async function uploadReferencePicture(
  projectId: string,
  slot: UploadSlot,
  item: Pick<AssetItem, "name" | "raw">,
  localPath: string,
  store: LibraryFileStore = defaultLibraryStore,
): Promise<string> {
  const { target, lookups, alsoDelete } = uploadTarget(slot, item);
  await deleteFound(store, projectId, [...lookups, ...alsoDelete], target);
  await store.copyLocalFileToProject(projectId, localPath, target);
  return target;
}

export interface NewWardrobe {
  part: number;
  name: string;
  fromScene: string;
  toScene: string;
  reason: string;
  clothing: string;
  /** Reuse: the chosen wardrobe's raw entry and its picture (project-relative). */
  reuse?: { raw: AssetRecord; thumbnailPath: string } | null;
}

const PICTURE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "webp"]);
const sameShot = (a: unknown, b: unknown) => textOf(a).toUpperCase() === textOf(b).toUpperCase();

/** Adds a wardrobe entry to its part's file, keeping the file's shape (a new file is wrapped). */
export async function addWardrobeEntry(
  projectId: string,
  project: ProjectFolderHolder | null,
  input: NewWardrobe,
  store: LibraryFileStore = defaultLibraryStore,
): Promise<{ relativePath: string }> {
  const file = (await openWardrobeFile(projectId, input.part, { store })) ?? {
    fileName: wardrobeFileName(input.part),
    relativePath: `assets/script/${wardrobeFileName(input.part)}`,
    part: input.part,
    root: { character_wardrobe: [] },
    entries: [],
  };
  const name = input.name.trim();
  const duplicate = file.entries.some(
    (entry) =>
      textOf(entry.name).toLowerCase() === name.toLowerCase() &&
      sameShot(wardrobeFrom(entry), input.fromScene) &&
      sameShot(wardrobeTo(entry), input.toScene),
  );
  if (duplicate) throw new Error(pair("该角色在当前分镜范围内已存在换装设计", "This character already has a wardrobe design for this shot range"));
  const entry: AssetRecord = {
    ...(input.reuse?.raw ?? {}),
    name,
    from_sc: input.fromScene.trim(),
    to_sc: input.toScene.trim(),
    redesign_reason: input.reason.trim(),
    clothing: input.clothing.trim(),
  };
  if (input.reuse) {
    const absolute = buildAbsoluteProjectPath(project, input.reuse.thumbnailPath);
    if (!absolute) throw new Error(pair("项目路径不可用，无法复制已有换装图片", "The project path is unavailable; cannot copy the existing wardrobe picture"));
    const ext = input.reuse.thumbnailPath.slice(input.reuse.thumbnailPath.lastIndexOf(".") + 1).toLowerCase();
    if (!PICTURE_EXTENSIONS.has(ext)) throw new Error(pair("所选换装图片格式无效", "The chosen wardrobe picture has an invalid format"));
    await store.copyLocalFileToProject(projectId, absolute, `${wardrobeFolder(input.part)}/${wardrobeStem(entry)}.${ext}`);
  }
  await saveWardrobeFile(projectId, file, [...file.entries, entry], store);
  return { relativePath: file.relativePath };
}
