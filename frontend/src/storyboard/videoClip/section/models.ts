// The video models of the section's option list, as far as a clip run needs them.
import { isObject, textOf, type JsonObject } from "@/lib/storyboard";
import { videoModelProfileId } from "@/lib/storyboard/videoGroupProfile";
import type { ClipModel } from "../generation/clipRun";

export const VIDEO_MODEL_GROUP = "premium_pipeline_video_clip_model_dropdown";

export interface SectionModelOption extends ClipModel {
  key: string;
  name: string;
  service: string;
  description: string;
  profile_id: string;
}

function objectOf(value: unknown): JsonObject {
  if (isObject(value)) return value;
  if (typeof value === "string" && value.trim()) {
    try {
      const parsed = JSON.parse(value);
      return isObject(parsed) ? parsed : {};
    } catch {
      return {};
    }
  }
  return {};
}

const first = (...values: unknown[]) => values.map(textOf).find(Boolean) ?? "";

function flag(value: unknown): boolean | undefined {
  if (value === true || value === 1) return true;
  if (value === false || value === 0) return false;
  const text = String(value ?? "").trim().toLowerCase();
  if (["true", "1", "yes", "y"].includes(text)) return true;
  if (["false", "0", "no", "n"].includes(text)) return false;
  return undefined;
}

export function buildModelOptions(items: readonly unknown[]): SectionModelOption[] {
  const options: SectionModelOption[] = [];
  for (const raw of items) {
    if (!isObject(raw)) continue;
    const value = objectOf(raw.value);
    const extra = objectOf(raw.extra);
    const service = first(value.service, raw.service, raw.key, raw.model_key).toLowerCase();
    const taskCode = first(value.taskCode, value.task_code, raw.task_code, raw.taskCode, raw.video_task_code);
    const mode = first(value.mode, value.video_mode, value.generation_mode, raw.mode, raw.video_mode, raw.generation_mode) || "reference_image";
    const name = first(raw.title, raw.name, value.title) || service || taskCode;
    if (!name || !service || !taskCode) continue;
    const description = first(raw.description, value.description, raw.desc, raw.service_desc, raw.note, raw.annotation, raw.subtitle, value.subtitle);
    const pickFlag = (a: string, b: string) => flag(value[a] ?? value[b]) ?? flag(raw[a] ?? raw[b]);
    const pickText = (a: string, b: string) => first(value[a], value[b], raw[a], raw[b]) || undefined;
    options.push({
      key: [service, taskCode, mode, name].map((part) => part.trim()).join("::"),
      name,
      service,
      task_code: taskCode,
      mode,
      description,
      profile_id: videoModelProfileId(taskCode, first(value.profileId, value.profile_id, extra.profileId, extra.profile_id, raw.profileId, raw.profile_id)),
      assetEnabled: pickFlag("assetEnabled", "asset_enabled"),
      assetGroupEnabled: pickFlag("assetGroupEnabled", "asset_group_enabled"),
      assetGroupTaskCode: pickText("assetGroupTaskCode", "asset_group_task_code"),
      assetTaskCode: pickText("assetTaskCode", "asset_task_code"),
    });
  }
  return options;
}

const NO_WHITELIST_CODES = new Set(["r2v_happy_horse_10_en", "r2v_happy_horse_10_cn"]);

/** Whether assets are whitelisted for the model at all. */
export function whitelistAllowed(option: SectionModelOption | null | undefined): boolean {
  if (!option) return false;
  if (option.assetEnabled !== undefined) return option.assetEnabled;
  return !NO_WHITELIST_CODES.has(option.task_code);
}
