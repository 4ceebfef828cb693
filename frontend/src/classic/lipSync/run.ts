// Lip-sync loading, face detection and generation.
import { isStopError } from "@/lib/workspace/runs";
import { isHttpUrl, isObject, messageOf, objects, parseOr, partOf, projectCode, readOrEmpty, resolutionOf, trimmed, type Json, type SectionDeps, type StopToken } from "../common";
import { noAddressWarning } from "../clips/run";
import { storyboardShotNames } from "../clips/model";
import {
  buildLipSyncRows,
  DELETED_FILE,
  FACE_DATA_FILE,
  FACES_DIR,
  identifiedFace,
  readDeleted,
  readFaceData,
  readSelection,
  SELECTION_FILE,
  type FaceData,
  type FaceService,
  type LipSyncRow,
} from "./model";
import { pair } from "../texts";

export interface LipSyncData {
  project: Json | null;
  rows: LipSyncRow[];
  selection: Record<string, number>;
  faceData: Record<string, FaceData>;
  /** Names in the face folder itself (the first frames of earlier detections). */
  frames: string[];
}

export async function loadLipSync(deps: Pick<SectionDeps, "files" | "media">, projectId: string): Promise<LipSyncData> {
  const { files } = deps;
  const project = (await files.get(projectId)) as Json | null;
  const [scripts, audioFiles, clips, selectionText, deletedText, faceText, frames] = await Promise.all([
    files.listProjectFiles(projectId, "assets/script", "json"),
    files.listProjectFiles(projectId, "assets/audios"),
    files.listProjectFiles(projectId, "output/videos", "mp4"),
    readOrEmpty(files, projectId, SELECTION_FILE),
    readOrEmpty(files, projectId, DELETED_FILE),
    readOrEmpty(files, projectId, FACE_DATA_FILE),
    files.listProjectFiles(projectId, FACES_DIR).catch(() => [] as string[]),
  ]);
  const storyboards = await Promise.all(
    storyboardShotNames(scripts).map(async (name) => {
      const raw = await files.readProjectTextFile(projectId, `assets/script/${name}`);
      return { part: partOf(name, "voice_scenes_out_part"), doc: raw.trim() ? (JSON.parse(raw) as unknown) : null };
    }),
  );
  const durations: Record<string, number | null> = {};
  await Promise.all(audioFiles.map(async (f) => void (durations[f] = await deps.media.getAudioDurationFromFilename(f).catch(() => null))));
  const selection = readSelection(parseOr(selectionText, {}));
  const deleted = readDeleted(parseOr(deletedText, {}));
  const base = { storyboards, clips, audioFiles, deleted, selection, durations };
  const ids = buildLipSyncRows({ ...base, faces: {} }).map((r) => r.sceneId);
  const faces: Record<string, string[]> = {};
  await Promise.all(ids.map(async (id) => void (faces[id] = await files.listProjectFiles(projectId, `${FACES_DIR}/${id}`).catch(() => []))));
  return { project, rows: buildLipSyncRows({ ...base, faces }), selection, faceData: readFaceData(parseOr(faceText, {})), frames: frames.map((f) => f.split("/").pop() ?? f) };
}

const percentOf = (record: Json) => {
  const reported = Number(record?.progress);
  return Math.min(95, Math.max(10, reported > 0 ? reported : 35));
};

