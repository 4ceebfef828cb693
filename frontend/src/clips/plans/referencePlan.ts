// Bringing a group's references under its video model's limits without dropping a needed one:
// a role's picture and voice become one role reference video, several prop pictures one board.
import { sha1 } from "@noble/hashes/legacy";
import { bytesToHex, utf8ToBytes } from "@noble/hashes/utils";
import { mediaApi } from "@/lib/api";
import { knownMediaDuration } from "@/lib/durations";
import { buildAbsoluteProjectPath, toProjectRelativePath } from "@/lib/paths";
import { nameKey, textOf, type PickText } from "@/lib/storyboard";
import { videoGroupProfile, type VideoGroupProfile } from "@/lib/storyboard/videoGroupProfile";
import { addIndexFile, findPropPicture, findRoleReferenceVideo, findWardrobeReferenceVideo, indexHasFile, type AssetFileIndex } from "../references/assetFileIndex";
import { groupSpeakingRoles } from "../references/speakers";
import type { ReferenceGroup, ReferenceProject } from "../references/referenceTypes";
import {
  SUBTYPE_PROP_BOARD,
  SUBTYPE_ROLE_VIDEO,
  SUBTYPE_WARDROBE_VIDEO,
  TAIL_FRAME_NAME,
  boardMembers,
  isPropBoard,
  isWardrobeReference,
  normalizeReferenceAssetInfos,
  referenceKeys,
  roleKeyOf,
  sanitizeName,
  wardrobeNameOf,
  type ReferenceAssetInfo,
  type ReferenceInput,
} from "../references/referenceInfo";

export const DURATION_TOLERANCE = 0.05;
export const BOARD_FOLDER = "assets/props";
export const BOARD_NAME_LIMIT = 180;
export const REFERENCE_VIDEO_VOICE_SOURCE = "参考视频音色";
export const IMAGE_ONLY_TASK_CODES = ["r2v_happy_horse_10_en", "r2v_happy_horse_10_cn"];

export class ReferenceAssetLimitError extends Error {
  readonly references: ReferenceAssetInfo[];
  constructor(message: string, references: readonly ReferenceAssetInfo[]) {
    super(message);
    this.name = "ReferenceAssetLimitError";
    this.references = normalizeReferenceAssetInfos(references);
  }
}

export const isReferenceAssetLimitError = (error: unknown): error is ReferenceAssetLimitError =>
  error instanceof Error && error.name === "ReferenceAssetLimitError" && Array.isArray((error as ReferenceAssetLimitError).references);

/** A message about exceeded reference limits. */
export const isLimitMessage = (text: unknown) => {
  const value = textOf(text);
  return value.startsWith("参考素材超限：") || value.startsWith("Reference assets exceed the limits:");
};

// ---- media and caches ---------------------------------------------------------------------------

/** The two media commands a plan uses; injected so that tables of cases run without ffmpeg. */
export interface PlanMedia {
  /** Seconds of a media file, or null when it cannot be measured. */
  duration(absolutePath: string): Promise<number | null>;
  /** Writes a board of the pictures; answers the written path. */
  composeBoard(absoluteImages: string[], absoluteOutput: string): Promise<string>;
}

export const defaultPlanMedia: PlanMedia = {
  // Kept for the window per file time: every open of the section plans again.
  duration: (path) => knownMediaDuration(path),
  composeBoard: (images, output) => mediaApi.mergeImagesContactSheet(images, output),
};

interface BoardEntry {
  path: string;
  members: string[];
}

/** Shared by the plans of one run: one probe per path, one composition per board. */
export interface PlanCaches {
  durations: Map<string, Promise<number | null>>;
  boards: Map<string, Promise<BoardEntry>>;
}

export const createPlanCaches = (): PlanCaches => ({ durations: new Map(), boards: new Map() });

/** Seconds of a file, probed once per cache; failures and non-positive values are unmeasured. */
export function probeDuration(caches: PlanCaches, media: PlanMedia, path: string): Promise<number | null> {
  let pending = caches.durations.get(path);
  if (!pending) {
    pending = media.duration(path).then(
      (value) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null),
      () => null,
    );
    caches.durations.set(path, pending);
  }
  return pending;
}

// ---- helpers ------------------------------------------------------------------------------------

