// Generation tasks under /member/task/: uploads, error logs, submit, status, downloads, and the files
// they point at under /files/.
//
// How a test drives them (besides the general /__control/ paths of server.js):
//   GET  /__control/requests   every request in order; multipart ones list their parts
//                              [{name, fileName, type, size, sha256, text?}]
//   GET  /__control/state      `task`: {uploads: [{id, prefix, name, type, size, sha256, url}],
//                              errorLogs: [{parts}], tasks: {taskNo: {taskNo, projectCode, taskCode, files,
//                              inputParams, memberId, statusCalls}}, seq}; task numbers are "T1", "T2", ...
//                              from the start or the last reset
//   POST /__control/state      {taskScripts: {key: script}}: what submit and status answer. The key is a
//                              task number, else a task code, else "*". A script is a list of records, or
//                              {submit?, records?, result?}:
//                                submit   fields laid over the submit reply's data (e.g. executionMode
//                                         "SYNC", status "success"), or {$envelope: {...}} answered whole
//                                records  the status replies in turn, the last one repeating: fields laid
//                                         over {taskNo, projectCode, taskCode, status "running", progress 0},
//                                         or {$envelope: {...}} answered whole (e.g. a reply without data).
//                                         A success record without `resultData` gets the made result.
//                                result   {shape: "object" (default) | "json" (JSON text) | "url" (the bare
//                                         URL or text), audioSeconds, text}
//                              Without a script the first status call answers success with the made result.
//   POST /__control/state      {taskChatTexts: {taskCode: text}}: chat answers per task code
//   POST /__dev/task/{taskNo}  {status?, progress?, ...}: from now on the status call answers this record
//                              (laid over status "running", progress 0); ends a task a script holds running
//   POST /__control/script     failures, delays and drops of any path, "/files/..." and the downloads too
//
// Made results (by input `type`, else by task code): chat {content}; "nano_image" and
// "runninghub_image" {imageUrl} (PNG of the input's width x height); "bailian_video" and
// "kling_omni_video" {videoUrl, lastFrameUrl} (2 s H.264/AAC MP4); "tencentcloud_mps_smart_erase"
// {videoUrl} made from the uploaded `url` with its lower third blacked out; task code "seed_audio_cn"
// {audioUrl} (made by routes/task-assets.js: WAV of `result.audioSeconds`, else 6.3 s);
// "volc_asset_group" {groupId}; "volc_asset" {asset_uri}.
//
// Further fixtures live in small modules beside this one (routes/task-*.js); each adds itself with
// `addTaskHook({submitted(ctx, task), result(ctx, task, options), answered(ctx, task, record)})`:
// `result` answers a made result (or throws {failed: message}) before the ones above, or undefined.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const results = require('../results');

const SUCCESS = new Set(['success', 'succeeded', 'completed', 'complete', 'done']);
const VIDEO_SECONDS = 2;

// Uploaded bytes by id; kept out of the state, which tests read as JSON.
let stored = new Map();

const hooks = [];
function addTaskHook(hook) {
  hooks.push(hook);
}

function initialState(state) {
  stored = new Map();
  state.task = { seq: 0, uploadSeq: 0, uploads: [], errorLogs: [], tasks: {} };
  state.taskScripts = {};
  state.taskChatTexts = {
    ref2v_prompt_optimize: '```\n优化后的视频 Prompt：镜头缓缓推进，人物在晨光中转身，望向远处的城市。\n```',
    llm_ref2v_prompt_optimize_en: '```\nOptimized video prompt: The camera slowly pushes in as the character turns toward the city at dawn.\n```',
    translate_custom_style_to_eng: 'Soft watercolor style, warm light, gentle textures.',
  };
}

const origin = (ctx) => `http://${ctx.req.headers.host || '127.0.0.1'}`;

// Uploads: /files/{prefix/}{id}/{name}; made results: /files/results/{cache id}.
function fileUrl(ctx, upload) {
  return `${origin(ctx)}/files/${upload.prefix ? `${encodeURIComponent(upload.prefix)}/` : ''}${upload.id}/${encodeURIComponent(upload.name)}`;
}

