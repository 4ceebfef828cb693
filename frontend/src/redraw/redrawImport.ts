// Importing source videos: choosing files or a folder, refusing over-long sources once, and
// splitting each source into 480-line episodes as the section's import run.
import { dialog } from "@/host";
import { ProjectsApi } from "@/lib/api";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { toast } from "@/lib/ui";
import { startRun } from "@/lib/workspace/runs";
import { appendSplitRecord, describeFailure, longSources, splitSource } from "./redrawFiles";
import { VIDEO_EXTENSIONS, baseName, nameCollator } from "./redrawModel";
import type { RedrawProject } from "./redrawTarget";
import { RedrawRunStore } from "./runStore";
import { rt } from "./texts";

const byBaseName = (paths: string[]) => [...paths].sort((a, b) => nameCollator.compare(baseName(a), baseName(b)));

/** The video files the member picks, in name order; none when the dialog was closed. */
export async function chooseVideoFiles(): Promise<string[]> {
  const chosen = await dialog.open({ title: rt("import.filesDialogTitle"), multiple: true, filters: [{ name: rt("import.filterName"), extensions: [...VIDEO_EXTENSIONS] }] }).catch(() => null);
  return byBaseName((Array.isArray(chosen) ? chosen : chosen ? [chosen] : []).map((p) => p.trim()).filter(Boolean));
}

/** The videos of a folder the member picks, in name order; none when nothing was picked or found. */
export async function chooseVideoFolder(status: WorkspaceStatusPublisher): Promise<string[]> {
  const chosen = await dialog.open({ title: rt("import.folderDialogTitle"), directory: true, multiple: false }).catch(() => null);
  const folder = Array.isArray(chosen) ? chosen[0] : chosen;
  if (!folder) return [];
  status.running(rt("import.scanning"), folder);
  let found: string[];
  try {
    found = byBaseName(await ProjectsApi.scanLocalVideoFiles(folder));
  } catch (error) {
    const message = describeFailure(error);
    status.error(rt("import.scanFailed"), message);
    toast.error(rt("import.scanFailedToast", { message }));
    return [];
  }
  if (found.length === 0) {
    status.warning(rt("import.noVideosFound"), folder);
    toast.warning(rt("import.noVideosToast"));
    return [];
  }
  status.success(rt("import.scanComplete"), rt("import.foundVideos", { count: found.length }));
  return found;
}

/** The sources longer than an import takes, checked while the section shows it is preparing. */
export async function longSourcesOf(projectId: string, paths: string[]): Promise<string[]> {
  RedrawRunStore.update(projectId, { isPreparingImport: true });
  try {
    return await longSources(paths);
  } finally {
    RedrawRunStore.update(projectId, { isPreparingImport: false });
  }
}

/** Splits the sources one after another; each source's episodes show as soon as it is done. */
export function runImport(options: {
  projectId: string;
  sectionId: string;
  project: RedrawProject;
  paths: string[];
  /** Lower-case names already taken in the project. */
  used: Set<string>;
  status: WorkspaceStatusPublisher;
  changed(): void;
}) {
  const { projectId, sectionId, project, paths, used, status, changed } = options;
  return startRun({ projectId, sectionId, kind: "import" }, async () => {
    RedrawRunStore.update(projectId, { isImporting: true });
    let created = 0;
    const n = paths.length;
    try {
      for (let i = 0; i < n; i++) {
        status.running(rt("import.transcoding"), rt("import.transcodingDetail", { current: i + 1, total: n, fileName: baseName(paths[i]) }), status.createCountProgress({ completed: i, total: n }));
        const result = await splitSource(projectId, project, paths[i], used);
        await appendSplitRecord(projectId, result.record);
        created += result.episodes.length;
        changed();
      }
      status.success(rt("import.complete"), rt("import.completeDetail", { count: created }), status.createCountProgress({ completed: n, total: n }));
      toast.success(rt("import.completeToast", { count: created }));
    } catch (error) {
      const message = describeFailure(error);
      status.error(rt("import.failed"), message);
      toast.error(rt("import.failedToast", { message }));
    } finally {
      RedrawRunStore.update(projectId, { isImporting: false });
    }
  });
}
