// Writing reference changes into storyboard files: removing one reference of the edited shot,
// and the quick edit over many shots. Both run on the storyboard file's chain, rereading it.
import {
  SCRIPT_FOLDER,
  recordWithDraft,
  removeDraftName,
  resolveStoryboardFile,
  sendArtifactUpdate,
  toJsonFileText,
  updateProjectTextFile,
  updateShotAssets,
  type AssetChange,
  type PickText,
  type ProjectTextStore,
  type StoryboardListingStore,
  type StoryboardDraft,
  type StoryboardRecord,
} from "@/lib/storyboard";
import { errorText } from "@/lib/errors";

/** Reads and writes the part's storyboard file as listed (a one-digit part file too). */
export type ReferenceStore = ProjectTextStore & StoryboardListingStore;

/** Adds and removes names on some shots of one part; the part's file and the number of shots that changed. */
export async function applyReferenceChanges(
  store: ReferenceStore,
  projectId: string,
  part: number,
  sceneIds: readonly string[],
  additions: readonly AssetChange[],
  deletions: readonly AssetChange[],
): Promise<{ fileName: string; changed: number }> {
  const fileName = await resolveStoryboardFile(store, projectId, part);
  const changed = await updateProjectTextFile(
    store,
    projectId,
    `${SCRIPT_FOLDER}/${fileName}`,
    (text) => {
      const { payload, changedCount } = updateShotAssets(text, part, new Set(sceneIds), additions, deletions);
      return { text: changedCount > 0 ? toJsonFileText(payload) : null, result: changedCount };
    },
    true,
  );
  return { fileName, changed };
}

export interface ReferenceToRemove {
  referenceKind: AssetChange["kind"];
  referenceName: string;
  kindLabel: string;
  displayName: string;
}

export type RemovalOutcome =
  | { kind: "absent"; message: string }
  | { kind: "unchanged"; message: string }
  | { kind: "removed"; message: string; status: string; detail: string; fileName: string }
  | { kind: "failed"; message: string; status: string; error: string };

const namesOf = (record: StoryboardRecord, kind: AssetChange["kind"]) => (kind === "scene" ? record.scenes : kind === "prop" ? record.props : record.characters);

/**
 * Removes one reference from the working copy and from the storyboard file at once. A failure
 * puts the working copy back as it was, so the editor never shows a removal that was not written.
 */
export async function removeShotReference(options: {
  store: ReferenceStore;
  projectId: string;
  shot: StoryboardRecord;
  draft: StoryboardDraft;
  item: ReferenceToRemove;
  setDraft: (draft: StoryboardDraft) => void;
  pick: PickText;
}): Promise<RemovalOutcome> {
  const { store, projectId, shot, draft, item, setDraft, pick } = options;
  const name = item.referenceName.trim();
  const current = recordWithDraft(shot, draft);
  if (!name || !namesOf(current, item.referenceKind).some((candidate) => candidate.toLowerCase() === name.toLowerCase())) {
    return { kind: "absent", message: pick("当前分镜中没有这个参考图", "This shot does not have that reference") };
  }
  setDraft(removeDraftName(draft, item.referenceKind, name));
  try {
    const { fileName, changed } = await applyReferenceChanges(store, projectId, shot.partNum, [shot.sceneId], [], [{ kind: item.referenceKind, name }]);
    if (changed === 0) return { kind: "unchanged", message: pick("参考图没有变化", "No reference changes") };
    sendArtifactUpdate({ projectId, artifact: "storyboard", changedFiles: [fileName] });
    return {
      kind: "removed",
      message: pick(`已删除参考图：${item.kindLabel} ${item.displayName}`, `Reference deleted: ${item.kindLabel} ${item.displayName}`),
      status: pick("分镜参考图已删除", "Storyboard reference removed"),
      detail: `${shot.sceneId} -> ${fileName}`,
      fileName,
    };
  } catch (error) {
    setDraft(draft);
    const text = errorText(error);
    return { kind: "failed", message: pick(`删除参考图失败：${text}`, `Failed to delete reference: ${text}`), status: pick("删除参考图失败", "Failed to delete reference"), error: text };
  }
}

export interface QuickEditOutcome {
  changedShots: number;
  changedFiles: string[];
}

/** Applies the same additions and deletions to the chosen shots, one write per part that changed. */
export async function saveQuickReferenceEdit(
  store: ReferenceStore,
  projectId: string,
  shots: readonly Pick<StoryboardRecord, "partNum" | "sceneId">[],
  additions: readonly AssetChange[],
  deletions: readonly AssetChange[],
): Promise<QuickEditOutcome> {
  const byPart = new Map<number, string[]>();
  for (const shot of shots) byPart.set(shot.partNum, [...(byPart.get(shot.partNum) ?? []), shot.sceneId]);
  let changedShots = 0;
  const changedFiles: string[] = [];
  for (const part of [...byPart.keys()].sort((a, b) => a - b)) {
    const { fileName, changed } = await applyReferenceChanges(store, projectId, part, byPart.get(part) ?? [], additions, deletions);
    if (changed > 0) {
      changedShots += changed;
      changedFiles.push(fileName);
    }
  }
  if (changedFiles.length) sendArtifactUpdate({ projectId, artifact: "storyboard", changedFiles });
  return { changedShots, changedFiles };
}
