// One merge run: probe every picked clip, check one size per episode, optionally make subtitles,
// preprocess the clips to the uniform form, join them and label the result, episode by episode.
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { mapWithConcurrency } from "@/lib/concurrency";
import { errorText } from "@/lib/errors";
import { countOf } from "@/i18n";
import {
  CLIPS_DIR,
  MERGED_DIR,
  episodeSize,
  intermediateFile,
  progressWindow,
  safeName,
  subtitleLanguage,
  tickProgress,
  type MergeEpisode,
  type Selection,
  type SourceMode,
  pickedEpisodes,
} from "./mergeModel";
import { generateSubtitleFromAsr, LOG_TARGET, type SubtitleProjectFiles, type SubtitleRequest, type SubtitleResult, type SubtitleTaskClient } from "./subtitles";
import { findClipScenes, loadClipSceneIndex, loadVoiceSceneMap, type VoiceSceneFiles } from "./voiceScenes";

export type Pick = (zh: string, en: string) => string;

export interface MergeOptions {
  addSubtitle: boolean;
  subtitleFontSize: number;
  addLabel: boolean;
  labelText: string;
  labelFontSize: number;
  skipMerged: boolean;
}

export interface MergeMedia {
  getVideoDimensions(videoFile: string): Promise<{ width: number; height: number }>;
  getDuration(path: string): Promise<{ duration: number | null }>;
  preprocessVideoForConcat(
    inputVideo: string,
    outputVideo: string,
    options: { srtFile?: string | null; fontSize?: number; subtitleMaxWidthRatio?: number; targetWidth?: number | null; targetHeight?: number | null },
  ): Promise<string>;
  concatVideos(videoFiles: string[], outputFile: string): Promise<boolean>;
  applyVideoLabel(inputVideo: string, outputVideo: string, options: { text?: string; fontSize?: number }): Promise<string>;
}

export type MergeFiles = SubtitleProjectFiles & VoiceSceneFiles;

export interface Toasts {
  success(text: string): unknown;
  info(text: string): unknown;
  warning(text: string): unknown;
  error(text: string): unknown;
}

export interface Logger {
  info(message: string, details?: unknown, target?: string): unknown;
  warn(message: string, details?: unknown, target?: string): unknown;
  error(message: string, details?: unknown, target?: string): unknown;
}

export interface MergeDeps {
  media: MergeMedia;
  files: MergeFiles;
  createTaskService(): Promise<SubtitleTaskClient>;
  status: WorkspaceStatusPublisher;
  toast: Toasts;
  log: Logger;
  pick: Pick;
  editionUiLanguage: string;
  generateSubtitle?: (req: SubtitleRequest) => Promise<SubtitleResult>;
  tickMs?: number;
}

export interface StopToken {
  stopped: boolean;
}

export interface MergeRequest {
  projectId: string;
  project: { projectPath?: string | null; scriptLanguage?: unknown } | null;
  loadProject(): Promise<{ projectPath?: string | null; scriptLanguage?: unknown } | null>;
  list: MergeEpisode[];
  selection: Selection;
  mode: SourceMode;
  options: MergeOptions;
  token: StopToken;
  /** Called once the run really starts (after the checks that need no command). */
  onStarted?(): void;
  reloadList(): Promise<unknown>;
  openOutputFolder(): Promise<unknown>;
}

export type MergeOutcome = "not-started" | "nothing" | "completed" | "stopped" | "failed";

const pct = (status: WorkspaceStatusPublisher, percent: number) => status.createPercentProgress({ percent });

