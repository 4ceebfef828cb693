// The exact files and prompt a clip submission carries, and the plan view a group card shows.
import { textOf, type PickText } from "@/lib/storyboard";
import { videoGroupProfile, videoModelProfileId } from "@/lib/storyboard/videoGroupProfile";
import { normalizePrompt, rebuildReferenceLine } from "../prompts/groupPrompt";
import type { AssetFileIndex } from "../references/assetFileIndex";
import { candidateReferences } from "../references/candidateReferences";
import { splitAdoptedReferences } from "../references/adoptedReferences";
import { submissionReferences } from "../references/submissionReferences";
import type { ReferenceGroup, ReferenceProject } from "../references/referenceTypes";
import { TAIL_FRAME_NAME, isTailFrame, normalizeReferenceAssetInfos, type ReferenceAssetInfo } from "../references/referenceInfo";
import { TAIL_PLACEHOLDER, propPictures, referenceDisplayItem, type PlanDisplayItem } from "../referenceTiles/displayItem";
import {
  IMAGE_ONLY_TASK_CODES,
  ReferenceAssetLimitError,
  buildReferencePlan,
  createPlanCaches,
  defaultPlanMedia,
  isReferenceAssetLimitError,
  type PlanCaches,
  type PlanMedia,
} from "./referencePlan";

/** The fields of a video model option a submission depends on. */
export interface PlanModelOption {
  task_code: string;
  profile_id?: string;
  assetEnabled?: boolean;
}

export const FALLBACK_PLAN_OPTION: PlanModelOption = { task_code: "sd_reference", profile_id: "standard-15s" };

export const isImageOnlyModel = (option: PlanModelOption | null | undefined) => IMAGE_ONLY_TASK_CODES.includes(textOf(option?.task_code));

function whitelistsAssets(option: PlanModelOption): boolean {
  if (option.assetEnabled !== undefined) return option.assetEnabled;
  return !isImageOnlyModel(option);
}

export const planProfileId = (option: PlanModelOption | null | undefined) => videoModelProfileId(option?.task_code, option?.profile_id);

/** A prompt made ready for a reference list: normalised, its reference line rebuilt. */
export type PromptForReferences = (prompt: string, references: readonly ReferenceAssetInfo[], pick: PickText) => string;

const readyPrompt: PromptForReferences = (prompt, references, pick) => rebuildReferenceLine(normalizePrompt(prompt, pick), references, pick);

export interface PlanGroup extends ReferenceGroup {
  rewrittenPrompt?: string;
  promptText?: string;
}

export interface SubmissionSet {
  prompt: string;
  sourceReferenceAssetInfos: ReferenceAssetInfo[];
  referenceAssetInfos: ReferenceAssetInfo[];
  imageFiles: string[];
  videoFiles: string[];
  audioFiles: string[];
  assetWhitelistFilePaths: string[];
}

export interface SubmissionOptions {
  /** The previous clip's tail frame: its local file, else its address. */
  previousTailFrame?: string;
  reserveTailFrameSlot?: boolean;
  composeBoards?: boolean;
  caches?: PlanCaches;
  media?: PlanMedia;
  pick: PickText;
  systemNarrators?: readonly string[];
  promptForReferences?: PromptForReferences;
}

export function tailFrameReference(path: string): ReferenceAssetInfo {
  return normalizeReferenceAssetInfos([{ kind: "other", name: TAIL_FRAME_NAME, reference_subtype: TAIL_FRAME_NAME, path, media_type: "image", requires_asset: false }])[0];
}

