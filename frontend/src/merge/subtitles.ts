// The subtitle file of one clip: its speech is recognised on the member service, and a subtitle chat
// task lines the recognised speech up with the storyboard's voice lines and answers SRT.
import { frontendLogger } from "@/lib/logger";
import { subtitleTaskCodes } from "@/lib/tasks/taskCodes";
import { isSuccessStatus, type TaskRecord } from "@/lib/tasks/taskRecords";
import { MERGE_TMP_DIR, safeName } from "./mergeModel";
import type { VoiceScene } from "./voiceScenes";

export const LOG_TARGET = "frontend.video-synthesis";

export interface SubtitleTaskClient {
  upload_file(filePath: string): Promise<string>;
  submit_task_auto(options: {
    project_code: string;
    task_code: string;
    input_params: Record<string, unknown>;
    sleep_after_submit: number;
    poll_interval: number;
    check_cancelled_callback?: (() => boolean) | null;
  }): Promise<TaskRecord>;
  submit_reference_chat_task(
    projectCode: string,
    options: { content: string; task_type: string; prefer_backend_timeout: boolean; sleep_after_submit: number; check_cancelled_callback?: () => boolean },
  ): Promise<string>;
}

export interface SubtitleProjectFiles {
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  buildAbsoluteProjectPath(project: { projectPath?: string | null }, path: string): string;
}

export interface SubtitleRequest {
  projectId: string;
  projectCode: string;
  project: { projectPath?: string | null };
  taskService: SubtitleTaskClient;
  files: SubtitleProjectFiles;
  episode: string;
  fileName: string;
  clipInputPath: string;
  clipRelativePath: string;
  duration: number;
  scenes: VoiceScene[];
  language: "zh" | "en";
  checkCancelled?: () => boolean;
  now?: () => number;
}

export interface SubtitleResult {
  srtFile: string;
  srtRelativePath: string;
  asrRelativePath: string;
  metaRelativePath: string;
  resultUrl: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

/** The recognition result's address in a finished status record, or "". */
export function recognitionResultUrl(record: TaskRecord): string {
  const data = isObject(record.resultData) ? record.resultData : {};
  for (const value of [data.resultUrl, data.result_url, record.resultUrl, record.result_url]) {
    if (value !== undefined && value !== null) {
      const t = String(value).trim();
      if (t) return t;
    }
  }
  return "";
}

const TIMING = /^\d{2}:\d{2}:\d{2}[,.]\d{3}\s*-->\s*\d{2}:\d{2}:\d{2}[,.]\d{3}/;

/** The SRT text of a subtitle chat reply: fence removed, punctuation of the text lines turned to spaces. */
export function normalizeSrtReply(reply: string): string {
  let body = String(reply ?? "").trim().replace(/\r\n/g, "\n");
  const fence = /^```(?:srt|text)?[ \t]*\n?([\s\S]*?)\n?```$/i.exec(body);
  if (fence) body = fence[1].trim();
  const blocks = body.split(/\n{2,}/).map((block) => {
    const lines = block.split("\n").map((l) => l.trim()).filter(Boolean);
    const timing = lines.findIndex((l) => TIMING.test(l));
    return lines
      .map((line, i) => (i <= timing ? line : line.replace(/\p{P}/gu, " ").replace(/\s+/g, " ").trim()))
      .filter(Boolean)
      .join("\n");
  });
  return blocks.filter(Boolean).join("\n\n").trim();
}

function parseJsonObjectOrEmpty(content: string): unknown {
  if (!content.trim()) return {};
  try {
    return JSON.parse(content);
  } catch {
    return {};
  }
}

export async function generateSubtitleFromAsr(req: SubtitleRequest): Promise<SubtitleResult> {
  if (!req.scenes.length) throw new Error("No subtitle scenes for clip");
  const { asr: asrTaskCode, srt: srtTaskCode } = subtitleTaskCodes(req.language);
  const episode = safeName(req.episode);
  const file = safeName(req.fileName);
  const now = req.now ?? Date.now;
  const asrRelativePath = `output/subtitles/asr/${episode}/${file}.json`;
  const srtRelativePath = `${MERGE_TMP_DIR}/${episode}_${file}_subtitle_${now()}.srt`;
  const metaRelativePath = `output/subtitles/meta/${episode}/${file}.json`;
  const stopTest = () => {
    if (req.checkCancelled?.()) throw new Error("Task cancelled");
  };
  const cancelled = () => req.checkCancelled?.() === true;

  stopTest();
  const videoUrl = await req.taskService.upload_file(req.clipInputPath);

  stopTest();
  const record = await req.taskService.submit_task_auto({
    project_code: req.projectCode,
    task_code: asrTaskCode,
    input_params: { audioUrls: [videoUrl] },
    sleep_after_submit: 2,
    poll_interval: 2,
    check_cancelled_callback: cancelled,
  });
  // Any of the task client's final success words counts: a service answering "succeeded" has a result.
  if (!isSuccessStatus(record.status)) throw new Error(text(record.errorMessage) || "ASR task failed");
  const resultUrl = recognitionResultUrl(record);
  if (!resultUrl) throw new Error("ASR task completed without resultUrl");

  stopTest();
  await req.files.downloadFile(req.projectId, asrRelativePath, resultUrl);
  const asr = parseJsonObjectOrEmpty(await req.files.readProjectTextFile(req.projectId, asrRelativePath));

  stopTest();
  const content = JSON.stringify(
    {
      video: { relativePath: req.clipRelativePath, fileName: req.fileName, duration: req.duration },
      asr,
      scenes: req.scenes.map((s) => ({ sceneId: s.sceneId, voiceContent: s.voiceContent, raw: s.raw })),
    },
    null,
    2,
  );
  const reply = await req.taskService.submit_reference_chat_task(req.projectCode, {
    content,
    task_type: srtTaskCode,
    prefer_backend_timeout: true,
    sleep_after_submit: 2,
    check_cancelled_callback: cancelled,
  });
  const srt = normalizeSrtReply(reply);
  if (!srt || !srt.includes("-->")) throw new Error("SRT task completed without valid SRT content");

  stopTest();
  await req.files.writeProjectTextFile(req.projectId, srtRelativePath, srt);
  const sceneIds = req.scenes.map((s) => s.sceneId);
  const meta = {
    videoPath: req.clipRelativePath,
    videoUrl,
    asrTaskCode,
    srtTaskCode,
    resultUrl,
    sceneIds,
    duration: req.duration,
    language: req.language,
    createdAt: new Date(now()).toISOString(),
  };
  await req.files.writeProjectTextFile(req.projectId, metaRelativePath, JSON.stringify(meta, null, 2));
  void frontendLogger.info(
    "[VideoSynthesis] generated subtitle from ASR",
    { projectId: req.projectId, episode: req.episode, fileName: req.fileName, asrRelativePath, srtRelativePath, sceneIds },
    LOG_TARGET,
  );
  return {
    srtFile: req.files.buildAbsoluteProjectPath(req.project, srtRelativePath),
    srtRelativePath,
    asrRelativePath,
    metaRelativePath,
    resultUrl,
  };
}
