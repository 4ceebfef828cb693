// Free images: the size rule, the task record and its view, and the section's controller (generate,
// history, models, load parameters). The controller holds the section view's state outside React so
// that tests drive it against the real back end.
import { readModelOptions, modelOptionKey, type ModelOption } from "@/lib/tasks/modelOptions";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { describeError } from "@/lib/tasks/taskRecords";
import type { ImageAutoOptions } from "@/lib/tasks/generationTaskService";
import { stopRuns, type RunContext } from "@/lib/workspace/runs";
import {
  TASK_RECORDS_DIR,
  readRecordHistory,
  USER_CANCELLED_TEXT,
  cleanErrorText,
  countTasks,
  historyCountsText,
  distinctPaths,
  fileNameOf,
  formatStamp,
  isAbsolutePath,
  isHttpUrl,
  isObject,
  isRunningLike,
  isStale,
  recordText,
  RecordViewCache,
  RunningTaskRegistry,
  sameOrder,
  safeFileName,
  textOf,
  type JsonObject,
} from "./taskRecords";
import { SectionController, withTask, type GenerationFiles, type ProjectInfo, type ToastSink } from "./sectionController";

export { countTasks };

export const FREE_IMAGE_TASK_TYPE = "free_image_generation";
export const FREE_IMAGE_OUTPUT_DIR = "output/images/free_images";
export const FREE_IMAGE_REFS_DIR = "assets/script/free_image_refs";
export const FREE_IMAGE_MODEL_GROUP = "premium_pipeline_free_image_model_dropdown";
export const FREE_IMAGE_MAX_RUNNING = 10;
export const FREE_IMAGE_STALE_SECONDS = 900;
export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "bmp", "webp"];
export const ASPECT_RATIOS = ["16:9", "9:16", "1:1", "4:3", "3:4"] as const;

export type FreeImageMode = "text_to_image" | "image_to_image";

export const defaultFreeImagePrompt = (english: boolean) =>
  english
    ? "High-quality cinematic image, clear subject, complete composition, rich details, natural lighting, suitable as supplemental project visual material."
    : "高质量电影感画面，主体清晰，构图完整，细节丰富，光影自然，适合作为项目补充视觉素材。";

const BASE = 1440;
const even = (n: number) => (n % 2 === 0 ? n : n + 1);

/** Pixel size of an aspect ratio text; the shorter side is 1440. */
export function freeImageSize(aspectRatio: string): { width: number; height: number } {
  const [a, b] = String(aspectRatio ?? "").split(":").map((part) => (/^\s*\d+\s*$/.test(part ?? "") ? Number(part) : NaN));
  if (!(a > 0) || !(b > 0)) return { width: BASE, height: BASE };
  return a >= b ? { width: even(Math.round((BASE * a) / b)), height: BASE } : { width: BASE, height: even(Math.round((BASE * b) / a)) };
}

export const isImagePath = (path: string) => IMAGE_EXTENSIONS.some((ext) => path.trim().toLowerCase().endsWith(`.${ext}`));

export interface FreeImageParams {
  prompt: string;
  mode: FreeImageMode;
  aspect_ratio: string;
  width: number;
  height: number;
  model_config: ModelOption;
  reference_images: string[];
}

export interface FreeImageTaskRecord {
  task_id: string;
  timestamp: string;
  task_type: typeof FREE_IMAGE_TASK_TYPE;
  status: string;
  image_path: string;
  params: FreeImageParams;
  error?: string;
}

export interface FreeImageTaskView {
  taskId: string;
  createdAt: string;
  status: string;
  imagePath: string;
  error: string;
  prompt: string;
  mode: string;
  aspectRatio: string;
  width: number;
  height: number;
  modelName: string;
  referenceCount: number;
  params: JsonObject;
}

const positiveNumber = (value: unknown) => {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : 0;
};

