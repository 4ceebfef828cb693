// Reference videos: media resolved to addresses or whitelisted assets, the task sent, and one retry
// with a wider whitelist when the service rejects a real person.
import { sumReferenceDurations } from "@/lib/durations";
import { isObject, isRemoteReference, text, type Check, type MediaType, type Progress } from "./generationTaskCore";
import { createProjectCancellationChecker } from "./projectCancellation";
import type { ReferenceAssetConfig } from "./referenceAssetCodes";
import { ReferenceAssetTasks, type AssetContext } from "./referenceAssetTasks";
import { taskText } from "./taskErrors";
import { describeError, type TaskRecord } from "./taskService";

const REAL_PERSON_PATTERNS = [
  /input.*?(?:image|video).*?(?:contains?|includes?|detected).*?real\s+person/is,
  /real\s+person.*?(?:input|reference).*?(?:image|video)/is,
  /(?:输入|参考)[^。；;\r\n]*?(?:图片|图像|视频)[^。；;\r\n]*?(?:包含|检测到|存在)[^。；;\r\n]*?(?:真人|真实人物|人脸)/,
  /(?:真人|真实人物|人脸)[^。；;\r\n]*?(?:输入|参考)[^。；;\r\n]*?(?:图片|图像|视频)/,
];
export const isRealPersonRejection = (message: string) => REAL_PERSON_PATTERNS.some((pattern) => pattern.test(message));

export interface ReferenceVideoOptions {
  prompt?: string;
  task_code?: string;
  mode?: string | null;
  image_paths?: string[] | null;
  video_paths?: string[] | null;
  audio_paths?: string[] | null;
  auto_asset_whitelist?: boolean;
  whitelist_paths?: string[] | null;
  duration_seconds?: number | null;
  aspect_ratio?: string | null;
  generate_audio?: boolean;
  timeout?: number;
  on_progress?: Progress;
  check_cancelled_callback?: Check;
  cache_project_id?: string | null;
  pre_whitelisted_asset_uris?: Record<string, string> | null;
  on_submitted?: ((data: TaskRecord) => unknown) | null;
  asset_config?: ReferenceAssetConfig | null;
}

export class ReferenceVideoTasks extends ReferenceAssetTasks {
  calculateReferenceVideoDuration(videoPaths: string[]): Promise<number> {
    const local = videoPaths.map(text).filter((p) => p && !isRemoteReference(p));
    return this.mediaDurationResolver ? sumReferenceDurations(local, this.mediaDurationResolver) : sumReferenceDurations(local);
  }

  shouldUseAssetUri(mediaType: MediaType, autoWhitelist: boolean, whitelist: Set<string> | null, path: string): boolean {
    return mediaType !== "audio" && autoWhitelist && (!whitelist || whitelist.has(path));
  }

  async resolveReferenceVideoMediaUrls(
    ctx: AssetContext,
    lists: Record<MediaType, string[]>,
    autoWhitelist: boolean,
    whitelist: Set<string> | null,
    preWhitelisted: Map<string, string>,
  ): Promise<Record<MediaType, string[]>> {
    const resolveList = async (mediaType: MediaType, paths: string[]) => {
      const out: string[] = [];
      for (const path of paths) {
        if (isRemoteReference(path)) out.push(path);
        else if (this.shouldUseAssetUri(mediaType, autoWhitelist, whitelist, path)) out.push(preWhitelisted.get(path) ?? (await this.createOrReuseReferenceVideoAssetUri(ctx, path, mediaType)));
        else out.push(await this.upload_file(path));
      }
      return out;
    };
    const [image, video, audio] = await Promise.all([resolveList("image", lists.image), resolveList("video", lists.video), resolveList("audio", lists.audio)]);
    return { image, video, audio };
  }

