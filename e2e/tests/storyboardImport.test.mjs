// Importing a storyboard and optimising one in the real application: an import whose answer stays
// empty is read again three times about a second apart before the row fails, and an optimisation
// of a part is applied with the old storyboard kept in the history folder; in a redraw project an SRT
// file corrects a part and the target storyboard is generated again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openSection, openWorkspace, pageText, seedFile, signIn, waitShotCards, waitText as waitPageText } from '../lib/workspace.mjs';

describe('storyboard import and optimisation', () => {
  let service;
  let app;
  let wd;
  let projectPath;
  let importFile;
  const waitText = (text, timeout = 60000) => waitPageText(wd, text, { timeout, shot: 'storyboard-import-timed-out.png' });
  const read = (relative) => fs.readFileSync(path.join(projectPath, relative), 'utf8');
  const clickIn = (selector, label) =>
    wd.execute(
      `const scope = document.querySelector(arguments[0]);
       const button = [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]);
       if (!button) return false;
       button.click(); return true;`,
      [selector, label],
    );

  before(async () => {
    service = await startDevService();
    const outside = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'lumetra-import-'));
    importFile = path.join(outside, '我的分镜.txt');
    fs.writeFileSync(importFile, '镜头一：林夏推门进屋。\n镜头二：周野抬头看她。\n');
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_HEADLESS_DIALOGS: JSON.stringify([importFile]) } });
    wd = app.wd;
    await signIn(wd);
    ({ projectPath } = await createProject(wd, { projectName: 'Import', projectMode: '剧情模式' }));
    seedFile(projectPath, 'assets/pre_clipped/Import_part01.txt', '第1集 林夏与周野在雨夜重逢。');
    seedFile(projectPath, 'assets/script/voice_scenes_out_part01.json', {
      chapters: [{ chapter_number: 1, chapter_title: '第1集', scenes: [{ scene_number: 'EP01_SC01', scene_title: '重逢', duration: 3, set: '客厅', characters: ['林夏'] }] }],
    });
    await openWorkspace(wd);
    await openSection(wd, 'premium-pipeline-storyboard');
    await waitShotCards(wd, 1);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('an import whose answer stays empty is read again three times about 1 s apart, then shows 导入分镜任务成功但未返回内容', async () => {
    await service.control('POST', '/__control/state', { storyboardTasks: { scene_breakdown_import: { emptyReads: 100 } } });
    await wd.click(await wd.find('[data-testid="import-storyboard"]'));
    await waitText('未选择文件');
    await saveShot(wd, 'storyboard-import-dialog.png');
    // The row has no file yet: importing asks the chooser, which the headless host answers.
    assert.equal(await clickIn('[data-testid="import-dialog"] tr[data-part="1"]', '导入'), true);
    await waitText('导入分镜任务成功但未返回内容');
    await saveShot(wd, 'storyboard-import-empty.png');

    const tasks = Object.values((await service.control('GET', '/__control/state')).task.tasks);
    assert.deepEqual(tasks.map((t) => t.taskCode), ['scene_breakdown_import']);
    const reads = (await service.requests()).filter((r) => r.method === 'GET' && r.path === `/member/task/status/${tasks[0].taskNo}`);
    assert.equal(reads.length, 4);
    const gaps = reads.slice(1).map((r, i) => r.at - reads[i].at);
    for (const gap of gaps) assert.ok(gap >= 950 && gap < 3500, `re-reads about a second apart: ${gaps.join(', ')} ms`);
    // Nothing was written for the part.
    assert.equal(JSON.parse(read('assets/script/voice_scenes_out_part01.json')).chapters[0].scenes.length, 1);
    await clickIn('[data-testid="import-dialog"]', '关闭');
    await waitFor(async () => !(await wd.execute('return !!document.querySelector("[data-testid=import-dialog]")')), { timeout: 10000 });
  });

  test('optimising a part applies the result and keeps the old storyboard in the history folder', async () => {
    const before = read('assets/script/voice_scenes_out_part01.json');
    await wd.click(await wd.find('[data-testid="optimise-storyboard"]'));
    await waitText('已选择 1/1 个分片');
    await waitText('暂无优化项');
    await saveShot(wd, 'storyboard-optimise-dialog.png');
    await wd.click(await wd.find('[data-testid="optimise-start"]'));
    await waitText('优化完成并已采用');
    await waitText('已采用');
    await saveShot(wd, 'storyboard-optimise-done.png');
    const tasks = Object.values((await service.control('GET', '/__control/state')).task.tasks);
    assert.equal(tasks.at(-1).taskCode, 'scene_breakdown_cn_ref2v_opt');
    assert.equal(read('assets/script/history/voice_scenes_out_part01_opted.json'), before);
    const applied = read('assets/script/voice_scenes_out_part01.json');
    assert.equal(applied, read('assets/script/opt_part01.json'));
    assert.ok(JSON.parse(applied).opt_summary);
    await clickIn('[data-testid="optimise-dialog"]', '关闭');
    await waitShotCards(wd, 3);
  });

  test('the import and optimisation dialogs speak English in an English interface', async () => {
    await wd.execute('localStorage.setItem("lumetra.uiLanguage", "en-US"); return true;');
    await wd.navigate(await wd.url());
    await openSection(wd, 'premium-pipeline-storyboard');
    await waitShotCards(wd, 3);
    await wd.click(await wd.find('[data-testid="import-storyboard"]'));
    await waitText('No file selected');
    await saveShot(wd, 'storyboard-import-dialog-en.png');
    assert.ok((await pageText(wd)).includes('Add EP02'));
    await clickIn('[data-testid="import-dialog"]', 'Close');
    await waitFor(async () => !(await wd.execute('return !!document.querySelector("[data-testid=import-dialog]")')), { timeout: 10000 });
    await wd.click(await wd.find('[data-testid="optimise-storyboard"]'));
    await waitText('1/1 episodes selected');
    await waitText('Applied');
    await saveShot(wd, 'storyboard-optimise-dialog-en.png');
    await clickIn('[data-testid="optimise-dialog"]', 'Close');
  });
});

