// The free video section's controller: models, generation (references stored, the record kept, the
// task sent and its clip saved) and loading a task's parameters back.
import { toProjectRelativePath } from "@/lib/paths";
import { describeError, type TaskRecord } from "@/lib/tasks/taskRecords";
import { stopRuns, type RunContext } from "@/lib/workspace/runs";
import { clampDuration, modelRules, readFreeVideoModels, type FreeVideoModel, type ModelRules } from "./freeVideoModels";
import { FREE_VIDEO_TASK_TYPE, mergeRecord, remoteFields, type FreeVideoTaskView } from "./freeVideoRecords";
import { requestFreeVideo } from "./freeVideoRequest";
import { FREE_VIDEO_MAX_RUNNING, freeVideoEraseRegistry } from "./freeVideoStore";
import { FreeVideoSubtitles } from "./freeVideoSubtitles";
import { checkFreeVideoTask, freeVideoCopyPath, taskFiles, type FreeVideoMode, type TaskFiles } from "./freeVideoTaskFiles";
import type { MediaLists } from "./referenceMedia";
import { distinctPaths, fileNameOf, formatStamp, isAbsolutePath, isHttpUrl, isObject, textOf, type JsonObject } from "./taskRecords";

export interface LoadedParameters {
  prompt: string;
  whitelist: string[];
  images: string[];
  videos: string[];
  audios: string[];
}

export class FreeVideoController extends FreeVideoSubtitles {
  private sequence = 0;

  /** Stops this section's generations, resumes and subtitle removals (a project cancellation does it too). */
  cancel() {
    const { projectId, sectionId } = this.options;
    stopRuns({ projectId, sectionId, kind: this.registry.kind });
    stopRuns({ projectId, sectionId, kind: freeVideoEraseRegistry.kind });
  }

  get selectedModel(): FreeVideoModel | undefined {
    return this.state.models.find((m) => m.name === this.state.modelName);
  }

  get rules(): ModelRules {
    return modelRules(this.selectedModel, this.english());
  }

  selectModel(name: string) {
    const model = this.state.models.find((m) => m.name === name);
    this.update({ modelName: name, duration: clampDuration(this.state.duration, modelRules(model)) });
  }

  async loadModels(): Promise<void> {
    try {
      const models = readFreeVideoModels(await this.options.loadModelItems(), this.english());
      const keep = models.some((m) => m.name === this.state.modelName);
      const modelName = keep ? this.state.modelName : models[0]?.name ?? "";
      const model = models.find((m) => m.name === modelName);
      this.update({ models, modelName, modelError: "", duration: clampDuration(this.state.duration, modelRules(model)) });
    } catch (error) {
      this.update({ models: [], modelName: "", modelError: describeError(error) });
    }
  }

  private nextStamp() {
    this.sequence += 1;
    return `${formatStamp(this.now())}_${String(this.sequence).padStart(3, "0")}`;
  }

  /** Each distinct path once: addresses as they are, project paths relative, outside files copied. */
  private async storeReferences(paths: string[], stamp: string): Promise<Map<string, string>> {
    const { files, projectId } = this.options;
    const stored = new Map<string, string>();
    const byKey = new Map<string, string>();
    let copies = 0;
    for (const path of paths) {
      const key = path.replace(/\\/g, "/");
      const known = byKey.get(key);
      if (known !== undefined) {
        stored.set(path, known);
        continue;
      }
      let value: string;
      if (isHttpUrl(path)) value = path;
      else if (isAbsolutePath(path)) {
        const relative = this.folder() ? toProjectRelativePath(this.state.project, path) : "";
        const inside = relative && this.folder() && key.startsWith(`${this.folder().replace(/\\/g, "/")}/`);
        if (inside) value = relative;
        else {
          if (!this.folder()) throw new Error(this.pick("当前项目路径未加载，无法保存本地参考文件。", "The current project path is not loaded, so local reference files cannot be saved."));
          const target = freeVideoCopyPath(stamp, copies, fileNameOf(path));
          copies += 1;
          await files.copyLocalFileToProject(projectId, path, target);
          value = target;
        }
      } else value = key.replace(/^\/+/, "");
      byKey.set(key, value);
      stored.set(path, value);
    }
    return stored;
  }

