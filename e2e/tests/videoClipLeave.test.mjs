// Leaving the video clips during a clip run: the run goes on in the window while the storyboard is
// shown, the section shows it running with Stop on return, and the clip it made shows without a
// refresh; the service saw one submit.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openSection, openWorkspace, seedFile, signIn } from '../lib/workspace.mjs';

const SECTION = 'premium-pipeline-video-clips';
const STORYBOARD = 'premium-pipeline-storyboard';

function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value).sort((a, b) => a.localeCompare(b, 'zh-CN')).map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}
const signature = (map) => crypto.createHash('sha1').update(canonical(map)).digest('hex');

function seed(projectPath) {
  const scenes = [1, 2].map((n) => ({ scene_number: `SC0${n}`, scene_title: `镜头${n}`, duration: 2, scene_description: '客厅', voice_content: '你好。' }));
  seedFile(projectPath, 'assets/script/voice_scenes_out_part01.json', { chapters: [{ chapter_number: 1, chapter_title: '第1集', scenes }] });
  const map = { 1: { group: ['EP01_SC01', 'EP01_SC02'], reason: '同一场景' } };
  const now = Math.floor(Date.now() / 1000);
  const sig = signature(map);
  seedFile(projectPath, 'assets/script/video_group_part01.json', map);
  seedFile(projectPath, 'assets/script/video_group_prompt_part01.json', { 1: { prompt: '林夏在客厅里说话', updated_at: now } });
  seedFile(projectPath, 'assets/script/video_group_confirmation.json', {
    parts: { 1: { current_signature: sig, current_mode: 'AI 帮我分组', current_profile_id: 'standard-15s', current_generated_at: now, confirmed_signature: sig, confirmed_mode: 'AI 帮我分组', confirmed_profile_id: 'standard-15s', confirmed_generated_at: now, confirmed_at: now } },
    needs_regroup_parts: [],
  });
}

describe('leaving the video clips during a run', () => {
  let service;
  let app;
  let wd;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    const project = await createProject(wd, { projectName: 'ClipLeave' });
    seed(project.projectPath);
    await openWorkspace(wd);
    await openSection(wd, SECTION);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('the run goes on while another section is shown, and its clip shows on return', async () => {
    // The clip task stays running on the service until the test lets it go.
    await service.control('POST', '/__control/state', { taskScripts: { sd_reference: { records: [{ status: 'running', progress: 30 }] } } });
    const enabled = (selector) => wd.execute(`const b = document.querySelector(${JSON.stringify(selector)}); return Boolean(b && !b.disabled)`);
    await waitFor(() => enabled('[data-testid=video-clip-start]'), { timeout: 60000 });
    await wd.click(await wd.find('[data-testid=video-clip-start]'));
    const submits = async () => (await service.requests()).filter((r) => r.path === '/member/task/submit').length;
    await waitFor(async () => (await submits()) === 1, { timeout: 60000 });
    await waitFor(() => enabled('[data-testid=video-clip-stop]'), { timeout: 30000 });
    await saveShot(wd, 'video-clip-leave-running.png');

    await openSection(wd, STORYBOARD);
    await waitFor(() => wd.execute('return !document.querySelector("[data-testid=video-clip-section]")'), { timeout: 30000 });
    await saveShot(wd, 'video-clip-leave-away.png');
    await openSection(wd, SECTION);
    await waitFor(() => enabled('[data-testid=video-clip-stop]'), { timeout: 30000 });
    // The card shows its running task once the list has loaded again.
    await waitFor(() => wd.execute('return Boolean(document.querySelector("[data-testid=video-group-card-timer]"))'), { timeout: 30000 });
    // Once the list has loaded again, the status bar shows the run's progress, not the load's line.
    const bar = () => wd.execute('return document.querySelector("[data-testid=workspace-status-bar] > [role=button]")?.innerText ?? ""');
    await waitFor(async () => /视频生成进度|开始生成视频/.test(await bar()), { timeout: 30000 }).catch(async (error) => {
      throw new Error(`${error.message}: ${await bar()}`);
    });
    assert.ok(!(await bar()).includes('加载视频分组'), await bar());
    await saveShot(wd, 'video-clip-leave-back.png');

    const state = await service.control('GET', '/__control/state');
    for (const taskNo of Object.keys(state.task.tasks)) await service.control('POST', `/__dev/task/${taskNo}`, { status: 'success', progress: 100 });
    await waitFor(() => wd.execute('return Boolean(document.querySelector("[data-testid=video-group-card-preview]"))'), { timeout: 120000 });
    await waitFor(() => enabled('[data-testid=video-clip-start]'), { timeout: 30000 });
    await saveShot(wd, 'video-clip-leave-done.png');
    assert.equal(await submits(), 1);
  });
});
