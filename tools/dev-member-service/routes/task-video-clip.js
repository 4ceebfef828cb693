// Fixtures of the video-clip section's tasks, on top of routes/task.js.
//
// Reference-to-video (`type` "bailian_video"): an H.264/AAC MP4 `durationSeconds` long (else 2 s,
// at most 60) in the shape of `aspectRatio`, and `lastFrameUrl` a JPEG of its last frame. Every
// address in `imageUrls`, `videoUrls` and `audioUrls` must be a web address or an asset URI of the
// whitelist tasks ("asset://..."); anything else fails the task.
// Scripting, first matching rule wins:
//   POST /__control/state {videoClip: {rules: [{match?, fail?, videoUrl?, lastFrame?}]}}
//     match      a text the prompt must contain (none: every task)
//     fail       the task fails with this errorMessage (e.g. a policy text with "request id: ...")
//     videoUrl   answered as the video address as it is (e.g. a local path)
//     lastFrame  "webp" for a WebP tail frame, "none" for none
// Smart erase ("tencentcloud_mps_smart_erase") is routes/task.js's: the uploaded clip with its lower
// third blacked out.
'use strict';

const results = require('../results');
const task = require('./task');

function initialState(state) {
  state.videoClip = { rules: [] };
}

const number = (v) => (typeof v === 'number' || (typeof v === 'string' && v.trim() !== '') ? Number(v) : NaN);

function frameSize(aspectRatio) {
  const m = /^\s*(\d+(?:\.\d+)?)\s*:\s*(\d+(?:\.\d+)?)\s*$/.exec(String(aspectRatio || '16:9'));
  const [aw, ah] = m && Number(m[1]) > 0 && Number(m[2]) > 0 ? [Number(m[1]), Number(m[2])] : [16, 9];
  const even = (n) => Math.max(2, Math.round(n / 2) * 2);
  return aw >= ah ? [640, even((640 * ah) / aw)] : [even((640 * aw) / ah), 640];
}

const acceptedUrl = (url) => /^https?:\/\//i.test(String(url)) || /^asset:\/\//i.test(String(url));

function ruleFor(state, prompt) {
  const rules = (state.videoClip && Array.isArray(state.videoClip.rules)) ? state.videoClip.rules : [];
  return rules.find((rule) => rule && (!rule.match || String(prompt || '').includes(String(rule.match)))) || null;
}

const resultUrl = (ctx, t, made) => `${task.origin(ctx)}/files/results/${made.id}?task=${encodeURIComponent(t.taskNo)}`;

async function result(ctx, t) {
  const input = t.inputParams || {};
  const type = String(input.type || '');
  if (type === 'bailian_video') {
    for (const key of ['imageUrls', 'videoUrls', 'audioUrls']) {
      const bad = (Array.isArray(input[key]) ? input[key] : []).find((url) => !acceptedUrl(url));
      if (bad !== undefined) throw Object.assign(new Error('input'), { failed: `参考素材地址无效: ${bad}` });
    }
    const rule = ruleFor(ctx.state, input.prompt) || {};
    if (rule.fail) throw Object.assign(new Error('input'), { failed: String(rule.fail) });
    if (typeof rule.videoUrl === 'string') return { videoUrl: rule.videoUrl, lastFrameUrl: '' };
    let seconds = number(input.durationSeconds);
    if (!(seconds > 0)) seconds = 2;
    const [w, h] = frameSize(input.aspectRatio);
    const video = await results.mp4(w, h, Math.min(60, seconds), `${t.taskCode}\n${input.prompt || ''}`);
    const frame = rule.lastFrame === 'none' ? null : await results.frameAs(video, rule.lastFrame === 'webp' ? 'webp' : 'jpg');
    return { videoUrl: resultUrl(ctx, t, video), lastFrameUrl: frame ? resultUrl(ctx, t, frame) : '' };
  }
  return undefined;
}

task.addTaskHook({ result });

function register() {}

module.exports = { register, initialState };
