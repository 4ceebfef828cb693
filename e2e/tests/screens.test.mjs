// The main screens as a member uses them: phone-code sign-in, a new project from the project
// dialog, and a new projects folder from the settings page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';

const hasView = (name) => `return !!document.querySelector('[data-view="${name}"]')`;
const bodyText = 'return document.body.innerText';

describe('main screens against the development member service', () => {
  let service;
  let app;
  let wd;
  let chosenFolder;

  before(async () => {
    service = await startDevService();
    chosenFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-e2e-storage-'));
    app = await startApp({
      env: {
        LUMETRA_API_BASE_URL: service.baseUrl,
        // The one folder dialog of these tests picks this folder.
        LUMETRA_HEADLESS_DIALOGS: JSON.stringify([chosenFolder]),
      },
    });
    wd = app.wd;
  });

  after(async () => {
    await app?.stop();
    service?.stop();
    fs.rmSync(chosenFolder, { recursive: true, force: true });
  });

  test('a member signs in with a phone code', async () => {
    await wd.navigate('app://localhost/index.html');
    await waitFor(() => wd.execute(hasView('sign-in')), { timeout: 20000 });
    await wd.click(await wd.findByText('手机号验证码', 'button'));
    const phone = await wd.find('[data-view="sign-in"] form input:not([type])');
    await wd.type(phone, '13800000000');
    await wd.click(await wd.findByText('获取验证码', 'button'));
    await waitFor(async () => (await service.requests()).some((r) => r.path === '/member/auth/login/sms-code'));
    await waitFor(() => wd.execute(bodyText).then((t) => /\d+\s*s|秒/.test(t)), { timeout: 20000 });
    await wd.type(await wd.find('[data-view="sign-in"] form input[inputmode="numeric"]'), '123456');

    // Nothing is sent before the consent box is ticked.
    const submitDisabled = 'return document.querySelector(\'[data-view="sign-in"] button[type="submit"]\').disabled';
    assert.equal(await wd.execute(submitDisabled), true);
    assert.match(await wd.execute(bodyText), /请先勾选下方用户协议和隐私政策后再登录/);
    await wd.click(await wd.find('[data-view="sign-in"] [role="checkbox"][aria-label]'));
    await saveShot(wd, 'sign-in-phone-zh.png');
    assert.equal(await wd.execute(submitDisabled), false);
    await wd.click(await wd.find('[data-view="sign-in"] button[type="submit"]'));

    await waitFor(() => wd.execute(hasView('main')), { timeout: 20000 });
    const login = (await service.requests()).find((r) => r.path === '/member/auth/login/phone');
    assert.ok(login, 'the phone sign-in reached the service');
    const sent = JSON.parse(login.body);
    assert.deepEqual({ phone: sent.phone, smsCode: sent.smsCode }, { phone: '13800000000', smsCode: '123456' });
  });

  test('a project created in the project dialog shows its card', async () => {
    await waitFor(() => wd.execute('return !document.body.innerText.includes("正在加载项目列表")'), { timeout: 20000 });
    await wd.click(await wd.findByText('新建项目', 'button'));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-project-form]")'));
    // The production flows come from the service's option lists.
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-project-form] button[aria-pressed=true]").length >= 3'), { timeout: 20000 });
    await wd.type(await wd.find('[data-project-form] input'), '猫咪冒险记');
    await wd.click(await wd.findByText('创建项目', 'button'));

    const card = await waitFor(() => wd.execute('const c = document.querySelector("[data-project-card]"); return c && c.innerText'), { timeout: 20000 });
    assert.match(card, /猫咪冒险记/);
    assert.ok(fs.existsSync(path.join(app.home, 'projects/猫咪冒险记/project_config.json')), 'the project folder holds its record');
    await saveShot(wd, 'project-manager-zh.png');
  });

  test('a premium pipeline V2 project from the dialog opens its workspace on the premium sections', async () => {
    await wd.click(await wd.findByText('新建项目', 'button'));
    await waitFor(() => wd.execute('return document.querySelectorAll("[data-project-form] button[aria-pressed=true]").length >= 3'), { timeout: 20000 });
    await wd.click(await wd.findByText('精品流程-流水线模式V2', 'button'));
    await wd.type(await wd.find('[data-project-form] input'), '精品V2');
    await wd.click(await wd.findByText('创建项目', 'button'));
    await waitFor(() => wd.execute('return [...document.querySelectorAll("[data-project-card]")].some((c) => c.innerText.includes("精品V2"))'), { timeout: 20000 });
    const stored = JSON.parse(fs.readFileSync(path.join(app.home, 'projects/精品V2/project_config.json'), 'utf8'));
    assert.equal(stored.project_type, '精品流程--流水线模式');

    const main = await wd.handle();
    await wd.execute('const card = [...document.querySelectorAll("[data-project-card]")].find((c) => c.innerText.includes("精品V2")); [...card.querySelectorAll("button")].find((b) => b.innerText.includes("进入工作台")).click(); return true;');
    const handle = await waitFor(async () => (await wd.handles()).find((h) => h !== main), { timeout: 20000 });
    await wd.switchTo(handle);
    const sections = await waitFor(
      () => wd.execute('const ids = [...document.querySelectorAll("nav [data-section-id]")].map((e) => e.getAttribute("data-section-id")); return ids.length ? ids : null'),
      { timeout: 30000 },
    );
    assert.deepEqual(sections, [
      'premium-pipeline-script',
      'premium-pipeline-assets',
      'premium-pipeline-storyboard',
      'premium-pipeline-video-clips',
      'premium-pipeline-supplement',
      'premium-pipeline-video-merge',
      'premium-pipeline-free-video',
      'premium-pipeline-free-image',
      'premium-pipeline-cover',
    ]);
    await waitFor(() => wd.execute('return !!document.querySelector("[data-script-section]")'), { timeout: 30000 });
    await saveShot(wd, 'premium-v2-workspace-zh.png');
    await wd.switchTo(main);
  });

  test('the settings page changes the projects folder through the folder dialog', async () => {
    await wd.click(await wd.find('button[aria-haspopup="menu"]'));
    await wd.click(await wd.findByText('设置', 'button[@role="menuitem"]'));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-view-page=settings]")'));
    await wd.click(await wd.findByText('浏览目录', 'button'));

    const expected = path.join(chosenFolder, 'projects');
    await waitFor(() => wd.execute('const l = document.querySelector("[data-projects-dir-line]"); return l && l.innerText').then((t) => t.includes(expected)), {
      timeout: 10000,
    });
    // Existing projects move along with the folder.
    await waitFor(() => fs.existsSync(path.join(expected, '猫咪冒险记/project_config.json')));
    const settings = JSON.parse(fs.readFileSync(path.join(app.home, '.config/Lumetra/settings.json'), 'utf8'));
    assert.equal(settings.projectStorageDir, chosenFolder);
  });
});
