// A group with one picture more than the model takes (three roles and seven scenes): its plan builds
// the most speaking role's short reference video from her picture and voice on this machine (no
// credits), beside her uploaded video, which is too long and stays as it was; with that file gone,
// starting generation opens "生成前参考优化", which builds it again, and "生成视频" then generates the
// group. Screenshots of the section, a card and the dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openSection, openWorkspace, seedFile, signIn, waitText } from '../lib/workspace.mjs';

const SECTION = 'premium-pipeline-video-clips';
const ROLES = ['林夏', '周航', '白露'];
const SCENES = ['客厅', '卧室', '厨房', '阳台', '书房', '走廊', '门口'];

function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value).sort((a, b) => a.localeCompare(b, 'zh-CN')).map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}
const signature = (map) => crypto.createHash('sha1').update(canonical(map)).digest('hex');
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
const probe = (file) =>
  JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type:format=duration', '-of', 'json', file]));

function seed(projectPath) {
  const at = (rel) => {
    const file = path.join(projectPath, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    return file;
  };
  for (const role of ROLES) {
    ffmpeg('-f', 'lavfi', '-i', 'color=c=orange:s=320x240', '-frames:v', '1', at(`assets/characters/${role}.png`));
    ffmpeg('-f', 'lavfi', '-i', 'color=c=orange:s=320x240', '-frames:v', '1', at(`assets/characters/multi-view/${role}_three_view.png`));
    // Voices longer than a local reference video may be.
    ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=330:duration=4.5', at(`assets/characters/voices/${role}.wav`));
  }
  for (const scene of SCENES) ffmpeg('-f', 'lavfi', '-i', 'color=c=gray:s=320x240', '-frames:v', '1', at(`assets/scene/scene_${scene}.png`));
  // 林夏 speaks most; her uploaded video is too long for the 15-second cap.
  ffmpeg('-f', 'lavfi', '-i', 'color=c=blue:s=64x48:r=5:d=16', '-f', 'lavfi', '-i', 'sine=frequency=200:duration=16', '-shortest', '-pix_fmt', 'yuv420p', at('assets/characters/videos/林夏.mp4'));
  const speakers = ['林夏', '周航', '林夏', '白露', '林夏'];
  const scenes = speakers.map((role, i) => ({
    scene_number: `EP01_SC0${i + 1}`,
    scene_title: `镜头${i + 1}`,
    duration: 2,
    scene_description: '客厅里灯光昏黄。',
    narrator_instructions: role,
    voice_type: '张嘴说话',
    voice_content: `${role}说了一句话。`,
    characters: [role],
    sets: SCENES.slice(i, i + 3),
  }));
  seedFile(projectPath, 'assets/script/voice_scenes_out_part01.json', { chapters: [{ chapter_number: 1, chapter_title: '第1集', scenes }] });
  const map = { 1: { group: scenes.map((s) => s.scene_number), reason: '客厅里的对话' } };
  seedFile(projectPath, 'assets/script/video_group_part01.json', map);
  // A group is generated from its saved prompt entry only.
  seedFile(projectPath, 'assets/script/video_group_prompt_part01.json', { 1: { prompt: '客厅里四个人说话', updated_at: Math.floor(Date.now() / 1000) } });
  const now = Math.floor(Date.now() / 1000);
  const sig = signature(map);
  seedFile(projectPath, 'assets/script/video_group_confirmation.json', {
    parts: {
      1: {
        current_signature: sig, current_mode: 'AI 帮我分组', current_profile_id: 'standard-15s', current_generated_at: now,
        confirmed_signature: sig, confirmed_mode: 'AI 帮我分组', confirmed_profile_id: 'standard-15s', confirmed_generated_at: now, confirmed_at: now,
      },
    },
    needs_regroup_parts: [],
  });
}

describe('local role reference videos', () => {
  let service;
  let app;
  let wd;
  let project;
  const file = (relative) => path.join(project.projectPath, relative);

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, { projectName: 'LocalReference' });
    seed(project.projectPath);
    await openWorkspace(wd);
    await openSection(wd, SECTION);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('an over-limit group is prepared locally, then generated', async () => {
    const uploaded = file('assets/characters/videos/林夏.mp4');
    const before = fs.readFileSync(uploaded);
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-testid=group-reference-plan]").length === 1'), { timeout: 60000 });
    // The card's plan builds the local video in the background and then adopts it.
    await waitFor(() => wd.execute('const p = document.querySelector("[data-testid=group-reference-plan]"); return p && p.dataset.planStatus !== "loading"'), { timeout: 60000 });
    await saveShot(wd, 'video-clip-local-section.png');
    await saveShot(wd, 'video-clip-local-card.png');
    const local = file('assets/characters/videos/林夏_local_voice_reference.mp4');
    await waitFor(() => fs.existsSync(local), { timeout: 60000 });
    assert.equal(fs.existsSync(file('assets/characters/videos/thumbnails/林夏_local_voice_reference.jpg')), true);
    const info = probe(local);
    assert.ok(Number(info.format.duration) <= 4.1, `local video lasts ${info.format.duration} s`);
    assert.ok(info.streams.some((s) => s.codec_type === 'audio'), 'the local video carries the voice');
    assert.ok(fs.readFileSync(uploaded).equals(before), 'the uploaded reference video stays byte-identical');

    // With the build's file gone, the run finds the group over the limits again: the dialog builds it anew.
    fs.rmSync(local);
    fs.rmSync(file('assets/characters/videos/thumbnails/林夏_local_voice_reference.jpg'));
    await waitFor(() => wd.execute('const b = document.querySelector("[data-testid=video-clip-start]"); return b && !b.disabled'), { timeout: 30000 });
    await wd.click(await wd.find('[data-testid=video-clip-start]'));
    await waitText(wd, '生成前参考优化', { shot: 'video-clip-local-no-dialog.png' });
    await waitText(wd, '本地处理 · 0 积分');
    await waitFor(() => wd.execute('const b = document.querySelector("[data-testid=pre-generation-generate]"); return b && !b.disabled'), { timeout: 60000 });
    await saveShot(wd, 'video-clip-local-dialog.png');
    assert.equal(fs.existsSync(local), true);
    const seen = await service.requests();
    assert.equal(seen.filter((r) => r.path === '/member/task/submit').length, 0, 'no task was submitted before "生成视频"');

    await wd.click(await wd.find('[data-testid=pre-generation-generate]'));
    const index = await waitFor(() => {
      try {
        const value = JSON.parse(fs.readFileSync(file('output/videos/reference_to_video_clip_index.json'), 'utf8'));
        return Object.keys(value).length === 5 ? value : null;
      } catch {
        return null;
      }
    }, { timeout: 120000 });
    assert.equal(index.EP01_SC01, 'output/videos/EP01/GROUP01_10s.mp4');
    const submitted = (await service.requests()).filter((r) => r.path === '/member/task/submit').map((r) => JSON.parse(r.body || '{}'));
    const video = submitted.find((body) => JSON.stringify(body).includes('bailian_video'));
    assert.ok(video, 'the clip task was submitted');
    // The video the dialog built is the one uploaded and sent as the group's reference video.
    const localSha = crypto.createHash('sha256').update(fs.readFileSync(local)).digest('hex');
    const state = await (await fetch(`${service.baseUrl}/__control/state`)).json();
    const upload = state.task.uploads.find((item) => item.sha256 === localSha);
    assert.ok(upload, 'the locally built video was uploaded');
    // Sent as its upload, or as the asset registered from that upload when assets are whitelisted.
    const registered = Object.values(state.task.tasks).filter((t) => JSON.stringify(t.inputParams ?? {}).includes(upload.url)).map((t) => `asset://dev-asset-${t.taskNo}`);
    assert.equal(video.inputParams.videoUrls.length, 1);
    assert.ok([upload.url, ...registered].includes(video.inputParams.videoUrls[0]), `${video.inputParams.videoUrls[0]} is the local video`);
    assert.ok(Array.isArray(video.inputParams.audioUrls));
    assert.ok(fs.readFileSync(uploaded).equals(before));
  });
});
