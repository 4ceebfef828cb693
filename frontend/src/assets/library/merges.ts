// Merging one asset into another, with every project file that names it.
import { pair } from "@/i18n";
import { buildAbsoluteProjectPath, naturalSort, type ProjectFolderHolder } from "@/lib/paths";
import { assetFileStem, assetNameKey, episodeLabel, underscoreFileStem, wardrobeStems } from "@/lib/assets/names";
import { SOURCE_ASSET_PATHS, updateAssetListFile, updateAssetPayloads, ROLES_PATH, type AssetPayloads } from "@/lib/assets/listFiles";
import { AssetMediaIndex, MEDIA_EXTENSIONS } from "@/lib/assets/mediaIndex";
import {
  SCRIPT_DIR,
  STAGE_DIR,
  WARDROBE_DIR,
  characterPortraitLookup,
  isStagePictureOf,
  lookupFile,
  stageFolder,
  wardrobePictureLookup,
} from "@/lib/assets/mediaFiles";
import { readProjectText, projectJsonText } from "@/lib/assets/projectJson";
import { isNarratorRecord, isNarratorName, isPlainObject, textOf, type AssetListKind, type AssetRecord } from "@/lib/assets/records";
import { hasVoiceContent, shotSpeaker, storyboardShots } from "@/lib/assets/storyboardScan";
import { readVoiceMapping, rewriteVoiceMapping, type VoiceMapping } from "@/lib/assets/voiceMapping";
import { pickWardrobeFiles, wardrobeEntriesOf, wardrobeFrom, wardrobeTo } from "@/lib/assets/wardrobeFiles";
import { characterFileLookups, deleteFound, propFileLookups, sceneFileLookups } from "./assetFiles";
import {
  defaultLibraryStore,
  listScriptJson,
  readJsonFiles,
  replaceEqualStrings,
  replaceInStrings,
  rewriteJsonFiles,
  scenePropFileNames,
  storyboardFileNames,
  videoGroupFileNames,
  writeJsonFile,
  type LibraryFileStore,
} from "./projectFiles";

export interface MergeContext {
  projectId: string;
  project: ProjectFolderHolder | null;
  payloads: AssetPayloads;
  store?: LibraryFileStore;
}

export interface MergeResult {
  message: string;
  statusLines: string[];
  warnings: string[];
  payloads: AssetPayloads;
}

const shotId = (shot: AssetRecord) => textOf(shot.scene_number) || textOf(shot.scene_id);
const shotOrder = (id: string) => {
  const match = /^EP(\d+)_SC(\d+)$/i.exec(id);
  return match ? [Number(match[1]), Number(match[2])] : [Number.MAX_SAFE_INTEGER, 0];
};
const byShot = (a: string, b: string) => {
  const [ea, sa] = shotOrder(a);
  const [eb, sb] = shotOrder(b);
  return ea! - eb! || sa! - sb! || a.localeCompare(b);
};

/** Voice mapping with the narrator first and the other names in natural order. */
export function orderedVoiceMapping(mapping: VoiceMapping): VoiceMapping {
  const names = Object.keys(mapping);
  const ordered: VoiceMapping = {};
  if ("旁白" in mapping) ordered["旁白"] = mapping["旁白"]!;
  for (const name of naturalSort(names.filter((n) => n !== "旁白"))) ordered[name] = mapping[name]!;
  return ordered;
}

function replaceTextKeys(shot: AssetRecord, keys: readonly string[], from: string, to: string): number {
  let count = 0;
  for (const key of keys) {
    const value = shot[key];
    if (value === undefined) continue;
    const replaced = replaceInStrings(value, from, to);
    if (replaced.count) {
      shot[key] = replaced.value;
      count += replaced.count;
    }
  }
  return count;
}

const WARDROBE_VARIANT = /^(.*)_((?:EP\d+_)?SC\d+|\d+)_((?:EP\d+_)?SC\d+|\d+)$/i;

