// Saving the edited grouping: validate the text, write the group files, confirm them and keep or
// refresh the group prompts.
import type { ClipShot } from "@/lib/storyboard/clipShots";
import { sendArtifactUpdate } from "@/lib/storyboard/artifacts";
import { SCRIPT_FOLDER, videoGroupFileName } from "@/lib/storyboard/files";
import { onProjectFileChain, type ProjectTextStore } from "@/lib/storyboard/fileChain";
import { episodeLabel } from "@/lib/storyboard/shotIds";
import type { PickText } from "@/lib/storyboard/values";
import type { ConfirmationView } from "@/lib/storyboard/videoGroupConfirmation";
import { videoGroupId } from "@/lib/storyboard/videoGroupEntries";
import { videoGroupSignature } from "@/lib/storyboard/videoGroupMap";
import type { ProjectFolderHolder } from "@/lib/paths";
import { errorText } from "@/lib/errors";
import { confirmedEntry, updatePartConfirmations } from "../grouping/confirmParts";
import { AI_MODE_LABEL } from "../grouping/labels";
import { blankVideoGroup, type VideoGroup } from "../grouping/types";
import type { PromptProject } from "../prompts/groupPrompt";
import { buildGroupModel, savedChoiceResolver, writeSystemPrompts, type GroupReferenceResolver } from "../prompts/promptFiles";
import { parseGroupingText, type PartPayload } from "./groupingText";

export interface SaveGroupEditsInput {
  store: ProjectTextStore;
  projectId: string;
  project: PromptProject & ProjectFolderHolder;
  profileId: string;
  text: string;
  editableParts: readonly number[];
  shots: readonly ClipShot[];
  loadedGroups: readonly VideoGroup[];
  loadedView: ConfirmationView;
  pick: PickText;
  resolver?: GroupReferenceResolver;
  redraw?: boolean;
  now?: () => number;
  /** The parts being written count as busy meanwhile. */
  setBusyParts?: (parts: readonly number[], busy: boolean) => void;
}

export interface SaveGroupEditsResult {
  ok: boolean;
  /** What to show in red: the first four validation messages, or the failure. */
  messages: string[];
  savedParts: number[];
  changedParts: number[];
  groups: VideoGroup[];
  /** The failure of a write, when one stopped the save. */
  error?: string;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id.toUpperCase() === b[i].toUpperCase());

export async function saveGroupEdits(input: SaveGroupEditsInput): Promise<SaveGroupEditsResult> {
  const { pick } = input;
  const fail = (messages: string[]): SaveGroupEditsResult => ({ ok: false, messages, savedParts: [], changedParts: [], groups: [] });
  if (!input.editableParts.length) return fail([pick("当前没有可保存的分组", "No groups to save")]);
  const parsed = parseGroupingText(input.text, input.editableParts, input.shots, input.pick);
  if (parsed.messages.length) return fail(parsed.messages.slice(0, 4));
  const parts = [...input.editableParts].sort((a, b) => a - b);
  const signatures = new Map(parts.map((part) => [part, videoGroupSignature(parsed.payloads[part] ?? {})]));
  if ([...signatures.values()].every((signature) => !signature)) return fail([pick("当前没有可保存的分组内容。", "There is no grouping to save.")]);

  input.setBusyParts?.(parts, true);
  try {
    const now = input.now ?? (() => Date.now());
    const files: string[] = [];
    for (const part of parts) {
      const payload: PartPayload = parsed.payloads[part] ?? {};
      const fileName = videoGroupFileName(part);
      const path = `${SCRIPT_FOLDER}/${fileName}`;
      await onProjectFileChain(input.projectId, path, () => input.store.writeProjectTextFile(input.projectId, path, JSON.stringify(payload, null, 2)));
      files.push(fileName);
    }
    const seconds = Math.floor(now() / 1000);
    const changed = new Set<number>();
    await updatePartConfirmations(input.store, input.projectId, input.profileId, parts, (part, stored) => {
      const signature = signatures.get(part) ?? "";
      if (!stored?.confirmedSignature || stored.confirmedSignature !== signature) changed.add(part);
      if (!signature) return null;
      const loaded = input.loadedView.parts[part];
      const mode = stored?.currentMode || loaded?.currentMode || AI_MODE_LABEL;
      const generatedAt = stored?.currentGeneratedAt || loaded?.currentGeneratedAt || seconds;
      return confirmedEntry(signature, mode, input.profileId, generatedAt, seconds);
    });

    const shotById = new Map(input.shots.map((shot) => [shot.sceneId.toUpperCase(), shot]));
    const resolver = input.resolver ?? savedChoiceResolver;
    const groupsByPart = new Map<number, VideoGroup[]>();
    for (const part of parts) {
      const loaded = input.loadedGroups.filter((group) => group.partNum === part);
      const rebuilt: VideoGroup[] = [];
      for (const [key, entry] of Object.entries(parsed.payloads[part] ?? {})) {
        const scenes = entry.group.map((id) => shotById.get(id.toUpperCase())).filter((shot): shot is ClipShot => Boolean(shot));
        const fields = { id: videoGroupId(part, key), groupKey: key, order: Number(key), partNum: part, sceneIds: entry.group, reason: entry.reason ?? "", scenes };
        const kept = loaded.find((group) => sameList(group.sceneIds, entry.group));
        if (kept && !changed.has(part)) rebuilt.push({ ...kept, ...fields });
        else rebuilt.push(buildGroupModel(input.project, blankVideoGroup(kept ? { ...kept, ...fields } : fields), undefined, resolver, pick));
      }
      groupsByPart.set(part, rebuilt);
    }
    const retained = new Set(parts.filter((part) => !changed.has(part)));
    await writeSystemPrompts(input.store, input.projectId, groupsByPart, retained, { redraw: input.redraw, project: input.project, announce: false });
    sendArtifactUpdate({ projectId: input.projectId, artifact: "video-groups", changedFiles: files });
    return { ok: true, messages: [], savedParts: parts, changedParts: [...changed].sort((a, b) => a - b), groups: [...groupsByPart.values()].flat() };
  } catch (error) {
    return { ...fail([pick(`确认失败：${errorText(error)}`, `Confirmation failed: ${errorText(error)}`)]), error: errorText(error) };
  } finally {
    input.setBusyParts?.(parts, false);
  }
}

export const savedPartsText = (parts: readonly number[], pick: PickText) => parts.map(episodeLabel).join(pick("、", ", "));
