// Local media from a project folder in the player and image-preview windows of the real application.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { signIn } from '../lib/workspace.mjs';

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// The player's size format: steps of 1,024; no decimals for bytes or from 100, one from 10, else two.
function sizeText(bytes) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(unit === 0 || value >= 100 ? 0 : value >= 10 ? 1 : 2)} ${units[unit]}`;
}

const assetUrl = (file) => `asset://localhost/${encodeURIComponent(file)}`;

describe('local media playback', () => {
  let service;
  let app;
  let wd;
  let mainHandle;
  let media;

  before(async () => {
    // The player needs no sign-in; the image preview does.
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    mainHandle = await wd.handle();
    const created = await invoke(wd, 'create_project', {
      input: {
        projectName: '媒体 测试',
        projectType: '精品流程-手搓模式',
        projectMode: '解说模式',
        videoResolution: { width: 1280, height: 720, aspectRatio: '16:9', description: '横屏 16:9', name: '1280_720' },
        style: { name: '默认风格' },
        scriptLanguage: '中文剧本',
      },
    });
    assert.equal(created.ok, true, created.error);
    media = path.join(created.value.projectPath, '素材 media');
    fs.mkdirSync(media, { recursive: true });
    // Twelve seconds of a moving test picture with a tone; the MP4 keeps its index at the end, so
    // even the first load needs a range request.
    const picture = ['-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '12'];
    ffmpeg(...picture, '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', '25', '-c:a', 'aac', path.join(media, 'clip h264.mp4'));
    ffmpeg(...picture, '-c:v', 'libvpx-vp9', '-b:v', '300k', '-g', '25', '-deadline', 'realtime', '-c:a', 'libopus', path.join(media, 'clip vp9.webm'));
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=400x300', '-frames:v', '1', path.join(media, 'still.png'));
    fs.writeFileSync(path.join(media, 'broken.mp4'), 'not a video at all');
    const logged = await invoke(wd, 'set_log_config', { config: { enabled: true, level: 'debug' } });
    assert.equal(logged.ok, true, logged.error);
    await signIn(wd);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  // Runs `body` in a new window and closes it again, whatever the outcome.
  async function inWindow(label, params, body) {
    await openWindow(label, params);
    try {
      await body();
    } finally {
      await closeWindow(label);
    }
  }

  async function openWindow(label, params) {
    const query = new URLSearchParams(params).toString();
    const created = await invoke(wd, 'plugin:webview|create_webview_window', {
      options: { label, url: `index.html?${query}`, title: label, width: 1100, height: 760 },
    });
    assert.deepEqual(created, { ok: true, value: null });
    const handle = await waitFor(async () => {
      for (const h of await wd.handles()) {
        if (h === mainHandle) continue;
        await wd.switchTo(h);
        const own = await wd.execute('return window.__LUMETRA__?.metadata?.currentWindow?.label');
        if (own === label) return h;
      }
      return null;
    }, { timeout: 20000 });
    await waitFor(() => wd.execute('return document.readyState === "complete"'));
    return handle;
  }

  async function shot(name) {
    await new Promise((r) => setTimeout(r, 500)); // let the window paint what the DOM already holds
    await saveShot(wd, name);
  }

  async function closeWindow(label) {
    await wd.switchTo(mainHandle);
    await invoke(wd, 'plugin:window|close', { label });
    await waitFor(async () => (await wd.handles()).length === 1);
  }

  const videoState = () =>
    wd.execute(`const v = document.querySelector('video');
      return v && { src: v.currentSrc, time: v.currentTime, duration: v.duration, ready: v.readyState,
        error: v.error && v.error.code, width: v.videoWidth, paused: v.paused };`);

  for (const [file, label] of [
    ['clip h264.mp4', 'video-player-e2e-mp4'],
    ['clip vp9.webm', 'video-player-e2e-webm'],
  ]) {
    test(`the player plays ${file} from the project folder and seeks to its middle`, async () => {
      const local = path.join(media, file);
      const kind = path.extname(file).slice(1);
      await inWindow(label, { view: 'video-player', src: assetUrl(local), localPath: local }, async () => {
        let last = null;
        const playing = await waitFor(async () => {
          const s = (last = await videoState());
          assert.equal(s?.error ?? null, null, `media error ${s?.error}`);
          return s && s.time > 1 ? s : null;
        }, { timeout: 30000 }).catch((e) => {
          throw new Error(`${e.message}: ${JSON.stringify(last)} ${app.log().split('\n').filter((l) => /VideoPlayer|media GET/.test(l)).join('\n')}`);
        });
        assert.match(playing.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{48}\//);
        assert.equal(playing.width, 640);
        assert.ok(Math.abs(playing.duration - 12) < 0.5, `duration ${playing.duration}`);
        await shot(`player-${kind}.png`);

        // The size comes from the back end's metadata, not "--".
        const expected = `大小 ${sizeText(fs.statSync(local).size)}`;
        await waitFor(() => wd.execute('return document.querySelector("[data-metadata-row]").innerText.includes(arguments[0])', [expected]), {
          timeout: 60000,
        });

        await wd.execute('const v = document.querySelector("video"); v.currentTime = v.duration / 2;');
        const landed = await waitFor(async () => {
          const s = await videoState();
          assert.equal(s.error, null, `media error ${s.error}`);
          return s.time >= 6 && s.time < 11 ? s.time : null;
        }, { timeout: 20000 });
        // It plays on from there.
        await waitFor(async () => (await videoState()).time > landed + 0.5, { timeout: 20000 });
        // Whether the player itself needs a range depends on what it has buffered; the address it
        // plays from answers one either way.
        const range = await wd.run(`const r = await fetch(document.querySelector('video').currentSrc, { headers: { Range: 'bytes=100-199' } });
          return [r.status, (await r.arrayBuffer()).byteLength, r.headers.get('content-range')];`);
        assert.deepEqual(range, { ok: true, value: [206, 100, `bytes 100-199/${fs.statSync(local).size}`] });
        await shot(`player-${kind}-middle.png`);
      });
      const requests = app.log().split('\n').filter((l) => l.includes(`media GET ${local} range `));
      assert.ok(requests.length > 0, 'the player read the file from the media server');
      assert.ok(requests.some((l) => /range bytes=100-199 answered 206/.test(l)), requests.join('\n'));
    });
  }

  test('a file that cannot be played shows an error text instead of a black area', async () => {
    const local = path.join(media, 'broken.mp4');
    await inWindow('video-player-e2e-broken', { view: 'video-player', src: assetUrl(local), localPath: local }, async () => {
      const alert = await waitFor(() => wd.execute('const a = document.querySelector("[role=alert]"); return a && a.innerText;'), {
        timeout: 30000,
      }).catch(async (e) => {
        const s = await wd.execute(`const v = document.querySelector('video');
          return v && { src: v.currentSrc, ns: v.networkState, ready: v.readyState, error: v.error && v.error.code, paused: v.paused, hidden: document.hidden, vis: document.visibilityState };`);
        throw new Error(`${e.message}: ${JSON.stringify(s)} ${app.log().split('\n').filter((l) => /VideoPlayer|media GET|broken/.test(l)).join('\n')}`);
      });
      assert.match(alert, /无法播放/);
      await shot('player-broken.png');
    });
  });

  test('the image preview shows a PNG from the project folder', async () => {
    const local = path.join(media, 'still.png');
    await inWindow('image-preview-e2e-png', { view: 'image-preview', src: assetUrl(local), localPath: local }, async () => {
      const picture = await waitFor(
        () => wd.execute('const i = document.querySelector("[data-view=image-preview] img"); return i && i.complete && i.naturalWidth > 0 && [i.naturalWidth, i.naturalHeight, i.alt];'),
        { timeout: 20000 },
      );
      assert.deepEqual(picture, [400, 300, 'still.png']);
      await shot('image-preview.png');
    });
  });
});
