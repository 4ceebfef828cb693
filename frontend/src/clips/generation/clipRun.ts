// Clip runs of the video-clip section: checks at start, up to ten groups at a time (one per part
// when tail frames carry over), download, indices, tail frames, stop and smart erase. A run lives in
// the window's session of its section, never in the section component.
import { countOf } from "@/i18n";
import { runWithConcurrency } from "@/lib/concurrency";
import { buildAbsoluteProjectPath, isHttpUrl, toProjectRelativePath, type ProjectFolderHolder } from "@/lib/paths";
import {
  archiveFailureText,
  archiveGroupClips,
  CLIP_INDEX_PATH,
  clipPathForGroup,
  episodeLabel,
  FAILURE_INDEX_PATH,
  groupDurationSeconds,
  groupTailFrame,
  LAST_FRAME_INDEX_PATH,
  readClipIndex,
  readLastFrameIndex,
  readTextOrEmpty,
  sendArtifactUpdate,
  tailFramePathForClip,
  toProjectCode,
  writeClipIndexEntries,
  writeFailureIndexEntries,
  writeLastFrameIndexEntries,
  type ClipFailure,
  type LastFrameEntry,
  type PickText,
  type ProjectTextStore,
} from "@/lib/storyboard";
import { failureUserText } from "./failureText";
import { isStopError, listRuns, startRun, stopRuns, type RunContext } from "@/lib/workspace/runs";
import { readRuntime, runtimeKey, setRuntime, type ActiveGroupTask, type ActiveTaskType } from "./runtime";

export const MAX_CLIP_TASKS = 10;

export interface ClipFileStore extends ProjectTextStore {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  moveProjectFile(projectId: string, sourceRelativePath: string, targetRelativePath: string): Promise<boolean>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
}

export interface ClipShotRef {
  sceneId: string;
  duration: number;
  videoPath?: string;
}

/** What a run needs of a loaded video group. */
export interface ClipGroup {
  id: string;
  groupKey: string;
  order: number;
  partNum: number;
  sceneIds: string[];
  scenes: ClipShotRef[];
  /** The prompt of the group's saved entry; a group without one is left out of a run. */
  rewrittenPrompt?: string;
  title?: string;
}

export interface ClipModel {
  name?: string;
  task_code: string;
  mode?: string;
  profile_id?: string;
  assetEnabled?: boolean;
  assetGroupEnabled?: boolean;
  assetGroupTaskCode?: string;
  assetTaskCode?: string;
}

export interface SubmissionSet {
  prompt: string;
  imageFiles: string[];
  videoFiles: string[];
  audioFiles: string[];
  assetWhitelistFilePaths: string[];
}

export interface ClipProject extends ProjectFolderHolder {
  id?: string;
  projectName?: string;
  videoResolution?: { aspectRatio?: string } | null;
}

export interface ClipTaskClient {
  s2v_generate_reference_video_with_result(projectCode: string, options: Record<string, unknown>): Promise<{ videoUrl: string; lastFrameUrl: string }>;
  smart_erase_video(projectCode: string, videoPath: string, duration: number, taskCode?: string, onProgress?: (record: unknown) => void, check?: () => boolean): Promise<string>;
}

export interface StatusReport {
  state: "idle" | "running" | "success" | "warning" | "error";
  message: string;
  detail?: string;
  percent?: number;
  force?: boolean;
  /** The line's own place in the status bar; a run's lines default to the clip run's. */
  taskKey?: string;
}

export interface ClipRunSettings {
  skipExisting: boolean;
  autoWhitelist: boolean;
  tailFrameContinuity: boolean;
}

/** Preparation before a run (references, repairs, the pre-generation dialog); answers the groups to run, or null to stop. */
export type PrepareGroups = (
  groups: ClipGroup[],
  options: { tailFrameContinuity: boolean; setBusyParts: (parts: readonly number[], busy: boolean) => void },
) => Promise<ClipGroup[] | null>;

