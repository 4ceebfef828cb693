// The analysis of redraw episodes on the member service: speech recognition, video understanding
// with the recognition as context, and the source shots built from both.
import { errorText } from "@/lib/errors";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import type { TaskRecord } from "@/lib/tasks/taskService";
import { createSemaphore, mapWithConcurrency, type Semaphore } from "@/lib/concurrency";
import { RedrawRunStore } from "./runStore";
import { rt } from "./texts";
import {
  EMPTY_RECOGNITION,
  NO_WORDS_MARKER,
  containsText,
  inlinePayload,
  isAnalysed,
  isEnglishScript,
  isEmptyRecognition,
  jsonText,
  redrawFileStem,
  replyValue,
  resultFiles,
  succeeded,
  taskResultUrl,
  type RedrawVideo,
  type ResultSets,
} from "./redrawModel";

export const ASR_TASK_CODE = "asr_bailian_transcription_v2_cn";
export const REMOTE_LIMIT = 50;
export const LOCAL_LIMIT = 10;

export interface AnalysisTaskClient {
  upload_file(filePath: string): Promise<string>;
  submit_task_auto(options: { project_code: string; task_code: string; input_params: Record<string, unknown>; sleep_after_submit: number; poll_interval: number }): Promise<TaskRecord>;
  submit_assets_desc(projectCode: string, content: string, taskCode: string): Promise<string>;
}

export interface AnalysisContext {
  projectId: string;
  project: { projectPath?: string | null; scriptLanguage?: unknown } | null;
  taskService(): Promise<AnalysisTaskClient>;
  files: {
    downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
    readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
    writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
    buildAbsoluteProjectPath(project: { projectPath?: string | null } | null | undefined, path: string): string;
  };
  media: { extractAudioTrackToWav(videoFile: string, outputAudio: string): Promise<string> };
  status: WorkspaceStatusPublisher;
  toast: { success(t: string): unknown; error(t: string): unknown; warning(t: string): unknown };
  /** The result sets of the section, changed in place as stages finish. */
  sets: ResultSets;
  onSetsChanged(): void;
  local: Limiter;
  reloadList(): Promise<unknown>;
}

export type Limiter = Semaphore;

/** At most `limit` jobs at once, the rest wait in order. */
export const createLimiter = (limit: number): Limiter => createSemaphore(limit);

class ResultDownloadError extends Error {
  override name = "RedrawAsrResultDownloadError";
}

const codes = (scriptLanguage: unknown) => {
  const en = isEnglishScript(scriptLanguage);
  return { analysis: en ? "video_analyze_en" : "video_analyze_cn", sourceShot: en ? "source_shot_part_en" : "source_shot_part_cn" };
};

const emptyRecognitionText = () => jsonText(EMPTY_RECOGNITION);

