// The task client of batch work: request starts at least 0.35 s apart per instance, and nothing
// starts for a project that was cancelled meanwhile.
import { GenerationTaskService, type ImageAutoOptions } from "./generationTaskService";
import { createProjectCancellationChecker } from "./projectCancellation";
import { taskCancelledError } from "./taskErrors";
import { TaskService, type TaskRecord, type TaskServiceOptions } from "./taskService";

type Check = (() => boolean) | null | undefined;
type Progress = ((record: TaskRecord) => unknown) | null | undefined;

export interface RateLimitedTaskServiceOptions extends TaskServiceOptions {
  min_request_interval?: number;
  taskService?: GenerationTaskService;
}

export class RateLimitedTaskService extends TaskService {
  readonly minRequestInterval: number;
  lastRequestAt = 0;
  private requestLock: Promise<void> = Promise.resolve();
  readonly taskService: GenerationTaskService;

  constructor(options: RateLimitedTaskServiceOptions = {}) {
    super(options);
    const interval = typeof options.min_request_interval === "number" && Number.isFinite(options.min_request_interval) ? options.min_request_interval : 0.35;
    this.minRequestInterval = Math.max(0, interval);
    this.taskService = options.taskService ?? new GenerationTaskService(options);
  }

  async wait_for_request_slot(): Promise<void> {
    const previous = this.requestLock;
    let release!: () => void;
    this.requestLock = new Promise<void>((resolve) => {
      release = resolve;
    });
    await previous;
    try {
      if (this.minRequestInterval > 0) {
        const wait = this.minRequestInterval * 1000 - (Date.now() - this.lastRequestAt);
        if (wait > 0) await this.sleep(wait);
      }
    } finally {
      this.lastRequestAt = Date.now();
      release();
    }
  }

  create_project_cancel_checker(project_code: string, callback?: Check): () => boolean {
    const projectCancelled = createProjectCancellationChecker(project_code);
    return () => projectCancelled() || callback?.() === true;
  }

  throw_if_cancelled(checker: () => boolean): void {
    if (checker()) throw taskCancelledError();
  }

  private async paced<T>(project_code: string, callback: Check, work: (check: () => boolean) => Promise<T>): Promise<T> {
    const check = this.create_project_cancel_checker(project_code, callback);
    this.throw_if_cancelled(check);
    await this.wait_for_request_slot();
    this.throw_if_cancelled(check);
    return work(check);
  }

  submit_reference_chat_task(
    project_code: string,
    options: { content: string; task_type?: string | null; sleep_after_submit?: number | null; on_progress?: Progress; check_cancelled_callback?: Check; prefer_backend_timeout?: boolean },
  ): Promise<string> {
    return this.paced(project_code, options?.check_cancelled_callback, (check) =>
      this.taskService.submit_reference_chat_task(project_code, { ...options, check_cancelled_callback: check }),
    );
  }

  private chat(project_code: string, content: string, task_type: string, check?: Check, on_progress?: Progress) {
    return this.submit_reference_chat_task(project_code, { content, task_type, check_cancelled_callback: check, on_progress, prefer_backend_timeout: true });
  }

  /** `prefer_backend_timeout` is accepted for callers that pass it; the wait has no deadline. */
  generate_assets_characters(project_code: string, content: string, task_type = "character_design", _prefer_backend_timeout = true, check?: Check, on_progress?: Progress) {
    return this.chat(project_code, content, task_type || "character_design", check, on_progress);
  }

  generate_assets_sets(project_code: string, content: string, task_type = "set_design", _prefer_backend_timeout = true, check?: Check, on_progress?: Progress) {
    return this.chat(project_code, content, task_type || "set_design", check, on_progress);
  }

  generate_assets_props(project_code: string, content: string, task_type = "prop_design", _prefer_backend_timeout = true, check?: Check, on_progress?: Progress) {
    return this.chat(project_code, content, task_type || "prop_design", check, on_progress);
  }

  add_character(project_code: string, content: string, task_type = "add_character_new", check?: Check) {
    return this.chat(project_code, content, task_type || "add_character_new", check);
  }

  add_set(project_code: string, content: string, task_type = "add_set", check?: Check) {
    return this.chat(project_code, content, task_type || "add_set", check);
  }

  add_prop(project_code: string, content: string, task_type = "add_prop", check?: Check) {
    return this.chat(project_code, content, task_type || "add_prop", check);
  }

  generate_video_scene_grouping(project_code: string, content: string, task_type = "video_generation_scene_grouping", check?: Check) {
    return this.chat(project_code, content, task_type || "video_generation_scene_grouping", check);
  }

  image_auto_generate(options: ImageAutoOptions): Promise<string> {
    return this.paced(options.project_code, options.check_cancelled_callback, (check) => this.taskService.image_auto_generate({ ...options, check_cancelled_callback: check }));
  }

  generate_assets_handdraw(options: Parameters<GenerationTaskService["generate_assets_handdraw"]>[0]): Promise<string> {
    return this.paced(options.project_code, options.check_cancelled_callback, (check) => this.taskService.generate_assets_handdraw({ ...options, check_cancelled_callback: check }));
  }
}