export interface ClipRunEnv {
  projectId: string;
  sectionId: string;
  project: ClipProject;
  files: ClipFileStore;
  media: { extractLastFrame(videoFile: string, outputImage: string): Promise<unknown>; getFileModifiedTimeMs(path: string): Promise<number | null> };
  taskClient(): Promise<ClipTaskClient>;
  model: ClipModel | null;
  settings: ClipRunSettings;
  pick: PickText;
  /** Allowed-video/whitelist switch of the model: false when whitelisting is off for it. */
  whitelistAllowed?: boolean;
  submissionSet?(group: ClipGroup, options: { previousTailFrame: string; reserveTailFrameSlot: boolean; boardCache: Map<string, unknown> }): Promise<SubmissionSet>;
  prepare?: PrepareGroups;
  /** Whether the part's grouping on disk is the confirmed one; a run refuses parts that are not. */
  partConfirmed?(partNum: number): boolean;
  /** Lines naming a group's missing references; none when it has all it needs. */
  missingReferences?(group: ClipGroup): Promise<string[]> | string[];
  status(report: StatusReport): void;
  notice: { success(text: string): void; warning(text: string): void; error(text: string): void };
  log?(level: "info" | "warn" | "error", message: string, details?: unknown): void;
  /** A clip was recorded for the group's shots. */
  onClipRecorded?(group: ClipGroup, clipPath: string): void;
  /** The group's failure changed (null clears it). */
  onFailure?(groupId: string, message: string | null): void;
  reload?(): void;
}

export interface RunOptions {
  /** A run beside the batch (a regeneration names its group); refused only while a run of that target has not returned. */
  target?: string;
  skipExistingOverride?: boolean;
  previousTailFrameUrlByGroupId?: Record<string, string>;
  skipLocalReferenceVideoPreparation?: boolean;
}

export interface RunSummary {
  started: boolean;
  done: number;
  total: number;
  failures: { group: ClipGroup; message: string }[];
  endedParts: { group: ClipGroup; reason: string }[];
  stopped: boolean;
}

class RunStop extends Error {}

/** The prompt a group submits: its saved entry's, never the system prompt shown in its place. */
export const submitPrompt = (group: ClipGroup) => String(group.rewrittenPrompt ?? "").trim();

export const groupSeconds = (group: ClipGroup) => groupDurationSeconds(group.scenes.map((shot) => shot.duration));

const hasAllClips = (group: ClipGroup) => group.scenes.length > 0 && group.scenes.every((shot) => String(shot.videoPath ?? "").trim());

const epList = (parts: Iterable<number>, joiner = "、") => [...new Set(parts)].sort((a, b) => a - b).map(episodeLabel).join(joiner);

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error ?? ""));

/** The run kinds of the section's clip work in the window's run store. */
export const CLIP_RUN_KIND = "clip-run";
export const ERASE_RUN_KIND = "smart-erase";

interface SessionTask extends ActiveGroupTask {
  runId: number;
}

/**
 * What one section's clip runs are doing, for the cards and the runtime snapshot. The runs
 * themselves (their stop tokens, busy and stopping) live in the window's run store.
 */
export class ClipGenerationSession {
  readonly key: string;
  readonly projectId: string;
  readonly sectionId: string;
  private active = new Map<string, SessionTask>();
  private pendingByRun = new Map<number, number>();
  private listeners = new Set<() => void>();
  /** Failures shown on the cards until the group succeeds. */
  readonly failures = new Map<string, string>();
  private repairing: readonly number[] = [];

