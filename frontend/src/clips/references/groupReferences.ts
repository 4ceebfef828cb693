// Which references a video group is generated from: proposed from its shots, reconciled with a
// saved choice, offered as alternatives, and which shots still lack a picture.
import { isMainOnlyProject } from "@/lib/assets/prompts/imagePrompts";
import { buildAbsoluteProjectPath, toProjectRelativePath, type ProjectFolderHolder } from "@/lib/paths";
import {
  chineseCollator,
  isIgnored,
  isObject,
  nameKey,
  parseJsonText,
  readIgnoreMap,
  shotInRange,
  textOf,
  wardrobeEntriesOfPart,
  type AssetIgnoreMap,
  type PickText,
  type WardrobeEntry,
} from "@/lib/storyboard";
import {
  CHARACTERS_DIR,
  MULTI_VIEW_DIR,
  PROPS_DIR,
  ROLE_VIDEO_DIR,
  SCENE_DIRS,
  VOICES_DIR,
  WARDROBE_ROOT,
  conventionalPicturePath,
  findMainPicture,
  findPropPicture,
  findRoleReferenceVideo,
  findScenePicture,
  findTurnaround,
  findVoiceFile,
  findWardrobeReferenceVideo,
  findWardrobeTurnaround,
  indexHasFile,
  loadAssetFileIndex,
  type AssetFileIndex,
  type IndexStore,
  type ModifiedTimeReader,
} from "./assetFileIndex";
import {
  SUBTYPE_MAIN,
  SUBTYPE_ROLE_VIDEO,
  SUBTYPE_TURNAROUND,
  SUBTYPE_VIDEO_POSTER,
  SUBTYPE_VOICE,
  SUBTYPE_WARDROBE_MAIN,
  SUBTYPE_WARDROBE_TURNAROUND,
  SUBTYPE_WARDROBE_VIDEO,
  LOCAL_REFERENCE_SUFFIX,
  comparablePath,
  fileNameOf,
  folderNames,
  isPropBoard,
  isTailFrame,
  isWardrobeReference,
  isWebPath,
  normalizeReferenceAssetInfos,
  parseWardrobeName,
  pathExtension,
  referenceKeys,
  roleKeyOf,
  roleOfName,
  stemOf,
  wardrobeNameOf,
  type ReferenceAssetInfo,
  type ReferenceInput,
  type ReferenceMediaType,
} from "./referenceInfo";

/** One asset reference of a shot (the video-clip section's shot record). */
export interface ReferenceShotRef {
  kind: string;
  label?: string;
  name: string;
  paths?: readonly string[];
  mediaType?: string;
  referenceSubtype?: string;
  requiresAsset?: boolean;
  voiceRoleName?: string;
  voiceSource?: string;
  sceneRoleName?: string;
  wardrobeBaseRoleName?: string;
  wardrobeFromSc?: string;
  wardrobeToSc?: string;
}

export interface ReferenceShot {
  partNum: number;
  sceneId: string;
  duration?: number;
  voiceContent?: string;
  narratorInstructions?: string;
  assetRefs?: readonly ReferenceShotRef[];
}

export interface ReferenceGroup {
  id: string;
  groupKey: string;
  order: number;
  partNum: number;
  sceneIds: readonly string[];
  scenes: readonly ReferenceShot[];
  systemReferenceAssetInfos?: readonly unknown[];
  promptReferenceAssetInfos?: readonly unknown[];
  promptReferenceSelectionManual?: boolean;
}

export interface ReferenceProject extends ProjectFolderHolder {
  id?: string;
  characterReferenceImageMode?: string | null;
}

export interface ReferenceContext {
  index: AssetFileIndex;
  /** Voice description per role (also under its lower-case form). */
  voiceSources: Record<string, string>;
  systemNarrators: string[];
  ignores: AssetIgnoreMap;
  wardrobeByPart: Record<number, WardrobeEntry[]>;
}

// ---- load context -------------------------------------------------------------------------------

export const VOICE_MAPPING_FILE = "assets/characters/voices/character_voice_mapping.json";
export const STEP1_FILE = "assets/script/step1_out.json";
export const IGNORES_FILE = "assets/script/storyboard_missing_reference_ignores.json";
const SCRIPT_DIR = "assets/script";

