// The video models of the clip section: option items of the remote list, the stored choice, and
// the profile the files of a project are read under.
import { isVideoGroupProfileId, videoModelProfileId, type VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import { isObject, type JsonObject } from "@/lib/storyboard/values";
import { selectVideoGroupingTaskCode } from "@/lib/tasks/taskCodes";
import { readSwitch } from "@/lib/tasks/modelOptions";

export const VIDEO_MODEL_GROUP = "premium_pipeline_video_clip_model_dropdown";
export const IMAGE_ONLY_TASK_CODES = ["r2v_happy_horse_10_en", "r2v_happy_horse_10_cn"];
export const THIRTY_SECOND_PROFILES: readonly VideoGroupProfileId[] = ["seedance-2.5-30s", "wan3-30s-1055"];

export interface VideoModelOption {
  key: string;
  name: string;
  service: string;
  task_code: string;
  mode: string;
  subtitle: string;
  description: string;
  profile_id: VideoGroupProfileId;
  assetEnabled?: boolean;
  assetGroupEnabled?: boolean;
  assetGroupTaskCode?: string;
  assetTaskCode?: string;
}

export function videoModelKey(option: Pick<VideoModelOption, "service" | "task_code" | "mode" | "name">): string {
  return [option.service, option.task_code, option.mode, option.name].map((part) => String(part ?? "").trim()).join("::");
}

const fallbackFields = { name: "当前生视频服务", service: "seedance", task_code: "sd_reference", mode: "reference_image" };
export const FALLBACK_VIDEO_MODEL: VideoModelOption = {
  ...fallbackFields,
  key: videoModelKey(fallbackFields),
  subtitle: "",
  description: "",
  profile_id: "standard-15s",
};

// Values and extras come as objects or as JSON texts of objects.
function objectOf(value: unknown): JsonObject {
  if (isObject(value)) return value;
  if (typeof value === "string" && value.trim().startsWith("{")) {
    try {
      const parsed: unknown = JSON.parse(value);
      return isObject(parsed) ? parsed : {};
    } catch {
      return {};
    }
  }
  return {};
}

function firstText(...values: unknown[]): string {
  for (const value of values) {
    const text = typeof value === "string" ? value.trim() : typeof value === "number" && Number.isFinite(value) ? String(value) : "";
    if (text) return text;
  }
  return "";
}

function switchOf(value: JsonObject, item: JsonObject, camel: string, snake: string): boolean | undefined {
  return readSwitch(value[camel] ?? value[snake]) ?? readSwitch(item[camel] ?? item[snake]);
}

/** One option of a remote item; null for items without a name, service or task code. */
export function videoModelOptionOf(raw: unknown): VideoModelOption | null {
  if (!isObject(raw)) return null;
  const value = objectOf(raw.value);
  const extra = objectOf(raw.extra);
  const service = firstText(value.service, raw.service, raw.key, raw.model_key).toLowerCase();
  const taskCode = firstText(value.taskCode, value.task_code, raw.task_code, raw.taskCode, raw.video_task_code);
  const mode = firstText(value.mode, value.video_mode, value.generation_mode, raw.mode, raw.video_mode, raw.generation_mode) || "reference_image";
  const subtitle = firstText(raw.subtitle, value.subtitle, raw.description, value.description, raw.desc, raw.service_desc, raw.note, raw.annotation);
  const description = firstText(raw.description, value.description, raw.desc, raw.service_desc, raw.note, raw.annotation) || subtitle;
  const name = firstText(raw.title, raw.name, value.title) || service || taskCode;
  if (!name || !service || !taskCode) return null;
  const explicit = firstText(value.profileId, value.profile_id, extra.profileId, extra.profile_id, raw.profileId, raw.profile_id);
  const option: VideoModelOption = {
    key: videoModelKey({ service, task_code: taskCode, mode, name }),
    name,
    service,
    task_code: taskCode,
    mode,
    subtitle,
    description,
    profile_id: videoModelProfileId(taskCode, explicit),
  };
  const assetEnabled = switchOf(value, raw, "assetEnabled", "asset_enabled");
  const assetGroupEnabled = switchOf(value, raw, "assetGroupEnabled", "asset_group_enabled");
  const assetGroupTaskCode = firstText(value.assetGroupTaskCode, value.asset_group_task_code, raw.assetGroupTaskCode, raw.asset_group_task_code);
  const assetTaskCode = firstText(value.assetTaskCode, value.asset_task_code, raw.assetTaskCode, raw.asset_task_code);
  if (assetEnabled !== undefined) option.assetEnabled = assetEnabled;
  if (assetGroupEnabled !== undefined) option.assetGroupEnabled = assetGroupEnabled;
  if (assetGroupTaskCode) option.assetGroupTaskCode = assetGroupTaskCode;
  if (assetTaskCode) option.assetTaskCode = assetTaskCode;
  return option;
}

export function buildVideoModelOptions(items: unknown): VideoModelOption[] {
  if (!Array.isArray(items)) return [];
  return items.map(videoModelOptionOf).filter((option): option is VideoModelOption => option !== null);
}

export const isImageOnlyTaskCode = (taskCode: unknown) => IMAGE_ONLY_TASK_CODES.includes(String(taskCode ?? "").trim());

/** Whitelisting of library assets: the item's own switch, else on except for the image-only models. */
export function assetWhitelistEnabled(option: Pick<VideoModelOption, "assetEnabled" | "task_code"> | null | undefined): boolean {
  if (!option) return true;
  if (option.assetEnabled !== undefined) return option.assetEnabled;
  return !isImageOnlyTaskCode(option.task_code);
}

/** The option shown for a selection (a name or a key), else the first. */
export function currentVideoModel(options: readonly VideoModelOption[], selection: string | null | undefined): VideoModelOption | undefined {
  const chosen = String(selection ?? "").trim();
  return options.find((option) => chosen && (option.name === chosen || option.key === chosen)) ?? options[0];
}

export const currentProfileId = (option: VideoModelOption | null | undefined): VideoGroupProfileId => option?.profile_id ?? "standard-15s";

export const isThirtySecondProfile = (profile: string | null | undefined) => THIRTY_SECOND_PROFILES.includes(profile as VideoGroupProfileId);

/** Seconds a group aims at under a profile. */
export const groupTargetSeconds = (profile: string | null | undefined) => (isThirtySecondProfile(profile) ? 30 : 15);

export const groupingTaskCodeFor = (profile: string | null | undefined, taskLanguage: string | null | undefined) => selectVideoGroupingTaskCode(taskLanguage === "en" ? "en" : "zh", profile);

function hasEntries(value: unknown): boolean {
  if (Array.isArray(value)) return value.length > 0;
  return isObject(value) && Object.keys(value).length > 0;
}

/** True when the confirmation holds grouped parts or parts waiting for a regroup. */
export function confirmationHasParts(confirmation: unknown): boolean {
  return isObject(confirmation) && (hasEntries(confirmation.parts) || hasEntries(confirmation.needs_regroup_parts));
}

/** The stored choice when it is an option's key, else the first; `store` when it must be written. */
export function chooseVideoModelKey(options: readonly VideoModelOption[], confirmation: unknown): { key: string; store: boolean } {
  const stored = isObject(confirmation) ? firstText(confirmation.selected_video_service_value) : "";
  const key = options.some((option) => option.key === stored) ? stored : (options[0]?.key ?? "");
  return { key, store: Boolean(key) && key !== stored && !confirmationHasParts(confirmation) };
}

/**
 * The profile whose view of the confirmation file applies. Files confirmed before profiles were
 * kept per model sit at the top level; they count as the standard profile's unless the chosen
 * model already has its own entry.
 */
export function effectiveFileProfile(profileId: VideoGroupProfileId, optionKey: string | null | undefined, confirmationText: string | null | undefined): VideoGroupProfileId {
  if (profileId === "standard-15s" || !optionKey) return profileId;
  let confirmation: unknown;
  try {
    confirmation = JSON.parse(String(confirmationText ?? ""));
  } catch {
    return profileId;
  }
  if (!isObject(confirmation) || firstText(confirmation.selected_video_service_value) !== optionKey) return profileId;
  if (isObject(confirmation.profiles) && Object.hasOwn(confirmation.profiles, profileId)) return profileId;
  return confirmationHasParts(confirmation) ? "standard-15s" : profileId;
}

export { isVideoGroupProfileId };
