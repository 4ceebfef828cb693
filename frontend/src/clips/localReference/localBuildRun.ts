// The local builds of a pre-generation dialog run in the window's run store: they go on when the
// section is left, the dialog shown again finds them as they stand, and Cancel is their run's stop.
import { sendArtifactUpdate } from "@/lib/storyboard";
import { readWindowMemory, sectionStateKey, writeWindowMemory } from "@/lib/windowMemory";
import { startRun } from "@/lib/workspace/runs";
import { buildLocalReferenceVideo, runBuildLoop, type BuildMedia, type BuildResult, type LocalBuildTask } from "./localPlan";
import type { ReferenceProject } from "../references/referenceTypes";

export const LOCAL_BUILD_RUN = "local-reference-builds";
export const LOCAL_BUILD_TASKS = "local-reference-build-tasks";

export interface LocalBuildStart {
  projectId: string;
  sectionId: string;
  project: ReferenceProject;
  missingFolderMessage: string;
  media?: BuildMedia;
  onBuilt?(task: LocalBuildTask, result: BuildResult): void;
}

const tasksKey = (projectId: string, sectionId: string) => sectionStateKey(projectId, sectionId, LOCAL_BUILD_TASKS);

export const readLocalBuildTasks = (projectId: string, sectionId: string) => readWindowMemory<LocalBuildTask[]>(tasksKey(projectId, sectionId));

/** Builds the tasks one after another as a run; null while a build run of the section has not returned. */
export function startLocalBuilds(start: readonly LocalBuildTask[], input: LocalBuildStart): Promise<LocalBuildTask[]> | null {
  const key = tasksKey(input.projectId, input.sectionId);
  return startRun({ projectId: input.projectId, sectionId: input.sectionId, kind: LOCAL_BUILD_RUN }, async (run) => {
    const keep = (tasks: LocalBuildTask[]) => writeWindowMemory(key, tasks, true);
    keep(start.map((task) => ({ ...task })));
    const final = await runBuildLoop(start, {
      build: (task) => buildLocalReferenceVideo({ project: input.project, task, missingFolderMessage: input.missingFolderMessage, media: input.media }),
      onChange: keep,
      // A stop lets the file being made finish; the rest are cancelled.
      cancelRequested: run.stopped,
      isCurrent: () => true,
      onBuilt: (task, result) => {
        sendArtifactUpdate({ projectId: input.projectId, artifact: "video-groups", changedFiles: [task.outputRelativePath, task.thumbnailRelativePath] });
        input.onBuilt?.(task, result);
      },
    });
    keep(final);
    return final;
  });
}
