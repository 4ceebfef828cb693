// Image tasks: the two image models, the route between them by service, and the pencil-sketch redraw.
import { AudioTasks } from "./audioTasks";
import { compact, text, type Check, type Progress } from "./generationTaskCore";
import { TaskError, taskText } from "./taskErrors";
import { isSuccessStatus, resultObject, type TaskRecord } from "./taskService";

export interface ImageAutoOptions {
  project_code: string;
  service_name?: string | null;
  task_code?: string | null;
  prompt?: string | null;
  negative_prompt?: string | null;
  width?: number | null;
  height?: number | null;
  aspect_ratio?: string | null;
  mode?: string | null;
  image_paths?: string[] | null;
  image_urls?: string[] | null;
  output_filename?: string | null;
  poll_interval?: number | null;
  on_progress?: Progress;
  check_cancelled_callback?: Check;
}

const HANDDRAW_PROMPT = "将图片转为铅笔手绘风，保持完全一致的颜色比例，注意发色、肤色和瞳色也要保持一致";

function modeByCount(count: number) {
  return count === 0 ? "generate" : count === 1 ? "edit" : "compose";
}

interface ImageRequest {
  type: string;
  task_code: string;
  prompt: string;
  negative_prompt?: string | null;
  width?: number | null;
  height?: number | null;
  aspect_ratio?: string;
  mode?: string | null;
  reference_paths?: string[] | null;
  output_file_name?: string | null;
  poll_interval: number;
  on_progress?: Progress;
  check?: Check;
  failure: string;
  noUrl: string;
}

export class ImageTasks extends AudioTasks {
  private imageUrlOf(record: TaskRecord): string {
    const result = resultObject(record, true);
    for (const value of [result.imageUrl, result.resultUrl, result.url, record.resultUrl]) {
      const url = text(value);
      if (url) return url;
    }
    return "";
  }

