// The redraw import section in the real application against the development member service: a
// source longer than five minutes chosen in the file dialog becomes two episodes, which are analysed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openWorkspace, signIn } from '../lib/workspace.mjs';

const probe = (file) =>
  JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height:format=duration', '-of', 'json', file], { encoding: 'utf8' }));

describe('redraw import', () => {
  let service;
  let app;
  let wd;
  let project;
  const sources = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-redraw-sources-'));
  const source = path.join(sources, '原片 第一集.mp4');

  before(async () => {
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0x336699:s=90x160:r=5:d=302', '-f', 'lavfi', '-i', 'sine=f=220:d=302', '-shortest', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', source]);
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_HEADLESS_DIALOGS: JSON.stringify([[source]]), LUMETRA_MEDIA_PROCESS_START_GAP_MS: '0' } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, {
      projectName: 'Redraw',
      projectType: '转绘模式',
      projectMode: '剧情模式',
      videoResolution: { width: 720, height: 1280, aspectRatio: '9:16', description: '竖屏 9:16', name: '720_1280' },
      redrawTarget: '西班牙语，真人风格',
    });
    await openWorkspace(wd, { ready: '[data-testid=redraw-video-import-section]' });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
    fs.rmSync(sources, { recursive: true, force: true });
  });

  test('a 302 s source becomes two 480-line episodes with one split record, and the analysis writes every result', async () => {
    const root = path.join(project.projectPath, 'redraw');
    await saveShot(wd, 'redraw-empty.png');
    await wd.click(await wd.find('[data-testid=redraw-import-files]'));
    await waitFor(() => wd.execute('return document.body.innerText.includes("视频时长超过5分钟")'), { timeout: 30000 });
    await saveShot(wd, 'redraw-long-dialog.png');
    await wd.click(await wd.findByText('确定', 'button'));
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-file-name]").length === 2 && !document.body.innerText.includes("正在处理剩余视频")'), { timeout: 240000, interval: 500 });

    const durations = ['EP01.mp4', 'EP02.mp4'].map((name) => {
      const info = probe(path.join(root, 'videos', name));
      assert.deepEqual([info.streams[0].width, info.streams[0].height], [270, 480]);
      return Number(info.format.duration);
    });
    assert.ok(Math.abs(durations[0] - 297) < 1 && Math.abs(durations[1] - 5) < 1, JSON.stringify(durations));
    const records = JSON.parse(fs.readFileSync(path.join(root, 'video_split_records.json'), 'utf8')).records;
    assert.equal(records.length, 1);
    assert.deepEqual([records[0].sourceFileName, records[0].videoFileNames, records[0].targetWidth], ['原片 第一集.mp4', ['EP01.mp4', 'EP02.mp4'], 270]);
    await waitFor(() => wd.execute('return document.body.innerText.includes("原片 第一集.mp4")'), { timeout: 20000 });

    await wd.click(await wd.find('[data-testid=redraw-start-analysis]'));
    const expected = ['asr/EP01.json', 'asr/EP02.json', 'asr_audio/EP01.wav', 'asr_audio/EP02.wav', 'analysis/EP01.json', 'analysis/EP02.json', 'source_shot/source_shot_EP01.json', 'source_shot/source_shot_EP02.json'];
    try {
      await waitFor(() => expected.every((f) => fs.existsSync(path.join(root, f))), { timeout: 180000, interval: 500 });
    } catch (error) {
      await saveShot(wd, 'redraw-failed.png');
      console.log(await wd.execute('return document.body.innerText'));
      console.log(expected.filter((f) => !fs.existsSync(path.join(root, f))));
      throw error;
    }
    try {
      await waitFor(() => wd.execute('return document.querySelectorAll("[data-stage][data-state=success]").length === 6 && !!document.querySelector("[data-testid=redraw-source-shots]")'), { timeout: 60000 });
    } catch (error) {
      await saveShot(wd, 'redraw-failed.png');
      console.log(await wd.execute('return [...document.querySelectorAll("[data-state]")].map((e) => e.dataset.stage + ":" + e.dataset.state).join(" ")'));
      throw error;
    }
    assert.ok(Array.isArray(JSON.parse(fs.readFileSync(path.join(root, 'source_shot/source_shot_EP01.json'), 'utf8'))));
    await saveShot(wd, 'redraw-analysed.png');
  });
});
