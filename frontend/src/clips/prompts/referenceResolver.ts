// The group reference rules of the plans, in the shape the prompt builders and the repair ask for.
import { ProjectsApi } from "@/lib/api";
import { isObject } from "@/lib/storyboard/values";
import type { ReferenceInfo, VideoGroup } from "../grouping/types";
import { findMainPicture, findRoleReferenceVideo, findTurnaround, findVoiceFile } from "../references/assetFileIndex";
import { chosenReferences } from "../references/chosenReferences";
import { loadReferenceContext, type ReferenceContext } from "../references/referenceContext";
import { submissionReferences } from "../references/submissionReferences";
import { systemReferences } from "../references/systemReferences";
import type { ReferenceProject } from "../references/referenceTypes";
import { roleKeyOf, type ReferenceAssetInfo } from "../references/referenceInfo";
import { choosePropBoard } from "../plans/referencePlan";
import { estimateGroupCapacity, type CapacityLookups } from "../repair/capacity";
import type { GroupReferenceResolver } from "./promptFiles";
import { projectModifiedTimeReader } from "../references/resolver";

const asInfos = (list: readonly ReferenceAssetInfo[]) => list as unknown as ReferenceInfo[];

export function contextResolver(project: ReferenceProject, context: ReferenceContext): GroupReferenceResolver {
  return {
    systemReferences: (group) => asInfos(systemReferences(project, group, context)),
    chosenReferences: (group, entry) => {
      const chosen = chosenReferences(project, group, isObject(entry) ? entry : null, context);
      return { references: asInfos(chosen.references), manual: chosen.manual };
    },
  };
}

export async function loadContextResolver(projectId: string, project: ReferenceProject): Promise<GroupReferenceResolver> {
  return contextResolver(project, await loadReferenceContext(projectId, ProjectsApi, projectModifiedTimeReader(project)));
}

/** The capacity test of the repair: the estimate on the group's submission references. */
export function capacityTestFor(project: ReferenceProject, context: ReferenceContext, profileId: string): (group: VideoGroup, imageLimit: number) => boolean {
  const lookups = (group: VideoGroup): CapacityLookups => ({
    roleKey: (reference) => roleKeyOf(reference as unknown as ReferenceAssetInfo),
    nextPropBoard: (references) => choosePropBoard(references as unknown as ReferenceAssetInfo[], group) as unknown as ReferenceInfo[] | null,
    hasIndexVisual: (role) => Boolean(findTurnaround(context.index, role) || findMainPicture(context.index, role)),
    hasIndexVoice: (role) => Boolean(findVoiceFile(context.index, role)),
    hasRoleVideo: (role) => Boolean(findRoleReferenceVideo(context.index, role)),
  });
  return (group, imageLimit) => estimateGroupCapacity(asInfos(submissionReferences(project, group)), lookups(group), imageLimit, profileId).feasible;
}
