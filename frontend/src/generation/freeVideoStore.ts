// The free video section's store: its state outside React, its options, and the record file and
// card of a task. The history, subtitle and generation flows build on it.
import { RecordViewCache, RunningTaskRegistry, TASK_RECORDS_DIR, isAbsolutePath, isHttpUrl, recordText, textOf, type JsonObject } from "./taskRecords";
import type { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { readFreeVideoRecord, type FreeVideoTaskView } from "./freeVideoRecords";
import type { FreeVideoModel } from "./freeVideoModels";
import type { FreeVideoMode } from "./freeVideoTaskFiles";
import { SectionController, withTask, type GenerationFiles, type ProjectInfo, type ToastSink } from "./sectionController";

/** How many tasks of the section may run at once. */
export const FREE_VIDEO_MAX_RUNNING = 10;

export const freeVideoRegistry = new RunningTaskRegistry("free-video");
/** Subtitle removals of the free video section, one per task. */
export const freeVideoEraseRegistry = new RunningTaskRegistry("free-video-erase");

export interface VideoStatusLine {
  state: "running" | "success" | "warning" | "error";
  message: string;
  detail?: string;
  percent?: number;
  taskKey?: string;
  force?: boolean;
}

export type VideoTaskClient = Pick<GenerationTaskService, "upload_file" | "submit_task_auto" | "get_task_status" | "wait_for_completion" | "s2v_generate_reference_video" | "smart_erase_video">;

export interface FreeVideoControllerOptions {
  projectId: string;
  sectionId: string;
  files: GenerationFiles;
  taskClient: () => Promise<VideoTaskClient>;
  loadModelItems: () => Promise<unknown>;
  durationOf: (path: string) => Promise<unknown>;
  status: (line: VideoStatusLine) => void;
  toast: ToastSink;
  english?: () => boolean;
  now?: () => Date;
  registry?: RunningTaskRegistry;
  /** How often the progress estimate is published, in milliseconds. */
  estimateIntervalMs?: number;
}

export interface FreeVideoState {
  project: ProjectInfo | null;
  tasks: FreeVideoTaskView[];
  loading: boolean;
  running: number;
  models: FreeVideoModel[];
  modelName: string;
  modelError: string;
  mode: FreeVideoMode;
  prompt: string;
  aspectRatio: string;
  duration: number;
  erasing: ReadonlySet<string>;
}

export class FreeVideoStore extends SectionController<FreeVideoState> {
  protected readonly views = new RecordViewCache<FreeVideoTaskView>();
  protected readonly registry: RunningTaskRegistry;
  protected readonly now: () => Date;

  constructor(protected readonly options: FreeVideoControllerOptions) {
    const registry = options.registry ?? freeVideoRegistry;
    super(
      {
        project: null,
        tasks: [],
        loading: false,
        running: Math.min(FREE_VIDEO_MAX_RUNNING, registry.size(options.projectId, options.sectionId)),
        models: [],
        modelName: "",
        modelError: "",
        mode: "reference_image",
        prompt: "",
        aspectRatio: "9:16",
        duration: 5,
        erasing: new Set(),
      },
      options.english,
    );
    this.registry = registry;
    this.now = options.now ?? (() => new Date());
  }

  protected folder() {
    return String(this.state.project?.projectPath ?? "").replace(/[\\/]+$/, "");
  }

  /** A relative path joined to the project folder; addresses and absolute paths stay. */
  absolute(path: string): string {
    if (!path || isHttpUrl(path) || isAbsolutePath(path)) return path;
    const folder = this.folder();
    return folder ? `${folder}/${path.replace(/\\/g, "/").replace(/^\/+/, "")}` : path;
  }

  protected releaseSlot() {
    this.update({ running: Math.max(0, this.state.running - 1) });
  }

  protected putTask(view: FreeVideoTaskView) {
    this.update({ tasks: withTask(this.state.tasks, view) });
  }

  protected async write(record: JsonObject) {
    await this.options.files.writeProjectTextFile(this.options.projectId, `${TASK_RECORDS_DIR}/${textOf(record.task_id)}.json`, recordText(record));
  }

  protected view(record: JsonObject) {
    return readFreeVideoRecord(record, `${textOf(record.task_id)}.json`, this.english())!;
  }
  protected async writeIfChanged(before: JsonObject, after: JsonObject) {
    if (recordText(before) !== recordText(after)) await this.write(after).catch(() => undefined);
  }
}
