// Video tasks: one submit-and-read core, the image, speech and face models on it, and subtitle erasing.
import { ImageTasks } from "./imageTasks";
import { compact, orNull, text, type Check, type Progress } from "./generationTaskCore";
import { TaskError, taskText } from "./taskErrors";
import { isSuccessStatus, namedResultField, resultObject, type TaskRecord } from "./taskService";

export interface VideoTaskOptions {
  task_code: string;
  input_params?: Record<string, unknown> | null;
  files?: string[] | null;
  poll_interval?: number | null;
  sleep_after_submit?: number | null;
  on_progress?: Progress;
  on_submitted?: ((data: TaskRecord) => unknown) | null;
  check_cancelled_callback?: Check;
  errorMessage?: string;
}

export class VideoTasks extends ImageTasks {
  async submit_video_task_result(project_code: string, options: VideoTaskOptions): Promise<{ videoUrl: string; lastFrameUrl: string; taskResult: TaskRecord }> {
    const message = options.errorMessage || taskText("视频生成失败", "Video generation failed");
    const record = await this.submit_task_auto({
      project_code: this.requireProject(project_code),
      task_code: options.task_code,
      input_params: compact(options.input_params ?? {}),
      files: options.files ?? null,
      sleep_after_submit: options.sleep_after_submit ?? 30,
      poll_interval: options.poll_interval ?? 3,
      on_progress: options.on_progress,
      on_submitted: options.on_submitted,
      check_cancelled_callback: options.check_cancelled_callback,
    });
    const videoUrl = this.resultAddress(record, "videoUrl", message, taskText(`${message}：未返回视频URL`, `${message}: no video URL returned`));
    const tail = namedResultField(record, ["lastFrameUrl", "last_frame_url", "lastFrame", "last_frame", "tailFrameUrl", "tail_frame_url"]);
    return { videoUrl, lastFrameUrl: typeof tail === "string" ? tail.trim() : "", taskResult: record };
  }

  async submit_video_task(project_code: string, options: VideoTaskOptions): Promise<string> {
    return (await this.submit_video_task_result(project_code, options)).videoUrl;
  }

  private async uploadedInputs(paths: Record<string, string | null | undefined>): Promise<{ values: Record<string, string | null>; files: string[] }> {
    const values: Record<string, string | null> = {};
    const files: string[] = [];
    for (const [key, path] of Object.entries(paths)) {
      const url = await this.uploadOptional(path);
      values[key] = url;
      if (url) files.push(url);
    }
    return { values, files };
  }

  async comfy_i2v_generate_video(project_code: string, task_code = "comfyui_image_to_video", prompt?: string | null, negative_prompt?: string | null, image_path?: string | null, durationSeconds?: number | null, width?: number | null, height?: number | null, on_progress?: Progress, check?: Check) {
    const { values, files } = await this.uploadedInputs({ imageFile: image_path });
    return this.submit_video_task(project_code, {
      task_code: task_code || "comfyui_image_to_video",
      input_params: { type: "comfyui_image_to_video", prompt: orNull(prompt), negativePrompt: orNull(negative_prompt), imageFile: values.imageFile, durationSeconds: orNull(durationSeconds), width: orNull(width), height: orNull(height) },
      files: files.length ? files : null,
      on_progress,
      check_cancelled_callback: check,
      errorMessage: taskText("ComfyUI I2V视频生成失败", "ComfyUI I2V video generation failed"),
    });
  }

  async wan_video_generate_video(project_code: string, task_code: string, prompt?: string | null, negative_prompt?: string | null, image_path?: string | null, durationSeconds?: number | null, resolution?: string | null, aspectRatio?: string | null, width?: number | null, height?: number | null, on_progress?: Progress, check?: Check) {
    const { values, files } = await this.uploadedInputs({ imageFile: image_path });
    return this.submit_video_task(project_code, {
      task_code,
      input_params: {
        type: "bailian_video",
        prompt: orNull(prompt),
        resolution: orNull(resolution),
        aspectRatio: orNull(aspectRatio),
        negativePrompt: orNull(negative_prompt),
        imageFile: values.imageFile,
        durationSeconds: orNull(durationSeconds),
        width: orNull(width),
        height: orNull(height),
      },
      files: files.length ? files : null,
      on_progress,
      check_cancelled_callback: check,
      errorMessage: taskText("万相视频生成失败", "Wan video generation failed"),
    });
  }