  /** One image model's task: references uploaded, the request sent, the picture's address read back. */
  private async imageTask(project_code: string, request: ImageRequest): Promise<string> {
    const imageUrls = await this.resolveReferenceUrls(request.reference_paths);
    const input = compact({
      type: request.type,
      mode: text(request.mode) || modeByCount(imageUrls.length),
      prompt: text(request.prompt),
      negativePrompt: request.negative_prompt ?? undefined,
      aspectRatio: request.aspect_ratio || undefined,
      width: request.width ?? undefined,
      height: request.height ?? undefined,
      imageUrls: imageUrls.length ? imageUrls : undefined,
    });
    const record = await this.submit_task_auto({
      project_code: this.requireProject(project_code),
      task_code: request.task_code,
      input_params: input,
      files: imageUrls.length ? imageUrls : null,
      sleep_after_submit: 2,
      poll_interval: request.poll_interval,
      on_progress: request.on_progress,
      check_cancelled_callback: request.check,
    });
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, request.failure);
    const url = this.imageUrlOf(record);
    if (!url) throw new TaskError("task-failed", request.noUrl);
    const output = request.output_file_name;
    if (text(output)) console.warn("[TaskService] image files are stored by the caller through the project download command; returning the remote URL", { output, url });
    return url;
  }

  nanobanana_image_generate(
    project_code: string,
    prompt: string,
    negative_prompt?: string | null,
    width?: number | null,
    height?: number | null,
    mode?: string | null,
    reference_paths?: string[] | null,
    aspect_ratio: string | null = "16:9",
    task_code = "nanobanana_image",
    output_file_name?: string | null,
    poll_interval = 2,
    on_progress?: Progress,
    check?: Check,
  ): Promise<string> {
    return this.imageTask(project_code, {
      type: "nano_image",
      task_code: task_code || "nanobanana_image",
      prompt,
      negative_prompt,
      width,
      height,
      aspect_ratio: text(aspect_ratio) || "16:9",
      mode,
      reference_paths,
      output_file_name,
      poll_interval,
      on_progress,
      check,
      failure: taskText("NanoBanana 远程生图失败", "NanoBanana image generation failed"),
      noUrl: taskText("NanoBanana 远程生图成功但未返回图片URL", "NanoBanana image generation returned no image URL"),
    });
  }

  runninghub_image_generate(
    project_code: string,
    prompt: string,
    negative_prompt?: string | null,
    width?: number | null,
    height?: number | null,
    aspect_ratio?: string | null,
    reference_paths?: string[] | null,
    mode?: string | null,
    task_code = "rh_image_generate",
    output_file_name?: string | null,
    poll_interval = 2,
    on_progress?: Progress,
    check?: Check,
  ): Promise<string> {
    return this.imageTask(project_code, {
      type: "runninghub_image",
      task_code: task_code || "rh_image_generate",
      prompt,
      negative_prompt,
      width,
      height,
      aspect_ratio: text(aspect_ratio),
      mode,
      reference_paths,
      output_file_name,
      poll_interval,
      on_progress,
      check,
      failure: taskText("RunningHub 图片生成失败", "RunningHub image generation failed"),
      noUrl: taskText("RunningHub 图片生成成功但未返回图片URL", "RunningHub image generation returned no image URL"),
    });
  }

  async image_auto_generate(options: ImageAutoOptions): Promise<string> {
    const service = text(options.service_name).toLowerCase();
    const taskCode = text(options.task_code);
    const routes = ["seedream", "nanobanana", "nano_image", "runninghub_image"];
    if (!routes.includes(service)) throw new TaskError("invalid-input", taskText(`未知的服务: ${options.service_name ?? ""}`, `Unknown service: ${options.service_name ?? ""}`));
    const references = [...(options.image_paths ?? []), ...(options.image_urls ?? [])].map(text).filter(Boolean);
    const urls = await this.resolveReferenceUrls(references);
    const poll = options.poll_interval ?? 2;
    const given = text(options.mode);
    const runninghub = (mode: string) =>
      this.runninghub_image_generate(options.project_code, options.prompt ?? "", options.negative_prompt, options.width, options.height, options.aspect_ratio, urls, mode, taskCode || undefined, options.output_filename, poll, options.on_progress, options.check_cancelled_callback);
    if (service === "seedream") return runninghub(given || (urls.length ? "edit" : modeByCount(0)));
    if (service === "runninghub_image") return runninghub(given || modeByCount(urls.length));
    if (taskCode.startsWith("runninghub_")) return runninghub(given || (urls.length ? "edit" : modeByCount(0)));
    return this.nanobanana_image_generate(
      options.project_code,
      options.prompt ?? "",
      options.negative_prompt,
      options.width,
      options.height,
      given || (urls.length ? "compose" : "generate"),
      urls,
      text(options.aspect_ratio) || "16:9",
      taskCode || undefined,
      options.output_filename,
      poll,
      options.on_progress,
      options.check_cancelled_callback,
    );
  }

  generate_assets_handdraw(options: {
    project_code: string;
    service_name?: string | null;
    task_code?: string | null;
    prompt?: string | null;
    width?: number | null;
    height?: number | null;
    aspect_ratio?: string | null;
    source_image_path: string;
    output_path?: string | null;
    poll_interval?: number | null;
    on_progress?: Progress;
    check_cancelled_callback?: Check;
  }): Promise<string> {
    return this.image_auto_generate({
      project_code: options.project_code,
      service_name: options.service_name,
      task_code: options.task_code,
      prompt: text(options.prompt) || HANDDRAW_PROMPT,
      width: options.width,
      height: options.height,
      aspect_ratio: options.aspect_ratio,
      mode: "edit",
      image_paths: [options.source_image_path],
      output_filename: options.output_path,
      poll_interval: options.poll_interval,
      on_progress: options.on_progress,
      check_cancelled_callback: options.check_cancelled_callback,
    });
  }
}