export const count = (list: readonly ReferenceAssetInfo[], media: ReferenceAssetInfo["media_type"]) => list.filter((ref) => ref.media_type === media).length;
const oneDecimal = (value: number) => (Number.isFinite(value) ? value.toFixed(1) : "∞");

export const groupLabelOf = (group: Pick<ReferenceGroup, "groupKey" | "order">) => textOf(group.groupKey) || `GROUP ${group.order}`;

async function secondsOf(list: readonly ReferenceAssetInfo[], media: "video" | "audio", caches: PlanCaches, io: PlanMedia): Promise<number> {
  const all = await Promise.all(list.filter((ref) => ref.media_type === media).map((ref) => probeDuration(caches, io, ref.path)));
  return all.reduce<number>((total, seconds) => (seconds === null ? Number.POSITIVE_INFINITY : total + seconds), 0);
}

function propNamesOfGroup(group: Pick<ReferenceGroup, "scenes">): string[] {
  const names: string[] = [];
  for (const shot of group.scenes) {
    for (const ref of shot.assetRefs ?? []) {
      const name = textOf(ref.name);
      if (ref.kind === "prop" && name && !names.some((item) => nameKey(item) === nameKey(name))) names.push(name);
    }
  }
  return names;
}

function propKeys(name: string): string[] {
  const lower = name.trim().toLowerCase();
  return [...new Set([lower, sanitizeName(name.trim()).toLowerCase()])];
}

const isPlainPropPicture = (ref: ReferenceAssetInfo) => ref.kind === "prop" && ref.media_type === "image" && !isPropBoard(ref);

/** Up to four prop pictures of the list that a board can hold, in the order of the group's props. */
export function choosePropBoard(references: readonly ReferenceAssetInfo[], group: Pick<ReferenceGroup, "scenes">): ReferenceAssetInfo[] | null {
  const used = new Set<ReferenceAssetInfo>();
  const found: ReferenceAssetInfo[] = [];
  for (const prop of propNamesOfGroup(group)) {
    const wanted = propKeys(prop);
    const match = references.find((ref) => !used.has(ref) && isPlainPropPicture(ref) && referenceKeys(ref).some((key) => wanted.includes(key)));
    if (!match) continue;
    used.add(match);
    found.push(match);
  }
  return found.length >= 2 ? found.slice(0, 4) : null;
}

/** "prop_合成_" + the members; over 180 characters it is cut and a digest keeps it unique. */
export function boardFileStem(memberNames: readonly string[]): string {
  const name = `prop_合成_${sanitizeName(sanitizeName(memberNames.join("_")))}`;
  if (name.length <= BOARD_NAME_LIMIT) return name;
  const digest = bytesToHex(sha1(utf8ToBytes(memberNames.join("\n")))).slice(0, 12);
  return `${name.slice(0, 167)}_${digest}`;
}

function* permutations<T>(items: readonly T[]): Generator<T[]> {
  if (items.length <= 1) {
    yield [...items];
    return;
  }
  for (let i = 0; i < items.length; i += 1) {
    const rest = [...items.slice(0, i), ...items.slice(i + 1)];
    for (const tail of permutations(rest)) yield [items[i], ...tail];
  }
}

export interface BoardContext {
  project: ReferenceProject & { id?: string };
  index: AssetFileIndex;
  caches: PlanCaches;
  media: PlanMedia;
  composeBoards: boolean;
  pick?: PickText;
}

interface BoardMember {
  name: string;
  path: string;
}

