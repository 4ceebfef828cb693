// Speech synthesis: voice shots (ids as written), the voice mapping lookup and speech file names.
import { firstText, isObject, pad2, text, trimmed, voiceShotsOf, type Json } from "../common";

export const AUDIO_DIR = "assets/audios";

export interface VoiceShot {
  sceneId: string;
  part: number | null;
  partLabel: string;
  narratorText: string;
  voiceRole: string;
  voiceContent: string;
  sceneText: string;
  characters: unknown;
}

export function voiceShotsOfFile(doc: unknown, part: number | null, fileName: string): VoiceShot[] {
  return voiceShotsOf(doc).map((shot: Json) => {
    const narratorText = firstText(shot, ["narrator_instructions", "narrator_instruction", "character", "narratorText", "narrator"]);
    return {
      sceneId: text(shot.scene_id ?? shot.sceneId ?? shot.scene_number),
      part,
      partLabel: part !== null ? `EP${pad2(part)}` : fileName,
      narratorText,
      voiceRole: firstText(shot, ["voice_role", "voiceRole"]) || narratorText,
      voiceContent: text(shot.voice_content ?? shot.voiceContent),
      sceneText: text(shot.scene_content ?? shot.sceneText ?? shot.content),
      characters: shot.characters,
    };
  });
}

export interface VoiceChoice {
  voice: string;
  speed: number;
}

export function readTtsMapping(doc: unknown): Record<string, VoiceChoice> {
  if (!isObject(doc)) return {};
  const map = isObject(doc.character_voice_mapping) ? doc.character_voice_mapping : doc;
  const out: Record<string, VoiceChoice> = {};
  for (const [key, value] of Object.entries(map)) {
    const name = key.trim();
    if (!name) continue;
    const voice = typeof value === "string" ? value.trim() : isObject(value) ? firstText(value, ["voice_name", "voice", "name"]) : "";
    if (!voice) continue;
    const speed = isObject(value) && typeof value.speed === "number" && value.speed > 0 ? value.speed : 1;
    out[name] = { voice, speed };
  }
  return out;
}

const normalizeSpeaker = (s: string) =>
  s
    .replace(/\u200B|\u200C|\u200D|\uFEFF/g, "")
    .replace(/\u3000/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();

export function lookupVoice(mapping: Record<string, VoiceChoice>, speaker: string): VoiceChoice | null {
  if (mapping[speaker]) return mapping[speaker];
  const want = normalizeSpeaker(speaker);
  const key = Object.keys(mapping).find((k) => normalizeSpeaker(k) === want);
  return key ? mapping[key] : null;
}

export const speakerOf = (shot: VoiceShot) => (shot.voiceRole || shot.narratorText).trim();

export const speechFileName = (sceneId: string, seconds: number | null) => `${sceneId}_${(seconds ?? 0).toFixed(2)}s.wav`;

/** Whether a file of assets/audios is the speech of the shot. */
export function isSpeechOf(fileName: string, sceneId: string): boolean {
  const m = /^(.*?)(?:_\d+(?:\.\d+)?s)?\.(wav|mp3|m4a|aac)$/i.exec(fileName);
  return Boolean(m) && m![1] === sceneId;
}

export function workList(shots: VoiceShot[], audioFiles: string[], skipExisting: boolean): VoiceShot[] {
  return shots.filter((s) => s.voiceContent.trim() && s.sceneId).filter((s) => !skipExisting || !audioFiles.some((f) => isSpeechOf(f, s.sceneId)));
}

export function missingVoices(shots: VoiceShot[], mapping: Record<string, VoiceChoice>): string[] {
  return [...new Set(shots.map(speakerOf).filter((s) => s && !(s in mapping)))];
}

/** The audio address and duration of a synthesis result. */
export function readSpeechResult(resultData: unknown): { url: string; duration: number | null } {
  const r = isObject(resultData) ? resultData : {};
  const url = trimmed(r.url) || trimmed(r.fileUrl) || trimmed(r.result);
  const info = (isObject(r.audioInfo) ? r.audioInfo : isObject(r.audio_info) ? r.audio_info : {}) as Json;
  const raw = info.duration ?? r.duration;
  const duration = typeof raw === "number" ? raw : Number.parseFloat(text(raw));
  return { url, duration: Number.isFinite(duration) && duration > 0 ? duration : null };
}
