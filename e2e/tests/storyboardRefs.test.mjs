// Shot references in the storyboard section of the real application: cards count what lacks a
// picture, and the quick edit changes the references of shots in two parts at once.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { clickButton, createProject, openSection, openWorkspace, readProjectJson, seedFile, signIn, waitShotCards, waitText } from '../lib/workspace.mjs';

const shot = (part, n, extra = {}) => ({ scene_number: `EP0${part}_SC0${n}`, scene_title: `镜头${part}-${n}`, duration: 2, set: '老街', characters: ['林夏'], ...extra });

describe('storyboard references', () => {
  let service;
  let app;
  let wd;
  let projectPath;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    ({ projectPath } = await createProject(wd, { projectName: 'References', projectMode: '剧情模式' }));
    seedFile(projectPath, 'assets/script/voice_scenes_out_part01.json', { chapters: [{ chapter_number: 1, scenes: [shot(1, 1, { props: ['怀表'] }), shot(1, 2)] }] });
    seedFile(projectPath, 'assets/script/voice_scenes_out_part02.json', { chapters: [{ chapter_number: 2, scenes: [shot(2, 1, { props: ['怀表'] })] }] });
    seedFile(projectPath, 'assets/script/step1_out.json', { characters: [{ name: '林夏', background: '记者' }] });
    seedFile(projectPath, 'assets/script/sets.json', { sets: [{ name: '老街' }] });
    seedFile(projectPath, 'assets/script/props.json', { props: [{ name: '怀表' }, { name: '雨伞' }] });
    // Both pictures, so the character has its reference whichever picture mode the project uses.
    seedFile(projectPath, 'assets/characters/multi-view/林夏_三视图.png', 'png');
    seedFile(projectPath, 'assets/characters/林夏.png', 'png');
    await openWorkspace(wd);
    await openSection(wd, 'premium-pipeline-storyboard');
    await waitShotCards(wd, 3);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('cards and the badge name the pictures still missing', async () => {
    await waitText(wd, '缺失参考图：场景（1个）、道具（1个）');
    const missing = await wd.execute('return [...document.querySelectorAll("[data-testid=shot-card]")].map((c) => c.querySelector("[data-testid=shot-missing]")?.textContent ?? "")');
    assert.deepEqual(missing, ['缺 2 项', '缺 1 项', '缺 2 项']);
    await saveShot(wd, 'storyboard-references.png');
  });

  test('a quick edit over two parts adds and removes references in both files', async () => {
    await clickButton(wd, '批量编辑参考图');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=quick-reference-edit]")'), { timeout: 10000 });
    // Both parts selected whole, then 雨伞 added and 怀表 removed.
    await wd.execute(`const dialog = document.querySelector('[data-testid=quick-reference-edit]');
      for (const part of ['EP01', 'EP02']) dialog.querySelector('[aria-label="' + part + '"]').click();
      return true;`);
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=quick-edit-delete] [data-asset-id=\\"prop:怀表\\"]")'), { timeout: 10000 });
    await wd.execute(`document.querySelector('[data-testid=quick-edit-add] [data-asset-id="prop:雨伞"]').click();
      document.querySelector('[data-testid=quick-edit-delete] [data-asset-id="prop:怀表"]').click(); return true;`);
    await waitText(wd, 'EP01（2 个分镜） EP02（1 个分镜）');
    await saveShot(wd, 'storyboard-quick-edit.png');
    await wd.execute(`[...document.querySelectorAll('[data-testid=quick-reference-edit] button')].find((b) => b.textContent.trim() === '保存').click(); return true;`);
    await waitText(wd, '已更新 3 个分镜的参考图');
    const first = readProjectJson(projectPath, 'assets/script/voice_scenes_out_part01.json').chapters[0].scenes;
    const second = readProjectJson(projectPath, 'assets/script/voice_scenes_out_part02.json').chapters[0].scenes;
    assert.deepEqual(first.map((s) => s.props), [['雨伞'], ['雨伞']]);
    assert.deepEqual(second[0].props, ['雨伞']);
  });

  test('a quick edit over one shot in each of two parts reports two shots', async () => {
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=quick-reference-edit] [aria-label=EP02]")'), { timeout: 10000 });
    await saveShot(wd, 'storyboard-quick-edit-after-save.png');
    await wd.execute(`const dialog = document.querySelector('[data-testid=quick-reference-edit]');
      for (const part of ['EP01', 'EP02']) dialog.querySelector('[aria-label="' + part + '"]').click();
      return true;`);
    await waitText(wd, '未选择分镜');
    // EP01 is open from the first edit: pick its first shot, then part 2 whole (one shot).
    await wd.execute(`const dialog = document.querySelector('[data-testid=quick-reference-edit]');
      const shotBox = [...dialog.querySelectorAll('[data-part="1"] li label')].find((l) => l.textContent.includes('EP01_SC01')).querySelector('button');
      shotBox.click(); dialog.querySelector('[aria-label="EP02"]').click(); return true;`);
    await waitText(wd, 'EP01（1 个分镜） EP02（1 个分镜）');
    await wd.execute(`document.querySelector('[data-testid=quick-edit-add] [data-asset-id="prop:怀表"]').click(); return true;`);
    await wd.execute(`[...document.querySelectorAll('[data-testid=quick-reference-edit] button')].find((b) => b.textContent.trim() === '保存').click(); return true;`);
    await waitText(wd, '已更新 2 个分镜的参考图');
    assert.deepEqual(readProjectJson(projectPath, 'assets/script/voice_scenes_out_part01.json').chapters[0].scenes.map((s) => s.props), [['雨伞', '怀表'], ['雨伞']]);
    assert.deepEqual(readProjectJson(projectPath, 'assets/script/voice_scenes_out_part02.json').chapters[0].scenes[0].props, ['雨伞', '怀表']);
  });
});