describe('redraw project storyboards', () => {
  let service;
  let app;
  let wd;
  let projectPath;
  const waitText = (text, timeout = 60000) => waitPageText(wd, text, { timeout, shot: 'storyboard-redraw-timed-out.png' });
  const read = (relative) => JSON.parse(fs.readFileSync(path.join(projectPath, relative), 'utf8'));
  const taskCodes = async () => Object.values((await service.control('GET', '/__control/state')).task.tasks).map((t) => t.taskCode);

  before(async () => {
    service = await startDevService();
    const outside = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'lumetra-srt-'));
    const srt = path.join(outside, 'EP01.srt');
    fs.writeFileSync(srt, '1\n00:00:01,000 --> 00:00:02,500\n你回来了。\n');
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_HEADLESS_DIALOGS: JSON.stringify([srt]) } });
    wd = app.wd;
    await signIn(wd);
    ({ projectPath } = await createProject(wd, {
      projectName: 'RedrawBoards',
      projectType: '转绘模式',
      projectMode: '剧情模式',
      videoResolution: { width: 720, height: 1280, aspectRatio: '9:16', description: '竖屏 9:16', name: '720_1280' },
      redrawTarget: '真人风格',
    }));
    seedFile(projectPath, 'redraw/source_shot/source_shot_ep1_part01.json', [{ shot: 1, desc: '男人推门进屋', line: '你回来了' }]);
    seedFile(projectPath, 'assets/script/voice_scenes_out_part01.json', {
      chapters: [{ chapter_number: 1, chapter_title: '第1集', scenes: [{ scene_number: 'EP01_SC01', scene_title: '进门', voice_content: '旧台词' }] }],
    });
    await openWorkspace(wd, { ready: '[data-testid=redraw-video-import-section]' });
    await openSection(wd, 'premium-pipeline-storyboard');
    await waitShotCards(wd, 1);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('an SRT file corrects the part, and the target storyboard is regenerated after confirming', async () => {
    assert.equal(await wd.execute('return !!document.querySelector("[data-testid=generation-controls]")'), false);
    await saveShot(wd, 'storyboard-redraw-section.png');
    await wd.click(await wd.find('[data-testid="import-srt"]'));
    await waitText('voice_scenes_out_part01.json');
    await wd.click(await wd.findXPath('//*[@data-testid="srt-dialog"]//tr[@data-part="1"]//button[normalize-space(.)="矫正"]'));
    await waitText('EP01 SRT 台词矫正完成');
    await waitText('已矫正');
    await saveShot(wd, 'storyboard-srt-dialog.png');
    assert.deepEqual(await taskCodes(), ['srt_target_storyboard_cn']);
    assert.deepEqual(read('assets/script/voice_scenes_out_part01.json').chapters[0].scenes.map((s) => s.scene_number), ['EP01_SC01', 'EP01_SC02', 'EP01_SC03']);
    await wd.click(await wd.findXPath('//*[@data-testid="srt-dialog"]//button[normalize-space(.)="关闭"]'));
    await waitFor(async () => !(await wd.execute('return !!document.querySelector("[data-testid=srt-dialog]")')), { timeout: 10000 });

    await wd.click(await wd.find('[data-testid="generate-target-storyboard"]'));
    await waitText('以下分片已生成过分镜：EP01。是否重新生成？');
    await wd.click(await wd.findByText('重新生成', 'button'));
    await waitText('目标分镜生成完成');
    assert.deepEqual(await taskCodes(), ['srt_target_storyboard_cn', 'redraw_target_storyboard_cn']);
    const compare = read('redraw/source_target_assets_compare.json');
    assert.deepEqual(Object.keys(compare), ['characters', 'scenes', 'props']);
    assert.equal(read('assets/script/voice_scenes_out_part01.json').chapters[0].scenes[0].scene_title, '镜头1');
  });
});

