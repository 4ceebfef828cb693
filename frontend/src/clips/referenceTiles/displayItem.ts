// One reference as the cards and the prompt editor show it: what picture stands for it, whether
// its file is there, and its labels.
import { buildAbsoluteProjectPath, isHttpUrl, toProjectRelativePath, type ProjectFolderHolder } from "@/lib/paths";
import { textOf, type PickText } from "@/lib/storyboard";
import { findReferenceVideoPoster, findWardrobeVideoPoster, indexHasFile, type AssetFileIndex } from "../references/assetFileIndex";
import { indexFileFor } from "../references/referenceIndexFile";
import { isMissingReference } from "../references/adoptedReferences";
import type { ReferenceProject } from "../references/referenceTypes";
import {
  SUBTYPE_VOICE,
  SUBTYPE_WARDROBE_VIDEO,
  TAIL_FRAME_NAME,
  boardMembers,
  fileNameOf,
  isPropBoard,
  isTailFrame,
  isWardrobeReference,
  normalizeReferenceAssetInfos,
  roleKeyOf,
  wardrobeNameOf,
  type ReferenceAssetInfo,
} from "../references/referenceInfo";

export interface PlanDisplayItem {
  key: string;
  info: ReferenceAssetInfo | null;
  name: string;
  mediaType: ReferenceAssetInfo["media_type"];
  path: string;
  /**
   * Pictures to try in order: a picture's own file then its index file; a video's posters; a
   * planned board's member pictures.
   */
  previewPaths: string[];
  /** A board not yet on disk: shown by its members' pictures. */
  isPlannedComposite?: boolean;
  /** No path, or a required picture without a file. */
  missing?: boolean;
  isRuntimeTailFrame?: boolean;
  /** The file a click opens: absolute, or an address; empty when there is none. */
  openPath?: string;
  /** A voice the tile can play, and whose it is. */
  voicePreviewPath?: string;
  voiceRoleName?: string;
  /** "uploaded" for a role's voice file folded into its picture; the tooltip names that file. */
  voicePreviewSource?: string;
  voicePreviewTooltip?: string;
}

export const TAIL_PLACEHOLDER: PlanDisplayItem = { key: "runtime-tail-frame", info: null, name: TAIL_FRAME_NAME, mediaType: "image", path: "", previewPaths: [], isRuntimeTailFrame: true };

const distinct = (paths: readonly string[]) => [...new Set(paths.filter(Boolean))];

/** The first picture of each prop by lower-cased name, from lists that hold them. */
export function propPictures(...lists: readonly (readonly ReferenceAssetInfo[])[]): Map<string, string> {
  const pictures = new Map<string, string>();
  for (const list of lists) {
    for (const ref of list) {
      if (ref.kind === "prop" && ref.media_type === "image" && !isPropBoard(ref) && !pictures.has(ref.name.toLowerCase())) pictures.set(ref.name.toLowerCase(), ref.path);
    }
  }
  return pictures;
}

function videoPosters(project: ReferenceProject, ref: ReferenceAssetInfo, index: AssetFileIndex): string[] {
  const relative = toProjectRelativePath(project, ref.path) || ref.path;
  const poster = isWardrobeReference(ref) || ref.reference_subtype === SUBTYPE_WARDROBE_VIDEO ? findWardrobeVideoPoster(index, wardrobeNameOf(ref), relative) : findReferenceVideoPoster(index, roleKeyOf(ref), relative);
  return poster ? [poster] : [];
}

/** The display item of a reference; `members` gives the pictures of a board's props. */
/** A reference path as the page loads it: a web address as it is, a project path made absolute. */
export function loadablePath(project: ProjectFolderHolder | null, path: string): string {
  return isHttpUrl(path) ? path : buildAbsoluteProjectPath(project, path) || path;
}

/** What a tile needs to play a role's voice. */
export function voiceFields(ref: ReferenceAssetInfo, path: string): Pick<PlanDisplayItem, "voicePreviewPath" | "voiceRoleName"> {
  return { voicePreviewPath: path, voiceRoleName: textOf(ref.voice_role_name) || ref.name };
}