/** The board of the members: a file of any member order when one exists, else composed once per run. */
export async function composeBoard(members: readonly BoardMember[], context: BoardContext): Promise<ReferenceAssetInfo> {
  const { project, index } = context;
  let chosen: BoardMember[] = [...members];
  let path = "";
  for (const order of permutations(members)) {
    const relative = `${BOARD_FOLDER}/${boardFileStem(order.map((member) => member.name))}.png`;
    if (indexHasFile(index, relative)) {
      chosen = order;
      path = relative;
      break;
    }
  }
  if (!path && !context.composeBoards) path = `${BOARD_FOLDER}/${boardFileStem(chosen.map((member) => member.name))}.png`;
  if (!path) {
    const key = [String(project.id ?? project.projectPath ?? ""), ...members.map((member) => `${member.name.toLowerCase()}\n${member.path.toLowerCase()}`).sort()].join("\n\n");
    let pending = context.caches.boards.get(key);
    if (!pending) {
      const relative = `${BOARD_FOLDER}/${boardFileStem(chosen.map((member) => member.name))}.png`;
      const output = buildAbsoluteProjectPath(project, relative);
      const order = chosen.map((member) => member.name);
      pending = context.media
        .composeBoard(
          chosen.map((member) => buildAbsoluteProjectPath(project, member.path) || member.path),
          output,
        )
        .then((written) => ({ path: toProjectRelativePath(project, textOf(written) || output) || relative, members: order }));
      context.caches.boards.set(key, pending);
      pending.catch(() => {
        if (context.caches.boards.get(key) === pending) context.caches.boards.delete(key);
      });
    }
    const entry = await pending;
    path = entry.path;
    chosen = entry.members.map((name) => chosen.find((member) => member.name === name) ?? { name, path: "" });
    addIndexFile(index, path);
  }
  const names = chosen.map((member) => member.name);
  const board = normalizeReferenceAssetInfos([
    {
      kind: "prop",
      name: names.join(" + "),
      path: buildAbsoluteProjectPath(project, path) || path,
      reference_subtype: SUBTYPE_PROP_BOARD,
      media_type: "image",
      requires_asset: false,
      composite_left_name: names[0],
      composite_right_name: names[1],
      composite_prop_names: names,
    },
  ])[0];
  if (!board) throw new Error((context.pick ?? ((zh: string) => zh))("道具组合参考图生成后无法加入参考素材", "The prop composite could not be added to the references."));
  return board;
}

function replaceWithBoard(list: ReferenceAssetInfo[], members: readonly ReferenceAssetInfo[], board: ReferenceAssetInfo): ReferenceAssetInfo[] {
  const first = list.indexOf(members[0]);
  const result = list.filter((ref) => !members.includes(ref));
  result.splice(Math.max(0, Math.min(first, result.length)), 0, board);
  return result;
}

// ---- the plan -----------------------------------------------------------------------------------

export interface ReferencePlanInput {
  project: ReferenceProject & { id?: string };
  group: ReferenceGroup;
  references: readonly ReferenceAssetInfo[];
  index: AssetFileIndex;
  imageLimit: number;
  composeBoards?: boolean;
  keepSelection?: boolean;
  caches?: PlanCaches;
  media?: PlanMedia;
  allowVideos?: boolean;
  profileId?: string;
  pick: PickText;
  /** Roles that count as system narrators for the speakers of the group. */
  systemNarrators?: readonly string[];
}

interface PlanState {
  list: ReferenceAssetInfo[];
  videoSeconds: number;
}

/** A role that can give up its picture and voice for a reference video. */
export interface RoleConversion {
  role: string;
  visual?: ReferenceAssetInfo;
  /** The video: absolute path inside the project. */
  path: string;
  seconds: number;
}

/** The role's visual in the list: a wardrobe picture first. */
export function roleVisual(list: readonly ReferenceAssetInfo[], role: string): ReferenceAssetInfo | undefined {
  const key = nameKey(role);
  const pictures = list.filter((ref) => ref.kind === "character" && ref.media_type === "image" && nameKey(roleKeyOf(ref)) === key);
  return pictures.find(isWardrobeReference) ?? pictures[0];
}

export interface ConversionContext {
  project: ReferenceProject;
  index: AssetFileIndex;
  profile: VideoGroupProfile;
  caches: PlanCaches;
  media: PlanMedia;
}

/** The roles whose existing reference video fits beside the videos already in the list. */
export async function conversionOptions(list: readonly ReferenceAssetInfo[], videoSeconds: number, roles: readonly string[], context: ConversionContext): Promise<RoleConversion[]> {
  // The probes run at once; the cache keeps them to one per file.
  const found = await Promise.all(
    roles.map(async (role): Promise<RoleConversion | null> => {
      const visual = roleVisual(list, role);
      const video = visual && isWardrobeReference(visual) ? findWardrobeReferenceVideo(context.index, wardrobeNameOf(visual)) : findRoleReferenceVideo(context.index, role);
      if (!video) return null;
      const path = buildAbsoluteProjectPath(context.project, video) || video;
      const seconds = await probeDuration(context.caches, context.media, path);
      if (seconds === null || videoSeconds + seconds > context.profile.maxVideoDurationSeconds + DURATION_TOLERANCE) return null;
      return { role, visual, path, seconds };
    }),
  );
  return found.filter((option) => option !== null);
}

