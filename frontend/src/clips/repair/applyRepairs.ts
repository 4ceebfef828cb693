// Writing a repair: the new group files, their confirmation and one prompt entry per new group.
import { sendArtifactUpdate } from "@/lib/storyboard/artifacts";
import { SCRIPT_FOLDER, videoGroupFileName } from "@/lib/storyboard/files";
import type { ProjectTextStore } from "@/lib/storyboard/fileChain";
import type { ConfirmationView } from "@/lib/storyboard/videoGroupConfirmation";
import { videoGroupSignature } from "@/lib/storyboard/videoGroupMap";
import type { ProjectFolderHolder } from "@/lib/paths";
import { onProjectFileChain } from "@/lib/storyboard/fileChain";
import { confirmedEntry, updatePartConfirmations } from "../grouping/confirmParts";
import { AI_MODE_LABEL } from "../grouping/labels";
import type { VideoGroup } from "../grouping/types";
import { promptEntry, replacePromptFile } from "../prompts/promptFiles";
import type { GroupRepairResult } from "./groupRepair";

export interface ApplyRepairsInput {
  store: ProjectTextStore;
  projectId: string;
  project?: ProjectFolderHolder | null;
  profileId: string;
  loadedView: ConfirmationView;
  result: GroupRepairResult;
  setBusyParts?: (parts: readonly number[], busy: boolean) => void;
  now?: () => number;
}

/** Writes the adjusted parts and answers the new group list (the old one without adjustments). */
export async function applyGroupRepairs(input: ApplyRepairsInput): Promise<VideoGroup[]> {
  const { result } = input;
  if (!result.adjustments.length) return result.groups;
  const parts = result.adjustments.map((adjustment) => adjustment.partNum);
  input.setBusyParts?.(parts, true);
  try {
    const files: string[] = [];
    const signatures = new Map<number, string>();
    for (const part of parts) {
      const payload = result.payloadsByPart[String(part)] ?? {};
      const fileName = videoGroupFileName(part);
      const path = `${SCRIPT_FOLDER}/${fileName}`;
      await onProjectFileChain(input.projectId, path, () => input.store.writeProjectTextFile(input.projectId, path, JSON.stringify(payload, null, 2)));
      signatures.set(part, videoGroupSignature(payload));
      files.push(fileName);
    }
    const seconds = Math.floor((input.now ?? Date.now)() / 1000);
    await updatePartConfirmations(input.store, input.projectId, input.profileId, parts, (part, stored) => {
      const mode = stored?.currentMode || input.loadedView.parts[part]?.currentMode || AI_MODE_LABEL;
      return confirmedEntry(signatures.get(part) ?? "", mode, input.profileId, seconds, seconds);
    });
    for (const part of parts) {
      const entries: Record<string, unknown> = {};
      for (const group of result.groups.filter((candidate) => candidate.partNum === part)) {
        entries[group.groupKey] = promptEntry({
          prompt: group.promptText || group.systemPrompt,
          references: group.promptReferenceAssetInfos,
          manual: group.promptReferenceSelectionManual,
          project: input.project,
        });
      }
      await replacePromptFile(input.store, input.projectId, part, entries, false);
    }
    sendArtifactUpdate({ projectId: input.projectId, artifact: "video-groups", changedFiles: files });
    return result.groups;
  } finally {
    input.setBusyParts?.(parts, false);
  }
}