/** The continuity note appended when a tail frame is sent; `n` is its image number. */
export function tailFrameNote(n: number, pick: PickText): string {
  return pick(
    `尾帧衔接说明：@图片${n}是上一视频的尾帧，仅用于判断与上一片段的衔接关系。若本分镜与尾帧属于同一场景或连续动作，请延续尾帧中的人物状态、站位、朝向、镜头运动和光影氛围，使开场自然承接上一画面。若本分镜已切换场景、时间、机位或角色关系，以本分镜描述及其他角色、场景、道具参考图为准；不要强行沿用尾帧中的背景、构图或镜头方向。尾帧只用于保持叙事与人物状态的自然过渡。`,
    `Tail-frame continuity: @Image ${n} is the previous video's final frame and is only for determining the transition from the prior clip. When this storyboard continues the same scene or action, carry forward its character state, placement, orientation, camera movement, and lighting so the opening naturally follows the prior image. When the storyboard changes scene, time, camera setup, or character relationship, follow this storyboard and the other character, scene, and prop references; do not force the tail frame's background, composition, or camera direction. Use the tail frame only to maintain a natural narrative and character-state transition.`,
  );
}

const tokenNumber = (ref: ReferenceAssetInfo) => Number(/_(\d+)$/.exec(ref.image_token)?.[1] ?? 1) || 1;

/** What a clip submission of the group carries, or a `ReferenceAssetLimitError`. */
export async function buildSubmissionSet(
  project: ReferenceProject & { id?: string },
  group: PlanGroup,
  option: PlanModelOption | null | undefined,
  index: AssetFileIndex,
  options: SubmissionOptions,
): Promise<SubmissionSet> {
  const model = option ?? FALLBACK_PLAN_OPTION;
  const { pick } = options;
  const profileId = planProfileId(model);
  const profile = videoGroupProfile(profileId);
  const allowVideos = profile.maxVideos > 0;
  const imageOnly = isImageOnlyModel(model);
  const source = submissionReferences(project, group);
  const references = allowVideos ? source : source.filter((ref) => ref.media_type !== "video");
  const tailFrame = textOf(options.previousTailFrame);
  const imageLimit = tailFrame || options.reserveTailFrameSlot ? profile.maxImages - 1 : profile.maxImages;

  let final: ReferenceAssetInfo[];
  if (imageOnly) {
    final = normalizeReferenceAssetInfos(references.filter((ref) => ref.media_type === "image").slice(0, imageLimit).map((ref) => ({ ...ref, requires_asset: false })));
  } else {
    final = await buildReferencePlan({
      project,
      group,
      references,
      index,
      imageLimit,
      composeBoards: options.composeBoards,
      keepSelection: Boolean(group.promptReferenceSelectionManual),
      caches: options.caches,
      media: options.media,
      allowVideos,
      profileId,
      pick,
      systemNarrators: options.systemNarrators,
    });
  }
  if (tailFrame) final = normalizeReferenceAssetInfos([...final, tailFrameReference(tailFrame)]);

  const rebuild = options.promptForReferences ?? readyPrompt;
  let prompt = rebuild(textOf(group.rewrittenPrompt), final, pick);
  const tail = final.find(isTailFrame);
  if (tail) prompt = `${prompt}\n${tailFrameNote(tokenNumber(tail), pick)}`;

  const paths = (media: ReferenceAssetInfo["media_type"]) => final.filter((ref) => ref.media_type === media).map((ref) => ref.path);
  const imageFiles = paths("image");
  const videoFiles = imageOnly || !allowVideos ? [] : paths("video");
  const audioFiles = imageOnly ? [] : paths("audio");
  const maxVideos = allowVideos ? profile.maxVideos : 0;
  if (imageFiles.length > profile.maxImages || videoFiles.length > maxVideos || audioFiles.length > profile.maxAudios) {
    throw new ReferenceAssetLimitError(
      pick(
        `参考素材超限：图片 ${imageFiles.length}/${profile.maxImages}、视频 ${videoFiles.length}/${maxVideos}、音频 ${audioFiles.length}/${profile.maxAudios}。已阻止提交，请减少分组内参考素材。`,
        `Reference assets exceed the limits: images ${imageFiles.length}/${profile.maxImages}, videos ${videoFiles.length}/${maxVideos}, audios ${audioFiles.length}/${profile.maxAudios}. Submission was blocked; reduce the references in this group.`,
      ),
      final,
    );
  }
  const assetWhitelistFilePaths =
    imageOnly || !whitelistsAssets(model) ? [] : final.filter((ref) => ref.requires_asset && (ref.media_type === "image" || ref.media_type === "video")).map((ref) => ref.path);
  return { prompt, sourceReferenceAssetInfos: source, referenceAssetInfos: final, imageFiles, videoFiles, audioFiles, assetWhitelistFilePaths };
}