export function referenceDisplayItem(project: ReferenceProject, ref: ReferenceAssetInfo, index: AssetFileIndex, members: ReadonlyMap<string, string> = new Map()): PlanDisplayItem {
  const absolute = (path: string) => loadablePath(project, path);
  const tail = isTailFrame(ref);
  const board = isPropBoard(ref);
  const onDisk = (() => {
    const relative = toProjectRelativePath(project, ref.path);
    return Boolean(relative) && indexHasFile(index, relative);
  })();
  const memberPaths = board ? boardMembers(ref).map((name) => members.get(name.toLowerCase()) ?? "") : [];
  let previewPaths: string[];
  if (ref.media_type === "video") previewPaths = videoPosters(project, ref, index);
  else if (ref.media_type === "audio") previewPaths = [];
  else if (board && !onDisk) previewPaths = memberPaths.filter(Boolean);
  else previewPaths = [ref.path, ...(tail ? [] : [indexFileFor(ref, index) ?? ""]), ...memberPaths];
  const plannedBoard = board && !onDisk;
  const voice = ref.media_type === "audio" && ref.reference_subtype === SUBTYPE_VOICE && Boolean(ref.path);
  return {
    key: `${ref.media_type}:${ref.path}`,
    info: ref,
    name: ref.name,
    mediaType: ref.media_type,
    path: ref.path,
    previewPaths: distinct(previewPaths.map(absolute)),
    isPlannedComposite: plannedBoard || undefined,
    missing: !tail && !plannedBoard && isMissingReference(project, ref, index) ? true : undefined,
    isRuntimeTailFrame: tail || undefined,
    openPath: ref.path ? absolute(ref.path) : "",
    ...(voice ? voiceFields(ref, absolute(ref.path)) : {}),
  };
}

/** The display item of a stored reference in any of its shapes; one without a path is missing. */
export function storedReferenceDisplayItem(project: ReferenceProject, stored: unknown, index: AssetFileIndex, members?: ReadonlyMap<string, string>): PlanDisplayItem {
  const ref = normalizeReferenceAssetInfos([stored])[0];
  if (ref) return referenceDisplayItem(project, ref, index, members);
  const name = String((stored as { name?: unknown } | null)?.name ?? "");
  return { key: `missing:${name}`, info: null, name, mediaType: "image", path: "", previewPaths: [], missing: true };
}

const isCharacterPicture = (item: PlanDisplayItem) => item.info?.kind === "character" && item.mediaType === "image";

/**
 * A role's voice rides on its picture: each character audio goes to the role's wardrobe picture,
 * else its first picture with a path, else its first picture, and leaves the list. A voice whose
 * role has no picture keeps its own tile.
 */
export function foldRoleVoices(items: readonly PlanDisplayItem[]): PlanDisplayItem[] {
  const out = items.map((item) => ({ ...item }));
  const folded = new Set<PlanDisplayItem>();
  for (const audio of out) {
    if (audio.info?.kind !== "character" || audio.mediaType !== "audio" || !audio.path) continue;
    const role = roleKeyOf(audio.info).toLowerCase();
    const pictures = out.filter((item) => isCharacterPicture(item) && item.info && roleKeyOf(item.info).toLowerCase() === role);
    const target = pictures.find((item) => item.info && isWardrobeReference(item.info)) ?? pictures.find((item) => item.path) ?? pictures[0];
    if (!target) continue;
    if (!target.voicePreviewPath) {
      target.voicePreviewPath = audio.voicePreviewPath || audio.openPath || audio.path;
      target.voicePreviewSource = "uploaded";
      target.voicePreviewTooltip = fileNameOf(audio.path);
      target.voiceRoleName = textOf(audio.info.voice_role_name) || roleKeyOf(audio.info);
    }
    folded.add(audio);
  }
  return out.filter((item) => !folded.has(item));
}

// ---- labels -------------------------------------------------------------------------------------

export function kindLabel(kind: string, pick: PickText): string {
  if (kind === "character") return pick("角色", "Character");
  if (kind === "scene") return pick("场景", "Scene");
  if (kind === "prop") return pick("道具", "Prop");
  return pick("参考图", "Reference");
}

const SUBTYPE_LABELS: Record<string, [string, string]> = {
  换装三视图: ["换装三视图", "Wardrobe turnaround"],
  换装手绘图: ["换装手绘图", "Wardrobe sketch"],
  角色三视图: ["角色三视图", "Character turnaround"],
  角色主图: ["角色主图", "Character main image"],
  角色手绘图: ["角色手绘图", "Character sketch"],
  角色参考视频: ["角色参考视频", "Character reference video"],
  换装参考视频: ["换装参考视频", "Wardrobe reference video"],
  角色说话声音: ["角色音色", "Character voice"],
};

export function subtypeLabel(subtype: string, pick: PickText): string {
  const pair = SUBTYPE_LABELS[subtype];
  return pair ? pick(pair[0], pair[1]) : subtype;
}
