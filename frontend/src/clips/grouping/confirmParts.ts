// Confirming parts under the current profile's view of the confirmation file, and the stored
// choice of video model.
import {
  confirmationView,
  updateVideoGroupConfirmation,
  writeVideoGroupConfirmationView,
  type ConfirmationView,
  type PartConfirmation,
} from "@/lib/storyboard/videoGroupConfirmation";
import type { ProjectTextStore } from "@/lib/storyboard/fileChain";
import { isVideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";

/**
 * Rewrites the entries of the given parts on the confirmation chain; `entryOf` answers the new
 * entry (null removes it). The parts leave the regroup list.
 */
export async function updatePartConfirmations(
  store: ProjectTextStore,
  projectId: string,
  profileId: string,
  parts: readonly number[],
  entryOf: (part: number, stored: PartConfirmation | undefined, view: ConfirmationView) => PartConfirmation | null,
): Promise<ConfirmationView> {
  const written = await updateVideoGroupConfirmation<ConfirmationView>(store, projectId, (confirmation) => {
    const view = confirmationView(confirmation, profileId);
    const next: ConfirmationView = { parts: { ...view.parts }, needsRegroupParts: view.needsRegroupParts.filter((part) => !parts.includes(part)) };
    for (const part of parts) {
      const entry = entryOf(part, view.parts[part], view);
      if (entry) next.parts[part] = entry;
      else delete next.parts[part];
    }
    return { value: writeVideoGroupConfirmationView(confirmation.raw, profileId, next), result: next };
  });
  return written ?? { parts: {}, needsRegroupParts: [] };
}

/** A part entry whose current and confirmed values are the same. */
export function confirmedEntry(signature: string, mode: string, profileId: string, generatedAt: number, confirmedAt: number): PartConfirmation {
  const profile = isVideoGroupProfileId(profileId) ? profileId : "";
  return {
    currentSignature: signature,
    currentMode: mode,
    currentProfileId: profile,
    currentGeneratedAt: generatedAt,
    confirmedSignature: signature,
    confirmedMode: mode,
    confirmedProfileId: profile,
    confirmedGeneratedAt: generatedAt,
    confirmedAt,
  };
}

/** Writes the selected model's key into the confirmation file. */
export async function saveSelectedVideoModel(store: ProjectTextStore, projectId: string, key: string): Promise<void> {
  await updateVideoGroupConfirmation(store, projectId, (confirmation) =>
    confirmation.selectedVideoServiceValue === key ? { value: null } : { value: { ...confirmation.raw, selected_video_service_value: key } },
  );
}