  async generate(lists: MediaLists): Promise<void> {
    const { projectId, sectionId, toast, status } = this.options;
    if (this.state.running >= FREE_VIDEO_MAX_RUNNING) {
      const text = this.pick("当前已有 10 个任务正在运行。", "There are already 10 video tasks running.");
      toast.warning(text);
      status({ state: "warning", message: this.pick("并发限制", "Concurrency limit"), detail: text, force: true });
      return;
    }
    this.update({ running: this.state.running + 1 });
    let taskId = "";
    try {
      const model = this.selectedModel;
      const rules = this.rules;
      const files = taskFiles(lists, rules);
      const prompt = this.state.prompt.trim();
      const mode = this.state.mode;
      const check = await checkFreeVideoTask({ prompt, mode, model, files, absolute: (p) => this.absolute(p) }, this.options.durationOf, this.english()).catch((e) => describeError(e));
      if (check || !model) {
        toast.warning(check);
        status({ state: "warning", message: this.pick("自由生成视频校验失败", "Free video validation failed"), detail: check, force: true });
        return;
      }
      const stamp = this.nextStamp();
      taskId = `task_${stamp}`;
      const outputPath = `videos/reference_video_${stamp}.mp4`;

      let stored: Map<string, string>;
      try {
        const project = await this.options.files.get(projectId);
        this.update({ project });
        stored = await this.storeReferences([...files.images, ...files.videos, ...files.audios, ...files.whitelist], stamp);
      } catch (error) {
        const text = describeError(error);
        toast.error(this.pick(`保存参考文件失败：${text}`, `Failed to save reference files: ${text}`));
        status({ state: "error", message: this.pick("保存参考文件失败", "Failed to save reference files"), detail: text, force: true });
        taskId = "";
        return;
      }
      const as = (list: string[]) => list.map((p) => stored.get(p) ?? p);
      const params: JsonObject = {
        prompt,
        mode,
        aspect_ratio: this.state.aspectRatio,
        duration: this.state.duration,
        model_config: model,
        image_files: as(files.images),
        video_files: as(files.videos),
        audio_files: as(files.audios),
        reference_image_files: as(files.referenceImages),
        reference_video_files: as(files.referenceVideos),
        asset_whitelist_files: as(files.whitelist),
        ...(rules.whitelistOn && files.whitelist.length ? { asset_whitelist_file_paths: as(files.whitelist) } : {}),
      };
      let record: JsonObject = { task_id: taskId, timestamp: stamp, task_type: FREE_VIDEO_TASK_TYPE, params, output_path: outputPath, status: "running" };
      this.putTask(this.view(record));
      const task = { taskId, record, model, rules, files, mode, prompt, outputPath, duration: this.state.duration, aspectRatio: this.state.aspectRatio, set: (r: JsonObject) => (record = r) };
      await this.registry.run(projectId, sectionId, taskId, (run) => this.runTask(task, run));
    } finally {
      this.releaseSlot();
    }
  }

