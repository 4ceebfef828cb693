// Speech recognition and subtitle chat tasks of the merge section.
//
//   "asr_bailian_transcription_v2_cn" / "asr_bailian_transcription_en" (inputParams {audioUrls}):
//     success with resultData {resultUrl} at a recognition JSON served under /asr-results/
//     ({text, sentences: [{begin_time, end_time, text}]}, times in ms).
//   "llm_srt_cn" / "llm_srt_en" (chat; the content is JSON {video: {duration}, scenes: [{voiceContent}]}):
//     a "```srt" fence with one entry per scene's voiceContent, spread evenly over video.duration.
// Scripting (routes/task.js taskScripts): status records such as {status: "succeeded"}, {status: "failed",
// errorMessage: "ASR_RESPONSE_HAVE_NO_WORDS"}, {status: "success", resultData: {}} (no resultUrl) or an
// inline resultData; {result: {text}} answers that text in place of the made reply (e.g. one without "-->").
'use strict';

const task = require('./task');

const ASR_CODES = ['asr_bailian_transcription_v2_cn', 'asr_bailian_transcription_en'];
const SRT_CODES = ['llm_srt_cn', 'llm_srt_en'];

let documents = new Map();

function initialState() {
  documents = new Map();
}

function serveJson(ctx, value) {
  const id = `r${documents.size + 1}`;
  documents.set(id, JSON.stringify(value));
  return `${task.origin(ctx)}/asr-results/${id}.json`;
}

function srtTime(ms) {
  const t = Math.max(0, Math.round(ms));
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${p(Math.floor(t / 3600000))}:${p(Math.floor(t / 60000) % 60)}:${p(Math.floor(t / 1000) % 60)},${p(t % 1000, 3)}`;
}

function decodedContent(task_) {
  try {
    return JSON.parse(Buffer.from(String(task_.inputParams.userMessage || ''), 'base64').toString('utf8'));
  } catch (_) {
    return {};
  }
}

function srtReply(content) {
  const scenes = Array.isArray(content.scenes) ? content.scenes : [];
  const duration = Number(content.video && content.video.duration) > 0 ? Number(content.video.duration) : 3;
  const span = (duration * 1000) / Math.max(1, scenes.length);
  const entries = scenes.map((s, i) => `${i + 1}\n${srtTime(i * span)} --> ${srtTime((i + 1) * span - 1)}\n${String(s.voiceContent || '')}`);
  return `\`\`\`srt\n${entries.join('\n\n')}\n\`\`\``;
}

function register(app) {
  task.addTaskHook({
    result(ctx, t, options) {
      if (ASR_CODES.includes(t.taskCode)) {
        return {
          resultUrl: serveJson(ctx, {
            text: '开发服务识别文本',
            sentences: [{ begin_time: 0, end_time: 1000, text: '开发服务识别文本' }],
          }),
        };
      }
      if (SRT_CODES.includes(t.taskCode)) return { content: typeof options.text === 'string' ? options.text : srtReply(decodedContent(t)) };
      return undefined;
    },
  });
  app.route('GET', '/asr-results/:name', (ctx) => {
    const doc = documents.get(String(ctx.params.name).replace(/\.json$/, ''));
    if (doc === undefined) return ctx.send(404, { code: 404, msg: '文件不存在', data: null });
    ctx.send(200, doc, { 'Content-Type': 'application/json; charset=utf-8' });
  });
}

module.exports = { register, initialState };