  async s2v_generate_video(project_code: string, video_path?: string | null, audio_path?: string | null, image_path?: string | null, durationSeconds?: number | null, width?: number | null, height?: number | null, fps?: number | null, on_progress?: Progress, check?: Check) {
    const { values, files } = await this.uploadedInputs({ videoFile: video_path, audioFile: audio_path, imageFile: image_path });
    return this.submit_video_task(project_code, {
      task_code: "s2v_generate",
      input_params: { type: "common_speech_to_video", videoFile: values.videoFile, audioFile: values.audioFile, imageFile: values.imageFile, durationSeconds: orNull(durationSeconds), width: orNull(width), height: orNull(height), fps: orNull(fps) },
      files,
      on_progress,
      check_cancelled_callback: check,
      errorMessage: taskText("S2V视频生成失败", "S2V video generation failed"),
    });
  }

  async kling_s2v_generate_video(project_code: string, video_path?: string | null, audio_path?: string | null, image_path?: string | null, durationSeconds?: number | null, sessionId?: string | null, faceId?: string | null, width?: number | null, height?: number | null, fps?: number | null, on_progress?: Progress, check?: Check) {
    const { values, files } = await this.uploadedInputs({ videoFile: video_path, audioFile: audio_path, imageFile: image_path });
    return this.submit_video_task(project_code, {
      task_code: "s2v_kling_identify_face_video",
      input_params: {
        type: "kling_identify_face_video",
        videoFile: values.videoFile,
        audioFile: values.audioFile,
        imageFile: values.imageFile,
        durationSeconds: orNull(durationSeconds),
        width: orNull(width),
        height: orNull(height),
        fps: orNull(fps),
        sessionId: orNull(sessionId),
        faceId: orNull(faceId),
      },
      files,
      on_progress,
      check_cancelled_callback: check,
      errorMessage: taskText("可灵视频生成失败", "Kling video generation failed"),
    });
  }

  async smart_erase_video(project_code: string, video_path: string, duration: number, task_code = "ai_smart_erase", on_progress?: Progress, check?: Check): Promise<string> {
    const path = text(video_path);
    if (!path) throw new TaskError("invalid-input", taskText("视频文件路径不能为空", "The video file path must not be empty"));
    const url = await this.upload_file(path);
    const record = await this.submit_task_auto({
      project_code: this.requireProject(project_code),
      task_code: task_code || "ai_smart_erase",
      input_params: { type: "tencentcloud_mps_smart_erase", url, durationSeconds: Math.max(1, Number(duration) || 0) },
      files: [url],
      sleep_after_submit: 2,
      poll_interval: 3,
      on_progress,
      check_cancelled_callback: check,
    });
    return this.resultAddress(record, "videoUrl", taskText("智能擦除失败，未知错误", "Smart erase failed with an unknown error"), taskText("智能擦除任务成功但未返回视频URL", "Smart erase succeeded but returned no video URL"));
  }

  async s2v_detect_faces(project_code: string, image_path?: string | null, video_path?: string | null, minConfidence = 0.5, description?: string | null, task_code = "s2v_face_rec_and_match", detection_type?: string | null, on_progress?: Progress) {
    const kling = detection_type === "kling_identify_face";
    const input = kling
      ? { type: "kling_identify_face", videoUrl: await this.uploadOptional(video_path), description: orNull(description) }
      : { type: "face_detect", imageFile: await this.uploadOptional(image_path), description: orNull(description), minConfidence };
    const record = await this.typedTask(project_code, task_code || "s2v_face_rec_and_match", input, 2, 2, on_progress);
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, taskText("S2V人脸检测失败，未知错误", "S2V face detection failed with an unknown error"));
    return resultObject(record, true);
  }
}
