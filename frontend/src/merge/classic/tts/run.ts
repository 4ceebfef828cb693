// Speech synthesis loading and the run over the work list.
import { messageOf, projectCode, storyboardFiles, trimmed, type Json, type SectionDeps, type StopToken } from "../common";
import { MAPPING } from "../voice/model";
import { AUDIO_DIR, lookupVoice, readSpeechResult, readTtsMapping, speakerOf, speechFileName, voiceShotsOfFile, type VoiceChoice, type VoiceShot } from "./model";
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
): Promise<{ done: number; error: string }> {
  if (!input.shots.length || !input.data.project) return { done: 0, error: pair("没有可生成的 TTS 场景", "No TTS shots to generate") };
  input.progress(pair(`开始生成：${input.shots.length} 个场景`, `Starting: ${countOf(input.shots.length, "shot")}`));
  let done = 0;
  try {
    // A stop lets the shot in progress finish; closing the project ends the task at the client's check.
    for (const shot of input.shots) {
      if (input.token.stopped) break;
      const speaker = speakerOf(shot);
      const voice = lookupVoice(input.data.mapping, speaker);
      if (!voice) throw new Error(pair(`角色 ${speaker} 未配置音色`, `No voice is set for the character ${speaker}`));
      input.progress(pair(`正在生成 ${shot.sceneId}`, `Generating ${shot.sceneId}`));
      const service = await deps.tasks();
      const result = await service.tts_generate_single_voice(
        projectCode(input.projectId),
        voice.voice,
        shot.voiceContent,
        trimmed(input.data.project.scriptLanguage) || "auto",
        voice.speed,
      );
      const { url, duration } = readSpeechResult(result);
      if (!url) throw new Error(pair(`${shot.sceneId} 生成成功但未返回音频 URL`, `${shot.sceneId} was generated but no audio URL came back`));
      await deps.files.downloadFile(input.projectId, `${AUDIO_DIR}/${speechFileName(shot.sceneId, duration)}`, url);
      done += 1;
    }
    await input.reload();
    input.progress(pair(`生成完成：${done} 个音频`, `Done: ${countOf(done, "audio file")}`));
    return { done, error: "" };
  } catch (error) {
    return { done, error: messageOf(error) };
  }
}