// ---- plan view ----------------------------------------------------------------------------------

export type { PlanDisplayItem };

export type PlanStatus = "loading" | "ready" | "error";

export interface VideoGroupReferencePlan {
  status: PlanStatus;
  adoptedReferenceAssets: PlanDisplayItem[];
  unadoptedReferenceAssets: PlanDisplayItem[];
  adoptedReferenceAssetInfos: ReferenceAssetInfo[];
  unadoptedReferenceAssetInfos: ReferenceAssetInfo[];
  fixedImageReferenceCount: number;
  errorMessage: string;
}

export type PlanWithoutStatus = Omit<VideoGroupReferencePlan, "status">;

/** The references split for display; a planned board not yet on disk shows its members' pictures. */
export function planViewOf(
  project: ReferenceProject,
  group: PlanGroup,
  index: AssetFileIndex,
  references: readonly ReferenceAssetInfo[],
  message: string,
  reserveTailFrameSlot: boolean,
  memberSource: readonly ReferenceAssetInfo[] = [],
): PlanWithoutStatus {
  const candidates = candidateReferences(project, group, index);
  const { adopted, unadopted } = splitAdoptedReferences(project, references, candidates, index);
  const members = propPictures(memberSource, candidates);
  const item = (ref: ReferenceAssetInfo) => referenceDisplayItem(project, ref, index, members);
  const hasTail = adopted.some(isTailFrame);
  const adoptedItems = adopted.map(item);
  if (reserveTailFrameSlot && !hasTail) adoptedItems.push(TAIL_PLACEHOLDER);
  return {
    adoptedReferenceAssets: adoptedItems,
    unadoptedReferenceAssets: unadopted.map(item),
    adoptedReferenceAssetInfos: adopted,
    unadoptedReferenceAssetInfos: unadopted,
    fixedImageReferenceCount: hasTail || reserveTailFrameSlot ? 1 : 0,
    errorMessage: message,
  };
}

export interface PlanGroupInput {
  project: ReferenceProject & { id?: string };
  group: PlanGroup;
  option: PlanModelOption | null | undefined;
  index: AssetFileIndex;
  previousTailFrame?: string;
  reserveTailFrameSlot?: boolean;
  caches?: PlanCaches;
  composeBoards?: boolean;
  media?: PlanMedia;
  pick: PickText;
  systemNarrators?: readonly string[];
  promptForReferences?: PromptForReferences;
}

/** The plan view of one group; limit errors become the view's message, other errors pass on. */
export async function planGroupReferences(input: PlanGroupInput): Promise<PlanWithoutStatus> {
  const caches = input.caches ?? createPlanCaches();
  const tail = textOf(input.previousTailFrame);
  const reserve = Boolean(input.reserveTailFrameSlot) && !tail;
  try {
    const set = await buildSubmissionSet(input.project, input.group, input.option, input.index, {
      previousTailFrame: tail,
      reserveTailFrameSlot: input.reserveTailFrameSlot,
      composeBoards: input.composeBoards,
      caches,
      media: input.media ?? defaultPlanMedia,
      pick: input.pick,
      systemNarrators: input.systemNarrators,
      promptForReferences: input.promptForReferences,
    });
    return planViewOf(input.project, input.group, input.index, set.referenceAssetInfos, "", reserve, set.sourceReferenceAssetInfos);
  } catch (error) {
    if (!isReferenceAssetLimitError(error)) throw error;
    const references = tail ? normalizeReferenceAssetInfos([...error.references, tailFrameReference(tail)]) : error.references;
    return planViewOf(input.project, input.group, input.index, references, error.message, reserve, error.references);
  }
}