function resolveShot(text: string, part: number): string {
  const full = /^EP(\d+)_SC(\d+)$/i.exec(text);
  if (full) return `EP${full[1]!.padStart(2, "0")}_SC${full[2]!.padStart(2, "0")}`;
  const digits = /(\d+)$/.exec(text);
  return `${episodeLabel(part)}_SC${(digits?.[1] ?? "1").padStart(2, "0")}`;
}

/** A scene-prop character naming S (or a wardrobe variant of S) renamed to T. */
function renameSceneCharacter(value: string, source: string, target: string, part: number): string | null {
  if (assetNameKey(value) === assetNameKey(source)) return target;
  const match = WARDROBE_VARIANT.exec(value.trim());
  if (match && assetNameKey(match[1]) === assetNameKey(source)) {
    return `${target}_${resolveShot(match[2]!, part)}_${resolveShot(match[3]!, part)}`;
  }
  return null;
}

async function stagePictureSync(
  ctx: MergeContext,
  store: LibraryFileStore,
  shots: readonly string[],
  source: string,
  target: string,
  wardrobeRanges: Array<{ part: number; entry: AssetRecord }>,
): Promise<{ synced: number; needsStoryboardPicture: string[] }> {
  const index = new AssetMediaIndex(ctx.projectId, store);
  const sourceStems = new Set([source.trim(), assetFileStem(source), underscoreFileStem(source)].map((s) => s.toLowerCase()));
  const targetStem = underscoreFileStem(target);
  const plainTarget = new Set([target.trim(), assetFileStem(target), targetStem].map((s) => s.toLowerCase()));
  let synced = 0;
  const needs: string[] = [];
  const envPictures = (await Promise.all(MEDIA_EXTENSIONS.image.map((ext) => index.list(STAGE_DIR, ext)))).flat().map((n) => n.replace(/\.[^.]+$/, "").toLowerCase());
  for (const id of shots) {
    const folder = stageFolder(id);
    const names = (await Promise.all(MEDIA_EXTENSIONS.image.map((ext) => index.list(folder, ext)))).flat();
    const stem = (name: string) => name.replace(/\.[^.]+$/, "");
    const doomed = names.filter((name) => {
      const lower = stem(name).toLowerCase();
      if (sourceStems.has(lower)) return true;
      if ([...sourceStems].some((s) => lower.startsWith(`${s}_`) || lower.startsWith(`${s}-`))) return true;
      return isStagePictureOf(name, source);
    });
    if (doomed.length) await store.deleteProjectFiles(ctx.projectId, doomed.map((name) => `${folder}/${name}`));
    const remaining = names.filter((name) => !doomed.includes(name));

    const match = /^EP(\d+)_SC(\d+)$/i.exec(id);
    const covering = match
      ? wardrobeRanges.find(({ part, entry }) => {
          if (part !== Number(match[1])) return false;
          const from = textOf(entry.from_sc).toUpperCase();
          const to = textOf(entry.to_sc).toUpperCase() || from;
          return byShot(from, id.toUpperCase()) <= 0 && byShot(id.toUpperCase(), to) <= 0;
        })
      : undefined;
    const picture =
      (covering ? await lookupFile(index, wardrobePictureLookup(covering.entry, covering.part)) : null) ??
      (await lookupFile(index, characterPortraitLookup(target)));
    if (picture && ctx.project?.projectPath) {
      const ext = picture.slice(picture.lastIndexOf(".") + 1).toLowerCase();
      const existing = remaining.find((name) => isStagePictureOf(name, target));
      let fileName = existing ? `${stem(existing)}.${ext}` : "";
      if (!fileName) {
        const numbers = remaining.map((name) => Number(/^(\d+)/.exec(name)?.[1] ?? 0));
        const next = Math.max(0, ...numbers) + 1;
        fileName = `${String(next).padStart(2, "0")}_character_${targetStem}.${ext}`;
      }
      if (existing && existing !== fileName) await store.deleteProjectFiles(ctx.projectId, [`${folder}/${existing}`]);
      await store.copyLocalFileToProject(ctx.projectId, buildAbsoluteProjectPath(ctx.project, picture), `${folder}/${fileName}`);
      const plainCopies = remaining.filter((name) => plainTarget.has(stem(name).toLowerCase()));
      if (plainCopies.length) await store.deleteProjectFiles(ctx.projectId, plainCopies.map((name) => `${folder}/${name}`));
      synced += 1;
    }
    if (envPictures.includes(id.toLowerCase())) needs.push(id);
  }
  return { synced, needsStoryboardPicture: needs };
}

