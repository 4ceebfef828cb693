// The local preparation of a generation run and the dialog that shows it before clips are asked for.
import { useCallback, type ReactElement } from "react";
import { ProjectsApi } from "@/lib/api";
import { useSectionState } from "@/lib/windowMemory";
import type { PickText } from "@/lib/storyboard";
import { videoGroupProfile } from "@/lib/storyboard/videoGroupProfile";
import type { GroupAdjustment } from "../repair/groupRepair";
import { loadAssetFileIndex, type IndexStore } from "../references/assetFileIndex";
import type { ReferenceProject, ReferenceShot } from "../references/referenceTypes";
import { projectModifiedTimeReader } from "../references/resolver";
import { isImageOnlyModel, planProfileId, type PlanGroup, type PlanModelOption } from "../plans/submission";
import type { PlanMedia } from "../plans/referencePlan";
import { planLocalReferenceVideos, type LocalPreparation } from "./localPlan";
import { PreGenerationDialog } from "./PreGenerationDialog";

export interface LocalPreparationInput {
  projectId: string;
  project: ReferenceProject;
  /** The groups about to be generated. */
  groups: readonly PlanGroup[];
  /** Every group shown, for whether a group has a previous one in its part. */
  allGroups?: readonly PlanGroup[];
  /** Every shot of the project, for the speaking counts. */
  allShots?: readonly ReferenceShot[];
  option: PlanModelOption | null | undefined;
  tailFrameContinuity: boolean;
  pick: PickText;
  store?: IndexStore;
  media?: PlanMedia;
}

/** The local builds a run needs; none for image-only models and models without video references. */
export async function prepareLocalReferences(input: LocalPreparationInput): Promise<LocalPreparation> {
  const profileId = planProfileId(input.option);
  const profile = videoGroupProfile(profileId);
  if (isImageOnlyModel(input.option) || profile.maxVideos === 0) return { tasks: [], affectedGroups: [] };
  // A manual choice is planned too: its references must fit the model as much as any other.
  const groups = input.groups;
  if (!groups.length) return { tasks: [], affectedGroups: [] };
  const all = input.allGroups ?? input.groups;
  const imageLimitByGroupId: Record<string, number> = {};
  if (input.tailFrameContinuity) {
    for (const group of groups) if (all.some((other) => other.partNum === group.partNum && other.order < group.order)) imageLimitByGroupId[group.id] = profile.maxImages - 1;
  }
  const index = await loadAssetFileIndex(input.projectId, input.store ?? ProjectsApi, projectModifiedTimeReader(input.project));
  return planLocalReferenceVideos({
    project: input.project,
    groups,
    allShots: input.allShots ?? all.flatMap((group) => group.scenes),
    index,
    imageLimitByGroupId,
    profileId,
    media: input.media,
    pick: input.pick,
  });
}

interface PendingRun<G> {
  preparation: LocalPreparation;
  adjustments: readonly GroupAdjustment[];
  groups: G[];
}

export interface PreGenerationControls<G> {
  /** Mount once in the section. */
  element: ReactElement | null;
  /** Shows the dialog for a run; "生成视频" hands the same groups back. */
  open(preparation: LocalPreparation, adjustments: readonly GroupAdjustment[], groups: G[]): void;
  isOpen: boolean;
}

/** The dialog's state for one section: open with a run's preparation, rerun or drop it. */
export function usePreGeneration<G>(input: { projectId: string; sectionId: string; project: ReferenceProject; pick: PickText; onGenerate(groups: G[]): void }): PreGenerationControls<G> {
  // Kept for the section, not the view: leaving during the builds shows the dialog again on return.
  const [pending, setPending] = useSectionState<PendingRun<G> | null>(input.projectId, input.sectionId, "pre-generation", null);
  const open = useCallback((preparation: LocalPreparation, adjustments: readonly GroupAdjustment[], groups: G[]) => setPending({ preparation, adjustments, groups }), [setPending]);
  const element = pending ? (
    <PreGenerationDialog
      open
      projectId={input.projectId}
      sectionId={input.sectionId}
      project={input.project}
      preparation={pending.preparation}
      groupAdjustments={pending.adjustments}
      pick={input.pick}
      onGenerate={() => {
        const groups = pending.groups;
        setPending(null);
        input.onGenerate(groups);
      }}
      onDismiss={() => setPending(null)}
    />
  ) : null;
  return { element, open, isOpen: Boolean(pending) };
}

