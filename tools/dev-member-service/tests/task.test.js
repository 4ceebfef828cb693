'use strict';

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');
const { promisify } = require('util');

// Asynchronous, so the test's HTTP connections keep being served while a tool runs.
const run = async (tool, args) => (await promisify(execFile)(tool, args, { encoding: 'buffer', maxBuffer: 64 << 20 })).stdout;
const { startService } = require('./service');

let svc;
let auth;
const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'devsvc-cache-'));
before(async () => { svc = await startService({ LUMETRA_DEV_SERVICE_CACHE: cache }); });
after(() => { svc.stop(); fs.rmSync(cache, { recursive: true, force: true }); });
beforeEach(async () => {
  await svc.control('POST', '/__control/reset');
  auth = await svc.signIn();
});

const bytes = (n) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 37 + 11) % 256));
const sha256 = (b) => crypto.createHash('sha256').update(b).digest('hex');
const setState = (patch) => svc.control('POST', '/__control/state', patch);
const submit = (body) => svc.json('POST', '/member/task/submit', body, auth);
const status = (taskNo) => svc.json('GET', `/member/task/status/${taskNo}`, undefined, auth);
const fetchBytes = async (url, headers) => {
  const r = await fetch(url, { headers });
  return { status: r.status, type: r.headers.get('content-type'), body: Buffer.from(await r.arrayBuffer()) };
};

async function probe(file) {
  const out = await run('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height:format=duration',
    '-of', 'json', file]);
  return JSON.parse(out);
}
async function download(url, ext) {
  const { status: s, body } = await fetchBytes(url);
  assert.equal(s, 200, url);
  const file = path.join(cache, `probe-${crypto.randomUUID()}.${ext}`);
  fs.writeFileSync(file, body);
  return { file, body };
}

const probeUrl = async (url, ext) => probe((await download(url, ext)).file);

