// What a generation of a group submits: its chosen references as absolute paths inside the project.
import { isMainOnlyProject } from "@/lib/assets/prompts/imagePrompts";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import { normalizeReferenceAssetInfos, roleKeyOf, type ReferenceAssetInfo } from "./referenceInfo";
import { isCharacter, automaticChoice } from "./chosenReferences";
import type { ReferenceGroup, ReferenceProject } from "./referenceTypes";

/** The references as absolute paths; one that leaves the project is dropped. */
export function absoluteReferences(project: ReferenceProject, list: readonly ReferenceAssetInfo[]): ReferenceAssetInfo[] {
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