/** The card of a record, or null when the file is not a free image record. */
export function readFreeImageRecord(record: JsonObject | null, fileName: string, english = false): FreeImageTaskView | null {
  if (!record || textOf(record.task_type).trim() !== FREE_IMAGE_TASK_TYPE) return null;
  const params = isObject(record.params) ? record.params : {};
  const model = isObject(params.model_config) ? params.model_config : {};
  const createdAt =
    [record.timestamp, record.created_at, record.createdAt, record.submit_time, record.submitTime].map(textOf).find((t) => t !== "") ?? fileName;
  return {
    taskId: textOf(record.task_id) || "task_unknown",
    createdAt,
    status: textOf(record.status).trim() || "pending",
    imagePath: textOf(record.image_path),
    error: cleanErrorText(record.error, record.error_message, record.message),
    prompt: textOf(params.prompt),
    mode: textOf(params.mode) || "text_to_image",
    aspectRatio: textOf(params.aspect_ratio) || "16:9",
    width: positiveNumber(params.width),
    height: positiveNumber(params.height),
    modelName: textOf(model.name) || textOf(model.service) || (english ? "Default model" : "默认模型"),
    referenceCount: distinctPaths(params.reference_images, params.reference_image_files, params.image_paths).length,
    params,
  };
}

export interface ReferencePicture {
  id: string;
  path: string;
  name: string;
  previewUrl: string;
}

function randomId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ? `ref_${uuid}` : `ref_${Date.now()}_${Math.random().toString(36).slice(2)}`;
}

export function referencePicture(path: string, assetUrl: (path: string) => string): ReferencePicture {
  return { id: randomId(), path, name: fileNameOf(path), previewUrl: isHttpUrl(path) ? path : assetUrl(path) };
}

/** The stored name of the n-th reference copy. */
export function referenceCopyPath(taskId: string, index: number, fileName: string): string {
  const safe = safeFileName(fileName.trim(), { collapse: false });
  return `${FREE_IMAGE_REFS_DIR}/${taskId}_${String(index).padStart(2, "0")}_${safe.trim() ? safe : "reference.png"}`;
}

// ---- the controller --------------------------------------------------------------------------

/** The window's registry of running free image tasks: it outlives the section view. */
export const freeImageRegistry = new RunningTaskRegistry("free-image");

export interface ImageTaskClient {
  image_auto_generate(options: ImageAutoOptions & { timeout?: number }): Promise<string>;
}

export interface StatusSink {
  running(message: string, detail?: string, percent?: number): void;
  success(message: string, detail?: string): void;
  warning(message: string, detail?: string): void;
  error(message: string, detail?: string): void;
}

export interface FreeImageControllerOptions {
  projectId: string;
  sectionId: string;
  files: GenerationFiles;
  taskClient: () => Promise<ImageTaskClient>;
  loadModelItems: () => Promise<unknown>;
  status: StatusSink;
  toast: ToastSink;
  english?: () => boolean;
  now?: () => Date;
  registry?: RunningTaskRegistry;
}

export interface FreeImageState {
  project: ProjectInfo | null;
  tasks: FreeImageTaskView[];
  loading: boolean;
  running: number;
  models: ModelOption[];
  modelKey: string;
  modelError: string;
  mode: FreeImageMode;
  prompt: string;
  aspectRatio: string;
  references: ReferencePicture[];
}

export class FreeImageController extends SectionController<FreeImageState> {
  private readonly registry: RunningTaskRegistry;
  private readonly now: () => Date;
  private lastStamp = "";
  private readonly views = new RecordViewCache<FreeImageTaskView>();

  constructor(private readonly options: FreeImageControllerOptions) {
    const registry = options.registry ?? freeImageRegistry;
    super(
      {
        project: null,
        tasks: [],
        loading: false,
        running: Math.min(FREE_IMAGE_MAX_RUNNING, registry.size(options.projectId, options.sectionId)),
        models: [],
        modelKey: "",
        modelError: "",
        mode: "text_to_image",
        prompt: defaultFreeImagePrompt(options.english?.() ?? false),
        aspectRatio: "16:9",
        references: [],
      },
      options.english,
    );
    this.registry = registry;
    this.now = options.now ?? (() => new Date());
  }

