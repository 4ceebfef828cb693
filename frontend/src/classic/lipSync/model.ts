// Lip-sync rows: spoken non-narrator shots with a clip, their speech and detected faces.
import { baseName, isObject, objects, pad2, text, trimmed, voiceShotsOf, type Json } from "../common";
import { numericCompare } from "../clips/model";

export const FACES_DIR = "assets/s2v_faces";
export const SELECTION_FILE = `${FACES_DIR}/face_selection.json`;
export const FACE_DATA_FILE = `${FACES_DIR}/identify_face_data.json`;
export const DELETED_FILE = `${FACES_DIR}/deleted.json`;

const SILENT = ["旁白", "", "空", "无", "系统", "系统音"];
const FACE_EXT = /\.(png|jpe?g|webp)$/i;
const natural = new Intl.Collator("en", { numeric: true });

export function isLipSyncShot(shot: Json): boolean {
  const narrator = trimmed(shot.narrator_instructions ?? shot.narrator_instruction);
  const voiceType = trimmed(shot.voice_type);
  return !SILENT.includes(narrator) && voiceType !== "无" && voiceType !== "内心os";
}

export function lipSyncShotId(shot: Json, part: number | null, position: number): string {
  const raw = text(shot.scene_id ?? shot.scene_number ?? shot.id).trim();
  if (/^EP\d+_SC\d+/i.test(raw)) return raw.toUpperCase();
  const n = Number.parseInt(raw, 10);
  return `EP${pad2(part && part > 0 ? part : 1)}_SC${pad2(Number.isFinite(n) && n > 0 ? n : position)}`;
}

export function readSelection(doc: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isObject(doc)) return out;
  for (const [k, v] of Object.entries(doc)) {
    const n = typeof v === "number" ? v : typeof v === "string" ? Number.parseInt(v, 10) : NaN;
    if (Number.isInteger(n) && n >= 0) out[k.toUpperCase()] = n;
  }
  return out;
}

export function readDeleted(doc: unknown): Set<string> {
  let list: unknown[] = [];
  if (isObject(doc) && Array.isArray(doc.deleted)) list = doc.deleted;
  else if (isObject(doc) && Array.isArray(doc.scenes)) list = doc.scenes;
  else if (Array.isArray(doc)) list = doc;
  else if (isObject(doc)) list = Object.entries(doc).filter(([, v]) => v === true || v === 1 || v === "true").map(([k]) => k);
  return new Set(list.map((v) => text(v).trim().toUpperCase()).filter(Boolean));
}

export interface FaceData {
  faces: Json[];
  totalCount: number;
}

export interface LipSyncRow {
  sceneId: string;
  part: number | null;
  title: string;
  voiceRole: string;
  voiceContent: string;
  source: string;
  speech: string;
  output: string;
  face: string;
  faces: string[];
  duration: number | null;
  hasSpeech: boolean;
  hasFaces: boolean;
  hasOutput: boolean;
  missing: string[];
}

export function speechOf(id: string, audioFiles: string[]): string {
  const names = audioFiles.map(baseName);
  const exact = names.find((f) => f === `${id}.wav`) ?? names.find((f) => f === `${id}.mp3`);
  return exact ?? names.find((f) => f.toUpperCase().startsWith(`${id.toUpperCase()}_`)) ?? "";
}

export function buildLipSyncRows(input: {
  storyboards: { part: number | null; doc: unknown }[];
  clips: string[];
  audioFiles: string[];
  deleted: Set<string>;
  selection: Record<string, number>;
  faces: Record<string, string[]>;
  durations: Record<string, number | null>;
}): LipSyncRow[] {
  const names = input.clips.map(baseName);
  const clipIds = new Set(names.filter((f) => /\.mp4$/i.test(f) && !/_s2v\.mp4$/i.test(f)).map((f) => f.replace(/\.mp4$/i, "").toUpperCase()));
  const outputs = new Set(names.filter((f) => /_s2v\.mp4$/i.test(f)).map((f) => f.replace(/_s2v\.mp4$/i, "").toUpperCase()));
  const rows = new Map<string, LipSyncRow>();
  for (const { part, doc } of input.storyboards) {
    voiceShotsOf(doc).forEach((shot, index) => {
      if (!isLipSyncShot(shot)) return;
      const id = lipSyncShotId(shot, part, index + 1);
      if (!clipIds.has(id) || input.deleted.has(id)) return;
      const speech = speechOf(id, input.audioFiles);
      const faces = [...(input.faces[id] ?? [])].filter((f) => FACE_EXT.test(f)).map(baseName).sort(natural.compare).map((f) => `${FACES_DIR}/${id}/${f}`);
      const chosen = faces[input.selection[id] ?? -1] ?? faces[0] ?? "";
      const missing = [speech ? "" : "缺少音频", faces.length ? "" : "未识别人脸"].filter(Boolean);
      rows.set(id, {
        sceneId: id,
        part,
        title: text(shot.scene_title ?? shot.title),
        voiceRole: trimmed(shot.narrator_instructions ?? shot.narrator_instruction),
        voiceContent: text(shot.voice_content),
        source: `output/videos/${id}.mp4`,
        speech: speech ? `assets/audios/${speech}` : "",
        output: `output/videos/${id}_s2v.mp4`,
        face: chosen,
        faces,
        duration: speech ? (input.durations[speech] ?? null) : null,
        hasSpeech: Boolean(speech),
        hasFaces: faces.length > 0,
        hasOutput: outputs.has(id),
        missing,
      });
    });
  }
  return [...rows.values()].sort((a, b) => numericCompare(a.sceneId, b.sceneId));
}

export const eligibleLipSync = (rows: LipSyncRow[]) => rows.filter((r) => r.hasSpeech && r.hasFaces);

export interface FaceService {
  name: string;
  service: string;
  taskCode: string;
}

export function faceServices(items: unknown): FaceService[] {
  return objects(items)
    .map((item) => {
      const v = isObject(item.value) ? item.value : {};
      return { name: trimmed(item.title) || trimmed(v.title) || trimmed(item.code), service: trimmed(v.service), taskCode: trimmed(v.taskCode) || trimmed(v.task_code) };
    })
    .filter((s) => s.name && s.service && s.taskCode);
}

/** The identified face at the row's selection, with both ids, or null. */
export function identifiedFace(data: Record<string, FaceData>, selection: Record<string, number>, id: string): { sessionId: string; faceId: string } | null {
  const face = data[id]?.faces?.[selection[id] ?? 0];
  if (!isObject(face)) return null;
  const sessionId = trimmed(face.sessionId ?? face.session_id);
  const faceId = trimmed(face.faceId ?? face.face_id);
  return sessionId && faceId ? { sessionId, faceId } : null;
}

export function readFaceData(doc: unknown): Record<string, FaceData> {
  const out: Record<string, FaceData> = {};
  if (!isObject(doc)) return out;
  for (const [k, v] of Object.entries(doc)) if (isObject(v)) out[k.toUpperCase()] = { faces: objects(v.faces), totalCount: Number(v.totalCount) || 0 };
  return out;
}
