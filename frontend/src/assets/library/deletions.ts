// Deleting characters, scenes, props, wardrobe entries and source assets with the files that refer to them.
import { pair } from "@/i18n";
import { assetNameKey } from "@/lib/assets/names";
import { locateRecord, PROJECT_ASSET_PATHS, SOURCE_ASSET_PATHS, updateAssetListFile, updateAssetPayloads, type AssetPayloads } from "@/lib/assets/listFiles";
import { isNarratorRecord, isNarratorName, isPlainObject, textOf, type AssetListKind, type AssetRecord } from "@/lib/assets/records";
import { storyboardShots } from "@/lib/assets/storyboardScan";
import { rewriteVoiceMapping } from "@/lib/assets/voiceMapping";
import { locateWardrobeEntry, saveWardrobeFile } from "@/lib/assets/wardrobeFiles";
import { SCRIPT_DIR } from "@/lib/assets/mediaFiles";
import { characterFileLookups, deleteFound, propFileLookups, sceneFileLookups, wardrobeFileLookups } from "./assetFiles";
import {
  defaultLibraryStore,
  deleteVideoGroupPrompts,
  readJsonFiles,
  replaceEqualStrings,
  sendArtifactNotice,
  storyboardFileNames,
  writeJsonFile,
  type LibraryFileStore,
} from "./projectFiles";

export interface LibraryActionContext {
  projectId: string;
  payloads: AssetPayloads;
  store?: LibraryFileStore;
}

export const NARRATOR_DELETE_REFUSED = "旁白角色不可删除。";
export const narratorDeleteRefused = () => pair(NARRATOR_DELETE_REFUSED, "The narrator cannot be deleted.");

const KIND_WORDS: Record<AssetListKind, [string, string]> = { character: ["角色", "character"], scene: ["场景", "scene"], prop: ["道具", "prop"] };
const kindWord = (kind: AssetListKind) => pair(...KIND_WORDS[kind]);
const capital = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);
const listOf = (payloads: AssetPayloads, kind: AssetListKind) => (kind === "character" ? payloads.characters : kind === "scene" ? payloads.scenes : payloads.props);
const withList = (payloads: AssetPayloads, kind: AssetListKind, list: AssetRecord[]): AssetPayloads =>
  kind === "character" ? { ...payloads, characters: list } : kind === "scene" ? { ...payloads, scenes: list } : { ...payloads, props: list };

async function cleanVideoGroupPrompts(store: LibraryFileStore, projectId: string, parts: Set<number>) {
  const deleted = await deleteVideoGroupPrompts(store, projectId, parts);
  if (deleted.length) sendArtifactNotice({ projectId, artifact: "video-groups", changedFiles: deleted.map((name) => `${SCRIPT_DIR}/${name}`) });
  return deleted;
}

/** Removes the record from the lists as stored now, wherever it sits after other writers. */
function removeStored(projectId: string, kind: AssetListKind, record: AssetRecord, index: number, store: LibraryFileStore): Promise<AssetPayloads> {
  return updateAssetPayloads(
    projectId,
    (current) => {
      const list = listOf(current, kind);
      const at = locateRecord(list, record, index);
      const next = at < 0 ? current : withList(current, kind, list.filter((_, i) => i !== at));
      return { payloads: at < 0 ? null : next, result: next };
    },
    { store },
  );
}

export async function deleteCharacter(ctx: LibraryActionContext, index: number): Promise<{ message: string; payloads: AssetPayloads }> {
  const store = ctx.store ?? defaultLibraryStore;
  const record = ctx.payloads.characters[index];
  if (!record) throw new Error(pair("未找到角色", "Character not found"));
  const name = textOf(record.name);
  if (isNarratorRecord(record) || isNarratorName(name)) throw new Error(narratorDeleteRefused());
  const payloads = await removeStored(ctx.projectId, "character", record, index, store);
  const key = assetNameKey(name);
  await rewriteVoiceMapping(ctx.projectId, (mapping) => {
    for (const entry of Object.keys(mapping)) if (assetNameKey(entry) === key) delete mapping[entry];
  }, store);

  const parts = new Set<number>();
  if (name) {
    const files = await readJsonFiles(store, ctx.projectId, SCRIPT_DIR, await storyboardFileNames(store, ctx.projectId, false));
    for (const file of files) {
      const { value, count } = replaceEqualStrings(file.value, name, null);
      if (!count) continue;
      await writeJsonFile(store, ctx.projectId, { relativePath: file.relativePath, value });
      parts.add(file.part);
    }
  }
  const prompts = await cleanVideoGroupPrompts(store, ctx.projectId, parts);
  if (name) await deleteFound(store, ctx.projectId, characterFileLookups(name));
  const reset = prompts.length ? pair(`，并重置 ${prompts.length} 个视频分组提示词缓存`, `, and reset ${prompts.length} cached video group prompt${prompts.length === 1 ? "" : "s"}`) : "";
  return { message: pair(`已删除角色“${name}”`, `Deleted character "${name}"`) + reset, payloads };
}

