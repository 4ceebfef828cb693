// A reference-to-image project taken through every classic section in the real application
// against the development member service: scene script, characters, scenes and props, storyboard
// pictures, voices by AI match, speech, image-to-video (with a result that is no address),
// faces and lip-sync, and the flat-scenes merge; ffprobe checks what each step wrote.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openWorkspace, signIn, waitText as waitPageText } from '../lib/workspace.mjs';

const probe = (file) => {
  const out = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration:stream=codec_type,codec_name', '-of', 'json', file], { encoding: 'utf8' }));
  return { duration: Number(out.format.duration), streams: out.streams };
};
const speechSeconds = (name) => Number(/_(\d+(?:\.\d+)?)s\.wav$/.exec(name)[1]);

describe('classic pipeline sections', () => {
  let service;
  let app;
  let wd;
  let projectPath;
  const pageText = () => wd.execute('return document.body.innerText');
  const waitText = (text, timeout = 60000) => waitPageText(wd, text, { timeout, shot: 'classic-timed-out.png' });
  const waitFile = (rel, timeout = 90000) =>
    waitFor(() => fs.existsSync(path.join(projectPath, rel)), { timeout }).catch(async () => {
      await saveShot(wd, 'classic-timed-out.png');
      throw new Error(`${rel} not written\n${(await pageText()).slice(0, 3000)}`);
    });
  // Clicks the enabled button with that label, inside the box whose heading starts with `box` when given.
  const press = (label, box = '') =>
    waitFor(
      () =>
        wd.execute(
          `const [label, box] = arguments;
           const scope = box ? [...document.querySelectorAll('section')].find((s) => s.querySelector('h3')?.textContent.trim().startsWith(box)) : document;
           const button = scope && [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === label && !b.disabled);
           if (!button) return false;
           button.click();
           return true;`,
          [label, box],
        ),
      { timeout: 30000 },
    ).catch(async (error) => {
      await saveShot(wd, 'classic-timed-out.png');
      throw new Error(`no enabled "${label}" ${box}: ${error.message}\n${(await pageText()).slice(0, 3000)}`);
    });
  const openSection = async (id, marker) => {
    await wd.click(await wd.find(`nav [data-section-id="${id}"]`));
    await waitFor(() => wd.execute(`return !!document.querySelector('[data-testid="${marker}"]')`), { timeout: 30000 });
    await new Promise((r) => setTimeout(r, 800));
  };
  const shot = async (name) => {
    await new Promise((r) => setTimeout(r, 600));
    await saveShot(wd, name);
  };

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    const created = await createProject(wd, {
      projectName: 'Classic',
      projectType: '参考生图',
      videoResolution: { width: 640, height: 360, aspectRatio: '16:9', description: '横屏16:9', name: '640_360' },
      style: { name: '水彩', description: '水彩画风' },
    });
    projectPath = created.projectPath;
    fs.mkdirSync(path.join(projectPath, 'assets/pre_clipped'), { recursive: true });
    fs.writeFileSync(path.join(projectPath, 'assets/pre_clipped/Classic_part01.txt'), '夜色降临小城，林夏推开了旧屋那扇斑驳的木门。\n陈默站在院中等她。');
    fs.mkdirSync(path.join(projectPath, 'assets/characters'), { recursive: true });
    for (const [name, color] of [['林夏', 'pink'], ['陈默', 'gray']]) {
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `color=c=${color}:s=360x640`, '-frames:v', '1', path.join(projectPath, `assets/characters/${name}.png`)]);
    }

    await openWorkspace(wd);
    await waitFor(() => wd.execute('return !!document.querySelector("nav [data-section-id]")'), { timeout: 30000 });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('scene script, characters, scenes and props, storyboard pictures', async () => {
    await openSection('reference-image-scene-script', 'scene-script-section');
    await waitText('1 个剧本分片');
    await press('开始分拆');
    await waitFile('assets/script/voice_scenes_out_part01.json');
    await waitText('EP01_SC03');
    await shot('classic-scene-script.png');

    await openSection('reference-image-character', 'character-section');
    await press('开始生成');
    await waitFile('assets/script/step1_out.json');
    await waitText('陈默');
    await shot('classic-characters.png');

    await openSection('reference-image-scene-props', 'scene-props-section');
    await press('开始生成', '第一步');
    await waitFile('assets/script/scene_props_step1_part01.json');
    await waitText('待生成 6 个资产。');
    await press('开始生成', '第二步');
    await waitFile('assets/sceneandprops/prop_茶杯.png');
    await waitText('场景道具图片生成完成');
    assert.ok(fs.existsSync(path.join(projectPath, 'assets/sceneandprops/scene_客厅.png')));
    await shot('classic-scene-props.png');

    await openSection('reference-image-storyboard-image', 'storyboard-image-section');
    await waitText('参考齐');
    await press('开始生成');
    for (const id of ['EP01_SC01', 'EP01_SC02', 'EP01_SC03']) await waitFile(`assets/env/${id}.png`);
    await waitText('已生成：3 / 待生成：0');
    await shot('classic-storyboard-images.png');
  });

  test('voices by AI match, speech, clips as long as their speech, and a result without address', async () => {
    await openSection('reference-image-voice', 'voice-section');
    await waitText('林夏');
    await press('AI 自动匹配音色');
    await waitFile('assets/script/character_voice_mapping.json');
    const mapping = JSON.parse(fs.readFileSync(path.join(projectPath, 'assets/script/character_voice_mapping.json'), 'utf8')).character_voice_mapping;
    assert.equal(mapping['旁白'].voice_name, '旁白-女-星辰-保留情感');
    assert.deepEqual(Object.keys(mapping), ['旁白', '陈默', '林夏']);
    await waitText('当前配置: 3/3 个角色已配置音色');
    await shot('classic-voices.png');

    await openSection('reference-image-tts', 'tts-section');
    await waitText('将生成 3 个场景');
    await press('开始生成');
    await waitText('生成完成：3 个音频');
    const speech = fs.readdirSync(path.join(projectPath, 'assets/audios')).sort();
    assert.equal(speech.length, 3, speech.join());
    await shot('classic-tts.png');

    await openSection('reference-image-video-clips', 'image-to-video-section');
    await waitText('可生视频 3');
    await press('开始生成');
    for (const id of ['EP01_SC01', 'EP01_SC02', 'EP01_SC03']) await waitFile(`output/videos/${id}.mp4`, 120000);
    await waitText('已生成 3');
    for (const name of speech) {
      const id = name.slice(0, 9);
      const want = Math.max(2, Math.ceil(speechSeconds(name)));
      const got = probe(path.join(projectPath, `output/videos/${id}.mp4`)).duration;
      assert.ok(Math.abs(got - want) < 0.3, `${id}: ${got} s, speech ${name}`);
    }
    await shot('classic-clips.png');

    await service.control('POST', '/__control/state', { taskScripts: { wan_i2v_generate: { result: { videoUrl: 'local://clip-without-address.mp4' } } } });
    await wd.execute(`[...document.querySelectorAll('[data-scene-id="EP01_SC02"] button')].find((b) => b.textContent.trim() === '重新生成').click();`);
    await waitText('视频片段生成完成，1 个场景未返回可下载的视频地址：EP01_SC02');
    await shot('classic-clips-warning.png');
    await service.control('POST', '/__control/state', { taskScripts: {} });
  });

  test('faces, lip-sync, the flat-scenes merge and the status history', async () => {
    await openSection('reference-image-lip-sync', 'lip-sync-section');
    await waitText('当前场景 2');
    await press('一键识别人脸');
    await waitFile('assets/s2v_faces/identify_face_data.json');
    await waitText('可生成 2');
    // Lip-sync tasks are held running while the member leaves the section and comes back.
    const held = { records: [{ status: 'running', progress: 20 }] };
    await service.control('POST', '/__control/state', { taskScripts: { s2v_kling_identify_face_video: held, s2v_generate: held } });
    const lipSyncTasks = async () =>
      Object.values((await service.control('GET', '/__control/state')).task.tasks).filter((t) => ['s2v_kling_identify_face_video', 's2v_generate'].includes(t.taskCode));
    await press('一键批量对口型');
    await waitFor(async () => (await lipSyncTasks()).length === 1, { timeout: 60000 });
    await openSection('reference-image-tts', 'tts-section');
    await openSection('reference-image-lip-sync', 'lip-sync-section');
    // Back: the run goes on and the section shows it busy.
    await waitFor(() => wd.execute(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '一键批量对口型' && b.disabled);`), { timeout: 30000 });
    await shot('classic-lip-sync-returned.png');
    const released = new Set();
    for (let n = 1; n <= 2; n++) {
      await waitFor(async () => (await lipSyncTasks()).length >= n, { timeout: 60000 });
      for (const t of await lipSyncTasks()) {
        if (released.has(t.taskNo)) continue;
        released.add(t.taskNo);
        await service.control('POST', `/__dev/task/${t.taskNo}`, { status: 'success' });
      }
    }
    for (const id of ['EP01_SC02', 'EP01_SC03']) await waitFile(`output/videos/${id}_s2v.mp4`, 120000);
    await waitText('已生成对口型');
    await service.control('POST', '/__control/state', { taskScripts: {} });
    assert.equal((await lipSyncTasks()).length, 2);
    for (const id of ['EP01_SC02', 'EP01_SC03']) {
      const out = probe(path.join(projectPath, `output/videos/${id}_s2v.mp4`));
      assert.deepEqual(out.streams.map((s) => s.codec_type).sort(), ['audio', 'video']);
    }
    await shot('classic-lip-sync.png');

    await openSection('reference-image-video-merge', 'video-merge-section').catch(() => undefined);
    await waitText('开始合成');
    await press('开始合成');
    await waitFile('output/merged_videos/EP01.mp4', 180000);
    await waitFor(() => fs.existsSync(path.join(projectPath, 'output/merged_videos/EP01.mp4')) && probe(path.join(projectPath, 'output/merged_videos/EP01.mp4')).duration > 0, { timeout: 60000 });
    const merged = probe(path.join(projectPath, 'output/merged_videos/EP01.mp4'));
    const codecs = Object.fromEntries(merged.streams.map((s) => [s.codec_type, s.codec_name]));
    assert.deepEqual(codecs, { video: 'h264', audio: 'aac' });
    // The flat-scenes merge joins the shot clips EP01_SCnn.mp4.
    const clips = fs.readdirSync(path.join(projectPath, 'output/videos')).filter((f) => /^EP01_SC\d+\.mp4$/.test(f));
    const total = clips.reduce((n, f) => n + probe(path.join(projectPath, 'output/videos', f)).duration, 0);
    assert.ok(Math.abs(merged.duration - total) < 0.5 * clips.length, `merged ${merged.duration} s, clips ${total} s`);
    await shot('classic-merge.png');

    await wd.click(await wd.findByText('详情', 'button'));
    await waitText('工作台状态详情');
    const history = await pageText();
    assert.match(history, /TaskNo: T\d+/);
    await shot('classic-status-history.png');
  });
});
