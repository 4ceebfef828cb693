// Asset picture jobs of one section: one picture, the bulk run over the job graph (at most 20 open),
// single regenerations (at most 5), stopping, and their progress and messages.
import { ProjectsApi } from "@/lib/api";
import type { AssetItem, AssetItemLists } from "@/lib/assets/items";
import type { AssetPayloads } from "@/lib/assets/listFiles";
import { AssetMediaIndex } from "@/lib/assets/mediaIndex";
import { filesToReplace, type MediaLookup } from "@/lib/assets/mediaFiles";
import { MEDIA_EXTENSIONS } from "@/lib/assets/mediaIndex";
import { assetNameKey } from "@/lib/assets/names";
import { isMainOnlyProject, type StyledProject } from "@/lib/assets/prompts";
import { findBaseScene, textOf } from "@/lib/assets/records";
import { errorText } from "@/lib/errors";
import { ASSET_IMAGE_MODEL_GROUP, loadAssetPictureModelOptions } from "@/lib/assets/pictureModel";
import type { ModelOption } from "@/lib/tasks/modelOptions";
import { getTaskService } from "@/lib/tasks/taskServices";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import type { ImageAutoOptions } from "@/lib/tasks/generationTaskService";
import { publishWorkspaceStatus, type WorkspaceStatusState } from "@/lib/workspaceStatus";
import { listRuns, startRun, stopRuns } from "@/lib/workspace/runs";
import { toast } from "@/lib/ui";
import { BULK_ACTION_IDS, planImageJobs, prepareRun, slotKey, type BulkKind, type ImageJob } from "./jobPlan";
import { bumpPictureVersion, getSectionImageState, updateSectionImageState } from "./imageState";
import { tj } from "./texts";

export const IMAGE_MODEL_GROUP = ASSET_IMAGE_MODEL_GROUP;
export const BULK_LIMIT = 20;
export const SINGLE_LIMIT = 5;
/** Run kinds of the bulk runs (one per bulk action id) and of single regenerations (one per slot). */
export const BULK_IMAGE_RUN = "asset-images";
export const SINGLE_IMAGE_RUN = "asset-image";

export interface ImageTaskClient {
  image_auto_generate(options: ImageAutoOptions): Promise<string>;
}

export interface JobNotifier {
  success(text: string, durationMs?: number): void;
  info(text: string, durationMs?: number): void;
  warning(text: string, durationMs?: number): void;
  error(text: string, durationMs?: number): void;
}

export interface ImageJobProject extends StyledProject {
  id: string;
  projectPath: string;
}

type Files = Pick<typeof ProjectsApi, "listProjectFiles" | "deleteProjectFiles" | "downloadFile">;

export interface ImageJobEnvironment {
  project: ImageJobProject;
  sectionId: string;
  /** The chosen image model, read when a picture is asked for. */
  model: () => ModelOption | undefined;
  files?: Files;
  taskClient?: () => Promise<ImageTaskClient>;
  notify?: JobNotifier;
  /** Reloads the section's lists without a spinner; the runs chain their reloads. */
  reload?: () => Promise<unknown> | unknown;
  /** True while another action of the section blocks single regenerations. */
  isOtherBusy?: () => boolean;
  /** Per-slot errors shown on the cards. */
  onSlotError?: (slot: string, error: string | null) => void;
}

export interface AssetData {
  payloads: AssetPayloads;
  items: AssetItemLists;
}

const defaultNotifier: JobNotifier = {
  success: (text, duration) => void toast.success(text, duration ? { duration } : undefined),
  info: (text, duration) => void toast.info(text, duration ? { duration } : undefined),
  warning: (text, duration) => void toast.warning(text, duration ? { duration } : undefined),
  error: (text, duration) => void toast.error(text, duration ? { duration } : undefined),
};

const clampPercent = (value: unknown) => {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? Math.min(99, Math.max(1, n)) : 1;
};
const isCancellation = (text: string) => /取消|停止|cancel/i.test(text);
function slotErrorText(text: string): string {
  if (/任务超时|timeout|timed out/i.test(text)) return tj("timedOut");
  return text || tj("generationFailed");
}

