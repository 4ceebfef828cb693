// The video-clip section in the real application against the development member service: a
// premium-pipeline project seeded with two parts' storyboards and confirmed groups; generation with
// tail-frame continuity writes the clips, tail frames and index entries; group 2 carries group 1's
// uploaded tail frame and the continuity note; regenerating group 1 archives its clip; "从头播放"
// opens the player on the part's playlist; the list keeps its scroll offset across a section switch.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { WebDriver, waitFor } from '../lib/webdriver.mjs';
import { createProject, openWorkspace, reloadInLanguage, signIn } from '../lib/workspace.mjs';

const SECTION = 'premium-pipeline-video-clips';

const shot = (n, duration, line) => ({
  scene_number: `SC0${n}`,
  scene_title: `镜头${n}`,
  duration,
  scene_description: '客厅里灯光昏黄。',
  video_description: '缓慢推镜',
  narrator_instructions: '林夏',
  voice_content: line,
  characters: ['林夏'],
  set: '客厅',
});

const storyboard = (part, shots) => ({ chapters: [{ chapter_number: part, chapter_title: `第${part}集`, scenes: shots }] });

// The signature the section checks: SHA-1 of the group map's canonical JSON (keys in order).
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value).sort((a, b) => a.localeCompare(b, 'zh-CN')).map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}
const signature = (map) => crypto.createHash('sha1').update(canonical(map)).digest('hex');

function media(file, args) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args, file]);
}

function seed(projectPath) {
  // The pictures and the voice the shots name.
  media(path.join(projectPath, 'assets/characters/林夏.png'), ['-f', 'lavfi', '-i', 'color=c=red:s=320x480', '-frames:v', '1']);
  media(path.join(projectPath, 'assets/scene/scene_客厅.png'), ['-f', 'lavfi', '-i', 'color=c=green:s=480x270', '-frames:v', '1']);
  media(path.join(projectPath, 'assets/characters/voices/林夏.wav'), ['-f', 'lavfi', '-i', 'sine=frequency=500:duration=6']);
  // Library props no shot names: every card lists them as not used, more than its strip shows.
  for (const [i, name] of ['茶杯', '雨伞', '钥匙', '怀表', '台灯', '信封', '相框', '围巾', '手机', '花瓶'].entries()) {
    media(path.join(projectPath, `assets/props/prop_${name}.png`), ['-f', 'lavfi', '-i', `color=c=0x${(0x203040 + i * 0x101510).toString(16)}:s=160x160`, '-frames:v', '1']);
  }
  const script = path.join(projectPath, 'assets/script');
  fs.mkdirSync(script, { recursive: true });
  const write = (name, value) => fs.writeFileSync(path.join(script, name), JSON.stringify(value, null, 2));
  write('voice_scenes_out_part01.json', storyboard(1, [shot(1, 3, '你来了。'), shot(2, 5, '雨很大。'), shot(3, 4, '坐吧。')]));
  write('voice_scenes_out_part02.json', storyboard(2, [shot(1, 2, '早。'), shot(2, 3, '走吧。')]));
}

// Confirmed groups of a fixed shape, in place of whatever grouping there was.
function seedGroups(projectPath) {
  const script = path.join(projectPath, 'assets/script');
  const write = (name, value) => fs.writeFileSync(path.join(script, name), JSON.stringify(value, null, 2));
  const maps = {
    1: { 1: { group: ['EP01_SC01', 'EP01_SC02'], reason: '同一场景的对话' }, 2: { group: ['EP01_SC03'], reason: '转场' } },
    2: { 1: { group: ['EP02_SC01', 'EP02_SC02'], reason: '出门' } },
  };
  const now = Math.floor(Date.now() / 1000);
  const parts = {};
  for (const [part, map] of Object.entries(maps)) {
    write(`video_group_part0${part}.json`, map);
    write(`video_group_prompt_part0${part}.json`, Object.fromEntries(Object.keys(map).map((key) => [key, { prompt: `第${part}集第${key}组：林夏在客厅里说话`, updated_at: now }])));
    const sig = signature(map);
    parts[part] = {
      current_signature: sig, current_mode: 'AI 帮我分组', current_profile_id: 'standard-15s', current_generated_at: now,
      confirmed_signature: sig, confirmed_mode: 'AI 帮我分组', confirmed_profile_id: 'standard-15s', confirmed_generated_at: now, confirmed_at: now,
    };
  }
  write('video_group_confirmation.json', { parts, needs_regroup_parts: [] });
}

