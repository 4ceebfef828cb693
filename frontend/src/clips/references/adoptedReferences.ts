// Which proposed references a generation can rely on, and which it leaves out.
import { toProjectRelativePath } from "@/lib/paths";
import { textOf } from "@/lib/storyboard";
import { indexHasFile, type AssetFileIndex } from "./assetFileIndex";
import { comparablePath, isPropBoard, isTailFrame, isWebPath, type ReferenceAssetInfo } from "./referenceInfo";
import { indexFileFor } from "./referenceIndexFile";
import type { ReferenceProject } from "./referenceTypes";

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
