// Voice and sound tasks: speech of one voice and audio made from a prompt and references.
import { ChatTasks } from "./chatTasks";
import { orNull, text, type Check, type Progress } from "./generationTaskCore";
import { TaskError, taskText } from "./taskErrors";
import { isSuccessStatus, type TaskRecord } from "./taskService";

export class AudioTasks extends ChatTasks {
  async tts_generate_single_voice(
    project_code: string,
    voice_name: string,
    content: string,
    language = "auto",
    speed = 2.5,
    temperature = 1,
    topP = 0.8,
    topK = 30,
    repetitionPenalty = 10,
    lengthPenalty = 0,
    numBeams = 3,
    maxMelTokens = 600,
    on_progress?: Progress,
    check?: Check,
  ): Promise<unknown> {
    const record = await this.typedTask(
      project_code,
      "tts_single_voice",
      { type: "tts_single_voice", voiceName: voice_name, text: content, language, speed, temperature, topP, topK, repetitionPenalty, lengthPenalty, numBeams, maxMelTokens },
      0.5,
      1,
      on_progress,
      check,
    );
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, taskText("TTS生成失败，未知错误", "TTS generation failed with an unknown error"));
    return record.resultData;
  }

  async submit_seed_audio_task(project_code: string, prompt: string, task_code: string, image_paths?: string[] | null, video_paths?: string[] | null, audio_paths?: string[] | null, durationSeconds?: number | null, _timeout?: number, on_progress?: Progress, check?: Check, on_submitted?: ((data: TaskRecord) => unknown) | null): Promise<string> {
    const body = text(prompt);
    if (!body) throw new TaskError("invalid-input", taskText("音频生成提示词不能为空", "The audio prompt must not be empty"));
    const [imageUrls, videoUrls, audioUrls] = [await this.resolveReferenceUrls(image_paths), await this.resolveReferenceUrls(video_paths), await this.resolveReferenceUrls(audio_paths)];
    const record = await this.submit_task_auto({
      project_code: this.requireProject(project_code),
      task_code,
      input_params: { prompt: body, durationSeconds: orNull(durationSeconds), imageUrls, videoUrls, audioUrls },
      sleep_after_submit: 2,
      poll_interval: 3,
      on_progress,
      on_submitted,
      check_cancelled_callback: check,
    });
    return this.resultAddress(record, "audioUrl", taskText("Seed Audio 音频生成失败", "Seed Audio generation failed"), taskText("Seed Audio 音频生成成功但未返回音频URL", "Seed Audio succeeded but returned no audio URL"));
  }
}
