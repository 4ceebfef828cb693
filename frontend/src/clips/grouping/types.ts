// The records the video-clip section works on: a loaded video group and the shots it holds.
import type { JsonObject } from "@/lib/storyboard/values";

/** A reference record as stored in the prompt files (kind, name, path, media and token fields). */
export type ReferenceInfo = JsonObject;

/** The fields of a clip-section shot that grouping, prompts and repair read. */
export interface ClipShotLike {
  partNum: number;
  sceneId: string;
  title?: string;
  duration: number;
  rawPayload?: JsonObject | null;
  assetRefs?: ReadonlyArray<{ kind: string; name: string; label?: string }>;
  videoPath?: string;
  sceneDescription?: string;
  videoDescription?: string;
  envDesc?: string;
  soundEffects?: string;
  voiceType?: string;
  emotion?: string;
  voiceContent?: string;
  narratorInstructions?: string;
}

export interface VideoGroup {
  id: string;
  groupKey: string;
  order: number;
  partNum: number;
  sceneIds: string[];
  reason: string;
  prompt: string;
  scenes: ClipShotLike[];
  directorNote: string;
  groupModeLabel: string;
  videoFailureMessage: string;
  systemPrompt: string;
  systemReferenceAssetInfos: ReferenceInfo[];
  promptText: string;
  rewrittenPrompt: string;
  systemRewrittenPrompt: string;
  promptReferenceAssetInfos: ReferenceInfo[];
  promptReferenceSelectionManual: boolean;
  promptReferenceAssets?: unknown[];
}

/** A group with empty prompt fields, as a fresh system group starts. */
export function blankVideoGroup(fields: Pick<VideoGroup, "id" | "groupKey" | "order" | "partNum" | "sceneIds"> & Partial<VideoGroup>): VideoGroup {
  return {
    reason: "",
    prompt: "",
    scenes: [],
    directorNote: "",
    groupModeLabel: "",
    videoFailureMessage: "",
    systemPrompt: "",
    systemReferenceAssetInfos: [],
    promptText: "",
    rewrittenPrompt: "",
    systemRewrittenPrompt: "",
    promptReferenceAssetInfos: [],
    promptReferenceSelectionManual: false,
    ...fields,
  };
}
