// What a new member meets on a first road through the real application: the settings page names
// the Linux projects folder, the asset library's gender filter reads one-character genders, the
// classic character header counts the pictures the cards lack and the status bar keeps a run's
// last line, and the project card follows the files a workspace wrote without a reload.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { clickButton, createProject, openSection, openWorkspace, pageText, seedFile, signIn, waitText } from '../lib/workspace.mjs';

const statusBar = (wd) => wd.execute('return document.querySelector("[data-testid=workspace-status-bar] > [role=button]")?.innerText ?? ""');
const cardText = (wd, name) => wd.execute('return [...document.querySelectorAll("[data-project-card]")].find((c) => c.innerText.includes(arguments[0]))?.innerText ?? ""', [name]);

describe('a new member', () => {
  let service;
  let app;
  let wd;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('the settings page says where the default projects folder is on Linux', async () => {
    await wd.navigate('app://localhost/index.html');
    await wd.click(await waitFor(() => wd.find('button[aria-haspopup="menu"]').catch(() => null), { timeout: 20000 }));
    await wd.click(await wd.findByText('设置', 'button[@role="menuitem"]'));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-view-page=settings]")'));
    await waitText(wd, 'Linux 为用户数据目录下的 Lumetra/projects');
    assert.ok(!(await pageText(wd)).includes('Windows 为安装目录旁边'));
    await saveShot(wd, 'new-member-settings-zh.png');
  });

  test('the gender filter puts "女" and "男" under 女性 and 男性', async () => {
    const project = await createProject(wd, { projectName: 'Genders' });
    seedFile(project.projectPath, 'assets/script/step1_out.json', {
      characters: [
        { name: '林夏', gender: '女', description: '短发' },
        { name: '陈默', 性别: '男', description: '沉稳' },
      ],
    });
    const { main } = await openWorkspace(wd);
    await openSection(wd, 'premium-pipeline-assets');
    await waitFor(() => wd.execute('return ["林夏", "陈默"].every((n) => [...document.querySelectorAll("[data-asset-id]")].some((c) => c.innerText.includes(n)))'), { timeout: 30000 });
    const cards = () => wd.execute('return [...document.querySelectorAll("[data-asset-id]")].map((c) => c.innerText).join("|")');
    // Under each filter the cards come to show exactly the names given.
    const showsUnder = async (label, shown, hidden) => {
      await wd.execute('[...document.querySelectorAll("button")].find((b) => b.innerText.trim().startsWith(arguments[0])).click(); return true;', [label]);
      await waitFor(async () => {
        const text = await cards();
        return shown.every((n) => text.includes(n)) && !hidden.some((n) => text.includes(n));
      }, { timeout: 10000 }).catch(async (error) => {
        throw new Error(`${label}: ${error.message}: ${await cards()}`);
      });
    };
    await showsUnder('女性', ['林夏'], ['陈默']);
    await saveShot(wd, 'new-member-gender-filter-zh.png');
    await showsUnder('男性', ['陈默'], ['林夏']);
    await showsUnder('其他', [], ['林夏', '陈默']);
    await wd.switchTo(main);
  });

  test('the classic character header counts missing pictures, and the bar keeps the run\'s warning', async () => {
    const project = await createProject(wd, {
      projectName: 'ClassicRoad',
      projectType: '参考生图',
      projectMode: '剧情模式',
      videoResolution: { width: 640, height: 360, aspectRatio: '16:9', description: '横屏16:9', name: '640_360' },
      style: { name: '水彩', description: '水彩画风' },
    });
    seedFile(project.projectPath, 'assets/script/voice_scenes_out_part01.json', { use_default_clothing: '否', chapters: [{ scenes: [{ scene_number: 'EP01_SC01', narrator_instructions: '林夏', voice_content: '你好' }] }] });
    await wd.navigate('app://localhost/index.html');
    await waitFor(async () => (await cardText(wd, 'ClassicRoad')) !== '', { timeout: 20000 });
    const main = await wd.handle();
    const before = await wd.handles();
    await wd.execute('const card = [...document.querySelectorAll("[data-project-card]")].find((c) => c.innerText.includes("ClassicRoad")); [...card.querySelectorAll("button")].find((b) => b.innerText.includes("进入工作台")).click(); return true;');
    const handle = await waitFor(async () => (await wd.handles()).find((h) => !before.includes(h)), { timeout: 20000 });
    await wd.switchTo(handle);
    await waitFor(() => wd.execute('return !!document.querySelector("nav [data-section-id]")'), { timeout: 30000 });
    await openSection(wd, 'reference-image-character');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=character-section]")'), { timeout: 30000 });
    await clickButton(wd, '开始生成');
    await waitText(wd, '角色 2｜服装条目 0｜缺图 2');
    assert.ok(!(await pageText(wd)).includes('服装图完整'));
    await waitFor(async () => (await statusBar(wd)).includes('角色描述已写入'), { timeout: 30000 });
    await saveShot(wd, 'new-member-classic-characters-zh.png');

    // Files the road writes while the main window waits behind (here by hand): the card counts them once a run ends.
    fs.mkdirSync(path.join(project.projectPath, 'assets/pre_clipped'), { recursive: true });
    fs.writeFileSync(path.join(project.projectPath, 'assets/pre_clipped/ClassicRoad_part01.txt'), '夜色降临。');
    for (const name of ['林夏', '陈默']) {
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=gray:s=64x64', '-frames:v', '1', path.join(project.projectPath, `assets/characters/${name}.png`)]);
    }
    fs.mkdirSync(path.join(project.projectPath, 'output/videos'), { recursive: true });
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=64x36:r=25:d=2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', path.join(project.projectPath, 'output/videos/EP01_SC01.mp4')]);
    await clickButton(wd, '生成服装图');
    await waitFor(async () => (await statusBar(wd)).includes('没有需要生成的服装图片'), { timeout: 30000 });
    // The reload after the run (it finds the pictures) leaves the warning in place.
    await waitText(wd, '角色 2｜服装条目 0｜缺图 0');
    assert.match(await statusBar(wd), /没有需要生成的服装图片/);
    await saveShot(wd, 'new-member-classic-wardrobe-warning-zh.png');

    await wd.switchTo(main);
    const numbers = () => wd.execute('const card = [...document.querySelectorAll("[data-project-card]")].find((c) => c.innerText.includes("ClassicRoad")); return card ? card.innerText : ""');
    await waitFor(async () => /剧本分片\n1\n角色\n2\n视频片段\n1\n总时长\n0:02/.test(await numbers()), { timeout: 30000 }).catch(async (error) => {
      await saveShot(wd, 'new-member-card-timed-out.png');
      throw new Error(`${error.message}\n${await numbers()}`);
    });
    await saveShot(wd, 'new-member-project-card-zh.png');
  });
});