export async function mergeCharacter(ctx: MergeContext, sourceName: string, targetName: string): Promise<MergeResult> {
  const store = ctx.store ?? defaultLibraryStore;
  const S = sourceName.trim();
  const T = targetName.trim();
  const sKey = assetNameKey(S);
  const tKey = assetNameKey(T);
  if (sKey === tKey) throw new Error(pair("源角色与目标角色不能相同", "The source and target characters must differ"));
  if (!ctx.payloads.characters.some((record) => assetNameKey(record.name) === tKey)) throw new Error(pair(`目标角色“${T}”不存在`, `Target character "${T}" does not exist`));
  const sourceRecord = ctx.payloads.characters.find((record) => assetNameKey(record.name) === sKey);
  if ((sourceRecord && isNarratorRecord(sourceRecord)) || isNarratorName(S)) throw new Error(pair("旁白角色不可合并。", "The narrator cannot be merged."));

  // 1. Who speaks where, before anything changes.
  const storyNames = await storyboardFileNames(store, ctx.projectId);
  const storyboards = await readJsonFiles(store, ctx.projectId, SCRIPT_DIR, storyNames);
  const speaking = (key: string) =>
    storyboards
      .flatMap((file) => storyboardShots(file.value))
      .filter((shot) => assetNameKey(shotSpeaker(shot)) === key && hasVoiceContent(shot))
      .map(shotId)
      .filter(Boolean)
      .sort(byShot);
  const sShots = speaking(sKey);
  const tShots = speaking(tKey);
  const audioNames = (await Promise.all(["wav", "mp3"].map((ext) => store.listProjectFiles(ctx.projectId, "assets/audios", ext).catch(() => [] as string[])))).flat();
  const sShotsWithAudio = sShots.filter((id) => {
    const lower = id.toLowerCase();
    return audioNames.some((name) => {
      const n = name.toLowerCase();
      return n === `${lower}.wav` || n === `${lower}.mp3` || n.startsWith(`${lower}_`);
    });
  });
  const mappingBefore = await readVoiceMapping(ctx.projectId, store);
  const entryOf = (key: string) => Object.keys(mappingBefore).find((name) => assetNameKey(name) === key);
  const sEntry = entryOf(sKey);
  const tEntry = entryOf(tKey);

  // 2. The records.
  const payloads = await updateAssetPayloads(
    ctx.projectId,
    (current) => {
      const next = { ...current, characters: current.characters.filter((record) => assetNameKey(record.name) !== sKey) };
      return { payloads: next, result: next };
    },
    { store },
  );

  // 3. roles.json.
  const rolesText = await readProjectText(store, ctx.projectId, ROLES_PATH);
  if (rolesText.trim()) {
    const roles = JSON.parse(rolesText) as unknown;
    if (isPlainObject(roles) && Array.isArray(roles.roles)) {
      const rest = roles.roles.filter((name) => assetNameKey(name) !== sKey);
      if (rest.length !== roles.roles.length) {
        await store.writeProjectTextFile(ctx.projectId, ROLES_PATH, projectJsonText({ ...roles, roles: rest, total_roles: rest.length }));
      }
    }
  }

  // 4. Storyboards.
  const changedShots = new Set<string>();
  let storyboardFiles = 0;
  let anchorReplacements = 0;
  for (const file of storyboards) {
    let changed = 0;
    for (const shot of storyboardShots(file.value)) {
      let shotChanged = 0;
      for (const key of ["narrator_instructions", "narrator_instruction"]) {
        if (typeof shot[key] === "string" && assetNameKey(shot[key]) === sKey) {
          shot[key] = T;
          shotChanged += 1;
        }
      }
      const anchors = replaceTextKeys(shot, ["spatial_anchor", "spatialAnchor"], S, T);
      anchorReplacements += anchors;
      shotChanged += anchors + replaceTextKeys(shot, ["scene_description", "video_description"], S, T);
      const replaced = replaceEqualStrings(shot, S, T);
      if (replaced.count) {
        Object.assign(shot, replaced.value as AssetRecord);
        shotChanged += replaced.count;
      }
      if (shotChanged && shotId(shot)) changedShots.add(shotId(shot));
      changed += shotChanged;
    }
    const rest = replaceEqualStrings(file.value, S, T);
    if (rest.count) {
      file.value = rest.value;
      changed += rest.count;
    }
    if (!changed) continue;
    await writeJsonFile(store, ctx.projectId, file);
    storyboardFiles += 1;
  }

  // 5. Wardrobe files.
  const scriptNames = await listScriptJson(store, ctx.projectId);
  const wardrobeFiles = await readJsonFiles(store, ctx.projectId, SCRIPT_DIR, pickWardrobeFiles(scriptNames).map((f) => f.fileName));
  let wardrobeEntries = 0;
  const targetRanges: Array<{ part: number; entry: AssetRecord }> = [];
  const affected: Array<{ part: number; entry: AssetRecord }> = [];
  for (const file of wardrobeFiles) {
    const entries = wardrobeEntriesOf(file.value);
    let changed = false;
    for (const entry of entries) {
      const key = assetNameKey(entry.name);
      if (key === sKey) {
        affected.push({ part: file.part, entry: { ...entry, from_sc: wardrobeFrom(entry), to_sc: wardrobeTo(entry) } });
        entry.name = T;
        changed = true;
        wardrobeEntries += 1;
      }
      if (assetNameKey(entry.name) === tKey) targetRanges.push({ part: file.part, entry: { ...entry, from_sc: wardrobeFrom(entry), to_sc: wardrobeTo(entry) } });
    }
    if (changed) await writeJsonFile(store, ctx.projectId, file);
  }
  for (const { part, entry } of affected) {
    const stems = wardrobeStems(entry);
    const folders = [`${WARDROBE_DIR}/${episodeLabel(part)}`, `${WARDROBE_DIR}/EP${part}`];
    await deleteFound(store, ctx.projectId, [...new Set(folders)].map((folder) => ({ folder, stems, kind: "image" as const })));
    const clothingIndex = new AssetMediaIndex(ctx.projectId, store);
    for (const folder of new Set(folders)) {
      const found = await clothingIndex.findAll(`${folder}/clothing`, stems, "image");
      for (const path of found) {
        const ext = path.slice(path.lastIndexOf(".") + 1);
        const renamed = `${folder}/clothing/${wardrobeStems({ ...entry, name: T })[0]}.${ext}`;
        if (ctx.project?.projectPath) {
          await store.copyLocalFileToProject(ctx.projectId, buildAbsoluteProjectPath(ctx.project, path), renamed);
          await store.deleteProjectFiles(ctx.projectId, [path]);
        }
      }
    }
  }

  // 6. Scene-prop files.
  let scenePropFiles = 0;
  for (const file of await readJsonFiles(store, ctx.projectId, SCRIPT_DIR, scenePropFileNames(scriptNames))) {
    if (!isPlainObject(file.value)) continue;
    let changed = false;
    for (const [id, shot] of Object.entries(file.value)) {
      if (!isPlainObject(shot)) continue;
      let shotChanged = false;
      if (Array.isArray(shot.characters)) {
        shot.characters = shot.characters.map((item) => {
          const name = isPlainObject(item) ? textOf(item.name) : textOf(item);
          const renamed = name ? renameSceneCharacter(name, S, T, file.part) : null;
          if (renamed === null) return item;
          shotChanged = true;
          return isPlainObject(item) ? { ...item, name: renamed } : renamed;
        });
      }
      if (typeof shot.env_desc === "string" && shot.env_desc.includes(S)) {
        shot.env_desc = shot.env_desc.split(S).join(T);
        shotChanged = true;
      }
      if (shotChanged) {
        changed = true;
        changedShots.add(resolveShot(id, file.part) === id.toUpperCase() ? id.toUpperCase() : id);
      }
    }
    if (changed) {
      await writeJsonFile(store, ctx.projectId, file);
      scenePropFiles += 1;
    }
  }

  // 7. Video-group files.
  const videoGroupFiles = await rewriteJsonFiles(store, ctx.projectId, SCRIPT_DIR, videoGroupFileNames(scriptNames), (value) => replaceInStrings(value, S, T));

  // 8. Stage pictures of the changed shots.
  const stage = await stagePictureSync(ctx, store, [...changedShots].sort(byShot), S, T, targetRanges);

  // 9. Voice mapping.
  const sSpeaks = sShots.length > 0;
  const tSpeaks = tShots.length > 0;
  const warnings: string[] = [];
  let voiceSummary: string;
  let ttsSummary = "";
  if (sSpeaks && !tSpeaks) {
    if (sEntry) {
      voiceSummary = pair(`角色配音处理：${S} 有台词、${T} 无台词，已将 ${S} 的音色配置迁移到 ${T}。`, `Voices: ${S} has lines and ${T} has none; moved ${S}'s voice settings to ${T}.`);
    } else {
      voiceSummary = pair(`角色配音处理：${S} 有台词、${T} 无台词，但未找到 ${S} 的音色配置，未自动迁移。`, `Voices: ${S} has lines and ${T} has none, but ${S} has no voice settings; nothing moved.`);
      warnings.push(pair(`${T} 现在承接了 ${S} 的台词，但当前未自动补齐音色配置。`, `${T} now speaks ${S}'s lines, but no voice settings were filled in.`));
    }
  } else if (sSpeaks && tSpeaks) {
    voiceSummary = sEntry
      ? pair(`角色配音处理：${S} 和 ${T} 都有台词，已删除 ${S} 的音色配置，保留 ${T}。`, `Voices: ${S} and ${T} both have lines; deleted ${S}'s voice settings and kept ${T}'s.`)
      : pair(`角色配音处理：${S} 和 ${T} 都有台词，但 ${S} 没有单独的音色配置，无需删除。`, `Voices: ${S} and ${T} both have lines; ${S} has no voice settings of its own to delete.`);
    if (!sShotsWithAudio.length) ttsSummary = pair(`TTS 自动重生：${S} 当前没有已生成音频，无需重生。`, `TTS regeneration: ${S} has no generated audio; nothing to regenerate.`);
    else if (tEntry) ttsSummary = pair(`TTS 自动重生：检测到 ${S} 已生成过音频，需用 ${T} 的音色重生 ${sShotsWithAudio.length} 个场景。`, `TTS regeneration: ${S} has generated audio; ${sShotsWithAudio.length} scene(s) need regenerating with ${T}'s voice.`);
    else {
      ttsSummary = pair(`TTS 自动重生：检测到 ${S} 已生成过音频，但 ${T} 尚未配置音色，未自动发起。`, `TTS regeneration: ${S} has generated audio, but ${T} has no voice yet; nothing was started.`);
      warnings.push(pair(`${T} 尚未配置音色，无法自动重生 ${S} 相关 TTS。`, `${T} has no voice yet, so ${S}'s speech cannot be regenerated.`));
    }
  } else if (tSpeaks) {
    voiceSummary = pair(`角色配音处理：${S} 无台词、${T} 有台词，未调整角色音色配置。`, `Voices: ${S} has no lines and ${T} has; voice settings unchanged.`);
  } else {
    voiceSummary = pair(`角色配音处理：${S} 和 ${T} 均无台词，未调整角色音色配置。`, `Voices: neither ${S} nor ${T} has lines; voice settings unchanged.`);
  }
  if (sSpeaks && sEntry) {
    await rewriteVoiceMapping(ctx.projectId, (mapping) => {
      const entry = mapping[sEntry];
      delete mapping[sEntry];
      if (!tSpeaks && entry) {
        if (tEntry) delete mapping[tEntry];
        mapping[T] = entry;
      }
      return orderedVoiceMapping(mapping);
    }, store);
  }

  // 10. S's own files.
  await deleteFound(store, ctx.projectId, characterFileLookups(S, { localReference: false }));

  const statusLines = [
    pair(`分镜脚本更新 ${storyboardFiles} 个文件`, `Storyboard files updated: ${storyboardFiles}`),
    pair(`空间调度角色名替换 ${anchorReplacements} 处`, `Names replaced in spatial anchors: ${anchorReplacements}`),
    pair(`视频分组及提示词更新 ${videoGroupFiles} 个文件`, `Video group and prompt files updated: ${videoGroupFiles}`),
    pair(`换装条目更新 ${wardrobeEntries} 条`, `Wardrobe entries updated: ${wardrobeEntries}`),
    pair(`场景道具更新 ${scenePropFiles} 个文件`, `Scene-prop files updated: ${scenePropFiles}`),
    pair(`分镜参考图同步 ${stage.synced} 个场景`, `Shot reference pictures synced: ${stage.synced}`),
    voiceSummary,
    ttsSummary,
    ...warnings.map((warning) => pair(`注意：${warning}`, `Note: ${warning}`)),
    stage.needsStoryboardPicture.length
      ? pair(`${stage.needsStoryboardPicture.length} 个分镜需要重新生成分镜图：${stage.needsStoryboardPicture.slice(0, 8).join("、")}`, `Shots needing new storyboard pictures (${stage.needsStoryboardPicture.length}): ${stage.needsStoryboardPicture.slice(0, 8).join(", ")}`)
      : "",
  ].filter(Boolean);
  const message = `${pair(`已将角色“${S}”合并到“${T}”`, `Merged character "${S}" into "${T}"`)}${
    stage.needsStoryboardPicture.length ? pair(`；角色合并后有 ${stage.needsStoryboardPicture.length} 个分镜需要重新生成分镜图`, `; ${stage.needsStoryboardPicture.length} shot(s) need new storyboard pictures`) : ""
  }`;
  return { message, statusLines, warnings, payloads };
}

