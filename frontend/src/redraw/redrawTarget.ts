// The project's redraw target and style prompt: saved on the project record, the prompt written by
// the member service from the target.
import type { QueryClient } from "@tanstack/react-query";
import { ProjectsApi, type ProjectRecord } from "@/lib/api";
import { projectKeys } from "@/lib/query/keys";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { loadTaskService } from "@/lib/tasks/loadTaskServices";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { toast } from "@/lib/ui";
import { describeFailure } from "./redrawFiles";
import { isEnglishScript } from "./redrawModel";
import { RedrawRunStore } from "./runStore";
import { rt } from "./texts";

export type RedrawProject = ProjectRecord & { redrawTarget?: string | null; redrawStylePrompt?: string | null; scriptLanguage?: string | null };

// The update replaces the record's editable fields, so each one is sent as it stands.
const EDITABLE = ["projectName", "projectType", "projectMode", "videoResolution", "style", "scriptLanguage", "redrawTarget", "redrawStylePrompt"] as const;

/** Saves a change of the project record over its latest cached form, and updates the cache. */
export async function saveRedrawProject(queryClient: QueryClient, projectId: string, shown: RedrawProject | null, patch: Partial<RedrawProject>): Promise<RedrawProject> {
  const current = (queryClient.getQueryData(projectKeys.detail(projectId)) as RedrawProject | undefined) ?? shown;
  if (!current) throw new Error(rt("errors.projectLoading"));
  const input: Record<string, unknown> = {};
  for (const key of EDITABLE) input[key] = (current as Record<string, unknown>)[key] ?? null;
  Object.assign(input, patch);
  const updated = (await ProjectsApi.update(projectId, input)) as RedrawProject;
  queryClient.setQueryData(projectKeys.detail(projectId), updated);
  void queryClient.invalidateQueries({ queryKey: projectKeys.list() });
  return updated;
}

/** Has the member service write the style prompt for a target and saves it; false when it failed. */
export async function generateStylePrompt(options: {
  projectId: string;
  project: RedrawProject | null;
  status: WorkspaceStatusPublisher;
  save(patch: Partial<RedrawProject>): Promise<RedrawProject>;
  target: string;
}): Promise<boolean> {
  const { projectId, project, status, save, target } = options;
  const taskCode = isEnglishScript(project?.scriptLanguage) ? "redraw_prompt_en" : "redraw_prompt_cn";
  RedrawRunStore.update(projectId, { isGeneratingStylePrompt: true });
  status.running(rt("target.generating"), taskCode, undefined, "redraw-style-prompt");
  try {
    const client = await loadTaskService();
    const reply = await client.submit_assets_desc(toProjectCode(projectId), target, taskCode, (record) => {
      status.running(rt("target.generating"), `TaskNo: ${String(record.taskNo ?? "")}`, undefined, "redraw-style-prompt");
    });
    const prompt = String(reply ?? "").trim();
    if (!prompt) throw new Error(rt("errors.stylePromptEmpty"));
    await save({ redrawStylePrompt: prompt });
    status.success(rt("target.generated"), "project_config.json", undefined, "redraw-style-prompt");
    toast.success(rt("target.generated"));
    return true;
  } catch (error) {
    const message = describeFailure(error);
    status.error(rt("target.generateFailed"), message, undefined, "redraw-style-prompt");
    toast.error(rt("target.generateFailedToast", { message }));
    return false;
  } finally {
    RedrawRunStore.update(projectId, { isGeneratingStylePrompt: false });
  }
}
