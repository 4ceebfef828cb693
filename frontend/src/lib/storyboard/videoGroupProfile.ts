// Reference limits of the video models, by profile id, and the profile of a model.

export type VideoGroupProfileId = "standard-15s" | "seedance-2.5-30s" | "wan3-30s-1055" | "minimax-h3-cheap-15s";

export interface VideoGroupProfile {
  maxImages: number;
  maxVideos: number;
  maxAudios: number;
  maxVideoDurationSeconds: number;
  maxAudioDurationSeconds: number;
}

const limits = (maxImages: number, maxVideos: number, maxAudios: number, maxVideoDurationSeconds: number, maxAudioDurationSeconds: number): VideoGroupProfile => ({
  maxImages,
  maxVideos,
  maxAudios,
  maxVideoDurationSeconds,
  maxAudioDurationSeconds,
});

export const VIDEO_GROUP_PROFILES: Readonly<Record<VideoGroupProfileId, VideoGroupProfile>> = {
  "standard-15s": limits(9, 3, 3, 15, 15),
  "seedance-2.5-30s": limits(30, 10, 10, 30, 30),
  "wan3-30s-1055": limits(10, 5, 5, 15, 15),
  "minimax-h3-cheap-15s": limits(9, 0, 3, 0, 15),
};

export const isVideoGroupProfileId = (id: unknown): id is VideoGroupProfileId => typeof id === "string" && Object.hasOwn(VIDEO_GROUP_PROFILES, id);

/** The limits of a profile id; an unknown id gets the standard ones. */
export function videoGroupProfile(id: string | null | undefined): VideoGroupProfile {
  return isVideoGroupProfileId(id) ? VIDEO_GROUP_PROFILES[id] : VIDEO_GROUP_PROFILES["standard-15s"];
}

const MINIMAX_CODES = ["r2v_minimax_h3_pellox_cn", "r2v_minimax_h3_tencentcloud_vod_2k_cn", "r2v_minimax_h3_cheap_2k_cn"];
const WAN3_CODES = ["r2v_bailian_wan_30_cn", "r2v_bailian_wan_30_en", "video_varnoquesta_wan30_720P"];
const SEEDANCE_CODES = ["r2v_seedance_25_volcengine_cn", "r2v_seedance_25_volcengine_en"];
// wan, wan3 or wan30 at the start or after "_" or "-", followed by "_", "-", a digit or the end.
const WAN_PATTERN = /(?:^|[_-])wan(?:30|3)?(?=[_\-\d]|$)/i;

/** The profile of a video model: the configured one when it is known, else derived from the task code. */
export function videoModelProfileId(taskCode: string | null | undefined, configuredProfileId?: string | null): VideoGroupProfileId {
  const configured = String(configuredProfileId ?? "").trim();
  if (isVideoGroupProfileId(configured)) return configured;
  const code = String(taskCode ?? "").trim();
  if (MINIMAX_CODES.includes(code)) return "minimax-h3-cheap-15s";
  if (WAN3_CODES.includes(code) || WAN_PATTERN.test(code)) return "wan3-30s-1055";
  if (SEEDANCE_CODES.includes(code)) return "seedance-2.5-30s";
  return "standard-15s";
}
