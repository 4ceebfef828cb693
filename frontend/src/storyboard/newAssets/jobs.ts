// The file effects and remote tasks of the new-asset flows: ignoring, adding placeholders, AI
// designs (at most 20 at once) and the asset pictures (one pool of 20 per section).
import { buildCharacterPortraitPrompt, buildCharacterTurnaroundPrompt, buildPropImagePrompt, isMainOnlyProject, projectStylePrompt } from "@/lib/assets/prompts";
import { characterPortraitPath, characterTurnaroundPath, propPicturePath, scenePicturePath } from "@/lib/assets/mediaFiles";
import { errorText } from "@/lib/errors";
import { buildAbsoluteProjectPath, isHttpUrl } from "@/lib/paths";
import {
  IGNORE_FILE,
  PICTURE_ACTIONS,
  appendAssetRecordIfNew,
  buildNewAssetDesignPrompt,
  buildStoryboardScenePrompt,
  copyIgnoreMap,
  createSemaphore,
  designRecordFromReply,
  findAssetRecord,
  findPicture,
  ignoreMapFileValue,
  manualUploadRecord,
  nameKey,
  readIgnoreMap,
  toJsonFileText,
  toProjectCode,
  updateProjectTextFile,
  upsertAssetRecord,
  type AssetImageKind,
  type AssetPayloads,
  type JsonObject,
  type PickText,
  type PictureAsset,
  type ReferenceKind,
  type Semaphore,
  type StoryboardRecord,
  buildPictureIndex,
} from "@/lib/storyboard";
import type { ModelOption } from "@/lib/tasks/modelOptions";
import { assetAddTaskCode } from "@/lib/tasks/taskCodes";
import type { StatusProgress } from "@/lib/tasks/useWorkspaceStatus";
import { CHARACTERS_FILE, PROPS_FILE, SETS_FILE, parseLenient, readAssetPayloads, type ProcessingStore } from "../processPanel/processingData";
import { ASSET_KIND_OF_PICTURE, PICTURE_KINDS_OF, pictureKey, type DesignStatus, type NewAssetItem, type PictureStatus } from "./model";
import { ChangeNotifier } from "../changeNotifier";

export const DESIGN_SLOTS = 20;
export const PICTURE_POOL = 20;
export const PICTURE_SIZE = { width: 2560, height: 1440, aspectRatio: "16:9" } as const;
export const NO_IMAGE_URL: [string, string] = ["任务成功但未返回图片URL", "Task succeeded but no image URL was returned."];

export interface DesignChatService {
  add_character(projectCode: string, content: string, taskCode: string, check?: () => boolean): Promise<string>;
  add_set(projectCode: string, content: string, taskCode: string, check?: () => boolean): Promise<string>;
  add_prop(projectCode: string, content: string, taskCode: string, check?: () => boolean): Promise<string>;
}

export interface PictureService {
  image_auto_generate(options: {
    project_code: string;
    service_name: string;
    task_code: string;
    prompt: string;
    width: number;
    height: number;
    aspect_ratio: string;
    mode: string;
    image_paths?: string[];
    output_filename: string;
    poll_interval: number;
    on_progress?: (record: { progress?: unknown; taskNo?: unknown }) => void;
    check_cancelled_callback?: () => boolean;
  }): Promise<string>;
}