/** The image model options of the asset library for a region and language. */
export const loadImageModelOptions = loadAssetPictureModelOptions;

type JobResult = "success" | "failed" | "cancelled";

/** True while a stopped picture run of the section (bulk or single) has not returned yet. */
export function isImageStopPending(projectId: string, sectionId: string): boolean {
  return [BULK_IMAGE_RUN, SINGLE_IMAGE_RUN].some((kind) => listRuns({ projectId, sectionId, kind }).some((run) => run.status === "stopping"));
}

export class AssetImageJobs {
  private readonly files: Files;
  private readonly notify: JobNotifier;
  private reloadChain: Promise<unknown> = Promise.resolve();

  // The project's cancellation (its window closing) stops these runs through the run store.
  constructor(private env: ImageJobEnvironment) {
    this.files = env.files ?? ProjectsApi;
    this.notify = env.notify ?? defaultNotifier;
  }

  private get projectId() {
    return this.env.project.id;
  }

  get state() {
    return getSectionImageState(this.projectId, this.env.sectionId);
  }

  private update(change: Parameters<typeof updateSectionImageState>[2]) {
    updateSectionImageState(this.projectId, this.env.sectionId, change);
  }

  private stopPending(): boolean {
    return isImageStopPending(this.projectId, this.env.sectionId);
  }

  private publish(taskKey: string, state: WorkspaceStatusState, message: string, detail?: string, percent?: number) {
    publishWorkspaceStatus({
      projectId: this.projectId,
      sectionId: this.env.sectionId,
      source: tj("source"),
      taskKey,
      state,
      message,
      detail,
      progress: percent === undefined ? undefined : { completed: Math.round(percent), total: 100 },
    });
  }

  private slotError(slot: string, error: string | null) {
    this.env.onSlotError?.(slot, error);
  }

  private abs(relative: string) {
    return `${this.env.project.projectPath.replace(/[\\/]+$/, "")}/${relative.replace(/^\/+/, "")}`;
  }

  private reloadSilently(): Promise<unknown> {
    const next = this.reloadChain.then(() => this.env.reload?.()).catch(() => undefined);
    this.reloadChain = next;
    return next;
  }

  // ---- one picture ----------------------------------------------------------------------------

