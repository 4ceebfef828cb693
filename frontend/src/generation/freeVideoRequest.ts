// Sending a free video task on its request path: the omni model takes uploaded file entries in
// one submit; every other model goes through the reference-video call and its asset whitelist.
import { sumReferenceDurations } from "@/lib/durations";
import type { ReferenceAssetConfig } from "@/lib/tasks/generationTaskService";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { isSuccessStatus, resultUrl, type TaskRecord } from "@/lib/tasks/taskRecords";
import { DEFAULT_VIDEO_TASK_CODE, KLING_OMNI_SERVICE, type FreeVideoModel, type ModelRules } from "./freeVideoModels";
import { isVideoTerminal, remoteMessage } from "./freeVideoRecords";
import type { VideoTaskClient } from "./freeVideoStore";
import { unique, type FreeVideoMode, type TaskFiles } from "./freeVideoTaskFiles";
import { fileNameOf, textOf, type JsonObject } from "./taskRecords";

export interface FreeVideoRequest {
  model: FreeVideoModel;
  rules: ModelRules;
  files: TaskFiles;
  mode: FreeVideoMode;
  prompt: string;
  duration: number;
  aspectRatio: string;
}

export interface FreeVideoRequestIo {
  absolute(path: string): string;
  durationOf: (path: string) => Promise<unknown>;
  stopped: () => boolean;
  /** Each status answer while the task runs. */
  onReport: (answer: TaskRecord) => void;
  /** The omni model's final answer, before it is judged. */
  onFinal(answer: TaskRecord): Promise<unknown>;
  remoteFailed(): string;
}

/** The clip's address as the service gives it. */
export async function requestFreeVideo(client: VideoTaskClient, projectId: string, task: FreeVideoRequest, io: FreeVideoRequestIo): Promise<string> {
  const projectCode = toProjectCode(projectId);
  const taskCode = task.model.task_code || DEFAULT_VIDEO_TASK_CODE;
  const abs = (list: string[]) => list.map((p) => io.absolute(p));
  if (textOf(task.model.service).trim() === KLING_OMNI_SERVICE) {
    const upload = async (list: string[], category: string) => {
      const out: JsonObject[] = [];
      for (const path of abs(list)) {
        if (io.stopped()) break;
        const uploaded = await client.upload_file(path);
        const name = fileNameOf(path);
        const dot = name.lastIndexOf(".");
        out.push({ Type: "Url", Category: category, Url: uploaded, ObjectId: (dot > 0 ? name.slice(0, dot) : "") || name });
      }
      return out;
    };
    const [images, videos, audios] = await Promise.all([upload(task.files.images, "Image"), upload(task.files.videos, "Video"), upload(task.files.audios, "Audio")]);
    const final = await client.submit_task_auto({
      project_code: projectCode,
      task_code: taskCode,
      input_params: {
        type: KLING_OMNI_SERVICE,
        prompt: task.prompt,
        fileInfos: [...images, ...videos, ...audios],
        videoReferenceDuration: task.files.videos.length ? await sumReferenceDurations(unique(abs(task.files.videos)), io.durationOf) : 0,
        durationSeconds: task.duration,
        aspectRatio: task.aspectRatio,
      },
      poll_interval: 3,
      sleep_after_submit: 2,
      check_cancelled_callback: io.stopped,
      on_submitted: io.onReport,
      on_progress: io.onReport,
    });
    await io.onFinal(final);
    if (textOf(final.status) && isVideoTerminal(final.status) && !isSuccessStatus(final.status)) {
      throw new Error(remoteMessage(final) || io.remoteFailed());
    }
    return resultUrl(final, "videoUrl");
  }
  const whitelist = task.rules.whitelistOn && task.files.whitelist.length ? abs(task.files.whitelist) : [];
  const assetConfig: ReferenceAssetConfig = {};
  if (task.model.assetGroupEnabled !== undefined) assetConfig.asset_group_enabled = task.model.assetGroupEnabled;
  if (task.model.assetGroupTaskCode) assetConfig.asset_group_task_code = task.model.assetGroupTaskCode;
  if (task.model.assetTaskCode) assetConfig.asset_task_code = task.model.assetTaskCode;
  return client.s2v_generate_reference_video(projectCode, {
    prompt: task.prompt,
    task_code: taskCode,
    mode: task.mode,
    image_paths: abs(task.files.images),
    video_paths: abs(task.files.videos),
    audio_paths: abs(task.files.audios),
    auto_asset_whitelist: whitelist.length > 0,
    whitelist_paths: whitelist.length ? whitelist : null,
    duration_seconds: task.duration,
    aspect_ratio: task.aspectRatio,
    generate_audio: true,
    on_progress: io.onReport,
    check_cancelled_callback: io.stopped,
    cache_project_id: projectId,
    pre_whitelisted_asset_uris: null,
    on_submitted: io.onReport,
    asset_config: Object.keys(assetConfig).length ? assetConfig : null,
  });
}