const SHOT_KEYS: Record<"scene" | "prop", readonly string[]> = { scene: ["set", "sets", "scene", "场景"], prop: ["props", "prop", "道具"] };
const ASSET_NAME_KEYS = ["name", "名称", "名字", "scene_name", "sceneName", "set_name", "setName", "prop_name", "propName", "title", "标题"];
const namesAsset = (value: unknown, key: string) => {
  if (isPlainObject(value)) return ASSET_NAME_KEYS.some((k) => textOf(value[k]) && assetNameKey(value[k]) === key);
  return typeof value === "string" && assetNameKey(value) === key;
};

export async function mergeSceneOrProp(ctx: MergeContext, kind: "scene" | "prop", sourceName: string, targetName: string): Promise<MergeResult> {
  const store = ctx.store ?? defaultLibraryStore;
  const S = sourceName.trim();
  const T = targetName.trim();
  const word = kind === "scene" ? pair("场景", "scene") : pair("道具", "prop");
  const list = kind === "scene" ? ctx.payloads.scenes : ctx.payloads.props;
  if (S === T) throw new Error(pair(`源${word}与目标${word}不能相同`, `The source and target ${word}s must differ`));
  if (!list.some((record) => textOf(record.name) === T)) throw new Error(pair(`目标${word}“${T}”不存在`, `Target ${word} "${T}" does not exist`));
  const payloads = await updateAssetPayloads(
    ctx.projectId,
    (current) => {
      const key = kind === "scene" ? "scenes" : "props";
      const next = { ...current, [key]: current[key].filter((record) => textOf(record.name) !== S) };
      return { payloads: next, result: next };
    },
    { store },
  );

  const sKey = assetNameKey(S);
  let changedFiles = 0;
  for (const file of await readJsonFiles(store, ctx.projectId, SCRIPT_DIR, await storyboardFileNames(store, ctx.projectId))) {
    let changed = 0;
    for (const shot of storyboardShots(file.value)) {
      for (const key of SHOT_KEYS[kind]) {
        const value = shot[key];
        if (Array.isArray(value)) {
          shot[key] = value.map((item) => (namesAsset(item, sKey) ? (changed++, T) : item));
        } else if (value != null && namesAsset(value, sKey)) {
          shot[key] = T;
          changed++;
        }
      }
      changed += replaceTextKeys(shot, ["scene_description", "video_description", "env_desc"], S, T);
    }
    if (!changed) continue;
    await writeJsonFile(store, ctx.projectId, file);
    changedFiles += 1;
  }
  const scriptNames = await listScriptJson(store, ctx.projectId);
  changedFiles += await rewriteJsonFiles(store, ctx.projectId, SCRIPT_DIR, [...scenePropFileNames(scriptNames), ...videoGroupFileNames(scriptNames)], (value) => replaceInStrings(value, S, T));
  await deleteFound(store, ctx.projectId, kind === "scene" ? sceneFileLookups(S) : propFileLookups(S));
  return {
    message: pair(`已将${word}“${S}”合并到“${T}”`, `Merged ${word} "${S}" into "${T}"`),
    statusLines: [pair(`更新 ${changedFiles} 个分镜文件`, `Storyboard files updated: ${changedFiles}`)],
    warnings: [],
    payloads,
  };
}

