// Free video models: the items of the remote model list, their asset switches, and the rules each
// model sets (limits, durations, whitelisting, its note).
import { videoGroupProfile, videoModelProfileId, VIDEO_GROUP_PROFILES, type VideoGroupProfile, type VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import { readSwitch } from "@/lib/tasks/modelOptions";
import { firstText, isObject, textOf, type JsonObject } from "./taskRecords";

export const FREE_VIDEO_MODEL_GROUP = "premium_pipeline_free_video_model_dropdown";
export const DEFAULT_VIDEO_TASK_CODE = "sd_reference";
export const VIDEO_ASPECT_RATIOS = ["9:16", "16:9", "3:4", "4:3"] as const;
const HAPPY_HORSE_CODES = ["r2v_happy_horse_10_en", "r2v_happy_horse_10_cn", "ref2v_happy_horse_bailian"];
export const KLING_OMNI_CODES = ["r2v_kling_30_omni_cn", "r2v_kling_30_omni_en", "t2v_kling_omni_video"];
export const KLING_OMNI_SERVICE = "kling_omni_video";

export interface FreeVideoModel {
  name: string;
  task_code: string;
  profile_id: VideoGroupProfileId;
  subtitle: string;
  description: string;
  request_type: string;
  service?: string;
  type?: string;
  assetEnabled?: boolean;
  assetGroupEnabled?: boolean;
  assetGroupTaskCode?: string;
  assetTaskCode?: string;
}

/** The asset switches of an item, from the value object, then the entry, then its `extra`. */
export function readAssetSwitches(...sources: JsonObject[]): Pick<FreeVideoModel, "assetEnabled" | "assetGroupEnabled" | "assetGroupTaskCode" | "assetTaskCode"> {
  const pickSwitch = (a: string, b: string) => {
    for (const s of sources) {
      const v = readSwitch(s[a] ?? s[b]);
      if (v !== undefined) return v;
    }
    return undefined;
  };
  const pickText = (a: string, b: string) => firstText(...sources.flatMap((s) => [s[a], s[b]]));
  const out: ReturnType<typeof readAssetSwitches> = {};
  const enabled = pickSwitch("assetEnabled", "asset_enabled");
  const groupEnabled = pickSwitch("assetGroupEnabled", "asset_group_enabled");
  const groupCode = pickText("assetGroupTaskCode", "asset_group_task_code");
  const assetCode = pickText("assetTaskCode", "asset_task_code");
  if (enabled !== undefined) out.assetEnabled = enabled;
  if (groupEnabled !== undefined) out.assetGroupEnabled = groupEnabled;
  if (groupCode) out.assetGroupTaskCode = groupCode;
  if (assetCode) out.assetTaskCode = assetCode;
  return out;
}

export function readFreeVideoModels(answer: unknown, english = false): FreeVideoModel[] {
  const items = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer[FREE_VIDEO_MODEL_GROUP]) ? (answer[FREE_VIDEO_MODEL_GROUP] as unknown[]) : [];
  const out: FreeVideoModel[] = [];
  for (const entry of items) {
    if (!isObject(entry)) continue;
    const value = isObject(entry.value) ? entry.value : {};
    const name = firstText(entry.name, entry.title, value.title, entry.service) || (english ? "Untitled model" : "未命名模型");
    const taskCode = firstText(value.taskCode, value.task_code, entry.task_code, entry.taskCode);
    if (!taskCode) continue;
    const configured = firstText(value.profileId, value.profile_id, entry.profileId, entry.profile_id);
    let profile = videoModelProfileId(taskCode, configured);
    if (profile === "standard-15s" && !Object.hasOwn(VIDEO_GROUP_PROFILES, configured) && /seedance 2\.5/i.test(name)) profile = "seedance-2.5-30s";
    const service = firstText(value.service, entry.service);
    const type = firstText(entry.type);
    const model: FreeVideoModel = {
      name,
      task_code: taskCode,
      profile_id: profile,
      subtitle: firstText(entry.subtitle, value.subtitle, entry.description, value.description, entry.desc, entry.service_desc, entry.note, entry.annotation),
      description: firstText(entry.description, value.description, entry.desc, entry.service_desc, entry.note, entry.annotation, entry.subtitle, value.subtitle),
      request_type: firstText(value.requestType, value.request_type, entry.request_type, entry.type, value.service, entry.service) || "bailian_video",
      ...(service ? { service } : {}),
      ...(type ? { type } : {}),
      ...readAssetSwitches(value, entry),
    };
    out.push(model);
  }
  return out;
}

export interface ModelRules {
  limits: VideoGroupProfile;
  minDuration: number;
  maxDuration: number;
  happyHorse: boolean;
  klingOmni: boolean;
  whitelistUsable: boolean;
  whitelistOn: boolean;
  note: string;
}

export function modelRules(model: FreeVideoModel | undefined, english = false): ModelRules {
  const profile = model?.profile_id ?? "standard-15s";
  const limits = videoGroupProfile(profile);
  const seedance = /seedance 2\.5/i.test(model?.name ?? "");
  const happyHorse = !!model && HAPPY_HORSE_CODES.includes(model.task_code);
  const klingOmni = !!model && (textOf(model.service).trim() === KLING_OMNI_SERVICE || KLING_OMNI_CODES.includes(model.task_code));
  const whitelistOn = model?.assetEnabled === false ? false : model?.assetEnabled === true ? true : !happyHorse;
  const { maxImages: i, maxVideos: v, maxAudios: a, maxVideoDurationSeconds: vs, maxAudioDurationSeconds: as } = limits;
  const note = happyHorse
    ? english
      ? "Happy Horse supports up to 9 reference images, does not require whitelisting, and does not support audio or video references."
      : "快乐马最多支持 9 张参考图片，不需要报白，不支持音频或视频参考。"
    : english
      ? `The current model supports up to ${i} images, ${v} videos, and ${a} audio files. Total reference video duration cannot exceed ${vs}s, and total reference audio duration cannot exceed ${as}s.`
      : `当前模型最多支持 ${i} 张图片、${v} 个视频、${a} 个音频；所有参考视频总时长不超过 ${vs} 秒，所有参考音频总时长不超过 ${as} 秒。`;
  return {
    limits,
    minDuration: profile === "wan3-30s-1055" ? 3 : 4,
    maxDuration: profile === "wan3-30s-1055" || seedance ? 30 : 15,
    happyHorse,
    klingOmni,
    whitelistUsable: !!model && !happyHorse && !klingOmni,
    whitelistOn,
    note,
  };
}

export const clampDuration = (duration: number, rules: Pick<ModelRules, "minDuration" | "maxDuration">) => Math.min(rules.maxDuration, Math.max(rules.minDuration, Math.trunc(duration)));