/** Recognises one episode; answers whether it succeeded and never throws. */
export async function recogniseEpisode(ctx: AnalysisContext, video: RedrawVideo): Promise<boolean> {
  const { projectId, status } = ctx;
  const files = resultFiles(video.fileName);
  const taskKey = `redraw-asr-${video.fileName}`;
  RedrawRunStore.mark(projectId, "runningAsrFileNames", video.fileName, true);
  RedrawRunStore.setError(projectId, `asr:${video.fileName}`, null);
  const writeEmpty = async () => {
    await ctx.files.writeProjectTextFile(projectId, files.asr, emptyRecognitionText());
  };
  try {
    if (!ctx.project) throw new Error(rt("errors.projectLoading"));
    status.running(rt("analysis.asrRunning"), video.fileName, undefined, taskKey);
    const audioPath = ctx.files.buildAbsoluteProjectPath(ctx.project, files.asrAudio);
    if (!audioPath) throw new Error(rt("errors.asrAudioPathMissing"));
    const client = await ctx.taskService();
    const url = await ctx.local.run(async () => {
      const written = await ctx.media.extractAudioTrackToWav(video.absolutePath, audioPath);
      return client.upload_file(written || audioPath);
    });
    const record = await client.submit_task_auto({
      project_code: toProjectCode(projectId),
      task_code: ASR_TASK_CODE,
      input_params: { audioUrls: [url] },
      sleep_after_submit: 2,
      poll_interval: 2,
    });
    if (!succeeded(record)) {
      if (containsText(record, NO_WORDS_MARKER)) await writeEmpty();
      else throw new Error((typeof record.errorMessage === "string" && record.errorMessage.trim()) || rt("errors.asrServiceFailed"));
    } else {
      const resultUrl = taskResultUrl(record);
      if (resultUrl) {
        try {
          await ctx.files.downloadFile(projectId, files.asr, resultUrl);
        } catch (error) {
          throw new ResultDownloadError(errorText(error) || String(error));
        }
      } else {
        await ctx.files.writeProjectTextFile(projectId, files.asr, jsonText(inlinePayload(record)));
      }
    }
    ctx.sets.asr.add(`${redrawFileStem(video.fileName)}.json`);
    ctx.onSetsChanged();
    status.success(rt("analysis.asrDone"), video.fileName, undefined, taskKey);
    return true;
  } catch (error) {
    let message = errorText(error) || String(error);
    if (message.includes(NO_WORDS_MARKER)) {
      try {
        await writeEmpty();
        ctx.sets.asr.add(`${redrawFileStem(video.fileName)}.json`);
        ctx.onSetsChanged();
        status.success(rt("analysis.asrDone"), video.fileName, undefined, taskKey);
        return true;
      } catch (writeError) {
        message = errorText(writeError) || String(writeError);
      }
    }
    RedrawRunStore.setError(projectId, `asr:${video.fileName}`, message);
    const title = error instanceof ResultDownloadError ? rt("analysis.asrDownloadFailed") : rt("analysis.asrFailed");
    status.error(title, rt("analysis.fileError", { fileName: video.fileName, message }), undefined, taskKey);
    return false;
  } finally {
    RedrawRunStore.mark(projectId, "runningAsrFileNames", video.fileName, false);
  }
}

function parsedOrText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** Understands one episode and writes its source shots; throws with the message on any failure. */
export async function analyseEpisode(ctx: AnalysisContext, video: RedrawVideo): Promise<void> {
  const { projectId } = ctx;
  const files = resultFiles(video.fileName);
  let recognition: string;
  try {
    recognition = (await ctx.files.readProjectTextFile(projectId, files.asr)).trim();
  } catch (error) {
    throw new Error(rt("errors.asrResultMissing", { path: files.asr }), { cause: error });
  }
  if (!recognition) recognition = JSON.stringify(EMPTY_RECOGNITION, null, 2);
  const client = await ctx.taskService();
  const url = await ctx.local.run(() => client.upload_file(video.absolutePath));
  const code = codes(ctx.project?.scriptLanguage);
  const projectCode = toProjectCode(projectId);
  const record = await client.submit_task_auto({
    project_code: projectCode,
    task_code: code.analysis,
    input_params: { videoUrls: [url], prompt: `本地地址：${video.absolutePath}` },
    sleep_after_submit: 2,
    poll_interval: 2,
  });
  if (!succeeded(record)) throw new Error((typeof record.errorMessage === "string" && record.errorMessage.trim()) || rt("errors.analysisServiceFailed"));
  let analysis: unknown;
  const resultUrl = taskResultUrl(record);
  if (resultUrl) {
    await ctx.files.downloadFile(projectId, files.analysis, resultUrl);
    analysis = parsedOrText(await ctx.files.readProjectTextFile(projectId, files.analysis));
  } else {
    analysis = inlinePayload(record);
    await ctx.files.writeProjectTextFile(projectId, files.analysis, jsonText(analysis));
  }
  let sourceShots: unknown;
  if (isEmptyRecognition(recognition)) sourceShots = analysis;
  else {
    const content = [`ASR结果（${files.asr}）：`, recognition, "", `视频分析结果（${files.analysis}）：`, JSON.stringify(analysis, null, 2).trim()].join("\n");
    const reply = (await client.submit_assets_desc(projectCode, content, code.sourceShot)).trim();
    if (!reply) throw new Error(rt("errors.sourceShotEmpty"));
    sourceShots = replyValue(reply);
  }
  await ctx.files.writeProjectTextFile(projectId, files.sourceShot, jsonText(sourceShots));
  const stem = redrawFileStem(video.fileName);
  ctx.sets.analysis.add(`${stem}.json`);
  ctx.sets.sourceShot.add(`source_shot_${stem}.json`);
  ctx.onSetsChanged();
}

