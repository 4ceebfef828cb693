// What the section hands its task flows (import, SRT, target storyboards, optimisation): the
// loaded data, the section's busy state, and the follow-ups after a storyboard write. Each flow's
// run (and its own stop) lives in the window's run store under the section's id.
import { ProjectsApi } from "@/lib/api";
import { sendArtifactUpdate, type PickText } from "@/lib/storyboard";
import { frontendLogger } from "@/lib/logger";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { voiceSyncAfterWrite, type StoryboardData } from "./sectionModel";

export interface StoryboardFlowProps {
  projectId: string;
  sectionId: string;
  data: StoryboardData;
  flowVariant: "premium-pipeline" | "reference-image-new";
  pick: PickText;
  status: WorkspaceStatusPublisher;
  /** A load, an edit or any task of the section is running. */
  busy: boolean;
  /** A storyboard or target-storyboard generation is running. */
  generating: boolean;
  /** A silent reload of the section. */
  reload: () => Promise<void>;
}

/** Voice-required sync, reload and, unless told otherwise, the artifact event for the written files. */
export async function afterStoryboardWrite(props: StoryboardFlowProps, files: readonly string[], announce = true): Promise<void> {
  const error = await voiceSyncAfterWrite(ProjectsApi, props.projectId);
  if (error) {
    void frontendLogger.warn("[StoryboardSection] voice-required sync failed", { projectId: props.projectId, error }, "frontend.storyboard");
    props.status.warning(props.pick("角色台词位置同步失败", "Failed to sync character dialogue locations"), error);
  }
  await props.reload();
  if (announce && files.length) sendArtifactUpdate({ projectId: props.projectId, artifact: "storyboard", changedFiles: [...files] });
}