  private async runTask(task: {
    taskId: string;
    record: JsonObject;
    model: FreeVideoModel;
    rules: ModelRules;
    files: TaskFiles;
    mode: FreeVideoMode;
    prompt: string;
    outputPath: string;
    duration: number;
    aspectRatio: string;
    set: (record: JsonObject) => void;
  }, run: RunContext) {
    const { projectId, status, toast } = this.options;
    const key = task.taskId;
    let record = task.record;
    let estimate = 2;
    let lastEstimateAt = 0;
    const started = this.now().getTime();
    const durationText = () => this.pick(`${task.duration} 秒视频 · 预计约 ${task.duration} 分钟`, `${task.duration}s video · estimated about ${task.duration} min`);
    const timer = setInterval(() => {
      const now = this.now().getTime();
      if (now - lastEstimateAt < 250) return;
      lastEstimateAt = now;
      estimate = Math.min(95, 2 + ((95 - 2) * (now - started)) / (task.duration * 60_000));
      status({ state: "running", message: this.pick("视频生成进度", "Video generation progress"), detail: durationText(), percent: Math.round(estimate), taskKey: key });
    }, this.options.estimateIntervalMs ?? 1000);
    // Writes of one record follow each other; each is the whole accumulated record.
    let writes: Promise<void> = Promise.resolve();
    const save = (patch: JsonObject) => {
      record = mergeRecord(record, patch);
      task.set(record);
      this.putTask(this.view(record));
      const snapshot = record;
      writes = writes.then(() => this.write(snapshot)).catch(() => undefined);
      return writes;
    };
    const onReport = (answer: TaskRecord) => {
      void save(remoteFields(answer, textOf(record.remote_task_no)));
      const reported = Number(answer.progress);
      const percent = Math.min(95, Math.max(estimate, Number.isFinite(reported) && reported > 0 ? reported : 0));
      const taskNo = textOf(record.remote_task_no);
      status({ state: "running", message: this.pick("等待远端生成结果", "Waiting for remote result"), detail: taskNo ? `TaskNo: ${taskNo}` : this.pick("处理中", "Processing"), percent: Math.round(percent), taskKey: key, force: true });
    };
    try {
      status({ state: "running", message: this.pick("任务已保存，提交中...", "Task saved, submitting..."), detail: task.taskId, percent: 1, taskKey: key, force: true });
      await this.write(record);
      const client = await this.options.taskClient();
      let url = await requestFreeVideo(client, projectId, task, {
        absolute: (p) => this.absolute(p),
        durationOf: this.options.durationOf,
        stopped: run.stopped,
        onReport,
        onFinal: (answer) => save(remoteFields(answer, textOf(record.remote_task_no))),
        remoteFailed: () => this.pick("远端视频任务失败", "Remote video task failed"),
      });
      url = textOf(url).trim();
      if (!url || !isHttpUrl(url)) throw new Error(this.pick("任务成功但未返回视频URL", "Task succeeded but no video URL was returned."));
      await save({ result_url: url });
      status({ state: "running", message: this.pick("下载并保存生成视频", "Downloading and saving generated video"), detail: task.outputPath, percent: 96, taskKey: key, force: true });
      await this.options.files.downloadFile(projectId, task.outputPath, url);
      await save({ status: "success", video_path: task.outputPath, result_url: url });
      status({ state: "success", message: this.pick("自由生成视频任务已完成", "Free video task completed"), detail: task.outputPath, percent: 100, taskKey: key, force: true });
      toast.success(this.pick("视频生成完成，结果已保存到项目目录。", "Video generation completed and the result was saved to the project folder."));
    } catch (error) {
      const text = describeError(error);
      await save({ status: "failed", error: text });
      status({ state: "error", message: this.pick("自由生成视频任务失败", "Free video task failed"), detail: text, taskKey: key, force: true });
      toast.error(this.pick(`视频生成失败：${text}`, `Video generation failed: ${text}`));
    } finally {
      clearInterval(timer);
      await writes;
    }
  }

  /** The lists and prompt of a stored task, with relative paths made absolute. */
  async loadParameters(view: FreeVideoTaskView): Promise<LoadedParameters | null> {
    const { projectId, files, toast } = this.options;
    try {
      const project = this.state.project ?? (await files.get(projectId));
      this.update({ project });
    } catch (error) {
      const text = describeError(error);
      toast.error(this.pick(`加载任务参数失败：${text}`, `Failed to load task parameters: ${text}`));
      return null;
    }
    const p = view.params;
    const list = (value: unknown) => distinctPaths(value);
    const whitelist = distinctPaths(p.asset_whitelist_files, p.asset_whitelist_file_paths);
    const without = (paths: string[]) => paths.filter((x) => !whitelist.includes(x));
    const images = list(p.reference_image_files).length ? list(p.reference_image_files) : without(list(p.image_files));
    const videos = list(p.reference_video_files).length ? list(p.reference_video_files) : without(list(p.video_files));
    const abs = (paths: string[]) => paths.map((x) => this.absolute(x));
    const modelName = textOf(isObject(p.model_config) ? p.model_config.name : "");
    // A named model missing from the list falls back to the first; the default-model label keeps the current one.
    const named = modelName && modelName !== "默认模型" && modelName !== "Default model";
    const model = named ? (this.state.models.find((m) => m.name === modelName) ?? this.state.models[0]) : this.selectedModel;
    const stored = Math.trunc(Number(p.duration));
    this.update({
      prompt: textOf(p.prompt),
      mode: textOf(p.mode) === "first_last_frames" ? "first_last_frames" : "reference_image",
      aspectRatio: textOf(p.aspect_ratio) || "9:16",
      duration: clampDuration(stored > 0 ? stored : 5, modelRules(model)),
      ...(model ? { modelName: model.name } : {}),
    });
    toast.success(this.pick("已加载任务参数", "Task parameters loaded"));
    return { prompt: textOf(p.prompt), whitelist: abs(whitelist), images: abs(images), videos: abs(videos), audios: abs(list(p.audio_files)) };
  }

}
