// The voices of the asset library: what the section and its cards use.
import type { AssetItem } from "@/lib/assets/items";
import { isNarratorRecord } from "@/lib/assets/records";
import type { VoiceCharacter } from "./voiceController";

export * from "./voiceController";
export * from "./voiceCore";
export { readDialogueCounts, buildVoiceRows, storyboardCoverage, type VoiceRow } from "./voiceRows";
export { VoicePlayer, formatClock } from "./VoicePlayer";
export { CardVoiceArea, NarratorPictureNote, useVoiceStatus } from "./VoiceWidgets";
export { ManageVoicesDialog, VOICE_PAGE_SIZE } from "./ManageVoicesDialog";
export { RegenerateVoiceDialog, NarratorVoiceDialog, canOpenManageVoices, canRegenerateVoice, initialVoicePrompt } from "./VoiceDialogs";
export { ReferenceVideoTile, ReferenceVideoPlayer } from "./ReferenceVideo";

/** The voice view of a library character. */
export function toVoiceCharacter(item: AssetItem): VoiceCharacter {
  return {
    name: item.name,
    isNarrator: isNarratorRecord(item.raw),
    imagePath: item.imagePath ?? null,
    threeViewImagePath: item.threeViewImagePath ?? null,
    voicePath: item.voicePath ?? null,
    referenceVideoPath: item.referenceVideoPath ?? null,
  };
}