const SHOT_KEYS: Record<"scene" | "prop", readonly string[]> = { scene: ["set", "sets", "scene", "场景"], prop: ["props", "prop", "道具"] };
const NAME_KEYS = ["name", "名称", "名字", "scene_name", "sceneName", "set_name", "setName", "prop_name", "propName", "role_name", "roleName", "角色", "title", "标题"];
const nameOfValue = (value: unknown) => {
  if (isPlainObject(value)) {
    for (const key of NAME_KEYS) if (textOf(value[key])) return textOf(value[key]);
    return "";
  }
  return textOf(value);
};

/** Removes the named asset from a shot's keys; answers how many references went. */
export function removeShotReferences(shot: AssetRecord, kind: "scene" | "prop", name: string): number {
  const key = assetNameKey(name);
  let removed = 0;
  for (const field of SHOT_KEYS[kind]) {
    if (!(field in shot)) continue;
    const value = shot[field];
    if (Array.isArray(value)) {
      const rest = value.filter((item) => assetNameKey(nameOfValue(item)) !== key);
      if (rest.length === value.length) continue;
      removed += value.length - rest.length;
      if (kind === "scene" && !rest.length) delete shot[field];
      else shot[field] = rest;
    } else if (value != null && assetNameKey(nameOfValue(value)) === key) {
      removed += 1;
      if (kind === "scene") delete shot[field];
      else shot[field] = [];
    }
  }
  return removed;
}

export async function deleteSceneOrProp(ctx: LibraryActionContext, kind: "scene" | "prop", index: number): Promise<{ message: string; payloads: AssetPayloads }> {
  const store = ctx.store ?? defaultLibraryStore;
  const list = listOf(ctx.payloads, kind);
  const record = list[index];
  if (!record) throw new Error(pair(`未找到${kindWord(kind)}`, `${capital(kindWord(kind))} not found`));
  const name = textOf(record.name);
  const payloads = await removeStored(ctx.projectId, kind, record, index, store);

  const parts = new Set<number>();
  let changedFiles = 0;
  let references = 0;
  if (name) {
    const files = await readJsonFiles(store, ctx.projectId, SCRIPT_DIR, await storyboardFileNames(store, ctx.projectId));
    for (const file of files) {
      let removed = 0;
      for (const shot of storyboardShots(file.value)) removed += removeShotReferences(shot, kind, name);
      if (!removed) continue;
      await writeJsonFile(store, ctx.projectId, file);
      changedFiles += 1;
      references += removed;
      parts.add(file.part);
    }
  }
  const prompts = await cleanVideoGroupPrompts(store, ctx.projectId, parts);
  if (name) await deleteFound(store, ctx.projectId, kind === "scene" ? sceneFileLookups(name) : propFileLookups(name));
  const cleaned = [
    changedFiles ? pair(`从 ${changedFiles} 个分镜文件中清理 ${references} 处引用`, `removed ${references} reference${references === 1 ? "" : "s"} from ${changedFiles} storyboard file${changedFiles === 1 ? "" : "s"}`) : "",
    prompts.length ? pair(`已重置 ${prompts.length} 个视频分组提示词缓存`, `reset ${prompts.length} cached video group prompt${prompts.length === 1 ? "" : "s"}`) : "",
  ].filter(Boolean);
  const done = pair(`已删除${kindWord(kind)}“${name}”`, `Deleted ${kindWord(kind)} "${name}"`);
  return { message: `${done}${cleaned.length ? pair(`，并${cleaned.join("，")}`, `, and ${cleaned.join(", ")}`) : ""}`, payloads };
}

export async function deleteWardrobeEntry(projectId: string, entry: AssetRecord, displayName: string, store: LibraryFileStore = defaultLibraryStore): Promise<string> {
  const { file, index, part } = await locateWardrobeEntry(projectId, entry, store);
  await saveWardrobeFile(projectId, file, file.entries.filter((_, i) => i !== index), store);
  const deleted = await deleteFound(store, projectId, wardrobeFileLookups(file.entries[index]!, part));
  const pictures = deleted.length ? pair(`，并删除 ${deleted.length} 张图片`, `, and deleted ${deleted.length} picture${deleted.length === 1 ? "" : "s"}`) : "";
  return pair(`已删除换装“${displayName}”`, `Deleted wardrobe "${displayName}"`) + pictures;
}

export async function deleteSourceAsset(
  projectId: string,
  sourcePayloads: AssetPayloads,
  kind: AssetListKind,
  index: number,
  store: LibraryFileStore = defaultLibraryStore,
): Promise<{ message: string; sourcePayloads: AssetPayloads }> {
  const list = listOf(sourcePayloads, kind);
  const record = list[index];
  if (!record) throw new Error(pair(`未找到原片${kindWord(kind)}`, `Source ${kindWord(kind)} not found`));
  const next = await updateAssetListFile(
    projectId,
    kind,
    (records) => {
      const at = locateRecord(records, record, index);
      const kept = at < 0 ? records : records.filter((_, i) => i !== at);
      return { records: at < 0 ? null : kept, result: kept };
    },
    { paths: SOURCE_ASSET_PATHS, store },
  );
  return { message: pair(`已删除原片${kindWord(kind)}“${textOf(record.name)}”`, `Deleted source ${kindWord(kind)} "${textOf(record.name)}"`), sourcePayloads: withList(sourcePayloads, kind, next) };
}

export { PROJECT_ASSET_PATHS };
