// Which task codes whitelist a reference video's assets, for a platform code and a model's asset settings.
import { text } from "./generationTaskCore";

export function normalizeReferenceVideoAssetPlatformTaskCode(taskCode: unknown): string {
  const code = text(taskCode);
  if (code === "sd_reference_transcode" || code === "sd_reference_fast_transcode") return "sd_reference_transcode";
  if (code === "sd_reference_tressavel_transcode" || code === "sd_reference_fast_tressavel_transcode") return "sd_reference_tressavel_transcode";
  return code;
}
export const referenceVideoAssetCreateTaskCode = (platform: string) =>
  platform === "sd_reference_tressavel_transcode" ? "sd_asset_create_tressavel" : "sd_asset_create";
export const referenceVideoAssetGroupCreateTaskCode = (platform: string) =>
  platform === "sd_reference_tressavel_transcode" ? "sd_asset_group_create_tressavel" : "sd_asset_group_create";

export interface ReferenceAssetConfig {
  asset_group_enabled?: boolean | null;
  asset_group_task_code?: string | null;
  asset_task_code?: string | null;
}

export function resolveReferenceVideoAssetWhitelistTaskCodes(taskCode: unknown, config: ReferenceAssetConfig | null | undefined = {}) {
  const platformTaskCode = normalizeReferenceVideoAssetPlatformTaskCode(taskCode);
  const assetCode = text(config?.asset_task_code);
  const groupCode = text(config?.asset_group_task_code);
  return {
    platformTaskCode,
    assetTaskCode: assetCode || referenceVideoAssetCreateTaskCode(platformTaskCode),
    assetTaskCodeConfigured: assetCode !== "",
    groupTaskCode: groupCode || referenceVideoAssetGroupCreateTaskCode(platformTaskCode),
    groupTaskCodeConfigured: groupCode !== "",
    groupEnabled: config?.asset_group_enabled !== false,
  };
}
