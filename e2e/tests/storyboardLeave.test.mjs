// Leaving the storyboard while a generation runs, in the real application: the run goes on while
// another section is shown, the storyboard shows it running with Stop on return, and its shots
// appear once the held task ends, without a refresh.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openSection, openWorkspace, seedFile, signIn, waitShotCards, waitText as waitPageText } from '../lib/workspace.mjs';

describe('leaving the storyboard during a generation', () => {
  let service;
  let app;
  let wd;
  const waitText = (text, timeout = 60000) => waitPageText(wd, text, { timeout, shot: 'storyboard-leave-timed-out.png' });
  const buttonState = (label) =>
    wd.execute(
      `const button = [...document.querySelectorAll('[data-testid="generation-controls"] button')].find((b) => b.textContent.trim() === arguments[0]);
       return button ? (button.disabled ? 'disabled' : 'enabled') : 'missing';`,
      [label],
    );

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    const { projectPath } = await createProject(wd, { projectName: 'Leave' });
    seedFile(projectPath, 'assets/pre_clipped/Leave_part01.txt', '第1集 林夏推门进屋，周野抬头看她。');
    seedFile(projectPath, 'assets/script/step1_out.json', { characters: [{ name: '林夏', background: '记者' }, { name: '周野', background: '画家' }] });
    seedFile(projectPath, 'assets/script/sets.json', { sets: [{ name: '客厅', description: '老房子的客厅' }, { name: '书房', description: '窄小的书房' }] });
    await openWorkspace(wd);
    await openSection(wd, 'premium-pipeline-storyboard');
    await waitText('开始拆分');
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('the run goes on in another section and its shots show on return', async () => {
    await service.control('POST', '/__control/state', { taskScripts: { '*': { records: [{ status: 'running', progress: 20 }] } } });
    await waitFor(async () => (await buttonState('开始拆分')) === 'enabled', { timeout: 30000 });
    await wd.execute(`[...document.querySelectorAll('[data-testid="generation-controls"] button')].find((b) => b.textContent.trim() === '开始拆分').click();`);
    await waitFor(async () => Object.keys((await service.control('GET', '/__control/state')).task.tasks).length === 1, { timeout: 30000 });

    await openSection(wd, 'premium-pipeline-assets');
    await openSection(wd, 'premium-pipeline-storyboard');
    await waitFor(async () => (await buttonState('停止生成')) === 'enabled', { timeout: 30000 });
    assert.equal(await buttonState('开始拆分'), 'disabled');
    await saveShot(wd, 'storyboard-leave-running.png');

    const [taskNo] = Object.keys((await service.control('GET', '/__control/state')).task.tasks);
    await service.control('POST', `/__dev/task/${taskNo}`, { status: 'success' });
    await waitShotCards(wd, 3);
    await waitFor(async () => (await buttonState('开始拆分')) === 'enabled', { timeout: 60000 });
    await saveShot(wd, 'storyboard-leave-done.png');
    const submits = (await service.requests()).filter((r) => r.path === '/member/task/submit');
    assert.equal(submits.length, 1);
  });

  test('the episode assets open the asset library editor to edit and to merge', async () => {
    // The part's menu entry reads "EP01" and its counts.
    const chosen = await wd.execute(
      `const button = [...document.querySelectorAll('[data-testid="part-menu"] button')].find((b) => b.textContent.trim().startsWith('EP01'));
       if (!button) return false;
       button.click(); return true;`,
    );
    assert.equal(chosen, true);
    await wd.click(await waitFor(() => wd.find('[data-testid="episode-assets"]').catch(() => null), { timeout: 30000 }));
    await waitText('EP01资产');
    await waitText('老房子的客厅');
    await saveShot(wd, 'storyboard-episode-assets.png');
    const cardButton = (name, label) =>
      wd.execute(
        `const card = [...document.querySelectorAll('[data-testid="episode-asset-card"]')].find((c) => c.textContent.includes(arguments[0]));
         const button = card && [...card.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]);
         if (!button) return false;
         button.click(); return true;`,
        [name, label],
      );
    assert.equal(await cardButton('客厅', '编辑'), true);
    await waitText('编辑场景：客厅');
    await saveShot(wd, 'storyboard-episode-assets-edit.png');
    // The editor's own cancel, which leaves the episode dialog open beneath it.
    await wd.execute(`[...document.querySelectorAll('button')].filter((b) => b.textContent.trim() === '取消').pop().click();`);
    await waitFor(async () => !(await wd.execute(`return document.body.innerText.includes('编辑场景：客厅')`)), { timeout: 10000 });
    assert.equal(await cardButton('林夏', '合并'), true);
    await waitText('合并角色');
    await saveShot(wd, 'storyboard-episode-assets-merge.png');
  });
});
