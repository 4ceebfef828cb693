// Free images and free videos in the real application against the development member service: a
// text-to-image task from the section's own button to the shown picture; a video task still running
// when the application quits, finished after a restart on the same home and played; subtitle
// removal, and its failure leaving the old clip; clip revisions, also across leaving the section.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openSection, openWorkspace, signIn, waitText } from '../lib/workspace.mjs';

describe('free images', () => {
  let service;
  let app;
  let wd;
  let project;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, { projectName: 'FreeImage' });
    await openWorkspace(wd);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('a text-to-image task turns its card done and shows the service picture', async () => {
    await openSection(wd, 'premium-pipeline-free-image');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=free-image-model] option")'), { timeout: 20000 });
    await saveShot(wd, 'free-image-empty.png');
    await wd.click(await wd.find('[data-testid=free-image-generate]'));
    const done = await waitFor(
      () =>
        wd.execute(`const card = document.querySelector("[data-task-id][data-status=success]");
          const img = card && card.querySelector("[data-testid=free-image-result]");
          return img && img.complete && img.naturalWidth > 0 ? { status: card.querySelector("[data-testid=free-image-status]").innerText, width: img.naturalWidth, height: img.naturalHeight } : null`),
      { timeout: 30000 },
    );
    assert.equal(done.status, '已完成');
    // 16:9 asks for 2560 x 1440; the service paints exactly that.
    assert.deepEqual([done.width, done.height], [2560, 1440]);
    const submits = (await service.requests()).filter((r) => r.path === '/member/task/submit').map((r) => JSON.parse(r.body));
    assert.equal(submits.length, 1);
    assert.equal(submits[0].projectCode, project.id.replace(/-/g, '').toUpperCase());
    const records = await invoke(wd, 'list_project_files', { projectId: project.id, relativeDir: 'task_records', extension: 'json' });
    assert.equal(records.value.length, 1);
    await saveShot(wd, 'free-image-done.png');
  });
});