export async function detectFaces(
  input: { projectId: string; data: LipSyncData; rows: LipSyncRow[]; service: FaceService },
  deps: SectionDeps,
): Promise<boolean> {
  const { status, toast, files } = deps;
  const project = input.data.project ?? ((await files.get(input.projectId)) as Json | null);
  const absolute = (rel: string) => files.buildAbsoluteProjectPath(project as { projectPath?: string }, rel);
  const faceData: Record<string, FaceData> = { ...input.data.faceData };
  const selection = { ...input.data.selection };
  const stale: string[] = [];
  const n = input.rows.length;
  try {
    for (let i = 0; i < n; i++) {
      const row = input.rows[i];
      const clip = absolute(row.source);
      const frame = absolute(`${FACES_DIR}/${row.sceneId}_first_frame.jpg`);
      const folder = absolute(`${FACES_DIR}/${row.sceneId}`);
      if (!clip || !frame || !folder) continue;
      status.running(pair("正在识别人脸", "Identifying faces"), `${i + 1}/${n} ${row.sceneId}`, status.createPercentProgress({ percent: Math.round((i / n) * 95) }));
      await deps.media.extractFirstFrame(clip, frame);
      const service = await deps.tasks();
      const result = await service.s2v_detect_faces(projectCode(input.projectId), frame, clip, 0.5, row.voiceRole || null, input.service.taskCode, input.service.service, (record: Json) =>
        status.running(pair("人脸识别进度", "Face identification progress"), trimmed(record?.taskNo) || row.sceneId, status.createPercentProgress({ percent: percentOf(record) })),
      );
      const records = objects((result as Json).detail);
      const faces: Json[] = [];
      for (let k = 0; k < records.length; k++) {
        const face = records[k];
        const url = trimmed(face.imageUrl) || trimmed(face.faceUrl) || trimmed(face.url);
        const localPath = `${FACES_DIR}/${row.sceneId}/face_${k}.jpg`;
        if (url) await files.downloadFile(input.projectId, localPath, url);
        faces.push({ ...face, localPath });
      }
      // Face files of an earlier detection numbered from the new count up would stay listed and
      // choosable with a selection that no longer means the same face.
      stale.push(
        ...(await files.listProjectFiles(input.projectId, `${FACES_DIR}/${row.sceneId}`).catch(() => [] as string[]))
          .map((f) => /^face_(\d+)\.jpg$/i.exec(f.split("/").pop() ?? ""))
          .filter((m): m is RegExpExecArray => m !== null && Number(m[1]) >= records.length)
          .map((m) => `${FACES_DIR}/${row.sceneId}/${m[0]}`),
      );
      const total = Number((result as Json).totalCount);
      faceData[row.sceneId] = { faces, totalCount: Number.isFinite(total) && isObject(result) && (result as Json).totalCount !== undefined ? total : faces.length };
      const selected = Number((result as Json).selectedIndex);
      if (Number.isInteger(selected) && selected >= 0 && selected < faces.length) selection[row.sceneId] = selected;
      // A stored choice past the new faces would show a face file that no longer belongs to this
      // detection and send the generic task: it falls back to the first face.
      else if (selection[row.sceneId] !== undefined && selection[row.sceneId] >= faces.length) {
        if (faces.length) selection[row.sceneId] = 0;
        else delete selection[row.sceneId];
      }
    }
    // The records are written before the old faces go, so a failed write leaves the files they name.
    await files.writeProjectTextFile(input.projectId, SELECTION_FILE, JSON.stringify(selection));
    await files.writeProjectTextFile(input.projectId, FACE_DATA_FILE, JSON.stringify(faceData));
    if (stale.length) await files.deleteProjectFiles(input.projectId, stale);
    toast.success(pair("批量人脸识别完成", "Face identification complete"));
    status.success(pair("批量人脸识别完成", "Face identification complete"));
    return true;
  } catch (error) {
    const message = messageOf(error);
    toast.error(pair(`人脸识别失败：${message}`, `Face identification failed: ${message}`));
    status.error(pair("人脸识别失败", "Face identification failed"), message);
    return false;
  }
}

export type LipSyncOutcome = "completed" | "warning" | "stopped" | "failed";

export async function generateLipSync(
  input: { projectId: string; data: LipSyncData; rows: LipSyncRow[]; token: StopToken },
  deps: SectionDeps,
  pick?: (zh: string, en: string) => string,
): Promise<LipSyncOutcome> {
  const { status, toast, files } = deps;
  const project = input.data.project ?? ((await files.get(input.projectId)) as Json | null);
  const size = resolutionOf(project);
  const absolute = (rel: string) => files.buildAbsoluteProjectPath(project as { projectPath?: string }, rel);
  const noAddress: string[] = [];
  const n = input.rows.length;
  const stopped = () => {
    toast.info(pair("已停止当前对口型生成任务", "Lip-sync generation stopped"));
    status.idle(pair("已停止当前对口型生成任务", "Lip-sync generation stopped"));
    return "stopped" as const;
  };
  try {
    for (let i = 0; i < n && !input.token.stopped; i++) {
      const row = input.rows[i];
      status.running(pair("正在生成对口型", "Generating lip-sync"), `${i + 1}/${n} ${row.sceneId}`, status.createPercentProgress({ percent: Math.round((i / n) * 95) }));
      const onProgress = (record: Json) =>
        status.running(pair("对口型生成进度", "Lip-sync progress"), trimmed(record?.taskNo) || row.sceneId, status.createPercentProgress({ percent: percentOf(record) }));
      const check = () => input.token.stopped;
      const service = await deps.tasks();
      const face = identifiedFace(input.data.faceData, input.data.selection, row.sceneId);
      const args = [absolute(row.source), absolute(row.speech), absolute(row.face), row.duration] as const;
      const url = face
        ? await service.kling_s2v_generate_video(projectCode(input.projectId), ...args, face.sessionId, face.faceId, size.width, size.height, 24, onProgress, check)
        : await service.s2v_generate_video(projectCode(input.projectId), ...args, size.width, size.height, 24, onProgress, check);
      if (isHttpUrl(url)) await files.downloadFile(input.projectId, row.output, String(url).trim());
      else noAddress.push(row.sceneId);
    }
    if (input.token.stopped) return stopped();
    if (noAddress.length) {
      const warning = noAddressWarning("lip-sync", noAddress, pick);
      toast.warning(warning.toast);
      status.warning(warning.status);
      return "warning";
    }
    toast.success(pair("对口型视频生成完成", "Lip-sync videos finished"));
    status.success(pair("对口型视频生成完成", "Lip-sync videos finished"));
    return "completed";
  } catch (error) {
    // The project's cancellation during a remote task ends its wait with the task client's text: a stop.
    if (input.token.stopped || isStopError(error)) return stopped();
    const message = messageOf(error);
    toast.error(pair(`对口型视频生成失败：${message}`, `Lip-sync video generation failed: ${message}`));
    status.error(pair("对口型视频生成失败", "Lip-sync video generation failed"), message);
    return "failed";
  }
}