test('an upload keeps its bytes, records its parts in order, and is served under /files/', async () => {
  const data = bytes(70000); // every byte value, including ones that are not UTF-8
  const form = new FormData();
  form.append('file', new Blob([data], { type: 'image/png' }), '风格 "A".png');
  form.append('overwrite', 'true');
  const reply = await svc.json('POST', '/member/task/upload?path=styles', form, auth);
  assert.equal(reply.code, 200);
  assert.match(reply.data.url, /^http:\/\/127\.0\.0\.1:\d+\/files\/styles\//);

  const served = await fetchBytes(reply.data.url);
  assert.equal(served.status, 200);
  assert.equal(served.type, 'image/png');
  assert.ok(served.body.equals(data));

  const seen = (await svc.requests()).find((r) => r.path === '/member/task/upload?path=styles');
  assert.deepEqual(seen.parts, [
    { name: 'file', fileName: '风格 "A".png', type: 'image/png', size: data.length, sha256: sha256(data) },
    { name: 'overwrite', fileName: null, type: '', size: 4, sha256: sha256('true'), text: 'true' },
  ]);

  assert.match(seen.body, /name="overwrite"\r\n\r\ntrue/);

  // A large upload is recorded by its parts only, and still kept whole.
  const large = bytes(3 << 20);
  const big = new FormData();
  big.append('file', new Blob([large]), 'big.bin');
  const bigUrl = (await svc.json('POST', '/member/task/upload?path=', big, auth)).data.url;
  const bigSeen = (await svc.requests()).filter((r) => r.path === '/member/task/upload?path=').pop();
  assert.equal(bigSeen.body, undefined);
  assert.equal(bigSeen.parts[0].sha256, sha256(large));
  assert.ok((await fetchBytes(bigUrl)).body.equals(large));

  // A range, as a media element asks for one.
  const part = await fetchBytes(reply.data.url, { Range: 'bytes=10-19' });
  assert.equal(part.status, 206);
  assert.ok(part.body.equals(data.subarray(10, 20)));
});

test('an error log records its parts; uploads without a session or a file are refused', async () => {
  const zip = bytes(300);
  const form = new FormData();
  form.append('detail', '点击导出后卡住');
  form.append('file', new Blob([zip], { type: 'application/zip' }), 'logs.zip');
  const reply = await svc.json('POST', '/member/task/errorLog', form, auth);
  assert.equal(reply.code, 200);
  const seen = (await svc.requests()).find((r) => r.path === '/member/task/errorLog');
  assert.deepEqual(seen.parts.map((p) => [p.name, p.fileName, p.text]), [['detail', null, '点击导出后卡住'], ['file', 'logs.zip', undefined]]);
  assert.equal(seen.parts[1].size, 300);

  const noSession = await svc.json('POST', '/member/task/upload?path=', form);
  assert.equal(noSession.code, 401);
  const text = new FormData();
  text.append('overwrite', 'true');
  assert.equal((await svc.json('POST', '/member/task/upload?path=', text, auth)).code, 400);
});

test('submit answers the task and records the body; status plays the script, any status word', async () => {
  await setState({
    taskScripts: {
      script: [
        { status: 'running', progress: '30' },
        { status: 'QUEUED', progress: 60 },
        { status: ' Succeeded ', progress: 100, resultData: { content: '好' } },
      ],
    },
  });
  const sent = { projectCode: 'AB12', taskCode: 'script', files: null, inputParams: { a: 1 } };
  const reply = await submit(sent);
  assert.deepEqual(reply.data, { taskNo: 'T1', status: 'PENDING', executionMode: 'ASYNC', projectCode: 'AB12', taskCode: 'script', memberId: 12345 });
  const seen = (await svc.requests()).find((r) => r.path === '/member/task/submit');
  assert.equal(seen.body, JSON.stringify(sent));

  const words = [];
  for (let i = 0; i < 4; i++) {
    const r = (await status('T1')).data;
    words.push([r.status, r.progress, r.taskNo]);
  }
  assert.deepEqual(words, [['running', '30', 'T1'], ['QUEUED', 60, 'T1'], [' Succeeded ', 100, 'T1'], [' Succeeded ', 100, 'T1']]);
  assert.equal((await status('T9')).code, 404);
});

test('scripted submit replies: SYNC with its result, an already terminal task, a whole envelope', async () => {
  await setState({
    taskChatTexts: { set_desc_plus: '一座雨夜的旧城。' },
    taskScripts: {
      set_desc_plus: { submit: { executionMode: 'SYNC' } },
      failing: { submit: { status: 'failed', errorMessage: '余额不足' } },
      broken: { submit: { $envelope: { code: 500, msg: '服务繁忙' } } },
    },
  });
  const sync = (await submit({ projectCode: 'P', taskCode: 'set_desc_plus', files: null, inputParams: { type: 'chat' } })).data;
  assert.equal(sync.executionMode, 'SYNC');
  assert.equal(sync.status, 'success');
  assert.deepEqual(sync.resultData, { content: '一座雨夜的旧城。' });

  const failed = (await submit({ projectCode: 'P', taskCode: 'failing', files: null, inputParams: {} })).data;
  assert.deepEqual([failed.status, failed.errorMessage], ['failed', '余额不足']);
  assert.deepEqual(await submit({ projectCode: 'P', taskCode: 'broken', files: null, inputParams: {} }), { code: 500, msg: '服务繁忙' });
});

test('status records: result shapes, a reply without data, and a task held running until the test ends it', async () => {
  await setState({
    taskScripts: {
      T1: { result: { shape: 'json' } },
      T2: { result: { shape: 'url' } },
      T3: [{ $envelope: { code: 500, msg: '查询失败' } }],
      T4: [{ status: 'running', progress: 10 }],
    },
  });
  const chat = { type: 'chat', userMessage: Buffer.from('你好').toString('base64') };
  for (let i = 0; i < 5; i++) await submit({ projectCode: 'P', taskCode: 'storyboard', files: null, inputParams: chat });

  assert.equal(typeof (await status('T1')).data.resultData, 'string');
  assert.match(JSON.parse((await status('T1')).data.resultData).content, /你好/);
  assert.match((await status('T2')).data.resultData, /你好/);
  const noData = await status('T3');
  assert.deepEqual(noData, { code: 500, msg: '查询失败' });
  assert.equal((await status('T4')).data.status, 'running');
  assert.equal((await status('T4')).data.status, 'running');
  await svc.json('POST', '/__dev/task/T4', { status: 'cancelled', errorMessage: '已取消' });
  assert.deepEqual([(await status('T4')).data.status, (await status('T4')).data.errorMessage], ['cancelled', '已取消']);
  // No script: success at once with the made result.
  assert.deepEqual(Object.keys((await status('T5')).data.resultData), ['content']);
});

test('failures, delays and "fail N times, then answer" come from the general script rules', async () => {
  const form = new FormData();
  form.append('file', new Blob([bytes(10)], { type: 'audio/wav' }), 'a.wav');
  const { data } = await svc.json('POST', '/member/task/upload?path=', form, auth);
  const id = data.fileId;
  await svc.control('POST', '/__control/script', {
    rules: [{ method: 'GET', path: `/member/task/download/${id}`, times: 3, status: 500, body: 'boom' }],
  });
  const codes = [];
  for (let i = 0; i < 4; i++) codes.push((await fetchBytes(`${svc.baseUrl}/member/task/download/${id}`, auth)).status);
  assert.deepEqual(codes, [500, 500, 500, 200]);
  assert.equal((await fetchBytes(`${svc.baseUrl}/member/task/download/${id}`)).status, 401);
  assert.equal((await fetchBytes(`${svc.baseUrl}/member/task/download/nope`, auth)).status, 404);

  await svc.control('POST', '/__control/script', { rules: [{ pathPrefix: '/member/task/status/', delayMs: 300 }] });
  const t = (await submit({ projectCode: 'P', taskCode: 'script', files: null, inputParams: {} })).data.taskNo;
  const start = Date.now();
  assert.equal((await status(t)).data.status, 'success');
  assert.ok(Date.now() - start >= 280);
});

test('made results: PNGs of the asked size, MP4s with sound, an erased upload, WAVs, asset ids', async () => {
  const form = new FormData();
  const sourceFile = path.join(cache, 'source.mp4');
  await run('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=320x240:r=25:d=1', '-pix_fmt', 'yuv420p', sourceFile]);
  form.append('file', new Blob([fs.readFileSync(sourceFile)], { type: 'video/mp4' }), 'source.mp4');
  const source = (await svc.json('POST', '/member/task/upload?path=', form, auth)).data.url;

  const made = {};
  const inputs = {
    image: ['nanobanana_image', { type: 'nano_image', mode: 'generate', prompt: '猫', width: 640, height: 360 }],
    image2: ['rh_image_generate', { type: 'runninghub_image', prompt: '狗', aspectRatio: '9:16' }],
    video: ['wan_video', { type: 'bailian_video', prompt: '海', aspectRatio: '16:9' }],
    omni: ['kling_video', { type: 'kling_omni_video', prompt: '山', width: 480, height: 480 }],
    erase: ['ai_smart_erase', { type: 'tencentcloud_mps_smart_erase', url: source, durationSeconds: 1 }],
    audio: ['seed_audio_cn', { prompt: '雨声', durationSeconds: 3 }],
    group: ['sd_asset_group_create', { type: 'volc_asset_group', name: 'P' }],
    asset: ['sd_asset_create', { type: 'volc_asset', groupId: 'g', url: source, assetType: 'Image' }],
  };
  await Promise.all(Object.entries(inputs).map(async ([k, [taskCode, inputParams]]) => {
    const t = (await submit({ projectCode: 'P', taskCode, files: null, inputParams })).data.taskNo;
    made[k] = (await status(t)).data;
  }));
  for (const r of Object.values(made)) assert.equal(r.status, 'success', JSON.stringify(r));

  const image = (await probeUrl(made.image.resultData.imageUrl, 'png')).streams[0];
  assert.deepEqual([image.codec_name, image.width, image.height], ['png', 640, 360]);
  const tall = (await probeUrl(made.image2.resultData.imageUrl, 'png')).streams[0];
  assert.deepEqual([tall.width, tall.height], [576, 1024]);

  for (const k of ['video', 'omni', 'erase']) {
    const info = (await probeUrl(made[k].resultData.videoUrl, 'mp4'));
    assert.deepEqual(info.streams.map((s) => [s.codec_type, s.codec_name]), [['video', 'h264'], ['audio', 'aac']], k);
    assert.ok(Math.abs(Number(info.format.duration) - 2) < 0.2, `${k}: ${info.format.duration}`);
  }
  assert.equal((await probeUrl(made.video.resultData.lastFrameUrl, 'jpg')).streams[0].codec_name, 'mjpeg');
  const erased = (await probeUrl(made.erase.resultData.videoUrl, 'mp4')).streams[0];
  assert.deepEqual([erased.width, erased.height], [320, 240]);
  // The lower third is black where the source's pattern was.
  const frame = (file) => run('ffmpeg', ['-loglevel', 'error', '-i', file, '-frames:v', '1', '-vf', 'crop=iw:ih/4:0:ih*3/4,format=gray',
    '-f', 'rawvideo', '-']);
  const before = await frame(sourceFile);
  const afterErase = await frame((await download(made.erase.resultData.videoUrl, 'mp4')).file);
  assert.ok(Math.max(...before) > 100);
  assert.ok(Math.max(...afterErase) < 40);

  const wav = (await probeUrl(made.audio.resultData.audioUrl, 'wav'));
  // The voice task's default length (routes/task-assets.js), whatever the input asks.
  assert.ok(Math.abs(Number(wav.format.duration) - 6.3) < 0.05, wav.format.duration);
  assert.match(made.group.resultData.groupId, /\S/);
  assert.match(made.asset.resultData.asset_uri, /\S/);

  // The same parameters reuse the made file; another task gets its own URL.
  const again = (await submit({ projectCode: 'Q', taskCode: 'nanobanana_image', files: null, inputParams: inputs.image[1] })).data.taskNo;
  const url = (await status(again)).data.resultData.imageUrl;
  assert.notEqual(url, made.image.resultData.imageUrl);
  assert.equal(new URL(url).pathname, new URL(made.image.resultData.imageUrl).pathname);

  // An erase whose input this service never stored fails as a task.
  const lost = (await submit({ projectCode: 'P', taskCode: 'ai_smart_erase', files: null,
    inputParams: { type: 'tencentcloud_mps_smart_erase', url: 'http://127.0.0.1:9/x.mp4' } })).data.taskNo;
  const failed = (await status(lost)).data;
  assert.equal(failed.status, 'failed');
  assert.match(failed.errorMessage, /x\.mp4/);
});