function readObjectText(text: unknown): Record<string, unknown> {
  try {
    const value = parseJsonText(text);
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

export function readVoiceSources(text: unknown): Record<string, string> {
  const file = readObjectText(text);
  const mapping = isObject(file.character_voice_mapping) ? file.character_voice_mapping : file;
  const sources: Record<string, string> = {};
  for (const [role, value] of Object.entries(mapping)) {
    const source = isObject(value) ? textOf(value.voice_source) : textOf(value);
    if (!source) continue;
    sources[role] = source;
    sources[role.toLowerCase()] ??= source;
  }
  return sources;
}

export function readSystemNarrators(text: unknown): string[] {
  const file = readObjectText(text);
  const list = Array.isArray(file.characters) ? file.characters : Array.isArray(file["角色"]) ? file["角色"] : [];
  return list.filter((item) => isObject(item) && item.is_system_narrator === true).map((item) => textOf((item as Record<string, unknown>).name)).filter(Boolean);
}

const WARDROBE_FILE = /^wardrobe_part(\d+)\.json$/i;

/** The side files of the reference context, given the texts of a bundle read. */
export function referenceContextFromTexts(index: AssetFileIndex, textByPath: Record<string, string>): ReferenceContext {
  const wardrobeByPart: Record<number, WardrobeEntry[]> = {};
  for (const [path, text] of Object.entries(textByPath)) {
    const match = WARDROBE_FILE.exec(fileNameOf(path));
    if (!match) continue;
    const part = Number(match[1]);
    wardrobeByPart[part] = [...(wardrobeByPart[part] ?? []), ...wardrobeEntriesOfPart(part, readObjectText(text))];
  }
  return {
    index,
    voiceSources: readVoiceSources(textByPath[VOICE_MAPPING_FILE]),
    systemNarrators: readSystemNarrators(textByPath[STEP1_FILE]),
    ignores: readIgnoreMap(readObjectText(textByPath[IGNORES_FILE])),
    wardrobeByPart,
  };
}

export interface ContextStore extends IndexStore {
  readProjectFileBundle(projectId: string, relativeDirs: string[], relativePaths: string[]): Promise<{ filesByDirectory: Record<string, string[]>; textByPath: Record<string, string> }>;
}

/** The side-file paths of the context, given the names in assets/script. */
export function referenceContextPaths(scriptFileNames: readonly string[]): string[] {
  return [VOICE_MAPPING_FILE, STEP1_FILE, IGNORES_FILE, ...scriptFileNames.filter((name) => WARDROBE_FILE.test(name)).map((name) => `${SCRIPT_DIR}/${name}`)];
}

export async function loadReferenceContext(projectId: string, store: ContextStore, timeOf?: ModifiedTimeReader): Promise<ReferenceContext> {
  const [index, first] = await Promise.all([loadAssetFileIndex(projectId, store, timeOf), store.readProjectFileBundle(projectId, [SCRIPT_DIR], [])]);
  const bundle = await store.readProjectFileBundle(projectId, [], referenceContextPaths(first?.filesByDirectory?.[SCRIPT_DIR] ?? []));
  return referenceContextFromTexts(index, bundle?.textByPath ?? {});
}

const refsOf = (shot: ReferenceShot): readonly ReferenceShotRef[] => shot.assetRefs ?? [];

// ---- speakers -----------------------------------------------------------------------------------

const NO_LINE = new Set(["", "无", "无台词", "没有台词", "none", "null", "n/a", "no dialogue", "-"]);
const NO_SPEAKER = new Set(["", "无", "无台词", "none", "null", "n/a", "旁白", "narrator", "-"]);

export const shotHasLine = (shot: Pick<ReferenceShot, "voiceContent">) => !NO_LINE.has(textOf(shot.voiceContent).toLowerCase());

/** The role a shot reference belongs to. */
export function shotRefRoleKey(ref: ReferenceShotRef): string {
  return roleKeyOf({ name: ref.name, path: ref.paths?.[0] ?? "", voice_role_name: ref.voiceRoleName, wardrobe_base_role_name: ref.wardrobeBaseRoleName });
}

/** The role names a speaker is matched against: the scene role name, else the role key. */
export function groupRoleNames(shots: readonly ReferenceShot[]): string[] {
  const names: string[] = [];
  for (const shot of shots) {
    for (const ref of refsOf(shot)) {
      if (ref.kind !== "character") continue;
      const name = textOf(ref.sceneRoleName) || shotRefRoleKey(ref);
      if (name && !names.some((item) => item.toLowerCase() === name.toLowerCase())) names.push(name);
    }
  }
  return names;
}

/** Who speaks in a shot; "" for nobody. */
export function shotSpeaker(shot: Pick<ReferenceShot, "voiceContent" | "narratorInstructions">, roleNames: readonly string[], systemNarrators: readonly string[]): string {
  if (!shotHasLine(shot)) return "";
  const instructions = textOf(shot.narratorInstructions);
  const lower = instructions.toLowerCase();
  if (lower === "旁白" || lower === "narrator") return systemNarrators[0] ? roleOfName(systemNarrators[0]) : "";
  const narrator = systemNarrators.find((name) => name.toLowerCase() === lower);
  if (narrator) return roleOfName(narrator);
  if (NO_SPEAKER.has(lower)) return "";
  let best = "";
  for (const name of roleNames) {
    if (name && lower.includes(name.toLowerCase()) && name.length > best.length) best = name;
  }
  if (best) return roleOfName(best);
  const stripped = instructions.replace(/^(?:角色|说话者|speaker|character)\s*[:：]\s*/i, "");
  const cut = stripped.split(/[（(，,：:]/)[0].trim();
  return roleOfName(cut);
}

/** The speaking roles of a group, in order of first line. */
export function groupSpeakingRoles(group: Pick<ReferenceGroup, "scenes">, context: Pick<ReferenceContext, "systemNarrators">): string[] {
  const names = groupRoleNames(group.scenes);
  const roles: string[] = [];
  for (const shot of group.scenes) {
    const speaker = shotSpeaker(shot, names, context.systemNarrators);
    if (speaker && !roles.some((role) => nameKey(role) === nameKey(speaker))) roles.push(speaker);
  }
  return roles;
}

// ---- system references --------------------------------------------------------------------------

const voiceSourceOf = (context: ReferenceContext, role: string) => context.voiceSources[role] ?? context.voiceSources[role.toLowerCase()] ?? "";

function score(ref: ReferenceAssetInfo, mainOnly: boolean): number {
  const subtype = ref.reference_subtype;
  if (subtype === SUBTYPE_WARDROBE_TURNAROUND) return 3;
  const main = subtype === SUBTYPE_MAIN || subtype === SUBTYPE_WARDROBE_MAIN;
  const turnaround = subtype === SUBTYPE_TURNAROUND;
  if (mainOnly) return main ? 2 : turnaround ? 1 : 0;
  return turnaround ? 2 : main ? 1 : 0;
}

const lookOf = (ref: ReferenceAssetInfo) => (isWardrobeReference(ref) ? wardrobeNameOf(ref).toLowerCase() || "wardrobe" : "");

function picture(role: string, path: string, subtype: string, source: string, extra: Partial<ReferenceInput> = {}): ReferenceInput {
  return {
    kind: "character",
    name: role,
    path,
    reference_subtype: subtype,
    media_type: "image",
    requires_asset: true,
    voice_role_name: roleOfName(role),
    ...(source ? { voice_source: source } : {}),
    ...extra,
  };
}

function wardrobePicture(wardrobeName: string, path: string, source: string): ReferenceInput {
  const parsed = parseWardrobeName(wardrobeName);
  const role = parsed?.role ?? roleOfName(wardrobeName);
  return picture(parsed?.name ?? wardrobeName, path, SUBTYPE_WARDROBE_TURNAROUND, source, {
    voice_role_name: role,
    wardrobe_base_role_name: role,
    ...(parsed ? { wardrobe_from_sc: parsed.from, wardrobe_to_sc: parsed.to } : {}),
  });
}

const inHanddraw = (path: string) => folderNames(path).includes("handdraw");
const isVideoOrPoster = (ref: ReferenceShotRef) => ref.mediaType === "video" || ref.referenceSubtype === SUBTYPE_VIDEO_POSTER || ref.referenceSubtype === SUBTYPE_ROLE_VIDEO;

function shotRefInfo(ref: ReferenceShotRef): ReferenceAssetInfo | null {
  return (
    normalizeReferenceAssetInfos([
      {
        kind: ref.kind,
        name: ref.name,
        path: ref.paths?.[0] ?? "",
        reference_subtype: ref.referenceSubtype,
        media_type: ref.mediaType,
        voice_role_name: ref.voiceRoleName,
        wardrobe_base_role_name: ref.wardrobeBaseRoleName,
        wardrobe_from_sc: ref.wardrobeFromSc,
        wardrobe_to_sc: ref.wardrobeToSc,
      },
    ])[0] ?? null
  );
}

function rolePictureForShot(project: ReferenceProject, shot: ReferenceShot, roleName: string, context: ReferenceContext): ReferenceInput | null {
  const { index } = context;
  const role = roleOfName(roleName);
  const source = voiceSourceOf(context, role);
  const own = refsOf(shot).filter((ref) => ref.kind === "character" && nameKey(shotRefRoleKey(ref)) === nameKey(role));
  const infos = own.map((ref) => ({ ref, info: shotRefInfo(ref) })).filter((item): item is { ref: ReferenceShotRef; info: ReferenceAssetInfo } => Boolean(item.info));
  infos.sort((a, b) => Number(isWardrobeReference(b.info)) - Number(isWardrobeReference(a.info)));
  const first = infos[0];
  if (first && isWardrobeReference(first.info) && first.info.media_type === "image") {
    const subtype = textOf(first.ref.referenceSubtype);
    if (subtype === SUBTYPE_WARDROBE_TURNAROUND || (!subtype && !inHanddraw(first.info.path))) {
      return wardrobePicture(wardrobeNameOf(first.info) || first.info.name, first.info.path, source);
    }
  }
  const asWardrobe = parseWardrobeName(roleName);
  if (asWardrobe) {
    const found = findWardrobeTurnaround(index, asWardrobe.name);
    if (found) return wardrobePicture(asWardrobe.name, found, source);
  }
  for (const entry of context.wardrobeByPart[shot.partNum] ?? []) {
    if (nameKey(entry.name) !== nameKey(role) || !shotInRange(shot.sceneId, entry.fromScene, entry.toScene)) continue;
    const found = findWardrobeTurnaround(index, entry.assetName);
    if (found) return wardrobePicture(entry.assetName, found, source);
  }
  const main = findMainPicture(index, role);
  if (isMainOnlyProject(project)) {
    if (main) return picture(role, main, SUBTYPE_MAIN, source);
  } else {
    const turnaround = findTurnaround(index, role);
    if (turnaround) return picture(role, turnaround, SUBTYPE_TURNAROUND, source);
    if (main) return picture(role, main, SUBTYPE_MAIN, source);
  }
  for (const { ref, info } of infos) {
    if (info.media_type !== "image" || isVideoOrPoster(ref)) continue;
    if (info.reference_subtype === SUBTYPE_TURNAROUND || info.reference_subtype === SUBTYPE_MAIN) return picture(role, info.path, info.reference_subtype, source);
  }
  return null;
}

function dedupeKey(ref: ReferenceAssetInfo): string {
  if (ref.kind === "other") return `other\n${ref.media_type}\n${comparablePath(ref.path)}`;
  return `${ref.kind}\n${ref.media_type}\n${ref.name.toLowerCase()}\n${ref.reference_subtype.toLowerCase()}`;
}

/** Drops repeats (the first wins) and normalises. */
export function dedupeReferences(list: readonly (ReferenceInput | ReferenceAssetInfo)[]): ReferenceAssetInfo[] {
  const normalized = normalizeReferenceAssetInfos(list);
  const seen = new Set<string>();
  return normalizeReferenceAssetInfos(
    normalized.filter((ref) => {
      const key = dedupeKey(ref);
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    }),
  );
}

/** The best picture per role and look, in order of first appearance. */
function bestPictures(pictures: readonly ReferenceAssetInfo[], mainOnly: boolean): ReferenceAssetInfo[] {
  const slots = new Map<string, ReferenceAssetInfo>();
  for (const ref of pictures) {
    const value = score(ref, mainOnly);
    if (value <= 0) continue;
    const key = `${nameKey(roleKeyOf(ref))}\n${lookOf(ref)}`;
    const held = slots.get(key);
    if (!held || score(held, mainOnly) < value) slots.set(key, ref);
  }
  return [...slots.values()];
}

function isIgnoredName(context: ReferenceContext, kind: "character" | "scene" | "prop", name: string) {
  return isIgnored(context.ignores, kind, name);
}

/** The references the system proposes for a group from its shots. */
export function systemReferences(project: ReferenceProject, group: Pick<ReferenceGroup, "scenes">, context: ReferenceContext): ReferenceAssetInfo[] {
  const mainOnly = isMainOnlyProject(project);
  const pictures: ReferenceInput[] = [];
  for (const shot of group.scenes) {
    const seen = new Set<string>();
    for (const ref of refsOf(shot)) {
      if (ref.kind !== "character") continue;
      const name = textOf(ref.name) || shotRefRoleKey(ref);
      const key = nameKey(name);
      if (!key || seen.has(key)) continue;
      seen.add(key);
      if (isIgnoredName(context, "character", name)) continue;
      const found = rolePictureForShot(project, shot, name, context);
      if (found) pictures.push(found);
    }
  }
  const list: (ReferenceInput | ReferenceAssetInfo)[] = bestPictures(normalizeReferenceAssetInfos(pictures), mainOnly);
  for (const role of groupSpeakingRoles(group, context)) {
    if (isIgnoredName(context, "character", role)) continue;
    const voice = findVoiceFile(context.index, role);
    if (!voice) continue;
    const source = voiceSourceOf(context, role);
    list.push({ kind: "character", name: role, path: voice, reference_subtype: SUBTYPE_VOICE, media_type: "audio", requires_asset: false, voice_role_name: role, ...(source ? { voice_source: source } : {}) });
  }
  const places = new Set<string>();
  for (const shot of group.scenes) {
    for (const ref of refsOf(shot)) {
      if (ref.kind !== "scene" && ref.kind !== "prop") continue;
      const kind = ref.kind;
      const name = textOf(ref.name);
      const key = `${kind}\n${nameKey(name)}`;
      if (!name || places.has(key) || isIgnoredName(context, kind, name)) continue;
      places.add(key);
      const own = ref.paths?.[0] ?? "";
      const path =
        (kind === "scene" ? findScenePicture(context.index, name) : findPropPicture(context.index, name)) ||
        (own && ref.mediaType === "image" ? own : "") ||
        conventionalPicturePath(kind, name);
      list.push({ kind, name, path, reference_subtype: textOf(ref.referenceSubtype), media_type: "image", requires_asset: false });
    }
  }
  return dedupeReferences(list);
}

// ---- chosen references --------------------------------------------------------------------------

export interface SavedPromptEntry {
  reference_asset_infos?: unknown;
  reference_selection_manual?: unknown;
  referenceSelectionManual?: unknown;
  reference_selection_touched?: unknown;
  referenceSelectionTouched?: unknown;
}

/** The index file a reference of its kind and subtype stands for, if any. */
export function indexFileFor(ref: ReferenceAssetInfo, index: AssetFileIndex): string | null {
  const role = roleKeyOf(ref);
  const subtype = ref.reference_subtype;
  if (ref.kind === "scene") return findScenePicture(index, ref.name);
  if (ref.kind === "prop") return isPropBoard(ref) ? null : findPropPicture(index, ref.name);
  if (ref.kind !== "character") return null;
  if (subtype === SUBTYPE_VOICE || ref.media_type === "audio") return findVoiceFile(index, role);
  if (subtype === SUBTYPE_WARDROBE_VIDEO) return findWardrobeReferenceVideo(index, wardrobeNameOf(ref));
  if (subtype === SUBTYPE_ROLE_VIDEO || ref.media_type === "video") return findRoleReferenceVideo(index, role);
  if (subtype === SUBTYPE_WARDROBE_TURNAROUND) return findWardrobeTurnaround(index, wardrobeNameOf(ref));
  if (subtype === SUBTYPE_TURNAROUND) return findTurnaround(index, role);
  if (subtype === SUBTYPE_MAIN) return findMainPicture(index, role);
  return null;
}

function moveToIndexFile(project: ReferenceProject, ref: ReferenceAssetInfo, index: AssetFileIndex): ReferenceAssetInfo {
  const relative = toProjectRelativePath(project, ref.path);
  if (relative && !isWebPath(relative) && indexHasFile(index, relative)) return ref;
  const found = indexFileFor(ref, index);
  return found ? { ...ref, path: found } : ref;
}

function shotKeys(shots: readonly ReferenceShot[]): Set<string> {
  const keys = new Set<string>();
  for (const shot of shots) {
    for (const ref of refsOf(shot)) {
      const info = shotRefInfo(ref) ?? normalizeReferenceAssetInfos([{ kind: ref.kind, name: ref.name, path: ref.name }])[0];
      if (info) referenceKeys(info).forEach((key) => keys.add(key));
      const name = textOf(ref.name).toLowerCase();
      if (name) keys.add(name);
      const role = shotRefRoleKey(ref).toLowerCase();
      if (ref.kind === "character" && role) keys.add(role);
    }
  }
  return keys;
}

const isCharacter = (ref: ReferenceAssetInfo) => ref.kind === "character";

/** The automatic choice: the system's best pictures and needed voices, led by a list when given. */
export function automaticChoice(leading: readonly ReferenceAssetInfo[] | null, system: readonly ReferenceAssetInfo[], speakingRoles: readonly string[], mainOnly: boolean): ReferenceAssetInfo[] {
  const voiceRoles = new Set([...speakingRoles.map(nameKey), ...system.filter((ref) => ref.media_type === "audio" && isCharacter(ref)).map((ref) => nameKey(roleKeyOf(ref)))]);
  const characters = system.filter(isCharacter);
  const best = new Map<string, ReferenceAssetInfo[]>();
  const roleOrder: string[] = [];
  const entry = (role: string) => {
    let list = best.get(role);
    if (!list) {
      list = [];
      best.set(role, list);
      roleOrder.push(role);
    }
    return list;
  };
  for (const ref of bestPictures(characters.filter((item) => item.media_type === "image"), mainOnly)) entry(nameKey(roleKeyOf(ref))).push(ref);
  for (const ref of characters) {
    if (ref.media_type !== "audio") continue;
    const role = nameKey(roleKeyOf(ref));
    if (!voiceRoles.has(role)) continue;
    const list = entry(role);
    if (!list.some((item) => item.media_type === "audio")) list.push(ref);
  }
  const result: ReferenceAssetInfo[] = [];
  const taken = new Set<string>();
  for (const ref of leading ?? []) {
    if (!isCharacter(ref)) {
      result.push(ref);
      continue;
    }
    const role = nameKey(roleKeyOf(ref));
    if (taken.has(role)) continue;
    const entries = best.get(role);
    if (entries?.length) {
      taken.add(role);
      result.push(...entries);
    } else if (!best.has(role)) {
      result.push(ref);
    }
  }
  for (const role of roleOrder) {
    if (taken.has(role)) continue;
    taken.add(role);
    result.push(...(best.get(role) ?? []));
  }
  result.push(...system.filter((ref) => ref.kind === "scene" || ref.kind === "prop"));
  return dedupeReferences(result);
}

export interface ChosenReferences {
  references: ReferenceAssetInfo[];
  manual: boolean;
}

/** A saved choice reconciled with what the group's shots now need. */
export function chosenReferences(project: ReferenceProject, group: Pick<ReferenceGroup, "scenes">, saved: SavedPromptEntry | null | undefined, context: ReferenceContext): ChosenReferences {
  const system = systemReferences(project, group, context);
  const speaking = groupSpeakingRoles(group, context);
  const mainOnly = isMainOnlyProject(project);
  const hasList = Array.isArray(saved?.reference_asset_infos);
  const stored = normalizeReferenceAssetInfos(saved?.reference_asset_infos)
    .filter((ref) => ref.kind === "other" || !isIgnoredName(context, ref.kind, ref.kind === "character" ? roleKeyOf(ref) : ref.name))
    .map((ref) => moveToIndexFile(project, ref, context.index));
  const groupKeys = shotKeys(group.scenes);
  system.forEach((ref) => referenceKeys(ref).forEach((key) => groupKeys.add(key)));
  const remaining = stored.filter((ref) => {
    if (ref.kind === "other") return true;
    const keys = referenceKeys(ref);
    return keys.length === 0 || keys.some((key) => groupKeys.has(key));
  });
  let manual = saved?.reference_selection_manual === true || saved?.referenceSelectionManual === true;
  const touched = saved?.reference_selection_touched === true || saved?.referenceSelectionTouched === true;
  if (manual && !touched && system.some(isCharacter)) {
    const keptCharacters = remaining.filter(isCharacter);
    const lacksVoice = system
      .filter((ref) => isCharacter(ref) && ref.media_type === "audio")
      .some((voice) => {
        const role = nameKey(roleKeyOf(voice));
        return !keptCharacters.some((ref) => (ref.media_type === "audio" || ref.media_type === "video") && nameKey(roleKeyOf(ref)) === role);
      });
    if (keptCharacters.length === 0 || lacksVoice) manual = false;
  }
  if (manual) return { references: stored, manual: true };
  return { references: automaticChoice(hasList && remaining.length ? remaining : null, system, speaking, mainOnly), manual: false };
}

// ---- submission and candidates ------------------------------------------------------------------

function absoluteReferences(project: ReferenceProject, list: readonly ReferenceAssetInfo[]): ReferenceAssetInfo[] {
  const result: ReferenceAssetInfo[] = [];
  for (const ref of list) {
    const path = buildAbsoluteProjectPath(project, ref.path);
    if (path) result.push({ ...ref, path });
  }
  return normalizeReferenceAssetInfos(result);
}

/** What a generation of the group submits, before reduction: absolute paths, none outside the project. */
export function submissionReferences(project: ReferenceProject, group: ReferenceGroup): ReferenceAssetInfo[] {
  const chosen = normalizeReferenceAssetInfos(group.promptReferenceAssetInfos);
  if (group.promptReferenceSelectionManual) return absoluteReferences(project, chosen);
  const system = normalizeReferenceAssetInfos(group.systemReferenceAssetInfos);
  const base = system.length ? system : chosen.filter(isCharacter);
  const speaking = base.filter((ref) => isCharacter(ref) && ref.media_type === "audio").map(roleKeyOf);
  const choice = automaticChoice(chosen.length ? chosen : system, base, speaking, isMainOnlyProject(project));
  return absoluteReferences(project, choice);
}

const SUBTYPE_OF_INDEX: Record<ReferenceMediaType, string> = { image: SUBTYPE_MAIN, video: SUBTYPE_ROLE_VIDEO, audio: SUBTYPE_VOICE };

function indexOnlyCandidates(index: AssetFileIndex): ReferenceInput[] {
  const list: ReferenceInput[] = [];
  const each = (dir: string, kind: "image" | "video" | "audio", make: (name: string, path: string) => ReferenceInput | null) => {
    const extensions = kind === "image" ? ["png", "jpg", "jpeg", "webp"] : kind === "video" ? ["mp4", "mov", "m4v"] : ["mp3", "wav", "m4a", "aac"];
    for (const file of index.files[dir] ?? []) {
      if (!extensions.includes(pathExtension(file))) continue;
      const made = make(stemOf(file), `${dir}/${file}`);
      if (made) list.push(made);
    }
  };
  const TURNAROUND_SUFFIX = /(?:_three_views?|_3view|_三视图)$/i;
  each(CHARACTERS_DIR, "image", (stem, path) =>
    TURNAROUND_SUFFIX.test(stem) ? picture(stem.replace(TURNAROUND_SUFFIX, ""), path, SUBTYPE_TURNAROUND, "") : picture(stem, path, SUBTYPE_MAIN, ""),
  );
  each(MULTI_VIEW_DIR, "image", (stem, path) => picture(stem.replace(TURNAROUND_SUFFIX, ""), path, SUBTYPE_TURNAROUND, ""));
  each(ROLE_VIDEO_DIR, "video", (stem, path) => {
    const role = stem.endsWith(LOCAL_REFERENCE_SUFFIX) ? stem.slice(0, -LOCAL_REFERENCE_SUFFIX.length) : stem;
    return { kind: "character", name: role, path, reference_subtype: SUBTYPE_ROLE_VIDEO, media_type: "video", requires_asset: true, voice_role_name: role };
  });
  each(VOICES_DIR, "audio", (stem, path) => {
    const role = stem.replace(/_from_ref_video$/i, "");
    return { kind: "character", name: role, path, reference_subtype: SUBTYPE_VOICE, media_type: "audio", requires_asset: false, voice_role_name: role };
  });
  for (const dir of SCENE_DIRS) each(dir, "image", (stem, path) => ({ kind: "scene", name: stem.replace(/^scene_/i, ""), path, media_type: "image", requires_asset: false }));
  each(PROPS_DIR, "image", (stem, path) => ({ kind: "prop", name: stem.replace(/^prop_/i, ""), path, media_type: "image", requires_asset: false }));
  for (const dir of Object.keys(index.files)) {
    const match = new RegExp(`^${WARDROBE_ROOT}/(EP\\d+)(/videos)?$`, "i").exec(dir);
    if (!match) continue;
    const video = Boolean(match[2]);
    each(dir, video ? "video" : "image", (stem, path) => {
      const parsed = parseWardrobeName(video ? stem.replace(new RegExp(`${LOCAL_REFERENCE_SUFFIX}$`), "") : stem);
      if (!parsed) return null;
      if (!video) return wardrobePicture(parsed.name, path, "");
      return {
        kind: "character",
        name: parsed.name,
        path,
        reference_subtype: SUBTYPE_WARDROBE_VIDEO,
        media_type: "video",
        requires_asset: true,
        voice_role_name: parsed.role,
        wardrobe_base_role_name: parsed.role,
        wardrobe_from_sc: parsed.from,
        wardrobe_to_sc: parsed.to,
      };
    });
  }
  return list;
}

/** What the editors offer for a group: its choice, the system's proposal, each role's files, and the index. */
export function candidateReferences(project: ReferenceProject, group: ReferenceGroup, index: AssetFileIndex): ReferenceAssetInfo[] {
  const chosen = normalizeReferenceAssetInfos(group.promptReferenceAssetInfos);
  const system = normalizeReferenceAssetInfos(group.systemReferenceAssetInfos);
  const merged: ReferenceInput[] = [...chosen, ...(system.length ? system : [])];
  const roles: string[] = [];
  for (const ref of merged) {
    if (ref.kind !== "character") continue;
    const role = roleKeyOf(ref as ReferenceAssetInfo);
    if (role && !roles.some((item) => nameKey(item) === nameKey(role))) roles.push(role);
  }
  for (const role of roles) {
    const found: Array<[string | null, ReferenceMediaType, string]> = [
      [findTurnaround(index, role), "image", SUBTYPE_TURNAROUND],
      [findMainPicture(index, role), "image", SUBTYPE_MAIN],
      [findRoleReferenceVideo(index, role), "video", SUBTYPE_ROLE_VIDEO],
      [findVoiceFile(index, role), "audio", SUBTYPE_VOICE],
    ];
    for (const [path, media, subtype] of found) {
      if (!path) continue;
      merged.push({ kind: "character", name: role, path, reference_subtype: subtype || SUBTYPE_OF_INDEX[media], media_type: media, requires_asset: media !== "audio", voice_role_name: role });
    }
  }
  merged.push(...indexOnlyCandidates(index));
  return absoluteReferences(project, normalizeReferenceAssetInfos(merged));
}

// ---- adopted and unadopted ----------------------------------------------------------------------

/** A reference whose file the plan cannot rely on. */
export function isMissingReference(project: ReferenceProject, ref: ReferenceAssetInfo, index: AssetFileIndex): boolean {
  const path = textOf(ref.path);
  if (!path) return true;
  if (ref.media_type !== "image") return false;
  if (isWebPath(path)) return false;
  const relative = toProjectRelativePath(project, path);
  if (!relative) return true;
  const mustBeAsset = (ref.kind === "character" && ref.requires_asset) || ref.kind === "scene" || ref.kind === "prop";
  if (!mustBeAsset) return false;
  if (indexHasFile(index, relative)) return false;
  return !indexFileFor(ref, index);
}

const pathKey = (ref: ReferenceAssetInfo) => `${ref.media_type}\n${comparablePath(ref.path).toLowerCase()}`;

/** Splits a proposed list into what a generation uses and what it leaves out. */
export function splitAdoptedReferences(
  project: ReferenceProject,
  proposed: readonly ReferenceAssetInfo[],
  candidates: readonly ReferenceAssetInfo[],
  index: AssetFileIndex,
): { adopted: ReferenceAssetInfo[]; unadopted: ReferenceAssetInfo[] } {
  const adopted: ReferenceAssetInfo[] = [];
  const left: ReferenceAssetInfo[] = [];
  for (const ref of proposed) {
    const boardNotOnDisk = isPropBoard(ref) && !indexHasFile(index, toProjectRelativePath(project, ref.path) || ref.path);
    if (isTailFrame(ref) || boardNotOnDisk || !isMissingReference(project, ref, index)) adopted.push(ref);
    else left.push(ref);
  }
  const adoptedKeys = new Set(adopted.map(pathKey));
  const seen = new Set<string>();
  const unadopted: ReferenceAssetInfo[] = [];
  for (const ref of [...candidates, ...left]) {
    const key = pathKey(ref);
    if (adoptedKeys.has(key) || seen.has(key)) continue;
    seen.add(key);
    unadopted.push(ref);
  }
  return { adopted, unadopted };
}

// ---- missing pictures ---------------------------------------------------------------------------

function ownPathExists(project: ReferenceProject, path: string, index: AssetFileIndex): boolean {
  if (!path) return false;
  if (isWebPath(path)) return true;
  const relative = toProjectRelativePath(project, path);
  return Boolean(relative) && indexHasFile(index, relative);
}

function compareShots(a: ReferenceShot, b: ReferenceShot): number {
  const parse = (shot: ReferenceShot) => {
    const match = /EP(\d+)_SC(\d+)/i.exec(shot.sceneId);
    return match ? [Number(match[1]), Number(match[2])] : [shot.partNum, 0];
  };
  const [ea, sa] = parse(a);
  const [eb, sb] = parse(b);
  return ea - eb || sa - sb || chineseCollator.compare(a.sceneId, b.sceneId);
}

function roleHasPicture(project: ReferenceProject, shot: ReferenceShot, roleName: string, refs: readonly ReferenceShotRef[], context: ReferenceContext): boolean {
  const { index } = context;
  const role = roleOfName(roleName);
  for (const ref of refs) {
    const info = shotRefInfo(ref);
    if (!info || info.media_type !== "image") continue;
    if (isWardrobeReference(info) && ownPathExists(project, info.path, index)) return true;
    if ((info.reference_subtype === SUBTYPE_TURNAROUND || info.reference_subtype === SUBTYPE_MAIN) && ownPathExists(project, info.path, index)) return true;
  }
  const asWardrobe = parseWardrobeName(roleName);
  if (asWardrobe && findWardrobeTurnaround(index, asWardrobe.name)) return true;
  for (const entry of context.wardrobeByPart[shot.partNum] ?? []) {
    if (nameKey(entry.name) === nameKey(role) && shotInRange(shot.sceneId, entry.fromScene, entry.toScene) && findWardrobeTurnaround(index, entry.assetName)) return true;
  }
  return Boolean(findTurnaround(index, role) || findMainPicture(index, role));
}

/** "分镜 {id} 缺少参考图：…" per shot that lacks a scene, prop or character picture. */
export function missingReferenceLines(project: ReferenceProject, group: Pick<ReferenceGroup, "scenes">, context: ReferenceContext, pick: PickText): string[] {
  const { index } = context;
  const narrators = new Set(context.systemNarrators.map(nameKey));
  const lines: string[] = [];
  for (const shot of [...group.scenes].sort(compareShots)) {
    const missing: Record<"scene" | "prop" | "character", string[]> = { scene: [], prop: [], character: [] };
    const seen = new Set<string>();
    for (const ref of refsOf(shot)) {
      if (ref.kind !== "scene" && ref.kind !== "prop" && ref.kind !== "character") continue;
      const kind = ref.kind;
      const name = textOf(ref.name) || (kind === "character" ? shotRefRoleKey(ref) : "");
      const key = `${kind}\n${nameKey(name)}`;
      if (!name || seen.has(key) || isIgnoredName(context, kind, name)) continue;
      seen.add(key);
      if (kind === "character") {
        if (narrators.has(nameKey(roleOfName(name)))) continue;
        const own = refsOf(shot).filter((item) => item.kind === "character" && nameKey(shotRefRoleKey(item)) === nameKey(roleOfName(name)));
        if (!roleHasPicture(project, shot, name, own, context)) missing.character.push(name);
        continue;
      }
      const found = kind === "scene" ? findScenePicture(index, name) : findPropPicture(index, name);
      if (!found && !ownPathExists(project, ref.paths?.[0] ?? "", index)) missing[kind].push(name);
    }
    const pieces = [
      missing.scene.length ? pick(`场景（${missing.scene.join(" ")}）`, `Scene (${missing.scene.join(" ")})`) : "",
      missing.prop.length ? pick(`道具（${missing.prop.join(" ")}）`, `Prop (${missing.prop.join(" ")})`) : "",
      missing.character.length ? pick(`角色（${missing.character.join(" ")}）`, `Character (${missing.character.join(" ")})`) : "",
    ].filter(Boolean);
    if (pieces.length) lines.push(pick(`分镜 ${shot.sceneId} 缺少参考图：`, `Shot ${shot.sceneId} is missing references: `) + pieces.join(" "));
  }
  return lines;
}

