// The voice prompt, the voice job queue and the four-second limit of character voices.
import { mediaApi } from "@/lib/api";

export const VOICE_SECONDS = 4;
export const VOICE_TRIM_TOLERANCE_SECONDS = 0.1;
export const VOICE_QUEUE_SIZE = 5;
export const VOICE_PROGRESS_TICK_MS = 1500;
export const VOICE_UPLOAD_MIN_SECONDS = 2;
export const VOICE_UPLOAD_MAX_SECONDS = 15;
export const REFERENCE_VIDEO_MAX_SECONDS = 4.5;
export const VOICE_TASK_CODE = "seed_audio_cn";
export const NARRATOR_PROMPT = "自然清晰的普通话中性旁白，沉稳专业、亲切有感染力，语速适中，吐字清楚，适合剧情解说与情绪递进。";

const LATIN = /[A-Za-z]/;
const CJK = /[\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF]/;

export function buildSeedAudioPrompt(name: string, isNarrator = false): string {
  if (isNarrator) return NARRATOR_PROMPT;
  const who = String(name ?? "").trim() || "这个角色";
  const head = `请为角色生成一个 3 秒的音色。角色名：${who}，用很快的语速说出:`;
  if (LATIN.test(who) && !CJK.test(who)) return `${head}I am ${who}，I am${who}`;
  return `${head}我是${who}，我是${who}。`;
}

export interface VoiceQueue {
  enqueue<T>(run: () => Promise<T> | T, onStart?: () => void): Promise<T>;
  getActiveCount(): number;
  getPendingCount(): number;
}

/** First in, first out, at most `limit` jobs at once. */
export function createVoiceQueue(limit = VOICE_QUEUE_SIZE): VoiceQueue {
  const size = Math.max(1, Math.trunc(Number(limit)) || 1);
  const waiting: (() => void)[] = [];
  let active = 0;
  const next = () => {
    while (active < size && waiting.length) waiting.shift()!();
  };
  return {
    enqueue<T>(run: () => Promise<T> | T, onStart?: () => void) {
      return new Promise<T>((resolve, reject) => {
        waiting.push(() => {
          active += 1;
          const done = () => {
            active -= 1;
            next();
          };
          let job: Promise<T>;
          try {
            onStart?.();
            job = Promise.resolve(run());
          } catch (error) {
            done();
            reject(error);
            return;
          }
          job.then(
            (value) => {
              done();
              resolve(value);
            },
            (error) => {
              done();
              reject(error);
            },
          );
        });
        next();
      });
    },
    getActiveCount: () => active,
    getPendingCount: () => waiting.length,
  };
}

export interface TrimMedia {
  trimAudioToDuration(audioFile: string, maxDuration?: number, outputAudio?: string): Promise<unknown>;
  getAudioDuration(audioFile: string): Promise<{ duration: number | null }>;
}

/** Cuts a voice longer than four seconds in place and checks the result. */
export async function trimVoiceToLimit(absolutePath: string, duration: number, media: TrimMedia = mediaApi, trimFailed = "音色截断失败，生成的文件仍超过 4 秒"): Promise<void> {
  if (!Number.isFinite(duration) || duration <= VOICE_SECONDS) return;
  await media.trimAudioToDuration(absolutePath, VOICE_SECONDS);
  const after = Number((await media.getAudioDuration(absolutePath))?.duration);
  if (!Number.isFinite(after) || after <= 0 || after > VOICE_SECONDS + VOICE_TRIM_TOLERANCE_SECONDS) throw new Error(trimFailed);
}
