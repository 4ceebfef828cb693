'use strict';

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');
const { promisify } = require('util');
const { startService } = require('./service');

let svc;
let auth;
const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'devsvc-clip-cache-'));
before(async () => { svc = await startService({ LUMETRA_DEV_SERVICE_CACHE: cache }); });
after(() => { svc.stop(); fs.rmSync(cache, { recursive: true, force: true }); });
beforeEach(async () => {
  await svc.control('POST', '/__control/reset');
  auth = await svc.signIn();
});

const clip = async (inputParams) => {
  const taskNo = (await svc.json('POST', '/member/task/submit', { projectCode: 'P', taskCode: 'sd_reference', files: null, inputParams: { type: 'bailian_video', ...inputParams } }, auth)).data.taskNo;
  return (await svc.json('GET', `/member/task/status/${taskNo}`, undefined, auth)).data;
};

async function probe(url, ext) {
  const body = Buffer.from(await (await fetch(url)).arrayBuffer());
  const file = path.join(cache, `probe-${crypto.randomUUID()}.${ext}`);
  fs.writeFileSync(file, body);
  const out = await promisify(execFile)('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height:format=duration', '-of', 'json', file]);
  return JSON.parse(out.stdout);
}

test('a clip is as long as asked in the asked shape, with a JPEG tail frame; asset URIs are accepted', async () => {
  const made = await clip({ prompt: 'a', durationSeconds: 4, aspectRatio: '9:16', imageUrls: ['asset://dev-asset-1', 'http://127.0.0.1/x.png'] });
  assert.equal(made.status, 'success', JSON.stringify(made));
  const info = await probe(made.resultData.videoUrl, 'mp4');
  const video = info.streams.find((s) => s.codec_type === 'video');
  assert.deepEqual([video.codec_name, video.width, video.height], ['h264', 360, 640]);
  assert.ok(Math.abs(Number(info.format.duration) - 4) < 0.2, info.format.duration);
  assert.equal((await probe(made.resultData.lastFrameUrl, 'jpg')).streams[0].codec_name, 'mjpeg');
});

test('scripted rules: a WebP or no tail frame, a failure text, a video address that is not a web address; a local path fails', async () => {
  await svc.control('POST', '/__control/state', { videoClip: { rules: [
    { match: 'webp', lastFrame: 'webp' },
    { match: 'none', lastFrame: 'none' },
    { match: 'blocked', fail: 'OutputVideoSensitiveContentDetected.PolicyViolation request id: ABC1' },
    { match: 'local', videoUrl: '/tmp/clip.mp4' },
  ] } });
  const webp = await clip({ prompt: 'webp', durationSeconds: 2 });
  assert.equal((await probe(webp.resultData.lastFrameUrl, 'webp')).streams[0].codec_name, 'webp');
  assert.equal((await clip({ prompt: 'none' })).resultData.lastFrameUrl, '');
  const blocked = await clip({ prompt: 'blocked' });
  assert.deepEqual([blocked.status, blocked.errorMessage], ['failed', 'OutputVideoSensitiveContentDetected.PolicyViolation request id: ABC1']);
  assert.equal((await clip({ prompt: 'local' })).resultData.videoUrl, '/tmp/clip.mp4');
  const bad = await clip({ prompt: 'x', videoUrls: ['/home/u/a.mp4'] });
  assert.equal(bad.status, 'failed');
  assert.match(bad.errorMessage, /参考素材地址无效/);
});
