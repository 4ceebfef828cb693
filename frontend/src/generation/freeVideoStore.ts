// The free video section's store: its state outside React, its options, and the record file and
// card of a task. The history, subtitle and generation flows build on it.
import { onProjectFileChain, readTextOrEmpty } from "@/lib/storyboard/fileChain";
import { RecordViewCache, RunningTaskRegistry, TASK_RECORDS_DIR, isAbsolutePath, isHttpUrl, isRunningLike, parseRecord, recordText, textOf, type JsonObject } from "./taskRecords";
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

  protected recordPath(taskId: string) {
    return `${TASK_RECORDS_DIR}/${taskId}.json`;
  }

  /** Every write of a record waits on its file's chain, so a reread there sees the writes before it. */
  protected write(record: JsonObject): Promise<void> {
    const { files, projectId } = this.options;
    const path = this.recordPath(textOf(record.task_id));
    return onProjectFileChain(projectId, path, async () => void (await files.writeProjectTextFile(projectId, path, recordText(record))));
  }

  /** The stored record (null when missing or unreadable) changed and written on its file's chain. */
  protected rewrite(taskId: string, change: (stored: JsonObject | null) => JsonObject): Promise<JsonObject> {
    const { files, projectId } = this.options;
    const path = this.recordPath(taskId);
    return onProjectFileChain(projectId, path, async () => {
      const next = change(parseRecord(await readTextOrEmpty(files, projectId, path)));
      await files.writeProjectTextFile(projectId, path, recordText(next));
      return next;
    });
  }

  /**
   * A change of a record that a load or a resume read while its task ran, made on the record's
   * chain to the record as stored now. Once that has ended (an overlapping load, a resume or the
   * task's own run settled it meanwhile), it stays as it is, no clip is fetched again, and it is
   * answered; otherwise what `change` makes of it is written when it differs, and answered.
   */
  protected changeWhileRunning(read: JsonObject, change: (current: JsonObject) => JsonObject | Promise<JsonObject>): Promise<JsonObject> {
    const { files, projectId } = this.options;
    const path = this.recordPath(textOf(read.task_id));
    return onProjectFileChain(projectId, path, async () => {
      const stored = parseRecord(await readTextOrEmpty(files, projectId, path));
      if (stored && !isRunningLike(textOf(stored.status).trim() || "pending")) return stored;
      const current = stored ?? read;
      const next = await change(current);
      if (recordText(current) !== recordText(next)) await files.writeProjectTextFile(projectId, path, recordText(next)).catch(() => undefined);
      return next;
    });
  }

  protected view(record: JsonObject) {
    return readFreeVideoRecord(record, `${textOf(record.task_id)}.json`, this.english())!;
  }
}