function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height:format=duration,format_name', '-of', 'json', file]);
  return JSON.parse(out);
}

describe('video clips', () => {
  let service;
  let app;
  let wd;
  let project;
  let workspace;
  const file = (relative) => path.join(project.projectPath, relative);
  const readJson = (relative) => JSON.parse(fs.readFileSync(file(relative), 'utf8'));
  const sha = (f) => crypto.createHash('sha256').update(fs.readFileSync(f)).digest('hex');
  const cards = () => wd.execute('return [...document.querySelectorAll("[data-testid=video-group-card]")].map((c) => c.dataset.groupId)');
  // The list opens on the last confirmed part; choosing the open part again lists every group.
  const showAllGroups = async () => {
    for (let i = 0; i < 3; i++) {
      const open = await wd.execute('return document.querySelector("[data-testid=video-clip-menu-part][aria-expanded=true]")?.dataset.part ?? null');
      if (!open) return;
      await wd.click(await wd.find(`[data-testid=video-clip-menu-part][data-part="${open}"]`));
    }
  };
  const cardButton = async (groupId, testId) => wd.find(`[data-testid=video-group-card][data-group-id="${groupId}"] [data-testid=${testId}]`);

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, { projectName: 'VideoClips' });
    seed(project.projectPath);
    ({ handle: workspace } = await openWorkspace(wd));
    await wd.click(await wd.find(`nav [data-section-id="${SECTION}"]`));
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('"AI 帮我分组" groups and confirms both parts', async () => {
    await waitFor(() => wd.execute('const b = document.querySelector("[data-testid=video-clip-ai-grouping]"); return b && !b.disabled'), { timeout: 30000 });
    await wd.click(await wd.find('[data-testid=video-clip-ai-grouping]'));
    await waitFor(async () => (await cards()).length >= 1, { timeout: 60000 });
    await showAllGroups();
    await waitFor(async () => (await cards()).length >= 2, { timeout: 30000 });
    const confirmation = readJson('assets/script/video_group_confirmation.json');
    for (const part of ['1', '2']) {
      const entry = confirmation.parts[part];
      assert.ok(entry && entry.confirmed_signature && entry.confirmed_signature === entry.current_signature, JSON.stringify(confirmation));
      assert.equal(entry.confirmed_mode, 'AI 帮我分组');
    }
    assert.ok(fs.existsSync(file('assets/script/video_group_part01.json')));
    assert.ok(fs.existsSync(file('assets/script/video_group_part02.json')));
    const grouped = (await cards()).map((id) => id.split('-')[0]);
    assert.deepEqual([...new Set(grouped)], ['EP01', 'EP02']);
  });

  test('generation with tail-frame continuity writes clips, tail frames and indices; group 2 carries the tail frame', async () => {
    seedGroups(project.projectPath);
    await wd.click(await wd.find('[data-testid=video-clip-refresh]'));
    await waitFor(async () => (await cards()).join() === 'EP01-1,EP01-2,EP02-1', { timeout: 30000 });
    assert.deepEqual(await cards(), ['EP01-1', 'EP01-2', 'EP02-1']);
    await waitFor(() => wd.execute('const b = document.querySelector("[data-testid=video-clip-start]"); return b && !b.disabled'), { timeout: 20000 });
    await saveShot(wd, 'video-clip-section.png');

    const runStarted = Date.now();
    await wd.click(await wd.find('[data-testid=video-clip-tail-frame]'));
    await wd.click(await wd.find('[data-testid=video-clip-start]'));
    const index = await waitFor(async () => {
      try {
        const value = readJson('output/videos/reference_to_video_clip_index.json');
        return Object.keys(value).length === 5 ? value : null;
      } catch {
        return null;
      }
    }, { timeout: 180000 }).catch(async (error) => {
      console.log(await wd.execute('return document.querySelector("[data-testid=video-clip-section]").innerText'));
      const seen = await service.requests();
      console.log(seen.slice(-25).map((r) => `${r.method} ${r.path} ${r.path.includes('submit') ? r.body.slice(0, 300) : ''}`).join('\n'));
      throw error;
    });
    assert.deepEqual(index, {
      EP01_SC01: 'output/videos/EP01/GROUP01_8s.mp4',
      EP01_SC02: 'output/videos/EP01/GROUP01_8s.mp4',
      EP01_SC03: 'output/videos/EP01/GROUP02_4s.mp4',
      EP02_SC01: 'output/videos/EP02/GROUP01_5s.mp4',
      EP02_SC02: 'output/videos/EP02/GROUP01_5s.mp4',
    });
    for (const [clip, seconds] of [['EP01/GROUP01_8s.mp4', 8], ['EP01/GROUP02_4s.mp4', 4], ['EP02/GROUP01_5s.mp4', 5]]) {
      const info = probe(file(`output/videos/${clip}`));
      const video = info.streams.find((s) => s.codec_type === 'video');
      assert.equal(video.codec_name, 'h264', clip);
      assert.match(info.format.format_name, /mp4/);
      assert.ok(Math.abs(Number(info.format.duration) - seconds) < 0.3, `${clip}: ${info.format.duration}`);
      assert.equal((video.width / video.height).toFixed(2), (16 / 9).toFixed(2), clip);
    }
    const frames = await waitFor(() => {
      try {
        const value = readJson('output/videos/reference_to_video_clip_last_frame_index.json');
        return Object.keys(value).length === 3 ? value : null;
      } catch {
        return null;
      }
    }, { timeout: 20000 });
    assert.equal(frames['EP01-1'].localPath, 'output/videos/last_frames/EP01/GROUP01_8s_last_frame.jpg');
    assert.ok(fs.existsSync(file('output/videos/last_frames/EP02/GROUP01_5s_last_frame.jpg')));

    // Group 2 of EP01 sent group 1's tail frame, uploaded, with the continuity note.
    const requests = (await service.requests()).filter((r) => r.at >= runStarted);
    // Besides the clips, the service saw the asset whitelisting tasks.
    const submits = requests.filter((r) => r.path === '/member/task/submit').map((r) => JSON.parse(r.body)).filter((s) => s.inputParams.type === 'bailian_video');
    assert.equal(submits.length, 3);
    const second = submits.find((s) => String(s.inputParams.prompt).includes('第1集第2组'));
    assert.ok(second, JSON.stringify(submits.map((s) => s.inputParams.prompt)));
    assert.equal(second.inputParams.durationSeconds, 4);
    assert.equal(second.inputParams.aspectRatio, '16:9');
    const note = /尾帧衔接说明：@图片(\d+)/.exec(second.inputParams.prompt);
    assert.ok(note, second.inputParams.prompt);
    // The tail frame is the last picture, the one the note names.
    const urls = second.inputParams.imageUrls;
    assert.equal(urls.length, Number(note[1]));
    const state = await service.control('GET', '/__control/state');
    const upload = state.task.uploads.find((u) => u.url === urls[urls.length - 1]);
    assert.ok(upload, urls.join(' '));
    assert.equal(upload.sha256, sha(file(frames['EP01-1'].localPath)));

    // Each card previews its clip's first frame, extracted beside the clips.
    // A preview loads once its card comes near the view.
    await wd.execute('document.querySelector(\'[data-testid=video-group-card][data-group-id="EP02-1"]\').scrollIntoView()');
    await waitFor(() => wd.execute('return [...document.querySelectorAll("[data-testid=video-group-card-thumbnail]")].filter((i) => i.complete && i.naturalWidth > 0).length === 3'), { timeout: 30000 }).catch(async (error) => {
      console.log(JSON.stringify(await wd.execute('return [...document.querySelectorAll("[data-testid=video-group-card-preview]")].map((p) => p.outerHTML.slice(0, 400))')));
      await saveShot(wd, 'video-clip-thumbnails-failed.png');
      throw error;
    });
    assert.ok(fs.existsSync(file('output/videos/thumbnails/EP01_SC01_GROUP01_8s.jpg')));
    await waitFor(() => wd.execute('const b = document.querySelector("[data-testid=video-clip-start]"); return b && !b.disabled'), { timeout: 20000 });
    await wd.execute('document.querySelector(\'[data-testid=video-group-card][data-group-id="EP01-2"]\').scrollIntoView()');
    await saveShot(wd, 'video-clip-card.png');

    // The strip holds more than fits: it scrolls with its own bar, and dragging the thumb scrolls it.
    const stripCard = '[data-testid=video-group-card][data-group-id="EP01-2"]';
    const strip = () => wd.execute(`const s = document.querySelector('${stripCard} [data-testid=group-reference-scroller]');
      const t = document.querySelector('${stripCard} [data-testid=group-reference-scrollbar] [data-scrollbar-thumb]');
      if (!s || !t) return null;
      const b = t.parentElement.getBoundingClientRect(); const r = t.getBoundingClientRect();
      return { scrollLeft: s.scrollLeft, overflow: s.scrollWidth - s.clientWidth, nativeBar: s.offsetHeight - s.clientHeight, left: (r.left - b.left) / b.width, width: r.width / b.width };`);
    const start = await waitFor(strip, { timeout: 20000 });
    assert.ok(start.overflow > 0 && start.nativeBar === 0 && start.width >= 0.16 && start.width < 1 && start.left < 0.01, JSON.stringify(start));
    const thumb = await wd.find(`${stripCard} [data-scrollbar-thumb]`);
    const bar = await wd.find(`${stripCard} [data-testid=group-reference-scrollbar]`);
    const barWidth = await wd.execute('return arguments[0].getBoundingClientRect().width', [WebDriver.ref(bar)]);
    await wd.request('POST', wd.s('/actions'), {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: WebDriver.ref(thumb), x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', origin: 'pointer', x: 40, y: 0, duration: 100 },
          // To the track's right end (an element origin is its centre): past the thumb's last place.
          { type: 'pointerMove', origin: WebDriver.ref(bar), x: Math.floor(barWidth / 2) - 2, y: 0, duration: 100 },
          { type: 'pointerUp', button: 0 },
        ],
      }],
    });
    await wd.request('DELETE', wd.s('/actions')).catch(() => {});
    const end = await waitFor(async () => {
      const now = await strip();
      return now && now.scrollLeft >= now.overflow - 1 ? now : null;
    }, { timeout: 5000 }).catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await strip())}`);
    });
    assert.ok(Math.abs(end.left + end.width - 1) < 0.02, JSON.stringify(end));
    await saveShot(wd, 'video-clip-card-strip-end.png');
    await wd.execute(`document.querySelector('${stripCard} [data-testid=group-reference-scroller]').scrollLeft = 0`);
  });

  test('regenerating group 1 archives its clip as _v1, and "从头播放" opens the player on the part', async () => {
    const before = sha(file('output/videos/EP01/GROUP01_8s.mp4'));
    await wd.click(await cardButton('EP01-1', 'video-group-card-regenerate'));
    await wd.click(await wd.findByText('确认', 'button'));
    await waitFor(() => fs.existsSync(file('output/videos/EP01/history/GROUP01_8s_v1.mp4')), { timeout: 60000 });
    assert.equal(sha(file('output/videos/EP01/history/GROUP01_8s_v1.mp4')), before);
    await waitFor(() => fs.existsSync(file('output/videos/EP01/GROUP01_8s.mp4')), { timeout: 30000 });
    await waitFor(() => wd.execute('const b = document.querySelector("[data-testid=video-clip-start]"); return b && !b.disabled'), { timeout: 30000 });

    const handles = new Set(await wd.handles());
    await wd.click(await cardButton('EP01-2', 'video-group-card-play-part'));
    const player = await waitFor(async () => (await wd.handles()).find((h) => !handles.has(h)), { timeout: 20000 });
    await wd.switchTo(player);
    const opened = await waitFor(() => wd.execute('const v = document.querySelector("video"); return v && v.src ? { url: location.href, label: window.__LUMETRA__.metadata.currentWindow.label } : null'), { timeout: 30000 });
    assert.match(opened.label, /^video-player-/);
    const params = new URL(opened.url).searchParams;
    const playlist = JSON.parse(params.get('playlist'));
    assert.deepEqual(playlist.map((item) => item.localPath), [file('output/videos/EP01/GROUP01_8s.mp4'), file('output/videos/EP01/GROUP02_4s.mp4')]);
    assert.equal(params.get('currentIndex'), '0');
    await wd.switchTo(workspace);
    await invoke(wd, 'plugin:window|close', { label: opened.label });
    await waitFor(async () => !(await wd.handles()).includes(player), { timeout: 20000 });

    // The list's scroll offset survives leaving the section and coming back.
    const list = '[data-testid=video-clip-group-list]';
    // Waited for, not assumed: on a loaded machine it was once not there yet right after the player closed.
    await waitFor(() => wd.execute(`return !!document.querySelector('${list}')`), { timeout: 30000 });
    const top = await wd.execute(`const l = document.querySelector('${list}'); l.scrollTop = 150; return l.scrollTop`);
    assert.ok(top > 0, 'the group list scrolls');
    // A scroll event is sent with the next frame: a person's scroll has it sent before they click on.
    await wd.run('await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));');
    await wd.click(await wd.find('nav [data-section-id="premium-pipeline-script"]'));
    await waitFor(() => wd.execute('return !document.querySelector("[data-testid=video-clip-section]")'), { timeout: 30000 });
    await wd.click(await wd.find(`nav [data-section-id="${SECTION}"]`));
    await waitFor(() => wd.execute(`return document.querySelector('${list}')?.scrollTop === ${top}`), { timeout: 30000 }).catch(async (error) => {
      throw new Error(`${error.message}: scrollTop ${await wd.execute(`return document.querySelector('${list}')?.scrollTop`)}`);
    });
  });

  test('the section reads in English', async () => {
    await reloadInLanguage(wd, 'en-US');
    await waitFor(() => wd.execute(`return !!document.querySelector('nav [data-section-id="${SECTION}"]')`), { timeout: 30000 });
    await wd.click(await wd.find(`nav [data-section-id="${SECTION}"]`));
    await waitFor(async () => (await cards()).length > 0, { timeout: 30000 });
    await showAllGroups();
    await waitFor(async () => (await cards()).length === 3, { timeout: 30000 });
    const text = await wd.execute('return document.querySelector("[data-testid=video-clip-section]").innerText');
    assert.match(text, /Group list/);
    assert.match(text, /Play EP01 from start/);
    await saveShot(wd, 'video-clip-section-en.png');
    await wd.execute('document.querySelector(\'[data-testid=video-group-card][data-group-id="EP01-2"]\').scrollIntoView()');
    await saveShot(wd, 'video-clip-card-en.png');
    await wd.execute('localStorage.setItem("lumetra.uiLanguage", "zh-CN");');
  });
});
