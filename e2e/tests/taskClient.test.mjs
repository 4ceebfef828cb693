// Shell screens that reach the member service through the task client: the problem report of the
// project manager and a custom style picture of the project dialog.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { WebDriver, waitFor } from '../lib/webdriver.mjs';
import { signIn, waitText } from '../lib/workspace.mjs';

const hasView = (name) => `return !!document.querySelector('[data-view="${name}"]')`;

describe('task client from the shell screens', () => {
  let service;
  let app;
  let wd;
  let files;
  let picture;

  before(async () => {
    service = await startDevService();
    files = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-e2e-task-files-'));
    // A picture with every byte value, so that any text decoding on the way would show.
    picture = path.join(files, 'style-picture.png');
    // Over 4 MiB: the page reads it in two ranges.
    const bytes = Buffer.alloc(4 * 1024 * 1024 + 4096);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + 3) % 256;
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes);
    fs.writeFileSync(picture, bytes);
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_HEADLESS_DIALOGS: JSON.stringify([picture]) } });
    wd = app.wd;
    await signIn(wd);
    await wd.navigate('app://localhost/index.html');
    await waitFor(() => wd.execute(hasView('main')), { timeout: 20000 });
    await waitFor(() => wd.execute('return !document.body.innerText.includes("正在加载项目列表")'), { timeout: 20000 });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
    if (files) fs.rmSync(files, { recursive: true, force: true });
  });

  test('a problem report sends the text and then the zipped logs', async () => {
    await wd.click(await wd.findByText('反馈问题', 'button'));
    const box = await waitFor(() => wd.find('[role="dialog"] textarea').catch(() => null));
    await wd.type(box, '导出的视频没有声音');
    await wd.click(await wd.findByText('提交', 'button'));
    await waitText(wd, '反馈已提交', { timeout: 20000 });
    await saveShot(wd, 'feedback-sent.png');

    const sent = (await service.requests()).filter((r) => r.path === '/member/task/errorLog');
    assert.equal(sent.length, 1);
    const parts = sent[0].parts;
    assert.deepEqual(
      parts.map((p) => p.name),
      ['detail', 'file'],
    );
    assert.equal(parts[0].text, '导出的视频没有声音');
    assert.match(parts[1].fileName, /\.zip$/i);
    assert.ok(parts[1].size > 0);
  });

  test('a custom style picture reaches the upload with its exact bytes', async () => {
    await wd.click(await wd.findByText('新建项目', 'button'));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-project-form]")'));
    // The offers and the styles move the button as they come in; a click in between lands elsewhere.
    await waitFor(
      () =>
        wd.execute(
          'return document.querySelectorAll("[data-project-form] button[aria-pressed=true]").length >= 3 && !document.body.innerText.includes("正在加载风格配置")',
        ),
      { timeout: 20000 },
    );
    const add = await wd.findByText('添加自定义风格', 'button');
    await saveShot(wd, 'project-dialog.png');
    await wd.execute('arguments[0].scrollIntoView({ block: "center" })', [WebDriver.ref(add)]);
    await wd.click(add);
    await wd.type(await waitFor(() => wd.find('input[placeholder="请输入风格名称..."]').catch(() => null)), '水彩');
    await wd.type(await wd.find('textarea[placeholder="请输入风格提示词..."]'), '柔和的水彩笔触');
    await wd.click(await wd.findByText('选择图片', 'button'));
    await waitFor(() => wd.execute('const i = document.querySelector("input[readonly][aria-label]"); return i && i.value').then((v) => v === picture));
    await wd.click(await wd.findByText('确定', 'button'));
    await waitText(wd, "自定义风格 '水彩' 已添加", { timeout: 20000 });
    await saveShot(wd, 'custom-style-added.png');

    const uploads = (await service.requests()).filter((r) => r.path.startsWith('/member/task/upload'));
    assert.equal(uploads.length, 1);
    assert.equal(uploads[0].path, '/member/task/upload?path=styles');
    const [file, overwrite] = uploads[0].parts;
    assert.deepEqual([file.name, file.fileName, file.type], ['file', 'style-picture.png', 'image/png']);
    assert.equal(file.size, fs.statSync(picture).size);
    assert.equal(file.sha256, crypto.createHash('sha256').update(fs.readFileSync(picture)).digest('hex'));
    assert.deepEqual([overwrite.name, overwrite.text], ['overwrite', 'true']);
  });
});
