// The merge section in the real application against the development member service: two episodes of
// three clips each, with subtitles from speech recognition and a label, into one video per episode.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openWorkspace, signIn } from '../lib/workspace.mjs';

const ffprobe = (file) =>
  JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate:format=duration', '-of', 'json', file], { encoding: 'utf8' }));

function clip(file, { fps, audio, seconds = 2, colour = '0x2f4f6f' }) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const args = ['-v', 'error', '-y', '-f', 'lavfi', '-i', `color=c=${colour}:s=720x1280:r=${fps}:d=${seconds}`];
  if (audio) args.push('-f', 'lavfi', '-i', `sine=f=330:d=${seconds}`, '-shortest', '-c:a', 'aac');
  execFileSync('ffmpeg', [...args, '-c:v', 'libx264', '-pix_fmt', 'yuv420p', file]);
}

// Pixels of the lower quarter of one frame, as grey levels.
function lowerBand(file, at) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-ss', String(at), '-i', file, '-frames:v', '1', '-vf', 'crop=iw:ih/4:0:ih*3/4', '-f', 'rawvideo', '-pix_fmt', 'gray', '-']);
  return raw;
}
const nearWhite = (band) => band.filter((v) => v > 220).length;

const PORTRAIT = { width: 720, height: 1280, aspectRatio: '9:16', description: '竖屏 9:16', name: '720_1280' };

describe('merging clips', () => {
  let service;
  let app;
  let wd;
  let project;
  const shape = [
    ['EP01', [['EP01_GROUP1_2s.mp4', 24, true], ['EP01_GROUP2_2s.mp4', 30, false], ['EP01_GROUP3_2s.mp4', 24, true]]],
    ['EP02', [['EP02_GROUP1_2s.mp4', 30, true], ['EP02_GROUP2_2s.mp4', 24, true], ['EP02_GROUP3_2s.mp4', 30, false]]],
  ];

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_MEDIA_PROCESS_START_GAP_MS: '0', LUMETRA_MEDIA_PROCESS_LIMIT: '4' } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, { projectName: 'MergeClips', videoResolution: PORTRAIT });
    const root = project.projectPath;
    const index = {};
    shape.forEach(([episode, clips], e) => {
      const scenes = [];
      clips.forEach(([file, fps, audio], c) => {
        clip(path.join(root, 'output/videos', episode, file), { fps, audio });
        const id = `${episode}_SC0${c + 1}`;
        index[id] = `output/videos/${episode}/${file}`;
        scenes.push({ scene_number: id, voice_content: `第${e + 1}集第${c + 1}句台词。` });
      });
      fs.mkdirSync(path.join(root, 'assets/script'), { recursive: true });
      fs.writeFileSync(path.join(root, `assets/script/voice_scenes_out_part0${e + 1}.json`), JSON.stringify({ chapters: [{ chapter_number: e + 1, scenes }] }));
    });
    fs.writeFileSync(path.join(root, 'output/videos/reference_to_video_clip_index.json'), JSON.stringify(index));
    await openWorkspace(wd);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  // Under load the driver once answered a click on a box with a bare "unknown error": the click is
  // tried again only while the box shows it was not delivered.
  const toggle = async (selector) => {
    const state = () => wd.execute('return document.querySelector(arguments[0])?.getAttribute("data-state") ?? null', [selector]);
    const before = await state();
    for (let attempt = 1; ; attempt++) {
      try {
        await wd.click(await wd.find(selector));
        return;
      } catch (error) {
        if (!/unknown error/.test(error.message) || attempt >= 3) throw error;
        if ((await state()) !== before) return;
        await new Promise((resolve) => setTimeout(resolve, 500));
      }
    }
  };

  test('two episodes merge with burnt subtitles and a label, and the result plays', async () => {
    await wd.click(await wd.find('nav [data-section-id="premium-pipeline-video-merge"]'));
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-testid=video-merge-section] article[data-episode]").length === 2'), { timeout: 30000 });
    await toggle('[data-testid=merge-add-subtitle]');
    await toggle('[data-testid=merge-add-label]');
    await saveShot(wd, 'merge-before.png');
    // The reload after the run publishes its own lines over the final one: collect them all.
    await wd.execute('window.__statusLines = []; window.addEventListener("workspace-status-update", (e) => window.__statusLines.push(e.detail));');
    await wd.click(await wd.find('[data-testid=merge-start]'));
    try {
      await waitFor(
        () => wd.execute('return window.__statusLines.some((l) => l.state === "success" && l.message === "视频合成完成" && l.detail === "2/2 集合成完成");'),
        { timeout: 300000, interval: 500 },
      );
    } catch (error) {
      await saveShot(wd, 'merge-failed.png');
      console.log(await wd.execute('return document.body.innerText'));
      console.log(app.log().split('\n').filter((l) => l.includes('VideoSynthesis')).join('\n').slice(0, 5000));
      throw error;
    }
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-testid=video-merge-section] article[data-episode] img").length === 2'), { timeout: 30000 });
    await saveShot(wd, 'merge-done.png');

    for (const [episode, clips] of shape) {
      const file = path.join(project.projectPath, 'output/merged_videos', `${episode}.mp4`);
      const info = ffprobe(file);
      const video = info.streams.find((s) => s.codec_type === 'video');
      const audio = info.streams.find((s) => s.codec_type === 'audio');
      assert.deepEqual([video.codec_name, video.width, video.height, video.avg_frame_rate], ['h264', 720, 1280, '25/1']);
      assert.deepEqual([audio.codec_name, audio.sample_rate], ['aac', '44100']);
      assert.ok(Math.abs(Number(info.format.duration) - 2 * clips.length) < 0.3, `${episode} lasts ${info.format.duration}`);
      // The service's subtitle of a 2 s clip covers 0 to 2 s; the source's lower band is one plain colour.
      assert.equal(nearWhite(lowerBand(path.join(project.projectPath, 'output/videos', episode, clips[0][0]), 1)), 0);
      assert.ok(nearWhite(lowerBand(file, 1)) > 200, `${episode} shows a subtitle`);
    }
    const requests = await service.requests();
    const submits = requests.filter((r) => r.path === '/member/task/submit').map((r) => JSON.parse(r.body));
    assert.equal(requests.filter((r) => r.path.startsWith('/member/task/upload')).length, 6);
    assert.equal(submits.filter((s) => s.taskCode === 'asr_bailian_transcription_v2_cn').length, 6);
    assert.equal(submits.filter((s) => s.taskCode === 'llm_srt_cn').length, 6);

    const workspace = await wd.handle();
    const before = await wd.handles();
    await wd.click(await wd.find('[data-episode=EP01] button[aria-label="播放视频 - EP01"]'));
    const player = await waitFor(async () => (await wd.handles()).find((h) => !before.includes(h)), { timeout: 20000 });
    await wd.switchTo(player);
    const state = await waitFor(
      () => wd.execute('const v = document.querySelector("video"); return v && v.readyState >= 1 && v.videoWidth > 0 ? { width: v.videoWidth, duration: v.duration } : null;'),
      { timeout: 30000 },
    );
    assert.equal(state.width, 720);
    assert.ok(Math.abs(state.duration - 6) < 0.3);
    await wd.switchTo(workspace);
  });
});
