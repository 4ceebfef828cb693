// The shapes the group references are worked out from: a video group, its shots and their asset
// references, and the project they belong to.
import type { ProjectFolderHolder } from "@/lib/paths";

/** One asset reference of a shot (the video-clip section's shot record). */
export interface ReferenceShotRef {
  kind: string;
  label?: string;
  name: string;
  paths?: readonly string[];
  mediaType?: string;
  referenceSubtype?: string;
  requiresAsset?: boolean;
  voiceRoleName?: string;
  voiceSource?: string;
  sceneRoleName?: string;
  wardrobeBaseRoleName?: string;
  wardrobeFromSc?: string;
  wardrobeToSc?: string;
}

export interface ReferenceShot {
  partNum: number;
  sceneId: string;
  duration?: number;
  voiceContent?: string;
  narratorInstructions?: string;
  assetRefs?: readonly ReferenceShotRef[];
}

export interface ReferenceGroup {
  id: string;
  groupKey: string;
  order: number;
  partNum: number;
  sceneIds: readonly string[];
  scenes: readonly ReferenceShot[];
  systemReferenceAssetInfos?: readonly unknown[];
  promptReferenceAssetInfos?: readonly unknown[];
  promptReferenceSelectionManual?: boolean;
}

export interface ReferenceProject extends ProjectFolderHolder {
  id?: string;
  characterReferenceImageMode?: string | null;
}
