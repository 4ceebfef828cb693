// Image-to-video loading and generation.
import { isStopError } from "@/lib/workspace/runs";
import { isHttpUrl, messageOf, partOf, projectCode, resolutionOf, trimmed, type Json, type SectionDeps, type StopToken } from "../common";
import { buildClipRows, clipLength, CLIPS_DIR, storyboardShotNames, type ClipRow, type VideoOption } from "./model";
import { countOf, pair } from "../texts";

export interface ClipData {
  project: Json | null;
  rows: ClipRow[];
}

export async function loadClips(deps: Pick<SectionDeps, "files" | "media">, projectId: string): Promise<ClipData> {
  const { files } = deps;
  const project = (await files.get(projectId)) as Json | null;
  const [scripts, pictures, audioFiles, clips] = await Promise.all([
    files.listProjectFiles(projectId, "assets/script", "json"),
    files.listProjectFiles(projectId, "assets/env"),
    files.listProjectFiles(projectId, "assets/audios"),
    files.listProjectFiles(projectId, CLIPS_DIR, "mp4"),
  ]);
  const storyboards = await Promise.all(
    storyboardShotNames(scripts).map(async (name) => {
      const raw = await files.readProjectTextFile(projectId, `assets/script/${name}`);
      return { part: partOf(name, "voice_scenes_out_part"), doc: raw.trim() ? (JSON.parse(raw) as unknown) : null };
    }),
  );
  const durations: Record<string, number | null> = {};
  await Promise.all(
    audioFiles.map(async (f) => {
      durations[f] = await deps.media.getAudioDurationFromFilename(f).catch(() => null);
    }),
  );
  return { project, rows: buildClipRows({ pictures, clips, audioFiles, storyboards, durations }) };
}

export interface ClipRunInput {
  projectId: string;
  project: Json | null;
  rows: ClipRow[];
  option: VideoOption;
  resolution: string;
  token: StopToken;
}

export type ClipOutcome = "completed" | "warning" | "stopped" | "failed";

/** The warning of a run in which some shots returned no address to download. */
export function noAddressWarning(kind: "clips" | "lip-sync", ids: string[], pick: (zh: string, en: string) => string = (zh) => zh) {
  const list = ids.join("、");
  const zh = kind === "clips" ? `视频片段生成完成，${ids.length} 个场景未返回可下载的视频地址：${list}` : `对口型视频生成完成，${ids.length} 个场景未返回可下载的视频地址：${list}`;
  const shots = `${countOf(ids.length, "shot")} returned no downloadable video address: ${ids.join(", ")}`;
  const en = kind === "clips" ? `Video clips finished; ${shots}` : `Lip-sync finished; ${shots}`;
  return { status: zh, toast: pick(zh, en) };
}

export async function generateClips(input: ClipRunInput, deps: SectionDeps, pick?: (zh: string, en: string) => string): Promise<ClipOutcome> {
  const { status, toast } = deps;
  const mode = trimmed(input.project?.projectMode);
  const size = resolutionOf(input.project);
  const project = input.project ?? ((await deps.files.get(input.projectId)) as Json | null);
  const absolute = (rel: string) => deps.files.buildAbsoluteProjectPath(project as { projectPath?: string }, rel);
  const noAddress: string[] = [];
  try {
    const n = input.rows.length;
    for (let i = 0; i < n && !input.token.stopped; i++) {
      const row = input.rows[i];
      const seconds = clipLength(row, mode);
      if (seconds === null) throw new Error(pair(`${row.sceneId} 缺少音频文件，无法生成视频`, `${row.sceneId} has no audio file, so no video can be generated`));
      status.running(pair("正在生成视频片段", "Generating video clips"), `${i + 1}/${n} ${row.sceneId}`, status.createPercentProgress({ percent: Math.round((i / n) * 95) }));
      const onProgress = (record: Json) => {
        const reported = Number(record?.progress);
        const percent = Math.min(95, Math.max(10, reported > 0 ? reported : 35));
        status.running(pair("视频生成进度", "Video generation progress"), trimmed(record?.taskNo) || row.sceneId, status.createPercentProgress({ percent }));
      };
      const service = await deps.tasks();
      const check = () => input.token.stopped;
      const picture = absolute(row.picture);
      const url = input.option.service.startsWith("wanvideo")
        ? await service.wan_video_generate_video(projectCode(input.projectId), input.option.taskCode, row.prompt, null, picture, seconds, input.resolution, size.aspectRatio, size.width, size.height, onProgress, check)
        : await service.comfy_i2v_generate_video(projectCode(input.projectId), input.option.taskCode, row.prompt, null, picture, seconds, size.width, size.height, onProgress, check);
      if (isHttpUrl(url)) await deps.files.downloadFile(input.projectId, `${CLIPS_DIR}/${row.sceneId}.mp4`, String(url).trim());
      else noAddress.push(row.sceneId);
    }
    if (input.token.stopped) return "stopped";
    if (noAddress.length) {
      // A shot whose result is no address made no clip: the run says so instead of claiming success.
      const warning = noAddressWarning("clips", noAddress, pick);
      toast.warning(warning.toast);
      status.warning(warning.status);
      return "warning";
    }
    toast.success(pair("视频片段生成完成", "Video clips finished"));
    status.success(pair("视频片段生成完成", "Video clips finished"));
    return "completed";
  } catch (error) {
    // A stop during the remote task ends its wait with the task client's cancellation: the stop's
    // own line already stands, so it is not reported as a failure.
    if (input.token.stopped || isStopError(error)) return "stopped";
    const message = messageOf(error);
    toast.error(pair(`视频片段生成失败：${message}`, `Video clip generation failed: ${message}`));
    status.error(pair("视频片段生成失败", "Video clip generation failed"), message);
    return "failed";
  }
}