  constructor(projectId: string, sectionId: string) {
    this.projectId = projectId;
    this.sectionId = sectionId;
    this.key = runtimeKey(projectId, sectionId);
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private clipRuns() {
    return listRuns({ projectId: this.projectId, sectionId: this.sectionId, kind: CLIP_RUN_KIND });
  }

  /** A clip run has not returned yet (running or stopping). */
  get running(): boolean {
    return this.clipRuns().length > 0;
  }

  /** A stopped clip run is still returning. */
  get stopPendingRequested(): boolean {
    return this.clipRuns().some((run) => run.status === "stopping");
  }

  activeVideoCount(): number {
    return [...this.active.values()].filter((task) => task.type === "video").length;
  }

  isActive(groupId: string, type: ActiveTaskType = "video"): boolean {
    return this.active.has(`${type}:${groupId}`);
  }

  addTask(runId: number, groupId: string, type: ActiveTaskType): void {
    this.active.set(`${type}:${groupId}`, { runId, groupId, type, startedAt: Date.now() });
    this.publish();
  }

  removeTask(runId: number, groupId: string, type: ActiveTaskType): void {
    const key = `${type}:${groupId}`;
    if (this.active.get(key)?.runId === runId) this.active.delete(key);
    this.publish();
  }

  setPending(runId: number, count: number): void {
    if (count > 0) this.pendingByRun.set(runId, count);
    else this.pendingByRun.delete(runId);
    this.publish();
  }

  /** A stopped run's groups no longer count as generating or pending. */
  runStopped(runId: number): void {
    this.pendingByRun.delete(runId);
    for (const [key, task] of this.active) if (task.runId === runId && task.type === "video") this.active.delete(key);
    this.publish();
  }

  /** Parts whose groups are being rewritten to fit the model's limits before a run. */
  get repairingParts(): readonly number[] {
    return this.repairing;
  }

  markRepairing = (parts: readonly number[], on: boolean): void => {
    const next = new Set(this.repairing);
    for (const part of parts) {
      if (on) next.add(part);
      else next.delete(part);
    }
    this.repairing = [...next].sort((a, b) => a - b);
    this.notify();
  };

  setFailure(groupId: string, message: string | null): void {
    if (message === null) this.failures.delete(groupId);
    else this.failures.set(groupId, message);
    this.notify();
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }

  publish(): void {
    const tasks = [...this.active.values()].map(({ groupId, type, startedAt }) => ({ groupId, type, startedAt }));
    const pending = [...this.pendingByRun.values()].reduce((sum, count) => sum + count, 0);
    const stopping = this.stopPendingRequested;
    if (!this.running && tasks.length === 0 && pending === 0) {
      setRuntime(this.key, null);
    } else {
      setRuntime(this.key, {
        isGenerating: tasks.some((task) => task.type === "video") || (!stopping && pending > 0),
        stopRequested: stopping,
        stopPendingRequested: stopping,
        pendingGroupCount: pending,
        activeGroupTasks: tasks,
      });
    }
    this.notify();
  }
}

const sessions = new Map<string, ClipGenerationSession>();

export function clipSession(projectId: string, sectionId: string): ClipGenerationSession {
  const key = runtimeKey(projectId, sectionId);
  let session = sessions.get(key);
  if (!session) {
    session = new ClipGenerationSession(projectId, sectionId);
    sessions.set(key, session);
  }
  return session;
}

/** Stops the section's clip runs; remote tasks already submitted are not cancelled. */
export function stopGeneration(env: Pick<ClipRunEnv, "projectId" | "sectionId" | "pick" | "status" | "notice">): void {
  stopRuns({ projectId: env.projectId, sectionId: env.sectionId, kind: CLIP_RUN_KIND });
  const { pick } = env;
  env.status({
    state: "idle",
    message: pick("已请求停止当前视频片段生成", "Requested video clip generation stop"),
    detail: pick("本地轮询和后续分组会停止，已提交的远端任务可能仍会在后台完成", "Local polling and remaining groups will stop. Submitted remote tasks may still finish in the background."),
    force: true,
  });
  env.notice.success(pick("已请求停止当前视频片段生成", "Requested video clip generation stop"));
}

const emptySummary = (): RunSummary => ({ started: false, done: 0, total: 0, failures: [], endedParts: [], stopped: false });

const BATCH_TARGET = "batch";

/**
 * Starts a clip run over the groups; resolves when it has ended. A batch run is refused while the
 * last batch has not returned (stopping included); a regeneration (`target`) while its group's has not.
 */
export function generateClips(env: ClipRunEnv, groups: ClipGroup[], options: RunOptions = {}): Promise<RunSummary> {
  const { pick } = env;
  const session = clipSession(env.projectId, env.sectionId);
  const started = startRun<RunSummary>(
    { projectId: env.projectId, sectionId: env.sectionId, kind: CLIP_RUN_KIND },
    async (run) => {
      // The store marks the run stopping just after its signal fires: show that once it has.
      const onStop = () => {
        session.runStopped(run.id);
        queueMicrotask(() => session.publish());
      };
      run.signal.addEventListener("abort", onStop, { once: true });
      session.publish();
      try {
        return await checkAndRun(env, session, run, groups, options);
      } finally {
        run.signal.removeEventListener("abort", onStop);
        session.setPending(run.id, 0);
      }
    },
    { parallel: true, target: options.target ?? BATCH_TARGET },
  );
  if (!started) {
    env.notice.warning(
      session.stopPendingRequested
        ? pick("视频片段生成队列正在停止，请等待已发起任务完成后再追加", "The video clip generation queue is stopping. Wait for submitted tasks to finish before adding more.")
        : pick("选择的分组正在生成中", "The selected groups are already generating."),
    );
    return Promise.resolve(emptySummary());
  }
  // The run has left the store by now: the snapshot shows what is left of the section's work.
  return started.finally(() => session.publish());
}

async function checkAndRun(env: ClipRunEnv, session: ClipGenerationSession, run: RunContext, groups: ClipGroup[], options: RunOptions): Promise<RunSummary> {
  const { pick } = env;
  const summary = emptySummary();
  const refuse = (text: string, warning = true) => {
    if (warning) env.notice.warning(text);
    else env.notice.error(text);
    return summary;
  };
  if (!env.model) return refuse(pick("视频生成模型配置未加载，请稍后重试", "Video model configuration is not loaded. Try again later."));
  const skipExisting = options.skipExistingOverride ?? env.settings.skipExisting;
  const tail = env.settings.tailFrameContinuity;

  let runnable = groups.filter((group) => group.scenes.length > 0 && submitPrompt(group) && !(skipExisting && hasAllClips(group)));
  if (runnable.length === 0) return refuse(pick("当前没有可生成的分组任务", "No runnable groups to generate"));

  if (env.partConfirmed) {
    const unsaved = [...new Set(runnable.map((group) => group.partNum))].filter((part) => !env.partConfirmed?.(part));
    if (unsaved.length) {
      const eps = epList(unsaved, pick("、", ", "));
      env.status({
        state: "error",
        message: pick("请先保存当前分组方案", "Please save the current grouping first"),
        detail: pick(`${eps} 需要在“编辑分组”中保存后再开始生成视频`, `${eps} needs to be saved before video generation`),
        force: true,
      });
      return refuse(pick(`请先保存当前分组方案：${eps}`, `Please save the current grouping first: ${eps}`));
    }
  }

  if (env.missingReferences) {
    const missing: { group: ClipGroup; lines: string[] }[] = [];
    for (const group of runnable) {
      const lines = await env.missingReferences(group);
      if (lines.length) missing.push({ group, lines });
    }
    if (missing.length) {
      const left = new Set(missing.map((item) => item.group.id));
      runnable = runnable.filter((group) => !left.has(group.id));
      env.notice.warning(pick(`已跳过 ${missing.length} 个缺少参考图的分组`, `Skipped ${countOf(missing.length, "group")} with missing references`));
      const detail = missing.slice(0, 4).map(({ group, lines }) => `${group.title || group.id}${pick("：", ": ")}${lines.slice(0, 2).join(pick("；", "; "))}`);
      if (missing.length > 4) detail.push(pick(`等 ${missing.length - 4} 个分组缺少参考图`, `and ${countOf(missing.length - 4, "more group")} with missing references`));
      env.status({ state: "warning", message: pick("参考图缺失，已跳过对应分组", "Missing references, skipped groups"), detail: detail.join("\n"), force: true });
      if (runnable.length === 0) return summary;
    }
  }

  if (!options.skipLocalReferenceVideoPreparation && env.prepare) {
    try {
      const prepared = await env.prepare(runnable, { tailFrameContinuity: tail, setBusyParts: session.markRepairing });
      if (!prepared || run.stopped()) return summary;
      runnable = prepared.filter((group) => group.scenes.length > 0 && !(skipExisting && hasAllClips(group)));
      if (runnable.length === 0) return refuse(pick("自动调整 GROUP 后没有可生成的任务", "No runnable tasks remain after automatic GROUP adjustment"));
    } catch (error) {
      if (isStopError(error, run.signal)) return summary;
      env.status({ state: "error", message: pick("无法完成本次视频生成前的参考优化", "Could not complete the reference optimization required for this generation"), detail: errorText(error), force: true });
      return refuse(pick(`生成前参考优化失败：${errorText(error)}`, `Pre-generation reference optimization failed: ${errorText(error)}`), false);
    }
  }

  const snapshot = readRuntime(session.key);
  if (snapshot?.stopPendingRequested || session.stopPendingRequested) {
    return refuse(pick("视频片段生成队列正在停止，请等待已发起任务完成后再追加", "The video clip generation queue is stopping. Wait for submitted tasks to finish before adding more."));
  }
  if ((snapshot?.pendingGroupCount ?? 0) > 0) {
    return refuse(pick("批量视频片段生成仍有待发起分组，请稍后再追加", "A batch video clip generation still has pending groups. Try again later."));
  }
  const generating = runnable.filter((group) => session.isActive(group.id));
  if (generating.length === runnable.length) return refuse(pick("选择的分组正在生成中", "The selected groups are already generating."));
  if (generating.length) {
    env.notice.warning(pick(`已跳过 ${generating.length} 个正在生成的分组`, `Skipped ${countOf(generating.length, "group")} that ${generating.length === 1 ? "is" : "are"} already generating.`));
    runnable = runnable.filter((group) => !session.isActive(group.id));
  }
  const running = session.activeVideoCount();
  if (tail && running > 0) {
    return refuse(pick("尾帧增加连贯开启时，请等待当前视频片段生成完成后再开始", "Tail-frame continuity is enabled. Wait for current video clip tasks to finish before starting."));
  }
  const capacity = tail ? MAX_CLIP_TASKS : MAX_CLIP_TASKS - running;
  if (capacity <= 0) {
    return refuse(pick("当前已有 10 个视频片段任务正在运行，请等待部分任务完成后再继续。", "There are already 10 video clip tasks running. Please wait for some to finish."));
  }

  return runGroups(env, session, run, runnable, options, capacity, summary);
}

async function runGroups(env: ClipRunEnv, session: ClipGenerationSession, run: RunContext, groups: ClipGroup[], options: RunOptions, capacity: number, summary: RunSummary): Promise<RunSummary> {
  const { pick, files, projectId, project } = env;
  const model = env.model as ClipModel;
  const tail = env.settings.tailFrameContinuity;
  const ordered = [...groups].sort((a, b) => a.partNum - b.partNum || a.order - b.order);
  const byPart = new Map<number, ClipGroup[]>();
  for (const group of ordered) byPart.set(group.partNum, [...(byPart.get(group.partNum) ?? []), group]);
  const n = ordered.length;
  const workers = Math.min(capacity, tail ? byPart.size : n);
  let pending = tail ? n : n - workers;
  summary.started = true;
  summary.total = n;
  session.setPending(run.id, pending);
  const stopped = run.stopped;
  const absolute = (path: string) => buildAbsoluteProjectPath(project, path);
  // Reference paths are stored project-relative; the task client reads files by their full path.
  const absoluteAll = (paths: readonly string[]) => paths.map((path) => absolute(path)).filter(Boolean);
  const projectCode = toProjectCode(projectId);
  const aspectRatio = String(project.videoResolution?.aspectRatio ?? "").trim() || "16:9";
  const boardCache = new Map<string, unknown>();
  const [clipIndex, lastFrameIndex] = await Promise.all([
    readTextOrEmpty(files, projectId, CLIP_INDEX_PATH).then(readClipIndex),
    readTextOrEmpty(files, projectId, LAST_FRAME_INDEX_PATH).then(readLastFrameIndex),
  ]);
  const clipChanges: Record<string, string> = {};
  const failureChanges: Record<string, ClipFailure> = {};
  const failureCleared = new Set<string>();
  const lastFrameChanges: Record<string, LastFrameEntry> = {};
  const log = (level: "info" | "warn" | "error", message: string, details?: unknown) => env.log?.(level, message, details);
  const whitelistOn = env.settings.autoWhitelist && env.whitelistAllowed !== false;

  const writeFailures = () => writeFailureIndexEntries(files, projectId, failureChanges, [...failureCleared]).then(() => sendArtifactUpdate({ projectId, artifact: "video-groups", changedFiles: [FAILURE_INDEX_PATH] }));
  const clearFailure = async (group: ClipGroup) => {
    session.setFailure(group.id, null);
    env.onFailure?.(group.id, null);
    delete failureChanges[group.id];
    failureCleared.add(group.id);
    await writeFailures();
  };

  // One group; answers its outcome and the tail frame for the next group of its part.
  const runOne = async (group: ClipGroup, index: number, previousTail: string): Promise<{ ok: boolean; tailFrame: string; tailReason: string }> => {
    const clipPath = clipPathForGroup(group.partNum, group.order, group.scenes.map((shot) => shot.duration));
    const clipAbsolute = absolute(clipPath);
    const label = group.title || `${episodeLabel(group.partNum)}-${group.groupKey}`;
    session.addTask(run.id, group.id, "video");
    const mode = tail ? pick("尾帧串行", "Tail-frame serial") : pick(`并发 ${session.activeVideoCount()}/10`, `Concurrency ${session.activeVideoCount()}/10`);
    env.status({ state: "running", message: pick("开始生成视频", "Start video generation"), detail: `${index + 1}/${n} ${label} ${episodeLabel(group.partNum)} · ${mode}`, percent: Math.round((index / n) * 95) });
    let tailReason = "";
    try {
      const seconds = groupSeconds(group);
      const set = env.submissionSet
        ? await env.submissionSet(group, { previousTailFrame: tail ? previousTail : "", reserveTailFrameSlot: tail && Boolean(previousTail), boardCache })
        : { prompt: submitPrompt(group), imageFiles: previousTail && tail ? [previousTail] : [], videoFiles: [], audioFiles: [], assetWhitelistFilePaths: [] };
      await clearFailure(group);
      if (stopped()) throw new RunStop();
      const assetConfig: Record<string, unknown> = {};
      if (model.assetGroupEnabled !== undefined) assetConfig.asset_group_enabled = model.assetGroupEnabled;
      if (model.assetGroupTaskCode) assetConfig.asset_group_task_code = model.assetGroupTaskCode;
      if (model.assetTaskCode) assetConfig.asset_task_code = model.assetTaskCode;
      const client = await env.taskClient();
      const result = await client.s2v_generate_reference_video_with_result(projectCode, {
        prompt: set.prompt,
        task_code: model.task_code,
        mode: model.mode || "reference_image",
        project_name: project.projectName ?? null,
        image_paths: absoluteAll(set.imageFiles),
        video_paths: absoluteAll(set.videoFiles),
        audio_paths: absoluteAll(set.audioFiles),
        auto_asset_whitelist: whitelistOn,
        whitelist_paths: absoluteAll(set.assetWhitelistFilePaths),
        duration_seconds: seconds,
        aspect_ratio: aspectRatio,
        generate_audio: true,
        output_path: clipAbsolute,
        on_progress: (record: { progress?: unknown } | null) => {
          if (stopped()) return;
          const reported = Number(record?.progress);
          env.status({ state: "running", message: pick("视频生成进度", "Video generation progress"), detail: `${label} ${episodeLabel(group.partNum)} · ${pick("生成中", "Generating")}`, percent: Math.min(95, Math.max(10, Number.isFinite(reported) && reported > 0 ? reported : 35)) });
        },
        check_cancelled_callback: stopped,
        cache_project_id: projectId,
        asset_config: Object.keys(assetConfig).length ? assetConfig : null,
      });
      if (stopped()) throw new RunStop();
      const videoUrl = String(result?.videoUrl ?? "").trim();
      // A task that answers no web address has no clip to keep: the old one stays where it is.
      if (!isHttpUrl(videoUrl)) {
        log("warn", "[VideoClip] task succeeded without a video URL", { groupId: group.id, videoUrl });
        throw new Error(pick("任务成功但未返回视频URL", "Task succeeded but no video URL was returned."));
      }
      try {
        const shotClips = { ...clipIndex };
        for (const shot of group.scenes) if (shot.videoPath) shotClips[shot.sceneId] = shot.videoPath;
        await archiveGroupClips(files, projectId, { order: group.order, sceneIds: group.sceneIds }, clipPath, shotClips, project);
      } catch (error) {
        throw new Error(archiveFailureText(errorText(error), pick), { cause: error });
      }
      await files.downloadFile(projectId, clipPath, videoUrl);
      const modified = await env.media.getFileModifiedTimeMs(clipAbsolute).catch(() => null);
      log("info", "[VideoClip] clip downloaded", { groupId: group.id, clipPath, modified });
      for (const id of group.sceneIds) {
        clipChanges[id] = clipPath;
        clipIndex[id] = clipPath;
      }
      await writeClipIndexEntries(files, projectId, clipChanges, project);
      sendArtifactUpdate({ projectId, artifact: "video-groups", changedFiles: [CLIP_INDEX_PATH, clipPath], videoResult: { profileId: model.profile_id ?? "", sceneIds: group.sceneIds, videoPath: clipPath } });
      env.onClipRecorded?.(group, clipPath);
      await clearFailure(group);

      // The tail frame: the task's, else one taken from the clip when frames carry over.
      const lastFrameUrl = String(result?.lastFrameUrl ?? "").trim();
      const framePath = tailFramePathForClip(group, clipPath, lastFrameUrl);
      let localFrame = "";
      if (isHttpUrl(lastFrameUrl)) {
        try {
          await files.downloadFile(projectId, framePath, lastFrameUrl);
          localFrame = framePath;
        } catch (error) {
          log("warn", "[VideoClip] tail frame download failed", { groupId: group.id, error: errorText(error) });
        }
      }
      if (tail && !localFrame) {
        if (!clipAbsolute) tailReason = pick("视频已生成，但无法定位本地文件以截取尾帧", "The video was generated, but its local file could not be found to extract the last frame.");
        else {
          try {
            await env.media.extractLastFrame(clipAbsolute, absolute(framePath));
            localFrame = framePath;
          } catch (error) {
            tailReason = pick(`视频已生成，但本地尾帧提取失败：${errorText(error)}`, `The video was generated, but local last-frame extraction failed: ${errorText(error)}`);
          }
        }
      }
      if (isHttpUrl(lastFrameUrl) || localFrame) {
        lastFrameChanges[group.id] = { lastFrameUrl: isHttpUrl(lastFrameUrl) ? lastFrameUrl : "", updatedAt: Date.now(), videoPath: clipPath, localPath: localFrame };
        await writeLastFrameIndexEntries(files, projectId, lastFrameChanges, project);
        sendArtifactUpdate({ projectId, artifact: "video-groups", changedFiles: [LAST_FRAME_INDEX_PATH] });
      }
      const next = localFrame ? absolute(localFrame) : tail ? "" : lastFrameUrl;
      return { ok: true, tailFrame: next, tailReason };
    } catch (error) {
      if (error instanceof RunStop || stopped()) return { ok: false, tailFrame: "", tailReason: "" };
      const message = errorText(error).trim() || pick("视频生成失败", "Video generation failed");
      log("error", "[VideoClip] group generation failed", { groupId: group.id, error: message });
      summary.failures.push({ group, message });
      session.setFailure(group.id, message);
      env.onFailure?.(group.id, message);
      failureCleared.delete(group.id);
      failureChanges[group.id] = { errorMessage: message, updatedAt: Date.now() };
      await writeFailures().catch((writeError) => log("error", "[VideoClip] failure index write failed", { error: errorText(writeError) }));
      return { ok: false, tailFrame: "", tailReason: "" };
    } finally {
      summary.done += 1;
      session.removeTask(run.id, group.id, "video");
      if (!stopped()) env.status({ state: "running", message: pick("视频片段生成中", "Generating video clips"), detail: pick(`已完成 ${summary.done}/${n} 个分组`, `Completed ${summary.done}/${n} groups`), percent: Math.round((summary.done / n) * 95) });
    }
  };

  const indexOf = new Map(ordered.map((group, index) => [group.id, index]));
  const given = options.previousTailFrameUrlByGroupId ?? {};
  const takePending = (count: number) => {
    pending = Math.max(0, pending - count);
    if (!stopped()) session.setPending(run.id, pending);
  };
  try {
    // Once stopped, the workers take no further group (or part).
    if (!tail) {
      await runWithConcurrency(ordered, workers, async (group, index) => {
        if (stopped()) return;
        takePending(Math.max(0, pending - (ordered.length - index - 1)));
        await runOne(group, index, given[group.id] ?? "");
      });
    } else {
      const parts = [...byPart.keys()].sort((a, b) => a - b);
      await runWithConcurrency(parts, workers, async (part) => {
        if (stopped()) return;
        const partGroups = byPart.get(part) ?? [];
        let previous = "";
        for (let position = 0; position < partGroups.length; position += 1) {
          if (stopped()) break;
          const group = partGroups[position];
          if (position === 0) previous = given[group.id] ?? previousTailOf(lastFrameIndex, group, ordered, project);
          else previous = given[group.id] ?? previous;
          takePending(1);
          const outcome = await runOne(group, indexOf.get(group.id) ?? 0, previous);
          const more = position + 1 < partGroups.length;
          if (!outcome.ok) {
            takePending(partGroups.length - position - 1);
            break;
          }
          if (more && !outcome.tailFrame) {
            summary.endedParts.push({ group, reason: outcome.tailReason || pick("视频已生成，但未获得可用尾帧，已停止本集后续分组以保证连贯性", "The video was generated, but no usable last frame was available. Remaining groups in this episode were stopped to preserve continuity.") });
            takePending(partGroups.length - position - 1);
            break;
          }
          previous = outcome.tailFrame;
        }
      });
    }
    summary.stopped = stopped();
    endSummary(env, summary);
  } catch (error) {
    env.notice.error(pick(`视频片段生成失败：${errorText(error)}`, `Video clip generation failed: ${errorText(error)}`));
    env.status({ state: "error", message: pick("视频片段生成失败", "Video clip generation failed"), detail: errorText(error), force: true });
  } finally {
    session.setPending(run.id, 0);
    env.reload?.();
  }
  return summary;
}

/** The tail frame of the group before this one in its part, from the last-frame index. */
function previousTailOf(index: Readonly<Record<string, LastFrameEntry>>, group: ClipGroup, all: readonly ClipGroup[], project: ProjectFolderHolder): string {
  const before = all.filter((other) => other.partNum === group.partNum && other.order < group.order).sort((a, b) => b.order - a.order)[0];
  const id = before?.id ?? `${episodeLabel(group.partNum)}-${group.order - 1}`;
  const key = before ? `${episodeLabel(before.partNum)}-${before.groupKey}` : id;
  return groupTailFrame(index[id], project) || groupTailFrame(index[key], project);
}

function endSummary(env: ClipRunEnv, summary: RunSummary): void {
  const { pick } = env;
  const titleOf = (group: ClipGroup) => group.title || group.id;
  if (summary.stopped) {
    env.notice.success(pick(`视频片段生成已停止，已完成 ${summary.done}/${summary.total} 个分组`, `Video clip generation stopped after ${summary.done}/${summary.total} groups`));
    env.status({ state: "idle", message: pick("已停止当前视频片段生成任务", "Stopped current video clip generation task"), force: true });
    return;
  }
  const incomplete = summary.failures.length + summary.endedParts.length;
  if (incomplete > 0) {
    const list = [
      ...summary.failures.slice(0, 3).map(({ group, message }) => `${titleOf(group)}${pick("：", ": ")}${failureUserText(message, pick)}`),
      ...summary.endedParts.slice(0, 3).map(({ group, reason }) => `${titleOf(group)}${pick("：", ": ")}${reason}`),
    ].join(pick("；", "; "));
    const text = pick(`视频片段生成完成，${incomplete} 个分组未完成：${list}`, `Video clip generation finished with ${countOf(incomplete, "incomplete group")}: ${list}`);
    env.notice.error(text);
    env.status({ state: "error", message: pick("部分视频片段生成失败", "Some video clip groups failed"), detail: list, force: true });
    return;
  }
  env.notice.success(pick("视频片段生成完成", "Video clip generation completed"));
  env.status({ state: "success", message: pick("视频片段生成完成", "Video clip generation completed"), force: true });
}

/** Regenerates one group: skipping off, the previous group's tail frame when frames carry over. */
export async function regenerateGroup(env: ClipRunEnv, group: ClipGroup, all: readonly ClipGroup[]): Promise<RunSummary> {
  const previous: Record<string, string> = {};
  if (env.settings.tailFrameContinuity) {
    const index = readLastFrameIndex(await readTextOrEmpty(env.files, env.projectId, LAST_FRAME_INDEX_PATH));
    const frame = previousTailOf(index, group, all, env.project);
    if (frame) previous[group.id] = frame;
  }
  return generateClips(env, [group], { skipExistingOverride: false, previousTailFrameUrlByGroupId: previous, target: group.id });
}

/** Removes the subtitles of the group's clip and writes the result over it; a run of its own per group. */
export async function smartEraseGroup(env: ClipRunEnv, group: ClipGroup): Promise<boolean> {
  const { pick, project, projectId, files } = env;
  const session = clipSession(projectId, env.sectionId);
  const shot = group.scenes.find((item) => String(item.videoPath ?? "").trim());
  const stored = String(shot?.videoPath ?? "").trim();
  const absolutePath = stored ? buildAbsoluteProjectPath(project, stored) : "";
  if (!absolutePath) {
    env.notice.warning(pick("当前分组暂无可处理视频，请先生成", "This group has no video to process yet. Generate it first."));
    return false;
  }
  const title = group.title || group.id;
  const started = startRun(
    { projectId, sectionId: env.sectionId, kind: ERASE_RUN_KIND },
    async (run) => {
      session.addTask(run.id, group.id, "smart-erase");
      try {
        const client = await env.taskClient();
        const url = await client.smart_erase_video(
          toProjectCode(projectId),
          absolutePath,
          groupSeconds(group),
          "ai_smart_erase",
          (record) => {
            const info = (record ?? {}) as { progress?: unknown; taskNo?: unknown };
            const percent = Number(info.progress);
            env.status({ state: "running", message: pick("去字幕处理中", "Removing subtitles"), detail: `TaskNo: ${String(info.taskNo ?? "") || group.id}`, percent: Math.min(95, Math.max(8, Number.isFinite(percent) && percent > 0 ? percent : 35)), taskKey: `${ERASE_RUN_KIND}:${group.id}` });
          },
          run.stopped,
        );
        run.throwIfStopped();
        const target = toProjectRelativePath(project, stored) || clipPathForGroup(group.partNum, group.order, group.scenes.map((item) => item.duration));
        await files.downloadFile(projectId, target, url);
        const entries: Record<string, string> = {};
        for (const id of group.sceneIds) entries[id] = target;
        await writeClipIndexEntries(files, projectId, entries, project);
        sendArtifactUpdate({ projectId, artifact: "video-groups", changedFiles: [CLIP_INDEX_PATH, target] });
        env.notice.success(pick(`${title} 去字幕完成`, `${title} subtitles removed`));
        env.status({ state: "success", message: pick("去字幕完成", "Subtitles removed"), detail: title, force: true, taskKey: `${ERASE_RUN_KIND}:${group.id}` });
        return true;
      } catch (error) {
        // Only the project's cancellation stops an erase; it ends quietly, not as a failure.
        if (isStopError(error, run.signal)) {
          env.status({ state: "idle", message: pick("已停止本地任务", "Local task stopped"), detail: title, force: true, taskKey: `${ERASE_RUN_KIND}:${group.id}` });
          return false;
        }
        env.notice.error(pick(`去字幕失败：${errorText(error)}`, `Failed to remove subtitles: ${errorText(error)}`));
        env.status({ state: "error", message: pick("去字幕失败", "Failed to remove subtitles"), detail: errorText(error), force: true, taskKey: `${ERASE_RUN_KIND}:${group.id}` });
        return false;
      } finally {
        session.removeTask(run.id, group.id, "smart-erase");
      }
    },
    { parallel: true, target: group.id },
  );
  if (!started) return false;
  const ok = await started;
  if (ok) env.reload?.();
  return ok;
}

export { epList };