  /** Stops this section's running tasks at their next check (a project cancellation does it too). */
  cancel() {
    stopRuns({ projectId: this.options.projectId, sectionId: this.options.sectionId, kind: this.registry.kind });
  }

  get selectedModel(): ModelOption | undefined {
    return this.state.models.find((m) => modelOptionKey(m) === this.state.modelKey);
  }

  private async writeRecord(record: FreeImageTaskRecord) {
    await this.options.files.writeProjectTextFile(this.options.projectId, `${TASK_RECORDS_DIR}/${record.task_id}.json`, recordText(record));
  }

  private viewOf(record: FreeImageTaskRecord) {
    return readFreeImageRecord(record as unknown as JsonObject, `${record.task_id}.json`, this.english())!;
  }

  // Two tasks started within one millisecond would share a record file.
  private nextStamp(): string {
    let date = this.now();
    let stamp = formatStamp(date);
    while (stamp <= this.lastStamp) {
      date = new Date(date.getTime() + 1);
      stamp = formatStamp(date);
    }
    this.lastStamp = stamp;
    return stamp;
  }

  private putTask(view: FreeImageTaskView) {
    this.update({ tasks: withTask(this.state.tasks, view) });
  }

  async generate(): Promise<void> {
    const { projectId, sectionId, status, toast } = this.options;
    if (this.state.running >= FREE_IMAGE_MAX_RUNNING) {
      const text = this.pick("当前已有 10 个图片任务正在运行。", "There are already 10 image tasks running.");
      toast.warning(text);
      status.warning(this.pick("并发限制", "Concurrency limit"), text);
      return;
    }
    this.update({ running: this.state.running + 1 });
    let taskId = "";
    try {
      const prompt = this.state.prompt.trim();
      const mode = this.state.mode;
      const model = this.selectedModel;
      const check =
        (!prompt && this.pick("请先填写图片提示词", "Enter the image prompt first.")) ||
        (mode === "image_to_image" && this.state.references.length === 0 && this.pick("图生图需要至少一张参考图片", "Image-to-image needs at least one reference image.")) ||
        (!model && this.pick("图片生成模型配置未加载，请稍后重试", "Image generation model configuration is not loaded. Try again later."));
      if (check || !model) {
        toast.warning(check || "");
        return;
      }
      const stamp = this.nextStamp();
      taskId = `task_${stamp}`;
      const outputPath = `${FREE_IMAGE_OUTPUT_DIR}/free_image_${stamp}.png`;
      const task = { taskId, stamp, outputPath, prompt, mode, model, aspectRatio: this.state.aspectRatio, references: [...this.state.references] };
      await this.registry.run(projectId, sectionId, taskId, (run) => this.runTask(task, run));
    } finally {
      this.update({ running: Math.max(0, this.state.running - 1) });
    }
  }