const SOURCE_SHOT_DIR = "redraw/source_shot";

/** Merges a source asset: its record goes, and source-shot files name the target in their string values. */
export async function mergeSourceAsset(
  projectId: string,
  sourcePayloads: AssetPayloads,
  kind: AssetListKind,
  sourceName: string,
  targetName: string,
  store: LibraryFileStore = defaultLibraryStore,
): Promise<{ message: string; sourcePayloads: AssetPayloads; changedFiles: number }> {
  const S = sourceName.trim();
  const T = targetName.trim();
  const word = { character: pair("角色", "character"), scene: pair("场景", "scene"), prop: pair("道具", "prop") }[kind];
  const listKey = kind === "character" ? "characters" : kind === "scene" ? "scenes" : "props";
  const rest = await updateAssetListFile(
    projectId,
    kind,
    (records) => {
      const kept = records.filter((record) => textOf(record.name) !== S);
      return { records: kept, result: kept };
    },
    { paths: SOURCE_ASSET_PATHS, store },
  );
  let changedFiles = 0;
  let names: string[] = [];
  try {
    names = await store.listProjectFiles(projectId, SOURCE_SHOT_DIR, "json");
  } catch {
    names = [];
  }
  for (const name of names.filter((n) => /^source_shot_.*\.json$/i.test(n))) {
    const relativePath = `${SOURCE_SHOT_DIR}/${name}`;
    const text = await readProjectText(store, projectId, relativePath);
    if (!S || !text.includes(S)) continue;
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      continue;
    }
    const replaced = replaceInStrings(value, S, T);
    if (!replaced.count) continue;
    await store.writeProjectTextFile(projectId, relativePath, projectJsonText(replaced.value));
    changedFiles += 1;
  }
  return {
    message: pair(`已将原片${word}“${S}”合并到“${T}”`, `Merged source ${word} "${S}" into "${T}"`) + (changedFiles ? pair(`，并更新 ${changedFiles} 个源镜头文件中的引用`, `, and updated references in ${changedFiles} source shot file(s)`) : ""),
    sourcePayloads: { ...sourcePayloads, [listKey]: rest },
    changedFiles,
  };
}

