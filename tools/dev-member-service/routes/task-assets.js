// Fixtures of the asset library's tasks, on top of routes/task.js.
//
// How a test drives them (POST /__control/state; every key is replaced whole):
//   taskChatFixtures  {taskCode: {json, wrap?}}: the chat answer of that code is `json` written as
//                     "fenced" (default: a ```json block with a line before it), "prose" (the JSON
//                     between two sentences), "data" ({"data": json}) or "plain" (the JSON alone)
//   taskFailures      {taskCode: message}: every task of that code ends failed with the message
//   imageFailNames    [text]: an image task whose prompt contains one of them ends failed with
//                     "图片生成失败：<text>"
//   imageNonUrl       text: image tasks answer this text (not a URL) as their picture
//   seedAudio         {seconds (default 6.3), nonUrl?}: `seed_audio_cn` answers a WAV of that
//                     length at a URL ending ".wav?x=1", or the `nonUrl` text instead of a URL;
//                     a task script's `result.audioSeconds` still wins
// GET /__control/state `taskOpen` {now, max}: tasks submitted and not yet answered with a terminal
// status, now and at most at once since the start or the last reset (or since a test sets it).
// The state's `configItems` also gets a default `premium_pipeline_asset_image_model_dropdown`.
'use strict';

const results = require('../results');
const task = require('./task');

const TERMINAL = new Set(['success', 'succeeded', 'completed', 'complete', 'done', 'failed', 'failure', 'error',
  'cancelled', 'canceled', 'timeout', 'timed_out']);
const IMAGE_TYPES = new Set(['nano_image', 'runninghub_image']);
const DEFAULT_AUDIO_SECONDS = 6.3;

// Task numbers counted open; kept apart from the state, which tests read as JSON.
let open = new Set();

const modelItem = (code, title, service, taskCode) => ({ code, title, subtitle: '', description: '', value: { value: code, service, taskCode }, extra: null });

function imageModels(t) {
  return [
    modelItem('seedream', t('Seedream 图片', 'Seedream image'), 'seedream', 'rh_image_generate'),
    modelItem('nanobanana', t('NanoBanana 图片', 'NanoBanana image'), 'nanobanana', 'nanobanana_image'),
  ];
}

function initialState(state) {
  open = new Set();
  state.taskOpen = { now: 0, max: 0 };
  state.taskChatFixtures = {};
  state.taskFailures = {};
  state.imageFailNames = [];
  state.imageNonUrl = null;
  state.seedAudio = { seconds: DEFAULT_AUDIO_SECONDS };
  state.configItems = state.configItems || {};
  for (const [language, t] of [['zh-CN', (zh) => zh], ['en-US', (_zh, en) => en]]) {
    state.configItems[language] = state.configItems[language] || {};
    state.configItems[language].premium_pipeline_asset_image_model_dropdown = imageModels(t);
  }
}

function chatAnswer(fixture) {
  const json = JSON.stringify(fixture.json, null, 2);
  switch (fixture.wrap) {
    case 'prose': return `好的，下面是整理后的结果：\n${json}\n如需调整请告诉我。`;
    case 'data': return JSON.stringify({ data: fixture.json });
    case 'plain': return json;
    default: return `以下是结果：\n\`\`\`json\n${json}\n\`\`\``;
  }
}

const failed = (message) => Object.assign(new Error(message), { failed: message });

function result(ctx, t, options) {
  const state = ctx.state;
  const input = t.inputParams || {};
  const failure = (state.taskFailures || {})[t.taskCode];
  if (typeof failure === 'string') throw failed(failure || '任务失败');

  if (IMAGE_TYPES.has(String(input.type || ''))) {
    const prompt = String(input.prompt || '');
    const name = (state.imageFailNames || []).find((n) => n && prompt.includes(n));
    if (name) throw failed(`图片生成失败：${name}`);
    if (typeof state.imageNonUrl === 'string') return { imageUrl: state.imageNonUrl };
    return undefined;
  }

  if (t.taskCode === 'seed_audio_cn') {
    const audio = state.seedAudio || {};
    if (typeof audio.nonUrl === 'string') return { audioUrl: audio.nonUrl };
    let seconds = Number(options.audioSeconds);
    if (!(seconds > 0)) seconds = Number(audio.seconds);
    if (!(seconds > 0)) seconds = DEFAULT_AUDIO_SECONDS;
    return results.wav(Math.min(600, seconds)).then((made) => ({ audioUrl: `${task.origin(ctx)}/files/results/${made.id}?x=1` }));
  }

  const fixture = (state.taskChatFixtures || {})[t.taskCode];
  if (fixture && typeof fixture === 'object' && input.type === 'chat') return { content: chatAnswer(fixture) };
  return undefined;
}

function count(state) {
  const counter = state.taskOpen || (state.taskOpen = { now: 0, max: 0 });
  counter.now = open.size;
  counter.max = Math.max(Number(counter.max) || 0, open.size);
}

task.addTaskHook({
  submitted(ctx, t) {
    open.add(t.taskNo);
    count(ctx.state);
  },
  result,
  answered(ctx, t, record) {
    if (!TERMINAL.has(String(record.status || '').trim().toLowerCase())) return;
    open.delete(t.taskNo);
    count(ctx.state);
  },
});

module.exports = { initialState };
