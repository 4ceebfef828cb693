'use strict';

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');
const { promisify } = require('util');
const { startService } = require('./service');

let svc;
let auth;
const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'devsvc-assets-'));
before(async () => { svc = await startService({ LUMETRA_DEV_SERVICE_CACHE: cache }); });
after(() => { svc.stop(); fs.rmSync(cache, { recursive: true, force: true }); });
beforeEach(async () => {
  await svc.control('POST', '/__control/reset');
  auth = await svc.signIn();
});

const setState = (patch) => svc.control('POST', '/__control/state', patch);
const submit = async (taskCode, inputParams) => (await svc.json('POST', '/member/task/submit', { projectCode: 'P', taskCode, files: null, inputParams }, auth)).data.taskNo;
const status = async (taskNo) => (await svc.json('GET', `/member/task/status/${taskNo}`, undefined, auth)).data;
const chat = (taskCode) => submit(taskCode, { type: 'chat', userMessage: Buffer.from('剧本').toString('base64') });

// The first JSON value a reply carries, read the way a lenient client would.
function jsonIn(text) {
  const fenced = /```(?:json)?\s*([\s\S]*?)```/.exec(text);
  const body = fenced ? fenced[1] : text.slice(text.indexOf('{'), text.lastIndexOf('}') + 1);
  return JSON.parse(body);
}

test('chat answers come from the fixture of their task code, in each wrapping, and any code can fail', async () => {
  const list = { characters: [{ name: '小明', description: '少年' }] };
  await setState({
    taskChatFixtures: {
      character_design_new: { json: list },
      set_design: { json: { sets: [{ name: '街道' }] }, wrap: 'prose' },
      prop_design: { json: { props: [{ name: '伞' }] }, wrap: 'data' },
    },
    taskFailures: { add_set: '模型繁忙' },
  });
  const fenced = (await status(await chat('character_design_new'))).resultData.content;
  assert.match(fenced, /```json\n/);
  assert.deepEqual(jsonIn(fenced), list);
  const prose = (await status(await chat('set_design'))).resultData.content;
  assert.ok(!prose.trim().startsWith('{') && !prose.includes('```'));
  assert.deepEqual(jsonIn(prose), { sets: [{ name: '街道' }] });
  assert.deepEqual(JSON.parse((await status(await chat('prop_design'))).resultData.content), { data: { props: [{ name: '伞' }] } });
  const failed = await status(await chat('add_set'));
  assert.deepEqual([failed.status, failed.errorMessage], ['failed', '模型繁忙']);
  // Codes without a fixture keep the service's own answer.
  assert.match((await status(await chat('plain_chat_code'))).resultData.content, /开发服务回答（plain_chat_code）/);
});

test('image tasks: the size asked, a failure by name, a non-URL answer, and the most tasks open at once', async () => {
  const image = (prompt) => submit('rh_image_generate', { type: 'runninghub_image', prompt, width: 320, height: 180 });
  const tasks = [await image('道具名称：伞。'), await image('道具名称：灯。'), await image('场景名称：街道。')];
  assert.deepEqual((await svc.control('GET', '/__control/state')).taskOpen, { now: 3, max: 3 });
  await setState({ imageFailNames: ['灯'] });
  const [ok, lamp, street] = await Promise.all(tasks.map(status));
  assert.equal(ok.status, 'success');
  const png = path.join(cache, 'made.png');
  fs.writeFileSync(png, Buffer.from(await (await fetch(ok.resultData.imageUrl)).arrayBuffer()));
  const probe = JSON.parse(await promisify(execFile)('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'json', png]).then((r) => r.stdout));
  assert.deepEqual([probe.streams[0].width, probe.streams[0].height], [320, 180]);
  assert.deepEqual([lamp.status, lamp.errorMessage], ['failed', '图片生成失败：灯']);
  assert.equal(street.status, 'success');
  assert.deepEqual((await svc.control('GET', '/__control/state')).taskOpen, { now: 0, max: 3 });

  await setState({ imageNonUrl: 'picture.png' });
  assert.equal((await status(await image('x'))).resultData.imageUrl, 'picture.png');
});

test('the voice task answers 6.3 s at a ".wav?x=1" address, a scripted length, or a non-URL result', async () => {
  const seconds = async (url) => {
    const file = path.join(cache, 'voice.wav');
    fs.writeFileSync(file, Buffer.from(await (await fetch(url)).arrayBuffer()));
    const { stdout } = await promisify(execFile)('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file]);
    return Number(stdout);
  };
  const voice = () => submit('seed_audio_cn', { prompt: '我是小明', durationSeconds: 4, imageUrls: [] });
  const url = (await status(await voice())).resultData.audioUrl;
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/files\/results\/[0-9a-f]+\.wav\?x=1$/);
  assert.ok(Math.abs((await seconds(url)) - 6.3) < 0.05);
  await setState({ seedAudio: { seconds: 1.5 } });
  assert.ok(Math.abs((await seconds((await status(await voice())).resultData.audioUrl)) - 1.5) < 0.05);
  await setState({ seedAudio: { nonUrl: '/etc/hosts' } });
  assert.equal((await status(await voice())).resultData.audioUrl, '/etc/hosts');
});

test('the asset image model list has a default in both languages', async () => {
  for (const language of ['zh-CN', 'en-US']) {
    const items = (await svc.json('GET', `/client/config-items?region=CN&language=${language}&group=premium_pipeline_asset_image_model_dropdown`)).data;
    assert.ok(items.length >= 1);
    for (const item of items) assert.ok(item.value.service && item.value.taskCode, JSON.stringify(item));
  }
});