  private async runTask(task: {
    taskId: string;
    stamp: string;
    outputPath: string;
    prompt: string;
    mode: FreeImageMode;
    model: ModelOption;
    aspectRatio: string;
    references: ReferencePicture[];
  }, run: RunContext) {
    const { projectId, status, toast, files } = this.options;
    const { width, height } = freeImageSize(task.aspectRatio);
    const params: FreeImageParams = {
      prompt: task.prompt,
      mode: task.mode,
      aspect_ratio: task.aspectRatio,
      width,
      height,
      model_config: task.model,
      reference_images: [],
    };
    let record: FreeImageTaskRecord | null = null;
    status.running(this.pick("自由生成图片任务已开始", "Free image generation started"), task.model.name, 10);
    try {
      const absolute: string[] = [];
      if (task.mode === "image_to_image") {
        for (const [i, ref] of task.references.entries()) {
          const relative = referenceCopyPath(task.taskId, i + 1, ref.name);
          absolute.push(await files.copyLocalFileToProject(projectId, ref.path, relative));
          params.reference_images.push(relative);
        }
      }
      record = { task_id: task.taskId, timestamp: task.stamp, task_type: FREE_IMAGE_TASK_TYPE, status: "running", image_path: task.outputPath, params };
      this.putTask(this.viewOf(record));
      await this.writeRecord(record);

      const client = await this.options.taskClient();
      const answer = await client.image_auto_generate({
        project_code: toProjectCode(projectId),
        service_name: task.model.service,
        task_code: task.model.task_code,
        prompt: task.prompt,
        width,
        height,
        aspect_ratio: task.aspectRatio,
        mode: task.mode === "image_to_image" ? "edit" : "generate",
        ...(absolute.length ? { image_paths: absolute } : {}),
        output_filename: task.outputPath,
        timeout: 300,
        poll_interval: 2,
        check_cancelled_callback: run.stopped,
        on_progress: (report) => {
          const r = (report ?? {}) as JsonObject;
          const taskNo = textOf(r.taskNo ?? r.task_no);
          const progress = Number(r.progress);
          status.running(
            this.pick("自由生成图片任务进行中", "Generating free image"),
            taskNo ? `TaskNo: ${taskNo}` : task.model.name,
            Math.min(95, Number.isFinite(progress) && progress > 0 ? progress : 45),
          );
        },
      });
      // Only a downloaded picture counts: an answer that is not an address leaves no file behind.
      const url = textOf(answer).trim();
      if (!isHttpUrl(url)) throw new Error(this.pick("任务成功但未返回图片URL", "Task succeeded but no image URL was returned."));
      await files.downloadFile(projectId, task.outputPath, url);

      record = { ...record, status: "success", image_path: task.outputPath };
      await this.writeRecord(record);
      this.putTask(this.viewOf(record));
      const done = this.pick("自由生成图片完成", "Free image generated");
      status.success(done, task.outputPath);
      toast.success(done);
    } catch (error) {
      const text = describeError(error);
      const failed: FreeImageTaskRecord = {
        ...(record ?? { task_id: task.taskId, timestamp: task.stamp, task_type: FREE_IMAGE_TASK_TYPE, status: "failed", image_path: task.outputPath, params: { ...params, reference_images: [] } }),
        status: "failed",
        error: text,
      };
      await this.writeRecord(failed).catch(() => undefined);
      this.putTask(this.viewOf(failed));
      toast.error(this.pick(`自由生成图片失败：${text}`, `Free image generation failed: ${text}`));
      status.error(this.pick("自由生成图片失败", "Free image generation failed"), text);
    }
  }

  async loadHistory(): Promise<void> {
    const { projectId, sectionId, files, status, toast } = this.options;
    this.update({ loading: true });
    status.running(this.pick("加载自由生成图片", "Loading free image results"), "task_records/*.json");
    try {
      // Nothing waits for the project record but a write and the end; the files of the last listing
      // are read beside the new listing, the files it adds once it arrives.
      const projectRead = files.get(projectId);
      projectRead.catch(() => undefined);
      const now = this.now().getTime();
      const tasks = await readRecordHistory({
        views: this.views,
        list: () => files.listProjectFiles(projectId, TASK_RECORDS_DIR, "json"),
        read: (name) => files.readProjectTextFile(projectId, `${TASK_RECORDS_DIR}/${name}`).catch(() => ""),
        english: this.english(),
        toView: readFreeImageRecord,
        runsHere: (taskId) => this.registry.has(projectId, sectionId, taskId),
        settle: async (raw, view, name) => {
          if (!isRunningLike(view.status) || !isStale(view.createdAt, view.taskId, FREE_IMAGE_STALE_SECONDS, now)) return view;
          await projectRead;
          const error = view.error || USER_CANCELLED_TEXT;
          const rewritten = { ...raw, status: "cancelled", error };
          await files.writeProjectTextFile(projectId, `${TASK_RECORDS_DIR}/${name}`, recordText(rewritten)).catch(() => undefined);
          return { ...view, status: "cancelled", error };
        },
      });
      const project = await projectRead;
      const runningCount = tasks.filter((t) => isRunningLike(t.status)).length;
      const running = Math.min(FREE_IMAGE_MAX_RUNNING, Math.max(0, this.registry.size(projectId, sectionId), runningCount));
      this.update({ project, tasks: sameOrder(this.state.tasks, tasks), running, loading: false });
      status.success(
        this.pick("自由生成图片任务已加载", "Free image tasks loaded"),
        historyCountsText(tasks, (zh, en) => this.pick(zh, en)),
      );
    } catch (error) {
      const text = describeError(error);
      toast.error(this.pick(`加载自由生成图片任务失败：${text}`, `Failed to load free image tasks: ${text}`));
      status.error(this.pick("加载自由生成图片任务失败", "Failed to load free image tasks"), text);
    } finally {
      if (this.state.loading) this.update({ loading: false });
    }
  }

