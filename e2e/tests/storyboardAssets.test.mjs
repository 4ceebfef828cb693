// New assets from the storyboard in the real application: the processing panel counts what the
// storyboard names and the library lacks, and "全部添加并生图" designs every asset and leaves its
// picture on disk at the asked size.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { clickButton, createProject, openSection, openWorkspace, pageText, readProjectJson, reloadInLanguage, seedFile, signIn, waitShotCards, waitText } from '../lib/workspace.mjs';

const SECTION = 'premium-pipeline-storyboard';

const shot = (n, extra) => ({
  scene_number: `EP01_SC0${n}`,
  scene_title: `镜头${n}`,
  duration: 3,
  narrator_instructions: '林夏',
  voice_type: '张嘴说话',
  voice_content: `第${n}句台词`,
  scene_description: '雨夜的码头，灯塔的光扫过水面。',
  video_description: '缓慢推镜',
  characters: ['林夏'],
  ...extra,
});

const size = (file) => {
  const out = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of', 'json', file], { encoding: 'utf8' }));
  return [out.streams[0].width, out.streams[0].height];
};

describe('storyboard new assets', () => {
  let service;
  let app;
  let wd;
  let project;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, { projectName: 'StoryboardAssets', projectMode: '剧情模式' });
    seedFile(project.projectPath, 'assets/script/voice_scenes_out_part01.json', {
      use_default_clothing: false,
      change_clothing_reason: '雨夜出海',
      chapters: [{ chapter_number: 1, chapter_title: '第1集', scenes: [shot(1, { set: '码头' }), shot(2, { set: '码头', props: ['怀表'] })] }],
    });
    await openWorkspace(wd);
    await openSection(wd, SECTION);
    await waitShotCards(wd, 2);
  });

  // The section re-renders as pictures land, so the editor's buttons are clicked where they are found.
  const closeEditor = (label) =>
    wd.execute(
      `[...document.querySelectorAll('[data-testid=shot-editor] button')].find((b) => b.textContent.trim() === arguments[0]).click(); return true;`,
      [label],
    );

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('"全部添加并生图" leaves the new assets\' pictures on disk at 2560 × 1440', async () => {
    await waitText(wd, 'EP01，共 3 个资产待处理', { shot: 'storyboard-assets-timed-out.png' });
    await saveShot(wd, 'storyboard-assets-section.png');
    await clickButton(wd, '处理新资产');
    await waitText(wd, '显示 3/3');
    await saveShot(wd, 'storyboard-assets-dialog.png');

    await clickButton(wd, '全部添加并生图');
    await waitText(wd, '添加设计并生成全部图片完成：已生成 3 张', { timeout: 90000, shot: 'storyboard-assets-timed-out.png' });
    for (const relative of ['assets/characters/林夏.jpg', 'assets/scene/scene_码头.png', 'assets/props/prop_怀表.png']) {
      assert.deepEqual(size(path.join(project.projectPath, relative)), [2560, 1440], relative);
    }
    const sets = readProjectJson(project.projectPath, 'assets/script/sets.json').sets;
    assert.equal(sets.length, 1);
    assert.equal(sets[0].name, '码头');
    assert.equal(sets[0].manual_reference_upload_required, undefined);
    await clickButton(wd, '关闭');
    await waitText(wd, '资产齐全');
  });

  test('the wardrobe of a suggested part is designed once its characters are in the library', async () => {
    await waitText(wd, 'EP01 还未完成换装');
    await clickButton(wd, '处理换装');
    await waitText(wd, '雨夜出海');
    await saveShot(wd, 'storyboard-assets-wardrobe.png');
    await clickButton(wd, '开始设计');
    await waitText(wd, '换装设计已完成', { timeout: 60000, shot: 'storyboard-assets-timed-out.png' });
    assert.deepEqual(readProjectJson(project.projectPath, 'assets/script/wardrobe_part01.json').character_wardrobe.map((e) => [e.name, e.from_sc, e.to_sc]), [
      ['林夏', 'EP01_SC01', 'EP01_SC02'],
    ]);
    await waitText(wd, '已设计 1 套');
    await clickButton(wd, '关闭');
  });

  test("the editor's picture button draws a missing prop picture through the section's jobs", async () => {
    const file = path.join(project.projectPath, 'assets/props/prop_怀表.png');
    fs.rmSync(file);
    await wd.execute(
      `[...document.querySelectorAll('[data-testid=storyboard-section] button')].find((b) => b.textContent.trim() === '刷新').click(); return true;`,
    );
    // The prop is in the library, so it is no longer pending: only the missing-references badge names it.
    await waitText(wd, '缺失参考图：道具（1个）');
    await wd.execute(
      `const card = document.querySelector('[data-shot-id="EP01_SC02"]');
       [...card.querySelectorAll('button')].find((b) => b.textContent.trim() === '编辑').click(); return true;`,
    );
    await waitText(wd, '编辑分镜 - EP01_SC02');
    await waitFor(() =>
      wd.execute(
        `const button = [...document.querySelectorAll('[data-testid=shot-editor] button')].find((b) => b.textContent.trim() === '生道具图' && !b.disabled);
         if (!button) return false; button.scrollIntoView(); button.click(); return true;`,
      ),
    { timeout: 20000 });
    await waitText(wd, '生道具图完成', { timeout: 60000, shot: 'storyboard-assets-timed-out.png' });
    assert.deepEqual(size(file), [2560, 1440]);
    await closeEditor('取消');
    await waitFor(async () => !(await pageText(wd)).includes('道具（1个）'), { timeout: 20000 });
  });

  test('the section and the shot editor in both languages', async () => {
    for (const language of ['zh-CN', 'en-US']) {
      if (language === 'en-US') {
        await reloadInLanguage(wd, 'en-US');
        await openSection(wd, SECTION);
        await waitText(wd, 'All assets ready');
      }
      const edit = language === 'en-US' ? 'Edit' : '编辑';
      await saveShot(wd, `storyboard-assets-panel-${language}.png`);
      await clickButton(wd, language === 'en-US' ? 'Process wardrobe' : '处理换装');
      await waitText(wd, language === 'en-US' ? 'Designed 1 outfits' : '已设计 1 套');
      await saveShot(wd, `storyboard-assets-wardrobe-${language}.png`);
      await clickButton(wd, language === 'en-US' ? 'Close' : '关闭');
      await wd.execute(
        `const card = document.querySelector('[data-shot-id="EP01_SC02"]');
         [...card.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]).click(); return true;`,
        [edit],
      );
      await waitText(wd, language === 'en-US' ? 'Edit shot - EP01_SC02' : '编辑分镜 - EP01_SC02');
      await saveShot(wd, `storyboard-assets-editor-${language}.png`);
      await closeEditor(language === 'en-US' ? 'Cancel' : '取消');
      await waitFor(async () => !(await pageText(wd)).includes(language === 'en-US' ? 'Edit shot - ' : '编辑分镜 - '), { timeout: 10000 });
    }
  });
});