/** Analyses one episode inside its running mark; the failure is recorded and thrown again. */
async function analyseMarked(ctx: AnalysisContext, video: RedrawVideo): Promise<void> {
  RedrawRunStore.mark(ctx.projectId, "runningAnalysisFileNames", video.fileName, true);
  RedrawRunStore.setError(ctx.projectId, `analysis:${video.fileName}`, null);
  try {
    await analyseEpisode(ctx, video);
  } catch (error) {
    RedrawRunStore.setError(ctx.projectId, `analysis:${video.fileName}`, errorText(error) || String(error));
    throw error;
  } finally {
    RedrawRunStore.mark(ctx.projectId, "runningAnalysisFileNames", video.fileName, false);
  }
}

export async function runSingleAnalysis(ctx: AnalysisContext, video: RedrawVideo): Promise<void> {
  if (RedrawRunStore.get(ctx.projectId).runningAnalysisFileNames.includes(video.fileName)) return;
  const taskKey = `redraw-analysis-${video.fileName}`;
  ctx.status.running(rt("analysis.analyzing"), video.fileName, undefined, taskKey);
  try {
    await analyseMarked(ctx, video);
    await ctx.reloadList().catch(() => undefined);
    ctx.status.success(rt("analysis.complete"), video.fileName, undefined, taskKey);
    ctx.toast.success(rt("analysis.singleDoneToast", { fileName: video.fileName }));
  } catch (error) {
    const message = errorText(error) || String(error);
    ctx.status.error(rt("analysis.failed"), rt("analysis.fileError", { fileName: video.fileName, message }), undefined, taskKey);
    ctx.toast.error(rt("analysis.failedToast", { message }));
  }
}

/** The workflow over every episode (display order); answers the failed file names. */
export async function runAnalysisWorkflow(ctx: AnalysisContext, videos: RedrawVideo[], skipCompleted: boolean): Promise<string[]> {
  if (videos.length === 0) {
    ctx.toast.warning(rt("analysis.importFirst"));
    return [];
  }
  const { projectId, status } = ctx;
  RedrawRunStore.update(projectId, { isAnalyzing: true });
  const n = videos.length;
  const failed = new Set<string>();
  try {
    const hasAsr = (v: RedrawVideo) => ctx.sets.asr.has(`${redrawFileStem(v.fileName)}.json`);
    const recognised = new Set(skipCompleted ? videos.filter(hasAsr).map((v) => v.fileName) : []);
    const toRecognise = skipCompleted ? videos.filter((v) => !hasAsr(v)) : videos;
    if (toRecognise.length) {
      status.running(rt("analysis.workflow"), rt("analysis.runningAsr", { count: toRecognise.length }), status.createCountProgress({ completed: 0, total: 2 * n }));
      await mapWithConcurrency(toRecognise, REMOTE_LIMIT, async (v) => {
        if (await recogniseEpisode(ctx, v)) recognised.add(v.fileName);
        else failed.add(v.fileName);
      });
    }
    const toAnalyse = videos.filter((v) => recognised.has(v.fileName) && (!skipCompleted || !isAnalysed(v.fileName, ctx.sets)));
    if (toAnalyse.length) {
      status.running(rt("analysis.workflow"), rt("analysis.runningAnalysis", { count: toAnalyse.length }), status.createCountProgress({ completed: n, total: 2 * n }));
      await mapWithConcurrency(toAnalyse, REMOTE_LIMIT, async (v) => {
        try {
          await analyseMarked(ctx, v);
        } catch {
          failed.add(v.fileName);
        }
      });
    }
    await ctx.reloadList().catch(() => undefined);
    if (failed.size) {
      status.error(rt("analysis.partialFailed"), rt("analysis.partialFailedDetail", { count: failed.size }), status.createCountProgress({ completed: n - failed.size, total: n }));
      ctx.toast.error(rt("analysis.failedCountToast", { count: failed.size }));
    } else if (toRecognise.length === 0 && toAnalyse.length === 0 && skipCompleted) {
      status.success(rt("analysis.complete"), rt("analysis.allSkipped"), status.createCountProgress({ completed: n, total: n }));
      ctx.toast.success(rt("analysis.allSkipped"));
    } else {
      status.success(rt("analysis.complete"), rt("analysis.completedAll", { count: n }), status.createCountProgress({ completed: n, total: n }));
      ctx.toast.success(rt("analysis.complete"));
    }
    return [...failed];
  } finally {
    RedrawRunStore.update(projectId, { isAnalyzing: false });
  }
}