  async loadModels(): Promise<void> {
    try {
      const models = readModelOptions(await this.options.loadModelItems(), FREE_IMAGE_MODEL_GROUP);
      const keys = models.map(modelOptionKey);
      const modelKey = keys.includes(this.state.modelKey) ? this.state.modelKey : keys[0] ?? "";
      this.update({ models, modelKey, modelError: models.length ? "" : "Image model configuration is empty." });
    } catch (error) {
      this.update({ models: [], modelKey: "", modelError: describeError(error) });
    }
  }

  async loadParameters(view: FreeImageTaskView, assetUrl: (path: string) => string): Promise<void> {
    const { projectId, files, toast } = this.options;
    let project = this.state.project;
    if (!project) {
      try {
        project = await files.get(projectId);
        this.update({ project });
      } catch (error) {
        const text = describeError(error);
        toast.error(this.pick(`加载任务参数失败：${text}`, `Failed to load task parameters: ${text}`));
        return;
      }
    }
    const params = view.params;
    const folder = String(project?.projectPath ?? "").replace(/[\\/]+$/, "");
    const references = distinctPaths(params.reference_images, params.reference_image_files, params.image_paths)
      .map((p) => (isHttpUrl(p) || isAbsolutePath(p) ? p : folder ? `${folder}/${p.replace(/^[\\/]+/, "")}` : p))
      .filter(isImagePath);
    const patch: Partial<FreeImageState> = { references: references.map((p) => referencePicture(p, assetUrl)) };
    const prompt = textOf(params.prompt);
    if (prompt) patch.prompt = prompt;
    const mode = textOf(params.mode);
    patch.mode = mode === "text_to_image" || mode === "image_to_image" ? mode : references.length ? "image_to_image" : this.state.mode;
    const ratio = textOf(params.aspect_ratio);
    if (ratio) patch.aspectRatio = ratio;
    const config = isObject(params.model_config) ? params.model_config : null;
    if (config) {
      const key = modelOptionKey({ service: textOf(config.service), task_code: textOf(config.task_code), name: textOf(config.name) });
      if (this.state.models.some((m) => modelOptionKey(m) === key)) patch.modelKey = key;
    }
    this.update(patch);
    toast.success(this.pick("已加载任务参数", "Task parameters loaded"));
  }

  /** Adds picked or dropped pictures; answers how many were taken. */
  addReferences(paths: string[], assetUrl: (path: string) => string, switchMode: boolean): number {
    const pictures = paths.filter(isImagePath);
    if (pictures.length === 0) {
      this.options.toast.warning(this.pick("请选择图片文件", "Choose image files."));
      if (switchMode) this.update({ mode: "image_to_image" });
      return 0;
    }
    this.update({ references: [...this.state.references, ...pictures.map((p) => referencePicture(p, assetUrl))], mode: "image_to_image" });
    return pictures.length;
  }
}