/** The list with the role's picture and voices replaced by its reference video. */
export function applyRoleConversion(list: readonly ReferenceAssetInfo[], conversion: Omit<RoleConversion, "seconds">): ReferenceAssetInfo[] {
  const { role, visual, path } = conversion;
  const key = nameKey(role);
  const audios = list.filter((ref) => ref.kind === "character" && ref.media_type === "audio" && nameKey(roleKeyOf(ref)) === key);
  const wardrobe = visual && isWardrobeReference(visual) ? visual : undefined;
  const converted: ReferenceInput = {
    kind: "character",
    name: wardrobe ? wardrobe.name : role,
    path,
    reference_subtype: wardrobe ? SUBTYPE_WARDROBE_VIDEO : SUBTYPE_ROLE_VIDEO,
    media_type: "video",
    requires_asset: true,
    voice_role_name: role,
    voice_source: REFERENCE_VIDEO_VOICE_SOURCE,
    carries_voice_reference: audios.length > 0,
  };
  if (wardrobe) {
    for (const field of ["wardrobe_base_role_name", "wardrobe_from_sc", "wardrobe_to_sc"] as const) if (wardrobe[field]) converted[field] = wardrobe[field];
  }
  const anchor = visual ?? audios[0];
  const next = list.map((ref) => (ref === anchor ? (converted as ReferenceAssetInfo) : ref)).filter((ref) => ref !== visual && !audios.includes(ref));
  if (!anchor) next.push(converted as ReferenceAssetInfo);
  return normalizeReferenceAssetInfos(next);
}

async function convertOneRole(state: PlanState, roles: readonly string[], allowVideos: boolean, context: ConversionContext, speaking: ReadonlySet<string>): Promise<boolean> {
  if (!allowVideos || count(state.list, "video") >= context.profile.maxVideos) return false;
  const options = await conversionOptions(state.list, state.videoSeconds, roles, context);
  if (!options.length) return false;
  options.sort(
    (a, b) =>
      Number(speaking.has(nameKey(b.role))) - Number(speaking.has(nameKey(a.role))) ||
      a.seconds - b.seconds ||
      (a.role < b.role ? -1 : a.role > b.role ? 1 : 0),
  );
  state.list = applyRoleConversion(state.list, options[0]);
  state.videoSeconds += options[0].seconds;
  return true;
}

export function rolesWith(list: readonly ReferenceAssetInfo[], media: "image" | "audio"): string[] {
  const roles: string[] = [];
  for (const ref of list) {
    if (ref.kind !== "character" || ref.media_type !== media) continue;
    const role = roleKeyOf(ref);
    if (role && !roles.some((item) => nameKey(item) === nameKey(role))) roles.push(role);
  }
  return roles;
}

