// Importing a storyboard and optimising one in the real application: an import whose answer stays
// empty is read again three times about a second apart before the row fails, and an optimisation
// of a part is applied with the old storyboard kept in the history folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openSection, openWorkspace, pageText, seedFile, signIn, waitText as waitPageText } from '../lib/workspace.mjs';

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
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-testid=shot-card]").length === 1'), { timeout: 30000 });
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
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-testid=shot-card]").length === 3'), { timeout: 30000 });
  });

  test('the import and optimisation dialogs speak English in an English interface', async () => {
    await wd.execute('localStorage.setItem("lumetra.uiLanguage", "en-US"); return true;');
    await wd.navigate(await wd.url());
    await openSection(wd, 'premium-pipeline-storyboard');
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-testid=shot-card]").length === 3'), { timeout: 30000 });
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
