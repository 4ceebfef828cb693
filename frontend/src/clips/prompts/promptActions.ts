// Prompt actions the section runs on a group by id: the group is rebuilt from the files first.
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { isRedrawType } from "@/lib/projectLabels";
import type { PickText } from "@/lib/storyboard/values";
import type { VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import { loadVideoGroups } from "../grouping/loadGroups";
import type { VideoGroup } from "../grouping/types";
import { loadReferenceContext } from "../references/referenceContext";
import type { ReferenceProject } from "../references/referenceTypes";
import type { PromptProject } from "./groupPrompt";
import { promptEntry, savePromptEntry, writeSystemPrompts } from "./promptFiles";
import { contextResolver } from "./referenceResolver";

export interface GroupFilesInput {
  projectId: string;
  project: PromptProject & ReferenceProject;
  profileId: VideoGroupProfileId;
  optionKey: string;
  pick: PickText;
}

export async function loadGroupModels(input: GroupFilesInput) {
  const context = await loadReferenceContext(input.projectId, ProjectsApi);
  const resolver = contextResolver(input.project, context);
  const load = await loadVideoGroups({ store: ProjectsApi, projectId: input.projectId, project: input.project, profileId: input.profileId, optionKey: input.optionKey, pick: input.pick, referenceResolver: () => resolver });
  return { load, context, resolver };
}

/** Saves the system prompt and references as the group's entry; the error text, or "". */
export async function restoreSystemPrompt(input: GroupFilesInput, groupId: string): Promise<string> {
  const { pick } = input;
  try {
    const { load } = await loadGroupModels(input);
    const group = load.groups.find((candidate) => candidate.id === groupId);
    if (!group) throw new Error(pick("当前分组不存在，请刷新后再试", "The current group no longer exists. Refresh and try again."));
    if (!group.systemPrompt) return "";
    const entry = promptEntry({ prompt: group.systemPrompt, references: group.systemReferenceAssetInfos, manual: false, project: input.project });
    await savePromptEntry(ProjectsApi, input.projectId, input.profileId, group.partNum, group.groupKey, entry, isRedrawType(input.project.projectType));
    return "";
  } catch (error) {
    return pick(`恢复系统提示词失败：${errorText(error)}`, `Failed to restore system prompt: ${errorText(error)}`);
  }
}

/** After AI grouping: every group of the written parts gets its system prompt entry. */
export async function writeSystemPromptsOfParts(input: GroupFilesInput, parts: readonly number[]): Promise<void> {
  const { load } = await loadGroupModels(input);
  const byPart = new Map<number, VideoGroup[]>();
  for (const part of parts) byPart.set(part, load.groups.filter((group) => group.partNum === part));
  await writeSystemPrompts(ProjectsApi, input.projectId, byPart, new Set(), { redraw: isRedrawType(input.project.projectType), project: input.project, announce: false });
}