describe('free videos', () => {
  let service;
  let app;
  let wd;
  let project;
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-e2e-free-video-'));
  const sha = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
  const records = async () => {
    const names = (await invoke(wd, 'list_project_files', { projectId: project.id, relativeDir: 'task_records', extension: 'json' })).value;
    return Promise.all(names.map(async (n) => JSON.parse((await invoke(wd, 'read_project_text_file', { projectId: project.id, relativePath: `task_records/${n}` })).value)));
  };
  const start = async () => {
    app = await startApp({ home, env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
  };
  const frame = () => wd.execute('const img = document.querySelector("[data-testid=free-video-frame]"); return img && img.complete && img.naturalWidth > 0 ? img.src : null');

  before(async () => {
    service = await startDevService();
    await start();
    project = await createProject(wd, { projectName: 'FreeVideo' });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
    try {
      fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch {
      // Web processes may still be writing their caches; a leftover temporary folder is harmless.
    }
  });

  test('a task still running at quit is finished after a restart on the same home, and plays', async () => {
    // The default model's task stays running until the test ends it.
    await service.control('POST', '/__control/state', { taskScripts: { r2v_seedance_25_volcengine_cn: { records: [{ status: 'running', progress: 20 }] } } });
    await openWorkspace(wd);
    await openSection(wd, 'premium-pipeline-free-video');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=free-video-model] option")'), { timeout: 20000 });
    await wd.type(await wd.find('[data-testid=free-video-prompt]'), '海边散步');
    await wd.click(await wd.find('[data-testid=free-video-generate]'));
    const running = await waitFor(async () => (await records()).find((r) => r.remote_task_no), { timeout: 30000 });
    assert.equal(running.status, 'running');
    await saveShot(wd, 'free-video-running.png');
    await app.stop();

    await service.control('POST', `/__dev/task/${running.remote_task_no}`, { status: 'succeeded' });
    await start();
    await openWorkspace(wd);
    await openSection(wd, 'premium-pipeline-free-video');
    const done = await waitFor(async () => (await records()).find((r) => r.task_id === running.task_id && r.status === 'success'), { timeout: 30000 });
    assert.equal(done.video_path, running.output_path);
    assert.match(done.video_path, /^videos\/reference_video_\d{8}_\d{6}_\d{3}_001\.mp4$/);
    const clip = path.join(project.projectPath, done.video_path);
    assert.ok(fs.statSync(clip).size > 0);
    await waitFor(frame, { timeout: 30000 });
    await saveShot(wd, 'free-video-done.png');
    // Loading a task's parameters fills the form and puts the caret in the prompt.
    await wd.execute('document.querySelector("[data-testid=free-video-prompt]").blur()');
    await wd.click(await wd.findByText('加载参数', 'button'));
    await waitFor(() => wd.execute('const box = document.querySelector("[data-testid=free-video-prompt]"); return document.activeElement === box && box.value === "海边散步"'), { timeout: 10000 });

    const workspace = await wd.handle();
    const before = new Set(await wd.handles());
    await wd.click(await wd.find('[data-testid=free-video-preview]'));
    const player = await waitFor(async () => (await wd.handles()).find((h) => !before.has(h)), { timeout: 20000 });
    await wd.switchTo(player);
    const playing = await waitFor(
      () => wd.execute('const v = document.querySelector("video"); return v && !v.error && v.currentTime > 0.3 ? { time: v.currentTime, width: v.videoWidth } : null'),
      { timeout: 30000 },
    );
    assert.ok(playing.width > 0);
    await saveShot(wd, 'free-video-player.png');
    // Closed from the workspace: a window closing itself ends the script that asked.
    const playerLabel = await wd.execute('return window.__LUMETRA__.metadata.currentWindow.label');
    assert.match(playerLabel, /^video-player-/);
    await wd.switchTo(workspace);
    await invoke(wd, 'plugin:window|close', { label: playerLabel });
    await waitFor(async () => !(await wd.handles()).includes(player), { timeout: 20000 });
  });

  test('"去字幕" replaces the clip with the erase result; a failed download keeps the old clip', async () => {
    const [record] = (await records()).filter((r) => r.status === 'success');
    const clip = path.join(project.projectPath, record.video_path);
    const original = sha(clip);
    const firstFrame = await frame();
    const thumb = decodeURIComponent(firstFrame.replace(/^asset:\/\/localhost\//, '').split('?')[0]);
    const thumbBefore = sha(thumb);

    await wd.click(await wd.find('[data-testid=free-video-erase]'));
    await wd.click(await wd.findByText('确定', 'button'));
    await waitText(wd, '去字幕完成', { timeout: 60000 });
    const erased = sha(clip);
    assert.notEqual(erased, original);
    await waitFor(async () => fs.existsSync(thumb) && sha(thumb) !== thumbBefore, { timeout: 20000 });
    const erase = (await service.requests()).filter((r) => r.path === '/member/task/submit').map((r) => JSON.parse(r.body)).find((b) => b.taskCode === 'ai_smart_erase');
    assert.equal(erase.inputParams.type, 'tencentcloud_mps_smart_erase');
    await saveShot(wd, 'free-video-erased.png');

    // Every download of a result fails from now on (the last check of this service), so a late
    // request of the first erase cannot use up a counted failure: the clip stays as it was.
    await service.control('POST', '/__control/script', { rules: [{ method: 'GET', pathPrefix: '/files/results/', status: 503, times: 0 }] });
    await wd.click(await wd.find('[data-testid=free-video-erase]'));
    await wd.click(await wd.findByText('确定', 'button'));
    await waitText(wd, '去字幕失败：', { timeout: 90000 });
    assert.equal(sha(clip), erased);
    const after = await records();
    assert.equal(after.find((r) => r.task_id === record.task_id).status, 'success');
    await saveShot(wd, 'free-video-erase-failed.png');
  });
});

describe('clip revisions', () => {
  let service;
  let app;
  let wd;
  let project;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, { projectName: 'Revisions' });
    const put = (relative, content) => {
      const file = path.join(project.projectPath, relative);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, content);
    };
    const ids = ['EP01_SC03', 'EP01_SC04', 'EP01_SC05'];
    put('assets/script/video_group_part01.json', JSON.stringify({ 1: { group: ids, reason: '码头追逐' } }));
    put('assets/script/voice_scenes_out_part01.json', JSON.stringify({ chapters: [{ scenes: ids.map((id, i) => ({ scene_number: id, scene_title: `镜头${i + 3}`, duration: 3, characters: ['林'], video_description: `${id} 林在码头奔跑` })) }] }));
    fs.mkdirSync(path.join(project.projectPath, 'assets/characters'), { recursive: true });
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180', '-frames:v', '1', path.join(project.projectPath, 'assets/characters/林.png')]);
    // Nine prop pictures: with the character's picture one more than the model takes.
    fs.mkdirSync(path.join(project.projectPath, 'assets/props'), { recursive: true });
    for (let i = 1; i <= 9; i++) fs.copyFileSync(path.join(project.projectPath, 'assets/characters/林.png'), path.join(project.projectPath, `assets/props/prop_道具${i}.png`));
    fs.mkdirSync(path.join(project.projectPath, 'output/videos/reference_video_clips/EP01'), { recursive: true });
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25', '-t', '1', '-pix_fmt', 'yuv420p', path.join(project.projectPath, 'output/videos/reference_video_clips/EP01/group_01.mp4')]);
    put('output/videos/reference_to_video_clip_index.json', JSON.stringify(Object.fromEntries(ids.map((id) => [id, 'output/videos/reference_video_clips/EP01/group_01.mp4']))));
    await openWorkspace(wd);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('a revision of two adjacent shots lands in the supplement folder and is listed under "补镜头"', async () => {
    await openSection(wd, 'premium-pipeline-supplement');
    // The group card shows its source clip's first frame.
    await waitFor(() => wd.execute('const img = document.querySelector("[data-group-key] img"); return !!img && img.complete && img.naturalWidth === 320'), { timeout: 30000 });
    assert.ok(fs.existsSync(path.join(project.projectPath, 'output/videos/thumbnails/EP01_SC03_group_01.jpg')));
    await saveShot(wd, 'supplement-groups.png');
    await wd.click(await waitFor(() => wd.find('[data-testid=supplement-open]'), { timeout: 20000 }));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=supplement-editor] [data-ref-label]")'), { timeout: 20000 });
    await wd.click(await wd.find('[data-scene-id=EP01_SC04]'));
    await waitFor(() => wd.execute('return document.querySelector("[data-scene-id=EP01_SC04]").checked'));
    await saveShot(wd, 'supplement-editor.png');
    await wd.click(await wd.find('[data-testid=supplement-generate]'));
    // The video task waits 30 s before its first status call, after the reference whitelisting
    // tasks: on a loaded machine that alone can pass a minute, so the wait allows for it.
    const listed = await waitFor(
      () => wd.execute('const r = document.querySelector("[data-testid=supplement-revisions] [data-revision-path]"); return r && r.dataset.revisionPath'),
      { timeout: 150000 },
    );
    assert.match(listed, /^output\/videos\/reference_video_clips\/EP01\/supplement\/EP01_SC03_SC04_sd_reference_\d{8}_\d{6}_[A-Za-z0-9]{8}\.mp4$/);
    assert.ok(fs.statSync(path.join(project.projectPath, listed)).size > 0);
    // The revision and the current group's clip show their first frames.
    const thumbs = () => wd.execute('return [...document.querySelectorAll("[data-testid=supplement-editor] [data-testid=supplement-video-thumb]")].filter((i) => i.complete && i.naturalWidth > 0).length');
    await waitFor(async () => (await thumbs()) >= 2, { timeout: 30000 });
    assert.ok(fs.readdirSync(path.join(project.projectPath, 'output/videos/thumbnails')).some((n) => /^EP01_SC03_SC04_.*_[0-9a-z]+_media_thumb\.jpg$/.test(n)));
    await saveShot(wd, 'supplement-done.png');
  });

  // Opens the reference area's project-asset dialog (above the editor's panel) and ticks every candidate.
  const inPicker = (script) => `const picker = [...document.querySelectorAll("[role=dialog]")].at(-1); ${script}`;
  async function pickAllAssets() {
    await wd.execute('[...document.querySelectorAll("[data-testid=supplement-editor] button")].filter((b) => /添加项目资产|Add Project Assets/.test(b.textContent))[1].click()');
    const labels = await waitFor(() => wd.execute(inPicker('const l = [...picker.querySelectorAll("label")].map((b) => b.textContent); return l.length >= 10 ? l : null')), { timeout: 20000 });
    assert.equal(labels.length, 10, labels.join(' | '));
    // The dialog is on top of the editor's panel, not hidden behind it.
    assert.equal(await wd.execute(inPicker('const r = picker.getBoundingClientRect(); return picker.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))')), true);
    await wd.execute(inPicker('for (const box of picker.querySelectorAll("input[type=checkbox]")) box.click()'));
    return waitFor(() => wd.execute('const c = document.querySelector("[data-testid=project-asset-counts]"); return c && /10\\/9/.test(c.textContent) ? c.textContent : null'), { timeout: 30000 });
  }
  const addDisabled = (label) => wd.execute(inPicker('return [...picker.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]).disabled'), [label]);

  test('the project-asset dialog counts the references with the choices and locks "添加" over the limit, in both languages', async () => {
    assert.equal(await pickAllAssets(), '已选择：图片 10/9 · 视频 0/3 · 音频 0/3');
    assert.equal(await addDisabled('添加'), true);
    await saveShot(wd, 'supplement-assets-zh.png');
    await wd.execute(inPicker('[...picker.querySelectorAll("input[type=checkbox]")].at(-1).click()'));
    await waitFor(() => wd.execute('return /9\\/9/.test(document.querySelector("[data-testid=project-asset-counts]").textContent)'));
    assert.equal(await addDisabled('添加'), false);

    await wd.execute('localStorage.setItem("lumetra.uiLanguage", "en-US")');
    await wd.navigate(await wd.execute('return location.href'));
    await waitFor(() => wd.execute('return !!document.querySelector("nav [data-section-id=premium-pipeline-supplement]")'), { timeout: 30000 });
    await openSection(wd, 'premium-pipeline-supplement');
    await wd.click(await waitFor(() => wd.find('[data-testid=supplement-open]'), { timeout: 20000 }));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=supplement-editor] [data-ref-label]")'), { timeout: 20000 });
    assert.equal(await pickAllAssets(), 'Selected: images 10/9 · videos 0/3 · audio 0/3');
    assert.equal(await addDisabled('Add'), true);
    await saveShot(wd, 'supplement-assets-en.png');
    await wd.execute('localStorage.setItem("lumetra.uiLanguage", "zh-CN")');
  });

  test('leaving the section during a revision and coming back shows it running, and its clip lands there', async () => {
    await wd.navigate(await wd.execute('return location.href'));
    await waitFor(() => wd.execute('return !!document.querySelector("nav [data-section-id=premium-pipeline-supplement]")'), { timeout: 30000 });
    await service.control('POST', '/__control/state', { taskScripts: { sd_reference: [{ status: 'running' }] } });
    const held = async () => Object.values((await service.control('GET', '/__control/state')).task.tasks).filter((t) => t.taskCode === 'sd_reference');
    const before = (await held()).length;
    await openSection(wd, 'premium-pipeline-supplement');
    await wd.click(await waitFor(() => wd.find('[data-testid=supplement-open]'), { timeout: 20000 }));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=supplement-editor] [data-ref-label]")'), { timeout: 20000 });
    await wd.click(await wd.find('[data-testid=supplement-generate]'));
    const task = await waitFor(async () => (await held())[before], { timeout: 60000 });

    // Away to another section and back while the service holds the task.
    await wd.execute('window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))');
    await waitFor(() => wd.execute('return !document.querySelector("[data-testid=supplement-editor]")'));
    await openSection(wd, 'premium-pipeline-free-video');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=free-video-section]")'), { timeout: 20000 });
    await openSection(wd, 'premium-pipeline-supplement');
    const badge = () => wd.execute('const card = document.querySelector("[data-group-key]"); return card && card.querySelector("h4 + span").textContent');
    await waitFor(async () => (await badge()) === '生成中', { timeout: 20000 });
    await saveShot(wd, 'supplement-back-running.png');
    const tasks = async () => Object.values(JSON.parse((await invoke(wd, 'read_project_text_file', { projectId: project.id, relativePath: 'assets/script/scene_group_supplement_tasks.json' })).value)['EP01::EP01_SC03|EP01_SC04|EP01_SC05'].tasks);
    assert.equal((await tasks()).filter((t) => t.status === 'running').length, 1);
    assert.equal((await tasks()).some((t) => /缺少任务编号/.test(t.status_text)), false);

    await service.control('POST', `/__dev/task/${task.taskNo}`, { status: 'success' });
    await waitFor(async () => /^已补 \d+ 个$/.test(await badge()), { timeout: 150000 });
    const done = (await tasks()).filter((t) => t.status === 'success');
    assert.ok(done.every((t) => fs.statSync(path.join(project.projectPath, t.output_path)).size > 0));
    assert.equal((await held()).length, before + 1);
    await saveShot(wd, 'supplement-back-done.png');
  });
});
