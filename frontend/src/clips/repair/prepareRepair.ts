// The repair step before a generation run: the groups about to be generated are checked against
// the model's limits and their parts cut again when needed, then written and confirmed.
import type { PickText } from "@/lib/storyboard/values";
import type { VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import { ProjectsApi } from "@/lib/api";
import type { VideoGroup } from "../grouping/types";
import { buildGroupModel } from "../prompts/promptFiles";
import { loadGroupModels, type GroupFilesInput } from "../prompts/promptActions";
import { capacityTestFor } from "../prompts/referenceResolver";
import { applyGroupRepairs } from "./applyRepairs";
import { repairGroupsForReferenceLimits, type GroupAdjustment } from "./groupRepair";

export interface RepairBeforeGenerationInput extends GroupFilesInput {
  targetGroupIds: readonly string[];
  tailFrameContinuity: boolean;
  setBusyParts?: (parts: readonly number[], busy: boolean) => void;
}

export interface RepairOutcome {
  /** The confirmed groups after the repair (all of them, not only the targets). */
  groups: VideoGroup[];
  adjustments: GroupAdjustment[];
}

/** Throws the repair's message when a part cannot be brought under the limits. */
export async function repairBeforeGeneration(input: RepairBeforeGenerationInput): Promise<RepairOutcome> {
  const pick: PickText = input.pick;
  const profileId: VideoGroupProfileId = input.profileId;
  const { load, context, resolver } = await loadGroupModels(input);
  const result = repairGroupsForReferenceLimits({
    groups: load.shownGroups,
    shots: load.shots,
    targetGroupIds: input.targetGroupIds,
    tailFrameContinuity: input.tailFrameContinuity,
    capacityTest: capacityTestFor(input.project, context, profileId),
    systemGroup: (group) => buildGroupModel(input.project, group, undefined, resolver, pick),
    profileId,
    pick,
  });
  const groups = await applyGroupRepairs({ store: ProjectsApi, projectId: input.projectId, project: input.project, profileId, loadedView: load.view, result, setBusyParts: input.setBusyParts });
  return { groups, adjustments: result.adjustments };
}