function storeUpload(ctx, prefix, part) {
  const t = ctx.state.task;
  t.uploadSeq += 1;
  const upload = {
    id: `u${t.uploadSeq}`, prefix, name: part.fileName || 'file', type: part.type || 'application/octet-stream',
    size: part.size, sha256: crypto.createHash('sha256').update(part.data).digest('hex'),
  };
  upload.url = fileUrl(ctx, upload);
  stored.set(upload.id, { data: Buffer.from(part.data), type: upload.type });
  t.uploads.push(upload);
  return upload;
}

// The stored upload a URL of this service points at, or null.
function uploadOfUrl(url) {
  const m = /\/files\/(?:[^/?#]+\/)?(u\d+)\/[^/?#]*(?:[?#].*)?$/.exec(String(url || ''));
  return m ? stored.get(m[1]) || null : null;
}

function sendBytes(ctx, data, type) {
  const headers = { 'Content-Type': type, 'Accept-Ranges': 'bytes' };
  const range = /^bytes=(\d*)-(\d*)$/.exec(ctx.req.headers.range || '');
  if (range && (range[1] || range[2])) {
    let start = range[1] ? Number(range[1]) : data.length - Number(range[2]);
    let end = range[1] && range[2] ? Number(range[2]) : data.length - 1;
    start = Math.max(0, start);
    end = Math.min(end, data.length - 1);
    if (start > end) return ctx.send(416, '', { 'Content-Range': `bytes */${data.length}`, 'Content-Type': type });
    headers['Content-Range'] = `bytes ${start}-${end}/${data.length}`;
    return ctx.send(206, data.subarray(start, end + 1), headers);
  }
  return ctx.send(200, data, headers);
}

const RESULT_TYPES = { png: 'image/png', mp4: 'video/mp4', wav: 'audio/wav', jpg: 'image/jpeg', webp: 'image/webp' };

function sendStored(ctx, id) {
  const upload = stored.get(id);
  if (upload) return sendBytes(ctx, upload.data, upload.type);
  const file = results.fileOf(id);
  if (file) return sendBytes(ctx, fs.readFileSync(file), RESULT_TYPES[id.split('.').pop()]);
  return ctx.send(404, { code: 404, msg: `文件不存在: ${id}`, data: null });
}

function scriptFor(state, task) {
  const scripts = state.taskScripts || {};
  const s = scripts[task.taskNo] || scripts[task.taskCode] || scripts['*'];
  if (!s) return {};
  return Array.isArray(s) ? { records: s } : s;
}

const number = (v) => (typeof v === 'number' || (typeof v === 'string' && v.trim() !== '') ? Number(v) : NaN);

function imageSize(input) {
  let w = number(input.width);
  let h = number(input.height);
  if (!(w > 0 && h > 0)) {
    const m = /^\s*(\d+(?:\.\d+)?)\s*:\s*(\d+(?:\.\d+)?)\s*$/.exec(String(input.aspectRatio || ''));
    const [aw, ah] = m ? [Number(m[1]), Number(m[2])] : [1, 1];
    [w, h] = aw >= ah ? [1024, Math.round((1024 * ah) / aw)] : [Math.round((1024 * aw) / ah), 1024];
  }
  return [Math.min(4096, Math.max(1, Math.round(w))), Math.min(4096, Math.max(1, Math.round(h)))];
}

function videoSize(input) {
  const [w, h] = imageSize(input.width || input.height ? input : { aspectRatio: input.aspectRatio || '16:9' });
  // Small enough to make quickly; the shape follows the request.
  const scale = Math.min(1, 640 / Math.max(w, h));
  return [Math.max(2, Math.round((w * scale) / 2) * 2), Math.max(2, Math.round((h * scale) / 2) * 2)];
}

function chatText(state, task) {
  const texts = state.taskChatTexts || {};
  if (typeof texts[task.taskCode] === 'string') return texts[task.taskCode];
  let asked = '';
  try { asked = Buffer.from(String(task.inputParams.userMessage || ''), 'base64').toString('utf8'); } catch (_) { asked = ''; }
  return `开发服务回答（${task.taskCode}）：${asked.slice(0, 200)}`;
}

const resultUrl = (ctx, task, made) => `${origin(ctx)}/files/results/${made.id}?task=${encodeURIComponent(task.taskNo)}`;

// The made result of a task, as an object of named results; throws {failed: message} when the input
// cannot give one.
async function makeResult(ctx, task, options) {
  const input = task.inputParams || {};
  const type = String(input.type || '');
  const variant = `${task.taskCode}\n${input.prompt || ''}`;
  for (const hook of hooks) {
    const made = hook.result ? await hook.result(ctx, task, options) : undefined;
    if (made !== undefined) return made;
  }
  if (type === 'nano_image' || type === 'runninghub_image') {
    const [w, h] = imageSize(input);
    return { imageUrl: resultUrl(ctx, task, await results.png(w, h, variant)) };
  }
  if (type === 'bailian_video' || type === 'kling_omni_video') {
    const [w, h] = videoSize(input);
    const video = await results.mp4(w, h, VIDEO_SECONDS, variant);
    const frame = await results.lastFrame(video);
    return { videoUrl: resultUrl(ctx, task, video), lastFrameUrl: resultUrl(ctx, task, frame) };
  }
  if (type === 'tencentcloud_mps_smart_erase') {
    const source = uploadOfUrl(input.url);
    if (!source) throw Object.assign(new Error('input'), { failed: `无法读取待擦除的视频: ${input.url}` });
    return { videoUrl: resultUrl(ctx, task, await results.erased(source.data, VIDEO_SECONDS)) };
  }
  if (task.taskCode === 'seed_audio_cn') {
    let seconds = number(options.audioSeconds);
    if (!(seconds > 0)) seconds = number(input.durationSeconds);
    if (!(seconds > 0)) seconds = 2;
    return { audioUrl: resultUrl(ctx, task, await results.wav(Math.min(600, seconds))) };
  }
  if (type === 'volc_asset_group') return { groupId: `dev-group-${task.taskNo}` };
  if (type === 'volc_asset') return { asset_uri: `asset://dev-asset-${task.taskNo}` };
  return { content: typeof options.text === 'string' ? options.text : chatText(ctx.state, task) };
}

function shaped(result, shape) {
  if (shape === 'json') return JSON.stringify(result);
  if (shape === 'url') return Object.values(result)[0];
  return result;
}

// A record as the service answers it: the fields over the task's own, the made result filled in for
// a success without `resultData`.
async function answerRecord(ctx, task, fields, script) {
  if (fields && fields.$envelope) return ctx.send(200, fields.$envelope);
  const record = Object.assign(
    { taskNo: task.taskNo, projectCode: task.projectCode, taskCode: task.taskCode, status: 'running', progress: 0 },
    fields || {},
  );
  if (SUCCESS.has(String(record.status).trim().toLowerCase()) && !('resultData' in record)) {
    const options = script.result || {};
    try {
      record.resultData = shaped(await makeResult(ctx, task, options), options.shape);
    } catch (e) {
      if (!e.failed) throw e;
      Object.assign(record, { status: 'failed', progress: 100, errorMessage: e.failed });
    }
  }
  for (const hook of hooks) if (hook.answered) hook.answered(ctx, task, record);
  return record;
}

function register(app) {
  app.route('POST', '/member/task/upload', (ctx) => {
    if (!ctx.member()) return;
    const part = ctx.parts && (ctx.parts.find((p) => p.fileName !== null) || null);
    if (!part) return ctx.fail(400, '未找到上传文件');
    const upload = storeUpload(ctx, ctx.query.get('path') || '', part);
    ctx.ok({ url: upload.url, fileId: upload.id, fileName: upload.name });
  });

  app.route('POST', '/member/task/errorLog', (ctx) => {
    if (!ctx.member()) return;
    if (!ctx.parts) return ctx.fail(400, '请求格式错误');
    ctx.state.task.errorLogs.push({
      parts: ctx.parts.map((p) => (p.text !== undefined ? { name: p.name, text: p.text }
        : { name: p.name, fileName: p.fileName, type: p.type, size: p.size })),
    });
    ctx.ok(true);
  });

  app.route('POST', '/member/task/submit', async (ctx) => {
    const member = ctx.member();
    if (!member) return;
    const b = ctx.json;
    if (!b || typeof b !== 'object' || Array.isArray(b) || typeof b.taskCode !== 'string' || !b.taskCode.trim()) {
      return ctx.fail(400, '参数错误');
    }
    const t = ctx.state.task;
    t.seq += 1;
    const task = {
      taskNo: `T${t.seq}`, projectCode: b.projectCode, taskCode: b.taskCode, files: b.files === undefined ? null : b.files,
      inputParams: b.inputParams && typeof b.inputParams === 'object' ? b.inputParams : {},
      memberId: member.memberId, submittedAt: Date.now(), statusCalls: 0, record: null,
    };
    t.tasks[task.taskNo] = task;
    for (const hook of hooks) if (hook.submitted) hook.submitted(ctx, task);
    const script = scriptFor(ctx.state, task);
    const submit = script.submit || {};
    if (submit.$envelope) return ctx.send(200, submit.$envelope);
    // A synchronous task answers its result with the submit reply.
    const sync = String(submit.executionMode || '').toUpperCase() === 'SYNC';
    const data = Object.assign({
      taskNo: task.taskNo, status: sync ? 'success' : 'PENDING', executionMode: 'ASYNC', projectCode: task.projectCode,
      taskCode: task.taskCode, memberId: task.memberId,
    }, sync ? { progress: 100 } : {}, submit);
    const answer = sync ? await answerRecord(ctx, task, data, script) : data;
    if (answer === undefined) return;
    ctx.ok(answer);
  });

  app.route('GET', '/member/task/status/:taskNo', async (ctx) => {
    if (!ctx.member()) return;
    const task = ctx.state.task.tasks[ctx.params.taskNo];
    if (!task) return ctx.fail(404, '任务不存在');
    const script = scriptFor(ctx.state, task);
    let fields;
    if (task.record) fields = task.record;
    else if (script.records && script.records.length) fields = script.records[Math.min(task.statusCalls, script.records.length - 1)];
    else fields = { status: 'success', progress: 100 };
    task.statusCalls += 1;
    const record = await answerRecord(ctx, task, fields, script);
    if (record !== undefined) ctx.ok(record);
  });

  app.route('POST', '/__dev/task/:taskNo', (ctx) => {
    const tasks = ctx.state.task.tasks;
    const taskNo = ctx.params.taskNo;
    // A task the service never saw (a test's own registry entry) is created on the spot.
    if (!tasks[taskNo]) tasks[taskNo] = { taskNo, taskCode: '', projectCode: '', files: null, inputParams: {}, statusCalls: 0 };
    tasks[taskNo].record = Object.assign({ status: 'running', progress: 0 }, ctx.json || {});
    ctx.ok(tasks[taskNo].record);
  });

  app.route('GET', '/member/task/download/:fileId', (ctx) => {
    if (!ctx.token || !ctx.state.sessions[ctx.token.trim()]) return ctx.send(401, { code: 401, msg: 'token 无效', data: null });
    sendStored(ctx, ctx.params.fileId);
  });

  app.route('GET', '/files/*', (ctx) => {
    const rest = ctx.params.rest || '';
    const upload = /^(?:[^/]+\/)?(u\d+)\/[^/]+$/.exec(rest);
    const made = /^results\/([^/]+)$/.exec(rest);
    sendStored(ctx, upload ? upload[1] : made ? made[1] : '');
  });
}

module.exports = { register, initialState, addTaskHook, origin, uploadOfUrl };