/** The group's references brought under the limits, or a `ReferenceAssetLimitError`. */
export async function buildReferencePlan(input: ReferencePlanInput): Promise<ReferenceAssetInfo[]> {
  const { project, group, index, pick } = input;
  const profile = videoGroupProfile(input.profileId ?? "standard-15s");
  const caches = input.caches ?? createPlanCaches();
  const io = input.media ?? defaultPlanMedia;
  const composeBoards = input.composeBoards !== false;
  const boardContext: BoardContext = { project, index, caches, media: io, composeBoards, pick };
  const label = groupLabelOf(group);
  let list = normalizeReferenceAssetInfos(input.references);

  // Boards saved earlier are rebuilt from their members' pictures.
  const rebuilt: ReferenceAssetInfo[] = [];
  for (const ref of list) {
    const members = boardMembers(ref);
    if (members.length < 2) {
      rebuilt.push(ref);
      continue;
    }
    const pictures: BoardMember[] = [];
    for (const member of members) {
      const wanted = propKeys(member);
      const own = list.find((item) => isPlainPropPicture(item) && referenceKeys(item).some((key) => wanted.includes(key)));
      const path = own?.path || findPropPicture(index, member) || "";
      if (!path) throw new Error(pick(`道具参考板“${members.join(" + ")}”缺少原图或输出路径`, `Prop board “${members.join(" + ")}” is missing a source picture or output path`));
      pictures.push({ name: member, path });
    }
    rebuilt.push(await composeBoard(pictures, boardContext));
  }
  list = normalizeReferenceAssetInfos(rebuilt);

  const allowVideos = input.allowVideos !== false && profile.maxVideos > 0;
  if (!allowVideos) list = list.filter((ref) => ref.media_type !== "video");
  const state: PlanState = { list, videoSeconds: await secondsOf(list, "video", caches, io) };
  const speaking = new Set(groupSpeakingRoles(group, { systemNarrators: [...(input.systemNarrators ?? [])] }).map(nameKey));
  const conversion: ConversionContext = { project, index, profile, caches, media: io };

  while (count(state.list, "audio") > profile.maxAudios) {
    if (!(await convertOneRole(state, rolesWith(state.list, "audio"), allowVideos, conversion, speaking))) {
      throw new ReferenceAssetLimitError(
        pick(
          `${label} 有超过 ${profile.maxAudios} 个带台词角色音色，且没有可用的角色参考视频作为兜底。`,
          `${label} has more than ${profile.maxAudios} speaking-character voices, and no eligible character reference video is available as fallback.`,
        ),
        state.list,
      );
    }
  }
  if (!input.keepSelection) {
    while (count(state.list, "image") > input.imageLimit && count(state.list, "video") < profile.maxVideos) {
      if (!(await convertOneRole(state, rolesWith(state.list, "image"), allowVideos, conversion, speaking))) break;
    }
  }
  while (count(state.list, "image") > input.imageLimit) {
    const members = choosePropBoard(state.list, group);
    if (!members) break;
    const board = await composeBoard(
      members.map((ref) => ({ name: ref.name, path: ref.path })),
      boardContext,
    );
    state.list = replaceWithBoard(state.list, members, board);
  }

  const images = count(state.list, "image");
  const videos = count(state.list, "video");
  const audios = count(state.list, "audio");
  // Totalled over the final list: a role turned into its reference video takes its voice with it.
  const audioSeconds = await secondsOf(state.list, "audio", caches, io);
  const maxVideos = allowVideos ? profile.maxVideos : 0;
  if (
    images > input.imageLimit ||
    videos > maxVideos ||
    audios > profile.maxAudios ||
    state.videoSeconds > profile.maxVideoDurationSeconds + DURATION_TOLERANCE ||
    audioSeconds > profile.maxAudioDurationSeconds + DURATION_TOLERANCE
  ) {
    const V = oneDecimal(state.videoSeconds);
    const A = oneDecimal(audioSeconds);
    throw new ReferenceAssetLimitError(
      pick(
        `参考素材超限：图片 ${images}/${input.imageLimit}、视频 ${videos}/${profile.maxVideos}（总时长 ${V}/${profile.maxVideoDurationSeconds} 秒）、音频 ${audios}/${profile.maxAudios}（总时长 ${A}/${profile.maxAudioDurationSeconds} 秒）。可以尝试将组内分镜拆开，以适配视频模型参考数量要求。`,
        `Reference assets exceed the limits: images ${images}/${input.imageLimit}, videos ${videos}/${profile.maxVideos} (${V}/${profile.maxVideoDurationSeconds}s total), audios ${audios}/${profile.maxAudios} (${A}/${profile.maxAudioDurationSeconds}s total). Try splitting the shots in this group to fit the video model's reference limits.`,
      ),
      state.list,
    );
  }
  return normalizeReferenceAssetInfos(state.list);
}

export { TAIL_FRAME_NAME };

/** Pictures the planned prop boards would save on the list (a board of k props saves k − 1). */
export function plannedBoardSavings(references: readonly ReferenceAssetInfo[], group: Pick<ReferenceGroup, "scenes">): number {
  let working = [...references];
  let savings = 0;
  for (;;) {
    const members = choosePropBoard(working, group);
    if (!members) return savings;
    savings += members.length - 1;
    const board: ReferenceAssetInfo = { ...members[0], reference_subtype: SUBTYPE_PROP_BOARD, composite_prop_names: members.map((ref) => ref.name) };
    working = replaceWithBoard(working, members, board);
  }
}
