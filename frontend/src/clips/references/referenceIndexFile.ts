// The asset file a reference stands for in the index, so a reference saved under an older path
// follows its file.
import { toProjectRelativePath } from "@/lib/paths";
import { findMainPicture, findPropPicture, findRoleReferenceVideo, findScenePicture, findTurnaround, findVoiceFile, findWardrobeReferenceVideo, findWardrobeTurnaround, indexHasFile, type AssetFileIndex } from "./assetFileIndex";
import { SUBTYPE_MAIN, SUBTYPE_ROLE_VIDEO, SUBTYPE_TURNAROUND, SUBTYPE_VOICE, SUBTYPE_WARDROBE_TURNAROUND, SUBTYPE_WARDROBE_VIDEO, isPropBoard, isWebPath, roleKeyOf, wardrobeNameOf, type ReferenceAssetInfo } from "./referenceInfo";
import type { ReferenceProject } from "./referenceTypes";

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

export function moveToIndexFile(project: ReferenceProject, ref: ReferenceAssetInfo, index: AssetFileIndex): ReferenceAssetInfo {
  const relative = toProjectRelativePath(project, ref.path);
  if (relative && !isWebPath(relative) && indexHasFile(index, relative)) return ref;
  const found = indexFileFor(ref, index);
  return found ? { ...ref, path: found } : ref;
}
