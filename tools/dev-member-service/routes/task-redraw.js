// Tasks of the redraw import: style prompt, video understanding and source shots.
//
//   "redraw_prompt_cn" / "redraw_prompt_en" (chat): a style prompt for the asked target.
//   "video_analyze_cn" / "video_analyze_en" (inputParams {videoUrls, prompt}): success with resultData
//     {resultUrl} at an analysis JSON served under /analysis-results/; an inline result is scripted with
//     a status record carrying resultData (routes/task.js taskScripts).
//   "source_shot_part_cn" / "source_shot_part_en" (chat): a "```json" fence holding a shot list.
// {result: {text}} of a script answers that text in place of a made chat reply.
'use strict';

const task = require('./task');

let documents = new Map();

function initialState() {
  documents = new Map();
}

function askedText(t) {
  try {
    return Buffer.from(String(t.inputParams.userMessage || ''), 'base64').toString('utf8').trim();
  } catch (_) {
    return '';
  }
}

const chat = (made) => (_ctx, t, options) => ({ content: typeof options.text === 'string' ? options.text : made(t) });

function register(app) {
  const makers = new Map();
  const add = (codes, maker) => codes.forEach((code) => makers.set(code, maker));
  task.addTaskHook({ result: (ctx, t, options) => (makers.has(t.taskCode) ? makers.get(t.taskCode)(ctx, t, options) : undefined) });
  add(['redraw_prompt_cn'], chat((t) => `转绘风格：${askedText(t) || '真人风格'}，电影级光影，细腻质感，色彩自然统一。`));
  add(['redraw_prompt_en'], chat((t) => `Redraw style: ${askedText(t) || 'live-action'}, cinematic lighting, fine textures, natural consistent colours.`));
  add(['video_analyze_cn', 'video_analyze_en'], (ctx, t) => {
    const id = `a${documents.size + 1}`;
    documents.set(id, JSON.stringify({
      summary: '开发服务视频分析',
      video: (t.inputParams.videoUrls || [])[0] || '',
      scenes: [{ index: 1, start: 0, end: 2, description: '人物站在画面中央' }],
    }));
    return { resultUrl: `${task.origin(ctx)}/analysis-results/${id}.json` };
  });
  add(['source_shot_part_cn', 'source_shot_part_en'], chat(() => [
    '```json',
    JSON.stringify([{ shot: 1, start: 0, end: 2, description: '人物站在画面中央', dialogue: '' }], null, 2),
    '```',
  ].join('\n')));
  app.route('GET', '/analysis-results/:name', (ctx) => {
    const doc = documents.get(String(ctx.params.name).replace(/\.json$/, ''));
    if (doc === undefined) return ctx.send(404, { code: 404, msg: '文件不存在', data: null });
    ctx.send(200, doc, { 'Content-Type': 'application/json; charset=utf-8' });
  });
}

module.exports = { register, initialState };
