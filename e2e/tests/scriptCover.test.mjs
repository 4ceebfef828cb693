// The script and cover sections of a pipeline project in the real application against the
// development member service: a Word script imported, optimised and split into parts; a cover drawn
// from a base and a reference picture; a cover answer without a picture address; and a cover task
// still running when the workspace window closes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { WebDriver, waitFor } from '../lib/webdriver.mjs';
import { createProject, openWorkspace, signIn, waitText as waitPageText } from '../lib/workspace.mjs';

const ACTIVE_TASK_PREFIX = 'Lumetra Studio.active-remote-task.';

// A .docx holding only what the back end reads: word/document.xml, one paragraph per line.
function writeDocx(file, lines) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-e2e-docx-'));
  fs.mkdirSync(path.join(dir, 'word'));
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const body = lines.map((l) => `<w:p><w:r><w:t xml:space="preserve">${esc(l)}</w:t></w:r></w:p>`).join('');
  fs.writeFileSync(
    path.join(dir, 'word/document.xml'),
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`,
  );
  fs.writeFileSync(
    path.join(dir, '[Content_Types].xml'),
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>',
  );
  execFileSync('zip', ['-q', '-r', file, '[Content_Types].xml', 'word'], { cwd: dir });
  fs.rmSync(dir, { recursive: true, force: true });
}

const pngSize = (file) => {
  const b = fs.readFileSync(file);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
};

describe('script and cover sections', () => {
  let service;
  let app;
  let wd;
  let files;
  let docx;
  let base;
  let reference;
  let projectId;
  let projectPath;
  let mainHandle;
  const pageText = () => wd.execute('return document.body.innerText');
  const waitText = (text, timeout = 30000) => waitPageText(wd, text, { timeout, shot: 'timed-out.png' });
  const coversDir = () => path.join(projectPath, 'output/images/cover_images');
  const covers = () => (fs.existsSync(coversDir()) ? fs.readdirSync(coversDir()).sort() : []);
  const clickText = async (text, tag = 'button') => wd.click(await waitFor(() => wd.findByText(text, tag).catch(() => null)));

  before(async () => {
    service = await startDevService();
    files = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-e2e-script-cover-'));
    docx = path.join(files, '三集剧本.docx');
    writeDocx(docx, ['人物：林舟，一名年轻的修表匠。', '', '第一集 雨夜', '林舟在雨夜收到一只停摆的怀表。', '', '第二集 旧城', '他循着表盘上的刻字走进旧城。', '', '第三集 归来', '怀表重新走动，他终于明白了父亲的话。']);
    base = path.join(files, 'base.png');
    reference = path.join(files, 'reference.png');
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=navy:s=320x180', '-frames:v', '1', '-y', base]);
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=orange:s=180x320', '-frames:v', '1', '-y', reference]);
    // One queue for the run, in the order the tests open dialogs.
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_HEADLESS_DIALOGS: JSON.stringify([docx, base, reference]) } });
    wd = app.wd;
    await signIn(wd);
    const created = await createProject(wd, {
      projectName: 'Demo',
      projectMode: '剧情模式',
    });
    projectId = created.id;
    projectPath = created.projectPath;

    ({ main: mainHandle } = await openWorkspace(wd));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-script-section]")'), { timeout: 30000 });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
    if (files) fs.rmSync(files, { recursive: true, force: true });
  });

  test('a Word script is read, optimised, split by episode and applied as three parts after its background', async () => {
    await waitText('暂无分拆剧本文件');
    await clickText('选择剧本');
    await waitText('自动分集分拆完成：插入了 3 个分割标记，分出 3 集。');
    await new Promise((r) => setTimeout(r, 500));
    await saveShot(wd, 'script-import-panel.png');

    await clickText('剧本处理');
    await clickText('经典优化');
    await waitText('剧本经典优化完成，请重新选择拆分方式。');
    const tasks = Object.values((await service.control('GET', '/__control/state')).task.tasks);
    const optimise = tasks.find((t) => t.taskCode === 'llm_script_optimization');
    assert.ok(optimise, `the service saw ${tasks.map((t) => t.taskCode)}`);
    assert.match(optimise.userMessage, /---背景信息---\n人物：林舟/);
    assert.equal(await wd.execute('return document.evaluate("//button[contains(., \\"应用到项目\\")]", document, null, 9, null).singleNodeValue.disabled'), true);

    await wd.click(await wd.find('[data-split-method="episode"] input[type="radio"]'));
    await clickText('自动分集分拆');
    await waitText('自动分集分拆完成：插入了 3 个分割标记，分出 3 集。');
    await clickText('应用到项目');
    await waitText('已导入 3 个剧本分片');
    await waitFor(async () => (await wd.execute('return document.querySelectorAll("[data-script-file]").length')) >= 4);
    const names = await wd.execute('return [...document.querySelectorAll("[data-script-file]")].map((e) => e.dataset.scriptFile)');
    assert.deepEqual(names.slice(0, 4), ['Demo_背景信息.txt', 'Demo_part01.txt', 'Demo_part02.txt', 'Demo_part03.txt']);
    const part2 = fs.readFileSync(path.join(projectPath, 'assets/pre_clipped/Demo_part02.txt'), 'utf8');
    assert.match(part2, /第二集 旧城/);
    await saveShot(wd, 'script-section.png');

    // Marking a part shows what the save would do; cancelling leaves the files alone.
    await clickText('修改分拆');
    await wd.click(await wd.findXPath('//li[@data-script-file="Demo_part02.txt"]//button[normalize-space(.)="删除"]'));
    await waitText('将重命名为：Demo_part02.txt');
    await saveShot(wd, 'script-list-editing.png');
    await clickText('取消');
    await waitFor(async () => !(await pageText()).includes('保存后删除'));
    assert.ok(fs.existsSync(path.join(projectPath, 'assets/pre_clipped/Demo_part03.txt')));
  });

  test('a cover from a base and a reference picture at 4:3 uploads both, base first, and shows the new file', async () => {
    await wd.click(await wd.find('nav [data-section-id="premium-pipeline-cover"]'));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-cover-section]")'), { timeout: 30000 });
    await waitFor(() => wd.execute('return document.querySelector("[data-testid=cover-title]").value === "Demo" && !document.querySelector("[data-testid=cover-generate]").disabled'), { timeout: 30000 });
    await wd.click(await wd.find('[data-testid="cover-base"] button'));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=cover-base] img")'));
    await wd.click(await wd.find('[data-testid="cover-reference"] button'));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=cover-reference] img")'));
    assert.match(await wd.execute('return document.querySelector("[data-testid=cover-prompt]").value'), /^参考图片2的文字风格和位置为图片1生成精美封面，封面标题为：“Demo”。$/);
    await wd.click(await wd.find('button[aria-label="封面图比例"]'));
    await wd.click(await waitFor(() => wd.findXPath('//*[@role="option"][normalize-space(.)="4:3"]').catch(() => null)));
    await waitFor(async () => (await wd.execute('return document.querySelector("button[aria-label=封面图比例]").innerText')).includes('4:3'));

    const before = (await service.requests()).length;
    await wd.click(await wd.find('[data-testid="cover-generate"]'));
    await waitText('封面图生成完成', 60000);
    const seen = (await service.requests()).slice(before);
    const uploads = seen.filter((r) => r.path.startsWith('/member/task/upload'));
    assert.deepEqual(uploads.map((u) => u.parts.find((p) => p.fileName).fileName), ['base.png', 'reference.png']);
    const submit = JSON.parse(seen.find((r) => r.path === '/member/task/submit').body);
    assert.equal(submit.taskCode, 'rh_cover_image');
    const state = await service.control('GET', '/__control/state');
    const urls = state.task.uploads.slice(-2).map((u) => u.url);
    assert.deepEqual(
      { mode: submit.inputParams.mode, width: submit.inputParams.width, height: submit.inputParams.height, imageUrls: submit.inputParams.imageUrls, type: submit.inputParams.type },
      { mode: 'edit', width: 1920, height: 1440, imageUrls: urls, type: 'runninghub_image' },
    );
    const made = covers();
    assert.equal(made.length, 1);
    assert.match(made[0], /^cover_\d{8}_\d{6}\.png$/);
    assert.deepEqual(pngSize(path.join(coversDir(), made[0])), [1920, 1440]);
    await waitFor(() => wd.execute('const i = document.querySelector("[data-testid=cover-newest]"); return !!i && i.complete && i.naturalWidth === 1920'), { timeout: 20000 });
    assert.ok((await pageText()).includes(made[0]));
    await saveShot(wd, 'cover-section.png');
  });

  test('a cover answer that is no picture address fails and writes nothing', async () => {
    await service.control('POST', '/__control/state', { taskScripts: { rh_cover_image: [{ status: 'success', progress: 100, resultData: { imageUrl: 'oss://covers/cover.png' } }] } });
    const made = covers();
    await wd.click(await waitFor(async () => {
      const b = await wd.find('[data-testid="cover-generate"]');
      return (await wd.execute('return !arguments[0].disabled', [WebDriver.ref(b)])) ? b : null;
    }));
    await waitText('封面图生成失败：任务成功但未返回图片URL', 60000);
    assert.deepEqual(covers(), made);
    await saveShot(wd, 'cover-non-url.png');
  });

  test('closing the workspace while a cover task is held running leaves it in the registry the main window reads', async () => {
    await service.control('POST', '/__control/state', { taskScripts: { rh_cover_image: [{ status: 'running', progress: 30 }] } });
    const earlier = new Set(Object.keys((await service.control('GET', '/__control/state')).task.tasks));
    await wd.click(await waitFor(async () => {
      const b = await wd.find('[data-testid="cover-generate"]');
      return (await wd.execute('return !arguments[0].disabled', [WebDriver.ref(b)])) ? b : null;
    }));
    const taskNo = await waitFor(async () => {
      const held = Object.values((await service.control('GET', '/__control/state')).task.tasks).find((t) => !earlier.has(t.taskNo));
      return held && held.taskCode === 'rh_cover_image' && held.statusCalls > 0 && held.taskNo;
    }, { timeout: 30000 });
    await waitText('生成中...');

    await wd.switchTo(mainHandle);
    const label = `project-workspace-${projectId}`;
    const closed = await invoke(wd, 'plugin:window|close', { label });
    assert.equal(closed.ok, true, JSON.stringify(closed));
    await waitFor(async () => !(await invoke(wd, 'plugin:window|get_all_windows')).value.includes(label), { timeout: 20000 });
    const item = await wd.execute('return localStorage.getItem(arguments[0])', [`${ACTIVE_TASK_PREFIX}${taskNo}`]);
    assert.ok(item, `the main window sees ${ACTIVE_TASK_PREFIX}${taskNo}`);
    assert.equal(JSON.parse(item).taskCode, 'rh_cover_image');
    assert.equal(covers().length, 1);
  });
});