  /** Makes one picture into `relativePath`; answers the name once the file is in place. */
  async generateImage(
    name: string,
    prompt: string,
    relativePath: string,
    referencePaths: string[],
    size: { width: number; height: number; aspectRatio: string },
    onProgress?: (percent: number, taskNo: string) => void,
    checkCancelled?: () => boolean,
  ): Promise<string> {
    const model = this.env.model();
    if (!model) throw new Error(tj("imageModelMissing"));
    const references = referencePaths.map((p) => textOf(p)).filter(Boolean).map((p) => this.abs(p));
    if (referencePaths.length && !references.length) throw new Error(tj("missingReferences"));
    const client = await (this.env.taskClient ?? (() => getTaskService()))();
    const address = String(
      (await client.image_auto_generate({
        project_code: toProjectCode(this.projectId),
        service_name: model.service,
        task_code: model.task_code,
        prompt,
        width: size.width,
        height: size.height,
        aspect_ratio: size.aspectRatio,
        mode: references.length ? "edit" : "generate",
        image_paths: references.length ? references : undefined,
        output_filename: relativePath,
        poll_interval: 2,
        on_progress: (record) => onProgress?.(clampPercent(record?.progress), textOf(record?.taskNo)),
        check_cancelled_callback: checkCancelled ?? undefined,
      })) ?? "",
    ).trim();
    if (checkCancelled?.()) throw new Error(tj("cancelledByUser"));
    // Only an address is a picture; the job succeeds once the file is downloaded.
    if (!/^https?:\/\//i.test(address)) throw new Error(tj("noImageUrl"));
    await this.files.downloadFile(this.projectId, relativePath, address);
    return name;
  }

  private async removeObsolete(lookups: MediaLookup[], keep: string) {
    const index = new AssetMediaIndex(this.projectId, this.files);
    const paths = await filesToReplace(index, lookups, keep);
    if (paths.length) await this.files.deleteProjectFiles(this.projectId, paths);
  }

  // Local reference videos made from the old picture: every extension, whether or not listed.
  private async removeStale(lookups: MediaLookup[]) {
    const paths = lookups.flatMap((l) => l.stems.flatMap((stem) => MEDIA_EXTENSIONS[l.kind].map((ext) => `${l.folder}/${stem}.${ext}`)));
    if (paths.length) await this.files.deleteProjectFiles(this.projectId, paths);
  }

  // ---- bulk run -------------------------------------------------------------------------------

  async runBulk(kind: BulkKind, data: AssetData, options: { skipExisting?: boolean } = {}): Promise<void> {
    if (kind === "three-view" && isMainOnlyProject(this.env.project)) {
      this.notify.info(tj("mainOnlyNoTurnaround"));
      return;
    }
    if (this.stopPending()) {
      this.notify.warning(tj("stopPending"));
      return;
    }
    const actionId = BULK_ACTION_IDS[kind];
    // A bulk action runs once at a time; it is busy from the click until it returns.
    if (this.state.runningActions.has(actionId)) return;
    const started = startRun(this.scope(BULK_IMAGE_RUN), (run) => this.bulk(kind, actionId, data, options, run.stopped), { parallel: true, target: actionId });
    await started;
  }

  private scope(kind: string) {
    return { projectId: this.projectId, sectionId: this.env.sectionId, kind };
  }

  private async bulk(kind: BulkKind, actionId: string, data: AssetData, options: { skipExisting?: boolean }, stopped: () => boolean): Promise<void> {
    const taskKey = `bulk-image:${actionId}`;
    this.update((s) => {
      s.runningActions.add(actionId);
    });
    const mine = new Set<string>();
    try {
      const planned = planImageJobs({ kind, project: this.env.project, payloads: data.payloads, items: data.items });
      const { jobs, droppedForSlots } = prepareRun(planned, { skipExisting: options.skipExisting ?? true, generatingSlots: this.state.generatingSlots });
      if (!jobs.length) {
        const text = droppedForSlots ? tj("alreadyGenerating") : tj("nothingToGenerate");
        this.notify.info(text);
        this.publish(taskKey, "idle", text);
        return;
      }
      await this.runJobs(jobs, taskKey, mine, stopped);
    } catch (error) {
      const text = tj("runFailed", { error: errorText(error) });
      this.notify.error(text);
      this.publish(taskKey, "error", text);
    } finally {
      this.update((s) => {
        for (const slot of mine) s.generatingSlots.delete(slot);
        s.runningActions.delete(actionId);
      });
    }
  }

  // Bulk requests already sent run to their end after a stop; only unsubmitted jobs are dropped.
  private async runJobs(jobs: ImageJob[], taskKey: string, mine: Set<string>, stopped: () => boolean) {
    const total = jobs.length;
    const limit = Math.min(BULK_LIMIT, total);
    const results = new Map<string, JobResult>();
    const percents = new Map<string, number>();
    const running = new Map<string, Promise<void>>();
    const started = new Set<string>();
    let finished = 0;
    let succeeded = 0;
    let failed = 0;
    let cancelled = 0;

    const overall = () => Math.min(99, Math.max(1, ((finished + [...percents.values()].reduce((a, b) => a + b, 0) / 100) / total) * 100));
    const ended = () => Math.min(100, Math.max(1, (finished / total) * 100));

    const runOne = async (job: ImageJob): Promise<JobResult> => {
      if (stopped()) return "cancelled";
      if (job.blockedReason) {
        finished += 1;
        failed += 1;
        this.slotError(job.imageSlotKey, job.blockedReason);
        this.publish(taskKey, "running", tj("generating"), tj("blockedLine", { name: job.name }), ended());
        return "failed";
      }
      mine.add(job.imageSlotKey);
      this.update((s) => {
        s.generatingSlots.add(job.imageSlotKey);
      });
      this.slotError(job.imageSlotKey, null);
      this.publish(taskKey, "running", tj("generating"), tj("submitting", { name: job.name }), overall());
      try {
        await this.removeObsolete(job.lookups, job.relativePath);
        await this.generateImage(job.name, job.prompt, job.relativePath, job.referencePaths, job, (percent, taskNo) => {
          percents.set(job.taskId, percent);
          const line = taskNo ? tj("progressLineTask", { done: finished, total, name: job.name, taskNo }) : tj("progressLine", { done: finished, total, name: job.name });
          this.publish(taskKey, "running", tj("generating"), line, overall());
        });
        if (job.staleLookups.length) await this.removeStale(job.staleLookups);
        finished += 1;
        succeeded += 1;
        bumpPictureVersion(this.projectId, this.env.project.projectPath, job.relativePath);
        this.publish(taskKey, "running", tj("generating"), tj("progressLine", { done: finished, total, name: job.name }), ended());
        await this.reloadSilently();
        return "success";
      } catch (error) {
        const text = errorText(error);
        if (isCancellation(text)) return "cancelled";
        finished += 1;
        failed += 1;
        this.slotError(job.imageSlotKey, slotErrorText(text));
        this.publish(taskKey, "running", tj("generating"), tj("lineFailed", { done: finished, total, name: job.name }), ended());
        return "failed";
      } finally {
        percents.delete(job.taskId);
        mine.delete(job.imageSlotKey);
        this.update((s) => {
          s.generatingSlots.delete(job.imageSlotKey);
        });
      }
    };

    // Jobs that wait on a failed one fail with it, and so do the jobs waiting on those.
    const failDependants = (root: ImageJob) => {
      for (let grew = true; grew; ) {
        grew = false;
        for (const job of jobs) {
          if (started.has(job.taskId) || results.has(job.taskId)) continue;
          if (!job.dependencies.some((id) => results.get(id) === "failed")) continue;
          results.set(job.taskId, "failed");
          finished += 1;
          failed += 1;
          grew = true;
          this.slotError(job.imageSlotKey, tj("dependencyFailed", { name: root.name }));
          this.publish(taskKey, "running", tj("generating"), tj("lineFailed", { done: finished, total, name: job.name }), ended());
        }
      }
    };

    const order = new Map(jobs.map((job, i) => [job.taskId, i]));
    for (;;) {
      if (!stopped()) {
        const ready = jobs
          .filter((job) => !started.has(job.taskId) && !results.has(job.taskId) && job.dependencies.every((id) => results.get(id) === "success"))
          .sort((a, b) => b.priority - a.priority || order.get(a.taskId)! - order.get(b.taskId)!);
        for (const job of ready) {
          if (running.size >= limit) break;
          started.add(job.taskId);
          running.set(
            job.taskId,
            runOne(job).then((result) => {
              results.set(job.taskId, result);
              if (result === "cancelled") cancelled += 1;
              running.delete(job.taskId);
              if (result === "failed") failDependants(job);
            }),
          );
        }
      }
      if (!running.size) break;
      await Promise.race(running.values());
    }

    const unsubmitted = jobs.filter((job) => !started.has(job.taskId) && !results.has(job.taskId)).length;
    if (cancelled || unsubmitted || stopped()) {
      const summary = failed ? tj("stoppedSummaryFailed", { s: succeeded, u: unsubmitted + cancelled, f: failed }) : tj("stoppedSummary", { s: succeeded, u: unsubmitted + cancelled });
      this.notify.info(tj("stoppedToast", { summary }), 7000);
      this.publish(taskKey, "idle", tj("stopped"), summary);
      await this.reloadSilently();
    } else if (failed) {
      this.notify.warning(tj("partialToast", { s: succeeded, f: failed }));
      this.publish(taskKey, "error", tj("partialStatus"), tj("partialDetail", { s: succeeded, f: failed }), 100);
    } else {
      this.notify.success(tj("completed"));
      this.publish(taskKey, "success", tj("completed"), tj(total === 1 ? "taskCountOne" : "taskCount", { n: total }), 100);
      await this.reloadSilently();
    }
  }

  // ---- stop -----------------------------------------------------------------------------------

  canStop(): boolean {
    const s = this.state;
    return (s.runningActions.size > 0 || s.singleSlots.size > 0) && !this.stopPending();
  }

  stop(): boolean {
    if (!this.canStop()) return false;
    stopRuns(this.scope(BULK_IMAGE_RUN));
    stopRuns(this.scope(SINGLE_IMAGE_RUN));
    this.notify.info(tj("stopRequestedToast"), 7000);
    this.publish("image-stop", "idle", tj("stopRequested"), tj("stopRequestedDetail"));
    return true;
  }

  // ---- single regenerations ---------------------------------------------------------------------

  private async regenerate(
    slot: string,
    name: string,
    titles: { running: string; success: string; error: string; message: string },
    work: (check: () => boolean, onProgress: (percent: number, taskNo: string) => void) => Promise<void>,
  ): Promise<boolean> {
    const s = this.state;
    if (this.env.isOtherBusy?.()) return this.refuse(tj("busyOther"));
    if (this.stopPending()) return this.refuse(tj("stopPending"));
    if (s.singleSlots.has(slot)) return this.refuse(tj("slotBusy", { name }));
    if (s.singleSlots.size >= SINGLE_LIMIT) return this.refuse(tj("singleLimit"));
    const started = startRun(this.scope(SINGLE_IMAGE_RUN), (run) => this.regenerateSlot(slot, name, titles, work, run.stopped), { parallel: true, target: slot });
    return started ?? this.refuse(tj("slotBusy", { name }));
  }

  private async regenerateSlot(
    slot: string,
    name: string,
    titles: { running: string; success: string; error: string; message: string },
    work: (check: () => boolean, onProgress: (percent: number, taskNo: string) => void) => Promise<void>,
    runStopped: () => boolean,
  ): Promise<boolean> {
    const taskKey = `single-image:${slot}`;
    this.update((st) => {
      st.singleSlots.add(slot);
      st.generatingSlots.add(slot);
    });
    this.slotError(slot, null);
    this.publish(taskKey, "running", titles.running, name, 1);
    const check = runStopped;
    try {
      await work(check, (percent, taskNo) => this.publish(taskKey, "running", titles.running, taskNo ? tj("singleProgress", { name, taskNo }) : name, percent));
      if (check()) throw new Error(tj("cancelledByUser"));
      this.notify.success(titles.message);
      this.publish(taskKey, "success", titles.success, name, 100);
      void this.reloadSilently();
      return true;
    } catch (error) {
      const text = errorText(error);
      if (check() || isCancellation(text)) {
        this.notify.info(tj("singleStoppedToast"));
        this.publish(taskKey, "idle", tj("singleStopped"), name);
        return false;
      }
      this.slotError(slot, slotErrorText(text));
      this.notify.error(tj("errorWith", { title: titles.error, error: text }));
      this.publish(taskKey, "error", titles.error, text);
      return false;
    } finally {
      this.update((st) => {
        st.singleSlots.delete(slot);
        st.generatingSlots.delete(slot);
      });
    }
  }

  private refuse(text: string): false {
    this.notify.warning(text);
    return false;
  }

  /** Runs one planned job as a single regeneration. */
  private regenerateJob(job: ImageJob, titles: { running: string; success: string; error: string; message: string }) {
    return this.regenerate(job.imageSlotKey, job.name, titles, async (check, onProgress) => {
      await this.removeObsolete(job.lookups, job.relativePath);
      await this.generateImage(job.name, job.prompt, job.relativePath, job.referencePaths, job, onProgress, check);
      if (job.staleLookups.length) await this.removeStale(job.staleLookups);
      bumpPictureVersion(this.projectId, this.env.project.projectPath, job.relativePath);
    });
  }

  private jobFor(kind: BulkKind, item: AssetItem, data: AssetData): ImageJob | undefined {
    // The single job is the bulk plan of one kind, without skip-existing or prerequisites.
    const jobs = planImageJobs({ kind, project: this.env.project, payloads: data.payloads, items: data.items });
    const taskId = item.kind === "wardrobe" ? `wardrobe::${item.id}` : `${kind}::${item.name}`;
    return jobs.find((job) => job.taskId === taskId);
  }

  regeneratePortrait(item: AssetItem, data: AssetData) {
    const job = this.jobFor("character", item, data);
    if (!job) return Promise.resolve(false);
    return this.regenerateJob(job, { running: tj("portraitRunning"), success: tj("portraitDone"), error: tj("portraitError"), message: tj("portraitMessage", { name: item.name }) });
  }

  regenerateTurnaround(item: AssetItem, data: AssetData) {
    if (isMainOnlyProject(this.env.project)) return Promise.resolve(this.refuse(tj("mainOnlyNoTurnaround")));
    if (!textOf(item.imagePath)) return Promise.resolve(this.refuse(tj("turnaroundNoPortrait", { name: item.name })));
    const job = this.jobFor("three-view", item, data);
    if (!job) return Promise.resolve(false);
    return this.regenerateJob({ ...job, referencePaths: [String(item.imagePath)] }, {
      running: tj("turnaroundRunning"),
      success: tj("turnaroundDone"),
      error: tj("turnaroundError"),
      message: tj("turnaroundDone"),
    });
  }

  regenerateScenePicture(item: AssetItem, data: AssetData) {
    const kind = item.kind === "prop" ? "prop" : "scene";
    const job = this.jobFor(kind, item, data);
    if (!job) return Promise.resolve(false);
    if (kind === "scene" && /派生|derived/i.test(textOf(item.raw.type))) {
      const base = findBaseScene(item.raw, data.payloads.scenes);
      const baseItem = base ? data.items.scenes.find((s) => s.payloadIndex === data.payloads.scenes.indexOf(base)) : undefined;
      const picture = textOf(baseItem?.imagePath);
      if (!picture) {
        const text = tj("derivedNoBase", { name: item.name, group: textOf(item.raw.group) || item.name });
        this.slotError(job.imageSlotKey, text);
        this.notify.error(text);
        this.publish(`single-image:${job.imageSlotKey}`, "error", tj("derivedError"), text);
        return Promise.resolve(false);
      }
      job.referencePaths = [picture];
    }
    const scene = kind === "scene";
    return this.regenerateJob(job, {
      running: tj(scene ? "sceneRunning" : "propRunning"),
      success: tj(scene ? "sceneDone" : "propDone"),
      error: tj(scene ? "sceneError" : "propError"),
      message: tj(scene ? "sceneMessage" : "propMessage", { name: item.name }),
    });
  }

  regenerateWardrobe(item: AssetItem, data: AssetData) {
    const mainOnly = isMainOnlyProject(this.env.project);
    const entry = item.raw;
    const who = textOf(entry.name);
    const part = Number(entry.part_num);
    if (!who || !(part > 0)) return Promise.resolve(this.refuse(tj("wardrobeUnknown")));
    const owner = data.items.characters.find((c) => assetNameKey(c.name) === assetNameKey(who));
    if (!owner) return Promise.resolve(this.refuse(tj("wardrobeNoCharacter", { name: who })));
    const reference = textOf(mainOnly ? owner.imagePath : owner.threeViewImagePath);
    if (!reference) return Promise.resolve(this.refuse(tj(mainOnly ? "wardrobeNoPortrait" : "wardrobeNoTurnaround", { name: who })));
    const job = this.jobFor("wardrobe", item, data);
    if (!job) return Promise.resolve(this.refuse(tj("wardrobeUnknown")));
    return this.regenerateJob(
      { ...job, referencePaths: [reference] },
      mainOnly
        ? { running: tj("wardrobeMainRunning"), success: tj("wardrobeMainDone"), error: tj("wardrobeMainError"), message: tj("wardrobeMainDone") }
        : { running: tj("wardrobeRunning"), success: tj("wardrobeDone"), error: tj("wardrobeError"), message: tj("wardrobeDone") },
    );
  }
}

/** The slot keys the cards read their state from. */
export const portraitSlot = (name: string) => slotKey("character", "main", name);
export const turnaroundSlot = (name: string) => slotKey("character", "three-view", name);
export const scenePictureSlot = (name: string) => slotKey("scene", "asset", name);
export const propPictureSlot = (name: string) => slotKey("prop", "asset", name);
export const wardrobePictureSlot = (itemName: string) => slotKey("wardrobe", "asset", itemName);