test('a WAV length can be scripted; config items are per language and a test can replace a group', async () => {
  await setState({ taskScripts: { seed_audio_cn: { result: { audioSeconds: 1.5 } } } });
  const t = (await submit({ projectCode: 'P', taskCode: 'seed_audio_cn', files: null, inputParams: { prompt: 'x', durationSeconds: 5 } })).data.taskNo;
  const wav = (await probeUrl((await status(t)).data.resultData.audioUrl, 'wav'));
  assert.ok(Math.abs(Number(wav.format.duration) - 1.5) < 0.05, wav.format.duration);

  const items = async (language, group) =>
    (await svc.json('GET', `/client/config-items?region=CN&language=${language}&group=${group}`)).data;
  const zh = await items('zh-CN', 'project_type_dropdown');
  const en = await items('en-US', 'project_type_dropdown');
  assert.deepEqual(zh.map((i) => i.code), en.map((i) => i.code));
  assert.equal(zh[0].title, '文生图');
  assert.equal(en[0].title, 'Text to image');
  assert.equal(en[0].value.value, zh[0].value.value);
  // Every project type the client has sections for, the premium pipeline V2 among them.
  assert.deepEqual(zh.map((i) => i.value.value), ['文生图', '精品流程-流水线模式', '精品流程-流水线模式V2', '精品流程-手搓模式', '转绘模式', '参考生图', '参考生图-new']);
  for (const g of ['project_mode_dropdown', 'script_language_dropdown', 'project_resolution_dropdown']) {
    assert.ok((await items('en-US', g)).length > 0, g);
  }

  const state = await svc.control('GET', '/__control/state');
  state.configItems['en-US'].project_mode_dropdown = [];
  await setState({ configItems: state.configItems });
  assert.deepEqual(await items('en-US', 'project_mode_dropdown'), []);
  assert.equal((await items('zh-CN', 'project_mode_dropdown')).length, 2);
});
