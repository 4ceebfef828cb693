// The files of a free video task: the lists sent, the checks before the task starts, and the stored
// name of a copied outside file.
import { sumReferenceDurations } from "@/lib/durations";
import { modelRules, type FreeVideoModel, type ModelRules } from "./freeVideoModels";
import { mediaKindOf, type MediaItem, type MediaLists } from "./referenceMedia";
import { safeFileName } from "./taskRecords";

export const FREE_VIDEO_REFS_DIR = "assets/script/free_video_refs";

export type FreeVideoMode = "reference_image" | "first_last_frames";

export interface TaskFiles {
  images: string[];
  videos: string[];
  audios: string[];
  referenceImages: string[];
  referenceVideos: string[];
  whitelist: string[];
}

export const unique = (paths: string[]) => [...new Set(paths.filter((p) => p.trim() !== ""))];
const pathsOf = (items: MediaItem[]) => items.map((i) => i.path);

export function taskFiles(lists: MediaLists, rules: ModelRules): TaskFiles {
  const whitelist = rules.whitelistUsable ? pathsOf(lists.whitelist) : [];
  const wlImages = whitelist.filter((p) => mediaKindOf(p) === "image");
  const wlVideos = whitelist.filter((p) => mediaKindOf(p) === "video");
  return {
    images: unique([...wlImages, ...pathsOf(lists.images)]),
    videos: rules.happyHorse ? [] : unique([...wlVideos, ...pathsOf(lists.videos)]),
    audios: rules.happyHorse ? [] : unique(pathsOf(lists.audios)),
    referenceImages: unique(pathsOf(lists.images)),
    referenceVideos: unique(pathsOf(lists.videos)),
    whitelist: unique(whitelist),
  };
}

/** The first failed check's text, or "" when the task may start. */
export async function checkFreeVideoTask(
  input: { prompt: string; mode: FreeVideoMode; model: FreeVideoModel | undefined; files: TaskFiles; absolute: (path: string) => string },
  durationOf: (path: string) => Promise<unknown>,
  english = false,
): Promise<string> {
  const pick = (zh: string, en: string) => (english ? en : zh);
  const rules = modelRules(input.model, english);
  const { limits } = rules;
  if (!input.prompt.trim()) return pick("请输入视频描述。", "Enter a video prompt.");
  if (!input.model) return pick("生成视频模型未加载，请稍后重试。", "The video model is not loaded. Please try again later.");
  if (rules.happyHorse && input.mode === "first_last_frames") return pick("快乐马不支持首尾帧。", "Happy Horse does not support first/last frames.");
  const { images, videos, audios } = input.files;
  if (input.mode === "first_last_frames" && (images.length < 1 || images.length > 2)) return pick("首尾帧模式需要 1-2 张图片。", "First/last frame mode requires 1-2 images.");
  if (images.length > limits.maxImages) return pick(`参考图片和报白图片合计不能超过 ${limits.maxImages} 张。`, `Reference and whitelisted images cannot exceed ${limits.maxImages} in total.`);
  if (videos.length > limits.maxVideos) return pick(`参考视频和报白视频合计不能超过 ${limits.maxVideos} 个。`, `Reference and whitelisted videos cannot exceed ${limits.maxVideos} in total.`);
  if (audios.length > limits.maxAudios) return pick(`参考音频不能超过 ${limits.maxAudios} 个。`, `Reference audio files cannot exceed ${limits.maxAudios}.`);
  if (videos.length && (await sumReferenceDurations(unique(videos.map(input.absolute)), durationOf)) > limits.maxVideoDurationSeconds) {
    return pick(`所有参考视频总时长不能超过 ${limits.maxVideoDurationSeconds} 秒。`, `Total reference video duration cannot exceed ${limits.maxVideoDurationSeconds} seconds.`);
  }
  if (audios.length && (await sumReferenceDurations(unique(audios.map(input.absolute)), durationOf)) > limits.maxAudioDurationSeconds) {
    return pick(`所有参考音频总时长不能超过 ${limits.maxAudioDurationSeconds} 秒。`, `Total reference audio duration cannot exceed ${limits.maxAudioDurationSeconds} seconds.`);
  }
  return "";
}

/** The stored name of a copied outside file. */
export function freeVideoCopyPath(stamp: string, index: number, fileName: string): string {
  const safe = safeFileName(fileName, { collapse: true }).replace(/^_+|_+$/g, "").slice(0, 96) || "file";
  return `${FREE_VIDEO_REFS_DIR}/${stamp}_${String(index).padStart(2, "0")}_${safe}`;
}
