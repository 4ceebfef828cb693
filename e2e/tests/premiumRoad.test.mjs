// The whole premium road in the real application against the development member service: a script
// part becomes a storyboard, the storyboard is grouped by AI, the groups become clips, and the clips
// merge with burnt subtitles into one playable episode.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { clickButton, createProject, openSection, openWorkspace, seedFile, signIn, waitShotCards, waitText } from '../lib/workspace.mjs';

const PORTRAIT = { width: 720, height: 1280, aspectRatio: '9:16', description: '竖屏 9:16', name: '720_1280' };

const ffprobe = (file) =>
  JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate:format=duration', '-of', 'json', file], { encoding: 'utf8' }));

function media(file, args) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args, file]);
}

// Grey levels of the lower quarter of one frame.
const lowerBand = (file, at) =>
  execFileSync('ffmpeg', ['-v', 'error', '-ss', String(at), '-i', file, '-frames:v', '1', '-vf', 'crop=iw:ih/4:0:ih*3/4', '-f', 'rawvideo', '-pix_fmt', 'gray', '-']);
const nearWhite = (band) => band.filter((v) => v > 220).length;

describe('premium road', () => {
  let service;
  let app;
  let wd;
  let project;
  const file = (relative) => path.join(project.projectPath, relative);
  const readJson = (relative) => JSON.parse(fs.readFileSync(file(relative), 'utf8'));
  const enabled = (testId) => wd.execute(`const b = document.querySelector('[data-testid=${testId}]'); return !!b && !b.disabled`);

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_MEDIA_PROCESS_START_GAP_MS: '0' } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, { projectName: 'Road', projectMode: '剧情模式', videoResolution: PORTRAIT });
    seedFile(project.projectPath, 'assets/pre_clipped/Road_part01.txt', '第1集 雨夜，林夏回到老屋，周野在客厅等她。');
    // The pictures and voices of the cast the service's storyboard names.
    const root = project.projectPath;
    media(path.join(root, 'assets/characters/林夏.png'), ['-f', 'lavfi', '-i', 'color=c=red:s=360x640', '-frames:v', '1']);
    media(path.join(root, 'assets/characters/周野.png'), ['-f', 'lavfi', '-i', 'color=c=blue:s=360x640', '-frames:v', '1']);
    media(path.join(root, 'assets/scene/scene_客厅.png'), ['-f', 'lavfi', '-i', 'color=c=green:s=640x360', '-frames:v', '1']);
    media(path.join(root, 'assets/props/prop_怀表.png'), ['-f', 'lavfi', '-i', 'color=c=yellow:s=320x320', '-frames:v', '1']);
    media(path.join(root, 'assets/characters/voices/林夏.wav'), ['-f', 'lavfi', '-i', 'sine=frequency=500:duration=5']);
    media(path.join(root, 'assets/characters/voices/周野.wav'), ['-f', 'lavfi', '-i', 'sine=frequency=300:duration=5']);
    await openWorkspace(wd);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('script part → storyboard → AI grouping → clips → merged EP01.mp4 with subtitles', async () => {
    await openSection(wd, 'premium-pipeline-storyboard');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=generation-controls]")'), { timeout: 30000 });
    await clickButton(wd, '开始拆分');
    await waitText(wd, '分镜生成完成', { timeout: 60000, shot: 'road-storyboard-timed-out.png' });
    await waitShotCards(wd, 3);
    const scenes = readJson('assets/script/voice_scenes_out_part01.json').chapters[0].scenes;
    assert.deepEqual(scenes.map((s) => s.scene_number), ['EP01_SC01', 'EP01_SC02', 'EP01_SC03']);
    await saveShot(wd, 'road-storyboard.png');

    await openSection(wd, 'premium-pipeline-video-clips');
    await waitFor(() => enabled('video-clip-ai-grouping'), { timeout: 30000 });
    await wd.click(await wd.find('[data-testid=video-clip-ai-grouping]'));
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-testid=video-group-card]").length > 0'), { timeout: 60000 });
    const confirmation = readJson('assets/script/video_group_confirmation.json').parts['1'];
    assert.ok(confirmation?.confirmed_signature && confirmation.confirmed_signature === confirmation.current_signature, JSON.stringify(confirmation));
    const groups = readJson('assets/script/video_group_part01.json');
    assert.deepEqual(Object.values(groups).flatMap((g) => g.group), ['EP01_SC01', 'EP01_SC02', 'EP01_SC03']);

    await waitFor(() => enabled('video-clip-start'), { timeout: 30000 });
    await wd.click(await wd.find('[data-testid=video-clip-start]'));
    const index = await waitFor(() => {
      try {
        const value = readJson('output/videos/reference_to_video_clip_index.json');
        return Object.keys(value).length === 3 ? value : null;
      } catch {
        return null;
      }
    }, { timeout: 180000 }).catch(async (error) => {
      await saveShot(wd, 'road-clips-timed-out.png');
      console.log(await wd.execute('return document.body.innerText'));
      throw error;
    });
    for (const clip of new Set(Object.values(index))) assert.ok(fs.existsSync(file(clip)), clip);
    await waitFor(() => enabled('video-clip-start'), { timeout: 30000 });
    await saveShot(wd, 'road-clips.png');

    await openSection(wd, 'premium-pipeline-video-merge');
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-testid=video-merge-section] article[data-episode]").length === 1'), { timeout: 30000 });
    await wd.click(await wd.find('[data-testid=merge-add-subtitle]'));
    await wd.execute('window.__statusLines = []; window.addEventListener("workspace-status-update", (e) => window.__statusLines.push(e.detail));');
    await wd.click(await wd.find('[data-testid=merge-start]'));
    await waitFor(
      () => wd.execute('return window.__statusLines.some((l) => l.state === "success" && l.message === "视频合成完成" && l.detail === "1/1 集合成完成");'),
      { timeout: 300000, interval: 500 },
    ).catch(async (error) => {
      await saveShot(wd, 'road-merge-failed.png');
      console.log(await wd.execute('return document.body.innerText'));
      throw error;
    });
    // The merge ends with its success toast and, as this home has no folder handler, the failure
    // to open the output folder on top of it. Once both have gone, opening the folder again
    // shows that failure alone for the picture.
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-sonner-toast]").length === 0'), { timeout: 30000 });
    await clickButton(wd, '打开合成结果目录');
    await waitText(wd, '打开合成结果目录失败', { shot: 'road-open-folder.png' });
    await saveShot(wd, 'road-merged.png');

    const merged = file('output/merged_videos/EP01.mp4');
    const info = ffprobe(merged);
    const video = info.streams.find((s) => s.codec_type === 'video');
    const audio = info.streams.find((s) => s.codec_type === 'audio');
    // The episode keeps the size of its clips (the service answers 9:16 clips smaller than the project).
    const clipVideo = ffprobe(file(index.EP01_SC01)).streams.find((s) => s.codec_type === 'video');
    assert.equal((clipVideo.width / clipVideo.height).toFixed(3), (9 / 16).toFixed(3));
    assert.deepEqual([video.codec_name, video.width, video.height, video.avg_frame_rate], ['h264', clipVideo.width, clipVideo.height, '25/1']);
    assert.deepEqual([audio.codec_name, audio.sample_rate], ['aac', '44100']);
    const shotSeconds = scenes.reduce((sum, s) => sum + Number(s.duration), 0);
    assert.ok(Math.abs(Number(info.format.duration) - shotSeconds) < 0.5, `EP01 lasts ${info.format.duration}, the shots ${shotSeconds}`);
    // Burnt subtitles: near-white pixels in the lower band, where the first clip has none.
    const firstClip = file(index.EP01_SC01);
    assert.equal(nearWhite(lowerBand(firstClip, 1)), 0);
    assert.ok(nearWhite(lowerBand(merged, 1)) > 200, 'EP01 shows a subtitle');
  });
});