export interface Notifier {
  success(text: string): void;
  info(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export interface StatusSink {
  idle(message: string, detail?: string): void;
  running(message: string, detail?: string, progress?: StatusProgress): void;
  success(message: string, detail?: string): void;
  warning(message: string, detail?: string): void;
  error(message: string, detail?: string): void;
}

export interface ProjectInfo {
  projectPath?: string | null;
  projectType?: string | null;
  redrawStylePrompt?: string | null;
  style?: { description?: string | null } | null;
  characterReferenceImageMode?: string | null;
}

export interface AssetJobStore extends ProcessingStore {
  get(projectId: string): Promise<ProjectInfo | null>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
}

export interface AssetJobDeps {
  store: AssetJobStore;
  projectId: string;
  taskLanguage: "zh" | "en";
  pick: PickText;
  chat: () => Promise<DesignChatService>;
  pictures: () => Promise<PictureService>;
  /** The picture model for an asset kind (characters have their own); fails when there is none. */
  model: (kind: ReferenceKind) => Promise<ModelOption>;
  shots: () => readonly StoryboardRecord[];
  notify: Notifier;
  status: StatusSink;
  /** The stop of work started without its own run (tests); a run passes its own. */
  stopped: () => boolean;
  /** Reloads the section silently (records, pictures and shots). */
  reload: () => Promise<unknown>;
}

const RECORD_FILE: Record<ReferenceKind, string> = { character: CHARACTERS_FILE, scene: SETS_FILE, prop: PROPS_FILE };
const PAYLOAD_KEY: Record<ReferenceKind, keyof AssetPayloads> = { character: "characters", scene: "scenes", prop: "props" };
const ADD_TASK: Record<ReferenceKind, keyof DesignChatService> = { character: "add_character", scene: "add_set", prop: "add_prop" };

const emptyPayloads = (): AssetPayloads => ({ characters: {}, scenes: {}, props: {} });

/** Rewrites one record file on its chain, rereading it first; answers whether it was written. */
function changeRecordFile(
  store: AssetJobStore,
  projectId: string,
  kind: ReferenceKind,
  change: (payloads: AssetPayloads) => { payload: JsonObject; changed: boolean },
  pick: PickText,
) {
  return updateProjectTextFile(store, projectId, RECORD_FILE[kind], (text) => {
    const payloads = emptyPayloads();
    // A record file that does not parse is left alone rather than replaced by the new records.
    let current: unknown = {};
    try {
      current = text.trim() ? JSON.parse(text) : {};
    } catch {
      throw new Error(pick(`${RECORD_FILE[kind]} 不是有效 JSON`, `${RECORD_FILE[kind]} is not valid JSON`));
    }
    payloads[PAYLOAD_KEY[kind]] = current;
    const next = change(payloads);
    return { text: next.changed ? toJsonFileText(next.payload) : null, result: next.changed };
  });
}

function changeIgnores(store: AssetJobStore, projectId: string, items: readonly NewAssetItem[], add: boolean) {
  return updateProjectTextFile(store, projectId, IGNORE_FILE, (text) => {
    const current = parseLenient(text);
    const map = copyIgnoreMap(readIgnoreMap(current));
    let changed = false;
    for (const item of items) {
      const set = map[item.kind];
      const existing = [...set].filter((name) => nameKey(name) === nameKey(item.name));
      if (add && existing.length === 0) {
        set.add(item.name);
        changed = true;
      }
      if (!add && existing.length) {
        existing.forEach((name) => set.delete(name));
        changed = true;
      }
    }
    return { text: changed ? toJsonFileText(ignoreMapFileValue(map)) : null, result: changed };
  });
}

interface PictureJob {
  item: NewAssetItem;
  kind: AssetImageKind;
  prompt: string;
  outputPath: string;
  references: string[];
  failure?: string;
}

export interface PictureRunResult {
  success: number;
  failed: number;
  skipped: number;
}

export interface PictureRunOptions {
  /** No notice or final status. */
  quiet?: boolean;
  /** No reload after the run. */
  noReload?: boolean;
  /** The run's own stop. */
  stopped?: () => boolean;
}

/**
 * The new-asset flows of one storyboard section, with the design and picture states the dialog
 * shows. Listeners hear every state change.
 */
export class NewAssetJobs extends ChangeNotifier {
  readonly designs = new Map<string, DesignStatus>();
  readonly pictures = new Map<string, PictureStatus>();
  private readonly allAtOnce = new Set<string>();
  private readonly pool: Semaphore = createSemaphore(PICTURE_POOL);
  constructor(private readonly deps: AssetJobDeps) {
    super();
  }

  private setDesign(key: string, status: DesignStatus | null) {
    if (status) this.designs.set(key, status);
    else this.designs.delete(key);
    this.changed();
  }

  private setPicture(key: string, status: PictureStatus | null) {
    if (status) this.pictures.set(key, status);
    else this.pictures.delete(key);
    this.changed();
  }

  get runningDesigns(): number {
    return [...this.designs.values()].filter((status) => status === "running").length;
  }

  /** Keeps the states of listed items only: running designs, queued or running pictures. */
  prune(items: readonly NewAssetItem[]) {
    const keys = new Set(items.map((item) => item.key));
    let any = false;
    for (const [key, status] of this.designs) {
      if (!keys.has(key) && status !== "running") {
        this.designs.delete(key);
        any = true;
      }
    }
    for (const [key, status] of this.pictures) {
      if (!keys.has(key.split("|")[0]) && status !== "queued" && status !== "running") {
        this.pictures.delete(key);
        any = true;
      }
    }
    if (any) this.changed();
  }

  private get p() {
    return this.deps.pick;
  }

  notifyWarning(text: string) {
    this.deps.notify.warning(text);
  }

  // ---- ignoring and adding ----------------------------------------------------------------------

  async ignore(items: readonly NewAssetItem[]): Promise<boolean> {
    const { notify, status, store, projectId } = this.deps;
    const p = this.p;
    const targets = items.filter((item) => !item.isAdded && !item.isIgnored);
    if (!targets.length) {
      notify.warning(p("当前没有可忽略的新资产", "No new assets can be ignored."));
      return false;
    }
    try {
      await changeIgnores(store, projectId, targets, true);
      const text = p(`已忽略 ${targets.length} 个新资产`, `Ignored ${targets.length} new assets`);
      notify.success(text);
      status.success(p("处理新资产", "Process new assets"), text);
      await this.deps.reload();
      return true;
    } catch (error) {
      const message = errorText(error);
      notify.error(p(`忽略新资产失败：${message}`, `Failed to ignore new assets: ${message}`));
      status.error(p("忽略新资产失败", "Failed to ignore new assets"), message);
      return false;
    }
  }

  async addOnly(items: readonly NewAssetItem[]): Promise<boolean> {
    const { notify, status, store, projectId } = this.deps;
    const p = this.p;
    const targets = items.filter((item) => !item.isAdded);
    if (!targets.length) {
      notify.warning(p("当前没有可只添加的新资产", "No new assets can be added only."));
      return false;
    }
    try {
      await Promise.all(
        (["character", "scene", "prop"] as const).map((kind) => {
          const ofKind = targets.filter((item) => item.kind === kind);
          if (!ofKind.length) return Promise.resolve(false);
          return changeRecordFile(store, projectId, kind, (payloads) => {
            let current = payloads;
            let changed = false;
            let payload: JsonObject = {};
            for (const item of ofKind) {
              const next = appendAssetRecordIfNew(current, kind, manualUploadRecord(kind, item.name, item.sceneNumbers));
              changed ||= next.changed;
              payload = next.nextPayloads[PAYLOAD_KEY[kind]];
              current = { ...emptyPayloads(), [PAYLOAD_KEY[kind]]: payload };
            }
            return { payload, changed };
          }, p);
        }),
      );
      await changeIgnores(store, projectId, targets, false);
      const text = p(`已只添加 ${targets.length} 个新资产`, `Added only ${targets.length} new assets`);
      notify.success(text);
      status.success(p("处理新资产", "Process new assets"), text);
      await this.deps.reload();
      return true;
    } catch (error) {
      const message = errorText(error);
      notify.error(p(`只添加新资产失败：${message}`, `Failed to add new assets only: ${message}`));
      status.error(p("只添加新资产失败", "Failed to add new assets only"), message);
      return false;
    }
  }

  // ---- designing ---------------------------------------------------------------------------------

  private async designOne(item: NewAssetItem, check: () => boolean): Promise<void> {
    const { store, projectId, taskLanguage } = this.deps;
    const shots = this.deps.shots().filter((shot) => item.sceneNumbers.includes(shot.sceneId));
    const prompt = buildNewAssetDesignPrompt(item.kind, item.name, shots);
    const service = await this.deps.chat();
    const reply = await service[ADD_TASK[item.kind]](toProjectCode(projectId), prompt, assetAddTaskCode(item.kind, taskLanguage), check);
    const record = designRecordFromReply(reply, item.kind, item.name);
    await changeRecordFile(store, projectId, item.kind, (payloads) => {
      const next = upsertAssetRecord(payloads, item.kind, record);
      return { payload: next.nextPayloads[PAYLOAD_KEY[item.kind]], changed: next.changed };
    }, this.p);
  }

  /**
   * Designs the items, in batches of the free slots; `onDesigned` hears each success as it comes.
   * Answers the items that succeeded and those that failed (null when nothing started).
   */
  async design(items: readonly NewAssetItem[], options: { quiet?: boolean; onDesigned?: (item: NewAssetItem) => void; stopped?: () => boolean } = {}): Promise<{ succeeded: NewAssetItem[]; failed: NewAssetItem[] } | null> {
    const { notify, status, store, projectId } = this.deps;
    const p = this.p;
    const targets = items.filter((item) => this.designs.get(item.key) !== "running" && !(item.isAdded && item.hasDesign));
    if (!targets.length) {
      if (!options.quiet) notify.warning(p("当前没有可设计的资产", "No assets can be designed."));
      return null;
    }
    const free = DESIGN_SLOTS - this.runningDesigns;
    if (free <= 0) {
      notify.warning(p(`当前已有 ${DESIGN_SLOTS} 个资产设计任务在运行，请稍后再试。`, `There are already ${DESIGN_SLOTS} asset design tasks running. Please try again later.`));
      return null;
    }
    const concurrency = Math.max(1, Math.min(targets.length, free));
    const succeeded: NewAssetItem[] = [];
    const failed: { item: NewAssetItem; error: string }[] = [];
    targets.forEach((item) => this.designs.set(item.key, "running"));
    this.changed();
    try {
      await changeIgnores(store, projectId, targets, false);
      const title = p("处理新资产", "Process new assets");
      const started = p(`已经发起 ${targets.length} 个资产设计任务，并发数：${concurrency}`, `Started ${targets.length} asset design tasks. Concurrency: ${concurrency}`);
      status.running(title, started, { completed: 0, total: targets.length });
      let done = 0;
      for (let start = 0; start < targets.length; start += concurrency) {
        const batch = targets.slice(start, start + concurrency);
        await Promise.all(
          batch.map(async (item) => {
            try {
              await this.designOne(item, options.stopped ?? this.deps.stopped);
              this.setDesign(item.key, "success");
              succeeded.push(item);
              done += 1;
              status.running(title, p(`已经完成${item.name}的设计`, `Finished designing ${item.name}`), { completed: done, total: targets.length });
              options.onDesigned?.(item);
            } catch (error) {
              this.setDesign(item.key, "error");
              failed.push({ item, error: errorText(error) });
              done += 1;
              status.running(title, p(`${item.name} 设计失败`, `${item.name} design failed`), { completed: done, total: targets.length });
            }
          }),
        );
      }
      succeeded.forEach((item) => this.designs.delete(item.key));
      this.changed();
      if (!options.quiet) {
        if (failed.length) {
          notify.error(p(`新资产设计完成：成功 ${succeeded.length}，失败 ${failed.length}`, `New asset design finished: ${succeeded.length} succeeded, ${failed.length} failed`));
          status.error(p("新资产设计部分失败", "New asset design partially failed"), `${failed[0].item.name}${p("：", ": ")}${failed[0].error}`);
        } else {
          notify.success(p(`新资产处理完成：已添加 ${succeeded.length} 个`, `New asset processing complete: added ${succeeded.length}`));
          status.success(p("新资产处理完成", "New asset processing complete"), p(`成功 ${succeeded.length}，失败 0`, `Success ${succeeded.length}, failed 0`));
        }
      }
      await this.deps.reload();
      return { succeeded, failed: failed.map((f) => f.item) };
    } catch (error) {
      const message = errorText(error);
      targets.forEach((item) => this.designs.set(item.key, "error"));
      this.changed();
      notify.error(p(`处理新资产失败：${message}`, `Failed to process new assets: ${message}`));
      status.error(p("处理新资产失败", "Failed to process new assets"), message);
      return { succeeded: [], failed: [...targets] };
    }
  }

  // ---- pictures ---------------------------------------------------------------------------------

  private label(kind: AssetImageKind) {
    return this.p(PICTURE_ACTIONS[kind].zh, PICTURE_ACTIONS[kind].en);
  }

  private buildJob(item: NewAssetItem, kind: AssetImageKind, payloads: AssetPayloads, pictures: readonly PictureAsset[], project: ProjectInfo): PictureJob | null {
    const record = findAssetRecord(payloads, item.kind, item.name);
    if (!record) return null;
    const style = projectStylePrompt(project);
    const p = this.p;
    switch (kind) {
      case "character":
        if (findPicture(pictures, item.name, (label) => label === "角色")) return null;
        return { item, kind, prompt: buildCharacterPortraitPrompt(record, style, isMainOnlyProject(project)), outputPath: characterPortraitPath(item.name), references: [] };
      case "three-view": {
        if (findPicture(pictures, item.name, (label) => label.includes("角色三视图"))) return null;
        const main = findPicture(pictures, item.name, (label) => label === "角色");
        const job: PictureJob = { item, kind, prompt: buildCharacterTurnaroundPrompt(record, style), outputPath: characterTurnaroundPath(item.name), references: main ? [main.relativePath] : [] };
        if (!main) job.failure = p(`${item.name} 缺少角色主图，无法生成三视图`, `${item.name} has no main character image; cannot generate a turnaround`);
        return job;
      }
      case "scene":
        if (findPicture(pictures, item.name, (label) => label.includes("场景") || label.includes("环境"))) return null;
        return { item, kind, prompt: buildStoryboardScenePrompt(record, style), outputPath: scenePicturePath(item.name, true), references: [] };
      case "prop":
        if (findPicture(pictures, item.name, (label) => label.includes("道具"))) return null;
        return { item, kind, prompt: buildPropImagePrompt(record, style), outputPath: propPicturePath(item.name, true), references: [] };
    }
  }

  /** Makes one picture; succeeds only once the picture file is written. */
  private async runJob(job: PictureJob, model: ModelOption, project: ProjectInfo, onProgress: (percent: number, taskNo: string) => void, stopped: () => boolean): Promise<void> {
    if (job.failure) throw new Error(job.failure);
    const service = await this.deps.pictures();
    const references = job.references.map((path) => buildAbsoluteProjectPath(project, path)).filter(Boolean);
    const answer = String(
      (await service.image_auto_generate({
        project_code: toProjectCode(this.deps.projectId),
        service_name: model.service,
        task_code: model.task_code,
        prompt: job.prompt,
        width: PICTURE_SIZE.width,
        height: PICTURE_SIZE.height,
        aspect_ratio: PICTURE_SIZE.aspectRatio,
        mode: references.length ? "edit" : "generate",
        image_paths: references.length ? references : undefined,
        output_filename: job.outputPath,
        poll_interval: 2,
        on_progress: (record) => onProgress(Number(record?.progress), String(record?.taskNo ?? "")),
        check_cancelled_callback: stopped,
      })) ?? "",
    ).trim();
    if (!isHttpUrl(answer)) throw new Error(this.p(...NO_IMAGE_URL));
    await this.deps.store.downloadFile(this.deps.projectId, job.outputPath, answer);
  }

  async generatePictures(kind: AssetImageKind, items: readonly NewAssetItem[], options: PictureRunOptions = {}): Promise<PictureRunResult> {
    const { notify, status, store, projectId } = this.deps;
    const p = this.p;
    const none: PictureRunResult = { success: 0, failed: 0, skipped: 0 };
    if (!(kind in PICTURE_ACTIONS)) {
      notify.warning(p("未识别图片生成类型", "Unrecognized image generation type."));
      return none;
    }
    const label = this.label(kind);
    const eligible = items.filter((item) => ASSET_KIND_OF_PICTURE[kind] === item.kind && item.isAdded && item.hasDesign && !item.isIgnored);
    if (!eligible.length) {
      if (!options.quiet) notify.warning(p(`所选资产中没有可生成“${label}”的条目`, `None of the selected assets can be generated for "${label}".`));
      return none;
    }
    const fresh = eligible.filter((item) => !["queued", "running"].includes(this.pictures.get(pictureKey(item, kind)) ?? ""));
    if (!fresh.length) {
      if (!options.quiet) notify.info(p(`当前选择的${label}任务已在等待或运行。`, `The selected ${label} tasks are already queued or running.`));
      return none;
    }
    fresh.forEach((item) => this.pictures.set(pictureKey(item, kind), "queued"));
    this.changed();
    try {
      const project = await store.get(projectId);
      if (!project) throw new Error(p("项目不存在或已被删除", "The project does not exist or was deleted"));
      const model = await this.deps.model(ASSET_KIND_OF_PICTURE[kind]);
      const [payloads, index] = await Promise.all([readAssetPayloads(store, projectId), buildPictureIndex(store, projectId, String(project.projectPath ?? ""))]);
      const jobs: PictureJob[] = [];
      for (const item of fresh) {
        const job = this.buildJob(item, kind, payloads, index.pictures, project);
        if (job) jobs.push(job);
        else this.pictures.delete(pictureKey(item, kind));
      }
      this.changed();
      const skipped = fresh.length - jobs.length;
      if (!jobs.length) {
        if (!options.quiet) {
          notify.info(p("所选资产图已存在或暂不可生成", "Selected asset images already exist or cannot be generated yet."));
          status.idle(label, p("暂无需要生成的资产图", "No asset images need to be generated."));
        }
        return { success: 0, failed: 0, skipped };
      }
      let finished = 0;
      let success = 0;
      const failures: string[] = [];
      const running = new Map<PictureJob, number>();
      const publish = (detailJob: PictureJob, taskNo = "") => {
        const sum = [...running.values()].reduce((total, value) => total + value, 0);
        const percent = Math.min(96, Math.max(3, ((finished + sum / 100) / jobs.length) * 100));
        const detail = `${finished}/${jobs.length} ${detailJob.item.name}${taskNo ? `｜TaskNo: ${taskNo}` : ""}`;
        status.running(label, detail, { completed: Math.round(percent), total: 100 });
      };
      await Promise.all(
        jobs.map((job) =>
          this.pool.run(async () => {
            const key = pictureKey(job.item, kind);
            this.setPicture(key, "running");
            running.set(job, 3);
            publish(job);
            try {
              await this.runJob(job, model, project, (progress, taskNo) => {
                running.set(job, Number.isFinite(progress) ? Math.min(96, Math.max(3, progress)) : 3);
                publish(job, taskNo);
              }, options.stopped ?? this.deps.stopped);
              success += 1;
              this.setPicture(key, "success");
            } catch (error) {
              failures.push(`${job.item.name}${p("：", ": ")}${errorText(error)}`);
              this.setPicture(key, "error");
            } finally {
              running.delete(job);
              finished += 1;
              const percent = Math.min(100, Math.max(3, (finished / jobs.length) * 100));
              status.running(label, `${finished}/${jobs.length} ${job.item.name}`, { completed: Math.round(percent), total: 100 });
            }
          }),
        ),
      );
      const failed = failures.length;
      if (!options.quiet) {
        if (failed) {
          notify.error(p(`${label}完成 ${success} 个，失败 ${failed} 个`, `${label} completed for ${success}, failed for ${failed}.`));
          status.error(p(`${label}部分失败`, `${label} partially failed`), p(`成功 ${success}｜失败 ${failed}`, `Succeeded ${success} | failed ${failed}`));
        } else {
          notify.success(p(`${label}完成`, `${label} completed`));
          status.success(p(`${label}完成`, `${label} completed`), p(`已生成 ${success} 个`, `Generated ${success}`));
        }
      }
      if (!options.noReload) await this.deps.reload();
      return { success, failed, skipped };
    } catch (error) {
      const message = errorText(error);
      fresh.forEach((item) => {
        const key = pictureKey(item, kind);
        if (this.pictures.get(key) === "queued") this.pictures.set(key, "error");
      });
      this.changed();
      notify.error(p(`${label}失败：${message}`, `${label} failed: ${message}`));
      status.error(p(`${label}失败`, `${label} failed`), message);
      return { success: 0, failed: fresh.length, skipped: 0 };
    }
  }

  // ---- all at once ------------------------------------------------------------------------------

  async addDesignAndGenerateAll(items: readonly NewAssetItem[], stopped?: () => boolean): Promise<void> {
    const { notify, status } = this.deps;
    const p = this.p;
    const mainKind = (item: NewAssetItem): AssetImageKind => PICTURE_KINDS_OF[item.kind][0];
    const targets = items.filter(
      (item) =>
        !item.isIgnored &&
        this.designs.get(item.key) !== "running" &&
        !this.allAtOnce.has(item.key) &&
        !["queued", "running"].includes(this.pictures.get(pictureKey(item, mainKind(item))) ?? ""),
    );
    if (!targets.length) {
      notify.info(p("新资产列表中的资产已在处理或暂无需要生成的图片", "The new assets are already processing or need no images."));
      return;
    }
    const title = p("添加设计并生成全部图片", "Add, design, and generate all images");
    targets.forEach((item) => this.allAtOnce.add(item.key));
    status.running(title, p(`正在处理 ${targets.length} 个资产`, `Processing ${targets.length} assets`));
    try {
      const runs: Promise<PictureRunResult>[] = [];
      const picture = (item: NewAssetItem) => runs.push(this.generatePictures(mainKind(item), [{ ...item, isAdded: true, hasDesign: true }], { quiet: true, noReload: true, stopped }));
      const ready = targets.filter((item) => item.isAdded && item.hasDesign);
      const toDesign = targets.filter((item) => !(item.isAdded && item.hasDesign));
      ready.forEach(picture);
      let designed = 0;
      if (toDesign.length) {
        const outcome = await this.design(toDesign, { quiet: true, onDesigned: picture, stopped });
        designed = outcome?.succeeded.length ?? 0;
      }
      const results = await Promise.all(runs);
      const notStarted = toDesign.length - designed;
      const failed = notStarted + results.reduce((total, r) => total + r.failed, 0);
      const succeeded = results.reduce((total, r) => total + r.success + r.skipped, 0);
      if (failed) {
        notify.error(p(`添加设计并生成全部图片完成：成功 ${succeeded}，失败 ${failed}`, `Add, design, and generate all images finished: ${succeeded} succeeded, ${failed} failed.`));
        status.error(p("添加设计并生成全部图片部分失败", "Add, design, and generate all images partially failed"), p(`成功 ${succeeded}｜失败 ${failed}`, `Succeeded ${succeeded} | failed ${failed}`));
      } else {
        notify.success(p(`添加设计并生成全部图片完成：已生成 ${succeeded} 张`, `Add, design, and generate all images completed: ${succeeded} images generated.`));
        status.success(p("添加设计并生成全部图片完成", "Add, design, and generate all images completed"), p(`已生成 ${succeeded} 张图片`, `${succeeded} images generated`));
      }
      await this.deps.reload();
    } catch (error) {
      const message = errorText(error);
      notify.error(p(`添加设计并生成全部图片失败：${message}`, `Add, design, and generate all images failed: ${message}`));
      status.error(p("添加设计并生成全部图片失败", "Add, design, and generate all images failed"), message);
    } finally {
      targets.forEach((item) => this.allAtOnce.delete(item.key));
      this.changed();
    }
  }
}