  async s2v_generate_reference_video_with_result(project_code: string, ...rest: unknown[]): Promise<{ videoUrl: string; lastFrameUrl: string; taskResult: TaskRecord }> {
    const options = referenceVideoOptions(rest);
    const clean = (list: string[] | null | undefined) => (list ?? []).map(text).filter(Boolean);
    const lists: Record<MediaType, string[]> = { image: clean(options.image_paths), video: clean(options.video_paths), audio: clean(options.audio_paths) };
    const autoWhitelist = options.auto_asset_whitelist === true;
    const preWhitelisted = new Map<string, string>();
    for (const [path, uri] of Object.entries(options.pre_whitelisted_asset_uris ?? {})) if (text(path) && text(uri)) preWhitelisted.set(text(path), text(uri));
    const projectCancelled = createProjectCancellationChecker(project_code);
    const cancelled = () => projectCancelled() || options.check_cancelled_callback?.() === true;
    const taskCode = text(options.task_code);
    const ctx = this.assetContext(project_code, taskCode, options.asset_config, options.cache_project_id, cancelled);
    const videoReferenceDuration = await this.calculateReferenceVideoDuration(lists.video);

    const run = async (whitelist: Set<string> | null, retried: boolean): Promise<{ videoUrl: string; lastFrameUrl: string; taskResult: TaskRecord }> => {
      try {
        const urls = await this.resolveReferenceVideoMediaUrls(ctx, lists, autoWhitelist, whitelist, preWhitelisted);
        return await this.submit_video_task_result(project_code, {
          task_code: taskCode,
          input_params: {
            type: "bailian_video",
            prompt: options.prompt ?? null,
            mode: options.mode ?? null,
            videoUrls: urls.video,
            videoReferenceDuration,
            audioUrls: urls.audio,
            imageUrls: urls.image,
            durationSeconds: options.duration_seconds ?? null,
            aspectRatio: options.aspect_ratio ?? null,
            generateAudio: options.generate_audio !== false,
          },
          on_progress: options.on_progress,
          on_submitted: options.on_submitted,
          check_cancelled_callback: cancelled,
          errorMessage: taskText("视频生成失败", "Video generation failed"),
        });
      } catch (error) {
        const message = describeError(error);
        if (retried || !autoWhitelist || !whitelist || !isRealPersonRejection(message) || cancelled()) throw error;
        const missing = [...new Set([...lists.image, ...lists.video].filter((p) => !isRemoteReference(p)))].filter((p) => !whitelist.has(p));
        if (missing.length === 0) throw error;
        const widened = new Set([...whitelist, ...missing]);
        await this.log("warn", "[TaskService] real-person reference rejected; retrying after expanding the asset whitelist", {
          projectCode: text(project_code),
          taskCode,
          error: message,
          addedWhitelistPathCount: missing.length,
          totalWhitelistPathCount: widened.size,
        });
        return run(widened, true);
      }
    };
    const given = options.whitelist_paths ? new Set(options.whitelist_paths.map(text).filter(Boolean)) : null;
    return run(given, false);
  }

  async s2v_generate_reference_video(project_code: string, ...rest: unknown[]): Promise<string> {
    return (await this.s2v_generate_reference_video_with_result(project_code, ...rest)).videoUrl;
  }
}

const REFERENCE_POSITIONAL: (keyof ReferenceVideoOptions)[] = [
  "prompt",
  "task_code",
  "mode",
  "image_paths",
  "video_paths",
  "audio_paths",
  "auto_asset_whitelist",
  "whitelist_paths",
  "duration_seconds",
  "aspect_ratio",
  "generate_audio",
  "timeout",
  "on_progress",
  "check_cancelled_callback",
  "cache_project_id",
  "pre_whitelisted_asset_uris",
  "on_submitted",
  "asset_config",
];

/** The reference-video arguments, given either as one options object or in their listed order. */
function referenceVideoOptions(rest: unknown[]): ReferenceVideoOptions {
  if (rest.length === 1 && isObject(rest[0])) return rest[0] as ReferenceVideoOptions;
  const options: Record<string, unknown> = {};
  REFERENCE_POSITIONAL.forEach((name, index) => {
    if (rest[index] !== undefined) options[name] = rest[index];
  });
  return options as ReferenceVideoOptions;
}
