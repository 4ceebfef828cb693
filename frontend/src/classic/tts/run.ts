// Speech synthesis loading and the run over the work list.
import { messageOf, projectCode, storyboardFiles, trimmed, type Json, type SectionDeps, type StopToken } from "../common";
import { MAPPING } from "../voice/model";
import { AUDIO_DIR, isSpeechOf, lookupVoice, readSpeechResult, readTtsMapping, speakerOf, speechFileName, voiceShotsOfFile, type VoiceChoice, type VoiceShot } from "./model";
import { countOf, pair } from "../texts";

export interface TtsData {
  project: Json | null;
  shots: VoiceShot[];
  audioFiles: string[];
  mapping: Record<string, VoiceChoice>;
  storyboardCount: number;
}

const MISSING = /not found|no such file|不存在|未找到/i;

export async function loadTts(deps: Pick<SectionDeps, "files">, projectId: string): Promise<TtsData> {
  const { files } = deps;
  const [project, boards, audioFiles] = await Promise.all([files.get(projectId) as Promise<Json | null>, storyboardFiles(files, projectId), files.listProjectFiles(projectId, AUDIO_DIR)]);
  const shots = (
    await Promise.all(
      boards.map(async (b) => {
        const raw = await files.readProjectTextFile(projectId, b.path);
        return voiceShotsOfFile(raw.trim() ? JSON.parse(raw) : null, b.part, b.name);
      }),
    )
  ).flat();
  let mapping: Record<string, VoiceChoice> = {};
  let raw = "";
  try {
    raw = await files.readProjectTextFile(projectId, MAPPING);
  } catch (error) {
    if (!MISSING.test(messageOf(error))) throw error;
  }
  if (raw.trim()) {
    try {
      mapping = readTtsMapping(JSON.parse(raw));
    } catch (error) {
      throw new Error(pair(`角色音色配置解析失败：${messageOf(error)}`, `Failed to read the character voice settings: ${messageOf(error)}`), { cause: error });
    }
  }
  return { project, shots, audioFiles, mapping, storyboardCount: boards.length };
}

export async function runTts(
  input: { projectId: string; data: TtsData; shots: VoiceShot[]; token: StopToken; progress(text: string): void; reload(): Promise<unknown> },
  deps: SectionDeps,
): Promise<{ done: number; error: string; memberName?: string }> {
  const { status } = deps;
  if (!input.shots.length || !input.data.project) return { done: 0, error: pair("没有可生成的 TTS 场景", "No TTS shots to generate") };
  // Each progress text is also the section's status line, so the bar and its history follow the run.
  const say = (text: string, detail?: string, completed?: number) => {
    input.progress(text);
    status.running(text, detail, completed === undefined ? undefined : status.createCountProgress({ completed, total: input.shots.length }));
  };
  say(pair(`开始生成：${input.shots.length} 个场景`, `Starting: ${countOf(input.shots.length, "shot")}`), undefined, 0);
  let done = 0;
  try {
    // A stop lets the shot in progress finish; closing the project ends the task at the client's check.
    for (const shot of input.shots) {
      if (input.token.stopped) break;
      const speaker = speakerOf(shot);
      const voice = lookupVoice(input.data.mapping, speaker);
      if (!voice) throw new MissingVoiceError(speaker);
      const line = pair(`正在生成 ${shot.sceneId}`, `Generating ${shot.sceneId}`);
      say(line, speaker, done);
      const service = await deps.tasks();
      const onProgress = (record: Json) => {
        if (trimmed(record?.taskNo)) status.running(line, `TaskNo: ${trimmed(record.taskNo)}`, status.createCountProgress({ completed: done, total: input.shots.length }));
      };
      const result = await service.tts_generate_single_voice(
        projectCode(input.projectId),
        voice.voice,
        shot.voiceContent,
        trimmed(input.data.project.scriptLanguage) || "auto",
        voice.speed,
        undefined,
        undefined,
        undefined,
        undefined,
        undefined,
        undefined,
        undefined,
        onProgress,
      );
      const { url, duration } = readSpeechResult(result);
      if (!url) throw new Error(pair(`${shot.sceneId} 生成成功但未返回音频 URL`, `${shot.sceneId} was generated but no audio URL came back`));
      const name = speechFileName(shot.sceneId, duration);
      await deps.files.downloadFile(input.projectId, `${AUDIO_DIR}/${name}`, url);
      await dropOlderSpeech(deps, input.projectId, shot.sceneId, name);
      done += 1;
    }
    await input.reload();
    const text = pair(`生成完成：${done} 个音频`, `Done: ${countOf(done, "audio file")}`);
    input.progress(text);
    status.success(text, undefined, status.createCountProgress({ completed: done, total: input.shots.length }));
    return { done, error: "" };
  } catch (error) {
    const message = messageOf(error);
    status.error(message);
    return { done, error: message, memberName: error instanceof MissingVoiceError ? error.speaker : "" };
  }
}

/** A speaker without a voice; the section shows the name apart, as the member's own text. */
class MissingVoiceError extends Error {
  readonly speaker: string;
  constructor(speaker: string) {
    super(pair(`角色 ${speaker} 未配置音色`, `No voice is set for the character ${speaker}`));
    this.speaker = speaker;
  }
}

/**
 * The clip and lip-sync sections take a shot's first speech file: once the new one is written, the
 * shot's other speech files (an older length, another format) go, so they read the new speech.
 */
async function dropOlderSpeech(deps: SectionDeps, projectId: string, sceneId: string, keep: string) {
  const listed = await deps.files.listProjectFiles(projectId, AUDIO_DIR);
  const older = listed.filter((f) => f !== keep && isSpeechOf(f, sceneId)).map((f) => `${AUDIO_DIR}/${f}`);
  if (older.length) await deps.files.deleteProjectFiles(projectId, older);
}