export async function runMerge(req: MergeRequest, deps: MergeDeps): Promise<MergeOutcome> {
  const { pick, status, toast, log, media, files } = deps;
  const picked = pickedEpisodes(req.list, req.selection);
  if (picked.length === 0) {
    const why = pick("请至少选择一个视频文件", "Select at least one video file.");
    toast.warning(why);
    status.error(pick("视频合成未启动", "Video synthesis was not started"), why);
    return "not-started";
  }
  const runEpisodes = req.options.skipMerged ? picked.filter((p) => !p.entry.merged) : picked;
  if (runEpisodes.length === 0) {
    const why = pick("所选分片均已合成，已全部跳过", "All selected episodes are already merged and were skipped.");
    toast.info(why);
    status.idle(pick("没有需要合成的分片", "No episodes need merging"), why);
    return "nothing";
  }
  const project = req.project ?? (await req.loadProject().catch(() => null));
  const projectPath = String(project?.projectPath ?? "").trim();
  if (!project || !projectPath) {
    toast.error(pick("项目路径为空，无法合成视频", "Project path is empty, so the video cannot be synthesized."));
    status.error(pick("视频合成失败", "Video synthesis failed"), pick("项目路径为空", "Project path is empty"));
    return "failed";
  }

  const { token, options, projectId } = req;
  const abs = (relative: string) => files.buildAbsoluteProjectPath(project, relative);
  const outputDir = abs(MERGED_DIR);
  const clipRelative = (episode: string, file: string) => (req.mode === "flat-scenes" ? `${CLIPS_DIR}/${file}` : `${CLIPS_DIR}/${episode}/${file}`);
  const labelText = options.addLabel ? options.labelText.trim() : "";
  req.onStarted?.();
  log.info(
    "[VideoSynthesis] merge started",
    {
      projectId,
      projectPath,
      outputDir,
      episodes: runEpisodes.map((p) => ({ episode: p.entry.episode, fileCount: p.files.length, files: p.files })),
      options: {
        addSubtitle: options.addSubtitle,
        subtitleFontSize: options.subtitleFontSize,
        addLabel: options.addLabel,
        labelText: options.addLabel ? options.labelText : "",
        fontSize: options.labelFontSize,
      },
    },
    LOG_TARGET,
  );

  let ticker: ReturnType<typeof setInterval> | null = null;
  const stopTicker = () => {
    if (ticker) clearInterval(ticker);
    ticker = null;
  };
  let merged = 0;
  const n = runEpisodes.length;
  try {
    // Every episode is probed and checked before the first one is merged.
    const sizes = await mapWithConcurrency(runEpisodes, 3, async (p) => {
      const probed = await mapWithConcurrency(p.files, 6, async (file) => {
        try {
          const d = await media.getVideoDimensions(abs(clipRelative(p.entry.episode, file)));
          return { file, width: d?.width, height: d?.height };
        } catch (error) {
          const e = errorText(error);
          throw new Error(pick(`读取 ${p.entry.episode} 视频片段 ${file} 的分辨率失败：${e}`, `Failed to read the resolution of ${file} in ${p.entry.episode}: ${e}`), { cause: error });
        }
      });
      return probed;
    });
    const targets = runEpisodes.map((p, i) => episodeSize(p.entry.episode, sizes[i], pick));

    let taskService: SubtitleTaskClient | null = null;
    let sceneMap = new Map<string, import("./voiceScenes").VoiceScene>();
    let clipIndex = new Map<string, string[]>();
    if (options.addSubtitle) {
      taskService = await deps.createTaskService();
      sceneMap = await loadVoiceSceneMap(files, projectId);
      clipIndex = await loadClipSceneIndex(files, projectId, project);
    }
    const language = subtitleLanguage(project.scriptLanguage, deps.editionUiLanguage);
    const generate = deps.generateSubtitle ?? generateSubtitleFromAsr;

    for (let i = 0; i < n && !token.stopped; i++) {
      const { entry, files: clips } = runEpisodes[i];
      const episode = entry.episode;
      const target = targets[i];
      const finalPath = abs(`${MERGED_DIR}/${episode}.mp4`);
      const win = progressWindow(i, n);
      let value = win.start;
      const runningLine = () =>
        status.running(pick(`正在合成 ${episode}`, `Merging ${episode}`), pick(`${i + 1}/${n}｜${clips.length} 个片段`, `${i + 1}/${n} | ${countOf(clips.length, "clip")}`), pct(status, value));
      runningLine();
      ticker = setInterval(() => {
        if (token.stopped || value >= win.cap) return stopTicker();
        value = tickProgress(value, win.cap);
        runningLine();
      }, deps.tickMs ?? 1200);

      const concatTarget = labelText ? abs(intermediateFile(episode, options.addSubtitle ? "subtitle_label_source" : "label_source")) : finalPath;
      let subtitled = 0;

      const processClip = async (file: string): Promise<string> => {
        if (token.stopped) return "";
        const relative = clipRelative(episode, file);
        const source = abs(relative);
        let srtFile: string | null = null;
        if (options.addSubtitle && taskService) {
          const scenes = findClipScenes(relative, file, episode, clipIndex, sceneMap);
          if (scenes.length) {
            let duration = 3;
            try {
              const d = Number((await media.getDuration(source))?.duration);
              duration = Number.isFinite(d) ? (d === 0 ? 3 : Math.max(0.1, d)) : 3;
            } catch {
              duration = 3;
            }
            try {
              const result = await generate({
                projectId,
                projectCode: toProjectCode(projectId),
                project,
                taskService,
                files,
                episode,
                fileName: file,
                clipInputPath: source,
                clipRelativePath: relative,
                duration,
                scenes,
                language,
                checkCancelled: () => token.stopped,
              });
              srtFile = result.srtFile;
            } catch (error) {
              log.warn("[VideoSynthesis] subtitle generation failed, continuing without subtitles", { projectId, episode, fileName: file, error: errorText(error) }, LOG_TARGET);
              if (token.stopped) return source;
            }
          }
        }
        if (token.stopped) return source;
        const sizeOptions = { targetWidth: target.width, targetHeight: target.height };
        if (srtFile) {
          const output = abs(intermediateFile(episode, `${safeName(file)}_subtitle_source`));
          try {
            const written = await media.preprocessVideoForConcat(source, output, { srtFile, fontSize: options.subtitleFontSize, subtitleMaxWidthRatio: 0.9, ...sizeOptions });
            subtitled++;
            return written || output;
          } catch (error) {
            // A clip in another form would break the stream-copy join: try it once without subtitles.
            log.warn("[VideoSynthesis] subtitled clip preprocess failed, retrying without subtitles", { projectId, episode, fileName: file, error: errorText(error) }, LOG_TARGET);
          }
        }
        const output = abs(intermediateFile(episode, `${safeName(file)}_processed_source`));
        try {
          const written = await media.preprocessVideoForConcat(source, output, { srtFile: null, ...sizeOptions });
          return written || output;
        } catch (error) {
          const e = errorText(error);
          log.warn("[VideoSynthesis] clip preprocess failed", { projectId, episode, fileName: file, error: e }, LOG_TARGET);
          throw new Error(pick(`${episode} 视频片段 ${file} 预处理失败：${e}`, `Failed to preprocess ${file} in ${episode}: ${e}`), { cause: error });
        }
      };

      const processed = await mapWithConcurrency(clips, options.addSubtitle ? 2 : 6, processClip);
      if (token.stopped) break;
      const inputs = processed.filter((p) => p);
      if (inputs.length === 0) break;
      if (subtitled > 0) log.info("[VideoSynthesis] subtitles applied per clip before concat", { projectId, episode, clipCount: subtitled }, LOG_TARGET);
      else if (options.addSubtitle) log.info("[VideoSynthesis] subtitle content empty, keeping concat output", { projectId, episode }, LOG_TARGET);

      const joined = await media.concatVideos(inputs, concatTarget);
      if (joined === false) throw new Error(pick(`${episode} 合成失败`, `${episode} merge failed`));
      if (labelText) await media.applyVideoLabel(concatTarget, finalPath, { text: labelText, fontSize: options.labelFontSize });
      value = Math.max(value, win.finish);
      stopTicker();
      merged++;
    }
  } catch (error) {
    stopTicker();
    const e = errorText(error);
    toast.error(pick(`视频合成失败：${e}`, `Video synthesis failed: ${e}`));
    status.error(pick("视频合成失败", "Video synthesis failed"), e);
    log.error("[VideoSynthesis] merge failed", { projectId, error: e }, LOG_TARGET);
    return "failed";
  }
  stopTicker();
  if (token.stopped) {
    const text = pick("已停止当前视频合成任务", "The current video synthesis task has been stopped.");
    toast.info(text);
    status.idle(text);
    return "stopped";
  }
  toast.success(pick(`视频合成完成：${merged}/${n} 集`, `Video merge complete: ${merged}/${countOf(n, "episode")}`));
  status.success(pick("视频合成完成", "Video merge complete"), pick(`${merged}/${n} 集合成完成`, `${merged}/${countOf(n, "episode")} merged`), pct(status, 100));
  log.info("[VideoSynthesis] merge completed", { projectId, successCount: merged, totalCount: n, outputDir }, LOG_TARGET);
  await req.reloadList().catch(() => undefined);
  await req.openOutputFolder().catch(() => undefined);
  return "completed";
}
