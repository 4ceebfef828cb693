// The storyboard section of a pipeline project in the real application: seeded storyboards of two
// parts listed as cards, a shot edited in the editor, and a shot deleted with its wardrobe range
// and clip following the renumbered ids.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openWorkspace, signIn, waitShotCards, waitText as waitPageText, watchText } from '../lib/workspace.mjs';

const shots = (part, count) =>
  Array.from({ length: count }, (_, i) => ({
    scene_number: `EP0${part}_SC0${i + 1}`,
    scene_title: `第${part}集镜头${i + 1}`,
    duration: 2 + i,
    narrator_instructions: i % 2 ? '旁白' : '林夏',
    voice_type: i % 2 ? '画外音' : '张嘴说话',
    voice_content: `第${i + 1}句台词`,
    scene_description: '雨夜的老街，霓虹灯在积水中摇晃。',
    video_description: '缓慢推镜',
    spatial_anchor: '街口',
    set: '老街',
    characters: ['林夏'],
    props: ['怀表'],
  }));

describe('storyboard section', () => {
  let service;
  let app;
  let wd;
  let projectPath;
  const pageText = () => wd.execute('return document.body.innerText');
  const waitText = (text, timeout = 30000) => waitPageText(wd, text, { timeout, shot: 'storyboard-timed-out.png' });
  const write = (relative, value) => {
    const file = path.join(projectPath, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, JSON.stringify(value, null, 2));
  };
  const readJson = (relative) => JSON.parse(fs.readFileSync(path.join(projectPath, relative), 'utf8'));
  const cardCount = () => wd.execute('return document.querySelectorAll("[data-testid=shot-card]").length');
  const clickInCard = (id, label) =>
    wd.execute(
      `const card = document.querySelector('[data-shot-id="${id}"]');
       const button = [...card.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]);
       button.click(); return true;`,
      [label],
    );

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    const created = await createProject(wd, {
      projectName: 'Storyboard',
      projectMode: '剧情模式',
    });
    projectPath = created.projectPath;
    write('assets/script/voice_scenes_out_part01.json', { chapters: [{ chapter_number: 1, chapter_title: '第1集', scenes: shots(1, 4) }] });
    write('assets/script/voice_scenes_out_part02.json', { chapters: [{ chapter_number: 2, chapter_title: '第2集', scenes: shots(2, 3) }] });
    write('assets/script/wardrobe_part01.json', { character_wardrobe: [{ name: '林夏', from_sc: 'EP01_SC03', to_sc: 'EP01_SC04' }] });
    write('output/videos/reference_to_video_clip_index.json', { EP01_SC03: 'output/videos/EP01/GROUP02_4s.mp4' });

    const { main: mainHandle } = await openWorkspace(wd);
    await wd.click(await waitFor(() => wd.find('nav [data-section-id="premium-pipeline-storyboard"]').catch(() => null), { timeout: 30000 }));
    await waitFor(async () => (await cardCount()) === 7, { timeout: 30000 }).catch(async (error) => {
      await saveShot(wd, 'storyboard-timed-out.png');
      throw new Error(`${error.message}: ${await cardCount()} cards\n${await pageText()}`);
    });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('lists the shots of both parts and edits one in the editor', async () => {
    await waitText('全部分镜 7 个 · 当前 23 秒（0分23秒）');
    await waitText('林夏（张嘴说话）：第1句台词');
    await saveShot(wd, 'storyboard-section.png');

    await clickInCard('EP01_SC02', '编辑');
    await waitText('编辑分镜 - EP01_SC02');
    await saveShot(wd, 'storyboard-editor.png');
    await wd.execute(
      `const input = document.querySelector('[data-testid=editor-duration]');
       const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       set.call(input, '0'); input.dispatchEvent(new Event('input', { bubbles: true })); return true;`,
    );
    await wd.click(await wd.findByText('保存', 'button'));
    await waitText('EP01_SC02 已保存');
    assert.equal(readJson('assets/script/voice_scenes_out_part01.json').chapters[0].scenes[1].duration, 1);
  });

  test('deleting a shot renumbers the part, its wardrobe range and its clip', async () => {
    // The menu opens on a real pointer press, not on a scripted click.
    await wd.click(await wd.find('[data-shot-id="EP01_SC02"] button[aria-label="更多操作"]'));
    await wd.click(await waitFor(() => wd.findByText('删除分镜', 'div').catch(() => null), { timeout: 10000 }));
    await waitText('删除后将自动重新编号后续分镜。');
    await wd.click(await wd.findXPath('//div[@role="dialog" or @role="alertdialog"]//button[normalize-space(.)="确定" or normalize-space(.)="确认" or normalize-space(.)="删除"]'));
    await waitText('EP01_SC02 删除分镜已完成');
    await waitFor(async () => (await cardCount()) === 6, { timeout: 20000 });
    const ids = readJson('assets/script/voice_scenes_out_part01.json').chapters[0].scenes.map((s) => s.scene_number);
    assert.deepEqual(ids, ['EP01_SC01', 'EP01_SC02', 'EP01_SC03']);
    assert.deepEqual(readJson('assets/script/wardrobe_part01.json').character_wardrobe[0], { name: '林夏', from_sc: 'EP01_SC02', to_sc: 'EP01_SC03' });
    assert.deepEqual(readJson('output/videos/reference_to_video_clip_index.json'), { EP01_SC02: 'output/videos/EP01/GROUP02_4s.mp4' });
  });

  test('an insertion is written only when saved, and shifts the later shots', async () => {
    const file = path.join(projectPath, 'assets/script/voice_scenes_out_part01.json');
    const before = fs.readFileSync(file, 'utf8');
    const openInsertAfter = async (id) => {
      // The menu button is usable once the reload after the last edit has settled.
      await waitFor(
        async () => {
          try {
            await wd.click(await wd.find(`[data-shot-id="${id}"] button[aria-label="更多操作"]`));
            return true;
          } catch {
            return false;
          }
        },
        { timeout: 15000 },
      );
      await wd.click(await waitFor(() => wd.findByText('在这个分镜后面添加分镜', 'div').catch(() => null), { timeout: 10000 }));
      await waitText('编辑分镜 - EP01_SC02');
    };
    await openInsertAfter('EP01_SC01');
    await wd.click(await wd.findByText('取消', 'button'));
    await waitFor(async () => !(await pageText()).includes('编辑分镜 - '));
    assert.equal(fs.readFileSync(file, 'utf8'), before);

    await openInsertAfter('EP01_SC01');
    // Both looked for from the save on: another task's status may take the bar at once.
    const inserted = await watchText(wd, 'EP01_SC02 后插分镜已完成', { timeout: 30000, shot: 'storyboard-timed-out.png' });
    const synced = await watchText(wd, '已同步 1 个换装范围，移除 0 个失效换装条目', { timeout: 30000, shot: 'storyboard-timed-out.png' });
    await wd.click(await wd.findByText('保存', 'button'));
    await inserted();
    await synced();
    const scenes = readJson('assets/script/voice_scenes_out_part01.json').chapters[0].scenes;
    assert.deepEqual(scenes.map((s) => s.scene_number), ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04']);
    assert.equal(scenes[1].voice_type, '无');
    assert.deepEqual(readJson('assets/script/wardrobe_part01.json').character_wardrobe[0], { name: '林夏', from_sc: 'EP01_SC03', to_sc: 'EP01_SC04' });
    assert.deepEqual(readJson('output/videos/reference_to_video_clip_index.json'), { EP01_SC03: 'output/videos/EP01/GROUP02_4s.mp4' });
  });
});

describe('storyboard generation', () => {
  let service;
  let app;
  let wd;
  let projectPath;
  const pageText = () => wd.execute('return document.body.innerText');
  const waitText = (text, timeout = 60000) => waitPageText(wd, text, { timeout, shot: 'storyboard-generation-timed-out.png' });
  const write = (relative, value) => {
    const file = path.join(projectPath, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, typeof value === 'string' ? value : JSON.stringify(value, null, 2));
  };

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    const created = await createProject(wd, {
      projectName: 'Generate',
      projectMode: '剧情模式',
    });
    projectPath = created.projectPath;
    for (const part of [1, 2, 3]) write(`assets/pre_clipped/Generate_part0${part}.txt`, `第${part}集 林夏与周野在雨夜重逢。`);
    write('assets/script/voice_scenes_out_part03.json', { chapters: [{ chapter_number: 3, scenes: [{ scene_number: 'EP03_SC01', scene_title: '旧的' }] }] });

    const { main: mainHandle } = await openWorkspace(wd);
    await wd.click(await waitFor(() => wd.find('nav [data-section-id="premium-pipeline-storyboard"]').catch(() => null), { timeout: 30000 }));
    await waitShotCards(wd, 1);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('generating with overwrite off asks for the two parts without a storyboard and writes them in normal form', async () => {
    assert.equal(await wd.execute('return document.querySelector("[data-testid=part-choice]").textContent'), '全部分片');
    await wd.click(await wd.find('[data-testid="generation-controls"] button[role="checkbox"]'));
    await wd.click(await wd.findByText('开始拆分', 'button'));
    await waitText('分镜生成完成');
    await waitText('跳过 1 个已存在文件');
    await waitShotCards(wd, 7);
    await saveShot(wd, 'storyboard-generated.png');

    const tasks = Object.values((await service.control('GET', '/__control/state')).task.tasks);
    assert.deepEqual(tasks.map((t) => t.taskCode), ['scene_breakdown_cn_ref2v', 'scene_breakdown_cn_ref2v']);
    for (const part of [1, 2]) {
      const text = fs.readFileSync(path.join(projectPath, `assets/script/voice_scenes_out_part0${part}.json`), 'utf8');
      assert.ok(text.endsWith('}\n'));
      const chapter = JSON.parse(text).chapters[0];
      assert.equal(chapter.chapter_number, part);
      assert.equal(chapter.chapter_title, `第${part}集`);
      assert.deepEqual(chapter.scenes.map((s) => s.scene_number), [1, 2, 3].map((n) => `EP0${part}_SC0${n}`));
    }
    const kept = JSON.parse(fs.readFileSync(path.join(projectPath, 'assets/script/voice_scenes_out_part03.json'), 'utf8'));
    assert.equal(kept.chapters[0].scenes[0].scene_title, '旧的');
  });
});
