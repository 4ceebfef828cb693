// The project workspace window in the real application against the development member service:
// opened from its card, its sections and credits, a problem report, a refresh while a task runs, and
// a close from the main window that its page handles first.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, signIn, waitText as waitPageText } from '../lib/workspace.mjs';

const PREMIUM_SECTIONS = [
  'premium-pipeline-script',
  'premium-pipeline-assets',
  'premium-pipeline-storyboard',
  'premium-pipeline-video-clips',
  'premium-pipeline-supplement',
  'premium-pipeline-video-merge',
  'premium-pipeline-free-video',
  'premium-pipeline-free-image',
  'premium-pipeline-cover',
];

describe('project workspace window', () => {
  let service;
  let app;
  let wd;
  let mainHandle;
  let workspaceHandle;
  let projectId;
  const waitText = (text, timeout = 20000) => waitPageText(wd, text, { timeout });
  const label = () => `project-workspace-${projectId}`;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    const created = await createProject(wd, {
      projectName: 'Demo',
    });
    projectId = created.id;
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('opened from its card, it is titled after the project and shows its nine sections and the credits', async () => {
    await wd.navigate('app://localhost/index.html');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-project-card]")'), { timeout: 20000 });
    mainHandle = await wd.handle();
    await wd.click(await wd.findByText('进入工作台', 'button'));
    workspaceHandle = await waitFor(async () => (await wd.handles()).find((h) => h !== mainHandle), { timeout: 20000 });
    await wd.switchTo(workspaceHandle);
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=workspace-project-name]")'), { timeout: 30000 });

    const title = await waitFor(async () => {
      const r = await invoke(wd, 'plugin:window|title', { label: label() });
      return r.ok && r.value === '项目工作台 - Demo' && r.value;
    });
    assert.equal(title, '项目工作台 - Demo');
    const sections = await wd.execute('return [...document.querySelectorAll("nav [data-section-id]")].map((b) => b.dataset.sectionId)');
    assert.deepEqual(sections, PREMIUM_SECTIONS);
    // The demo member's balance of 1000 is 250,000 credits at the service.
    const expected = '250,000';
    await waitFor(async () => (await wd.execute('return document.querySelector("[data-testid=account-credits]").innerText')).includes(expected));
    // The status bar and the first section (the script section) lie wholly inside the window, the
    // section above the bar.
    await waitFor(() => wd.execute('return !!document.querySelector("[data-script-section]")'), { timeout: 20000 });
    const boxes = await wd.execute(`const box = (s) => { const e = document.querySelector(s); if (!e) return null;
      const r = e.getBoundingClientRect(); return { top: r.top, left: r.left, bottom: r.bottom, right: r.right, width: r.width, height: r.height }; };
      return { width: innerWidth, height: innerHeight, bar: box("[data-testid=workspace-status-bar]"), section: box("[data-script-section]") }`);
    assert.ok(boxes.width >= 1280, `the window is ${boxes.width} px wide`);
    for (const name of ['bar', 'section']) {
      const b = boxes[name];
      assert.ok(b && b.width > 0 && b.height > 0, `${name} is shown: ${JSON.stringify(boxes)}`);
      assert.ok(b.top >= 0 && b.left >= 0 && b.bottom <= boxes.height && b.right <= boxes.width, `${name} is inside the viewport: ${JSON.stringify(boxes)}`);
    }
    assert.equal(boxes.bar.bottom, boxes.height, 'the status bar ends at the window bottom');
    assert.ok(boxes.section.bottom <= boxes.bar.top, `the section ends above the status bar: ${JSON.stringify(boxes)}`);
    await saveShot(wd, 'workspace-premium-pipeline-zh.png');
  });

  test('a problem report from the status bar reaches the service with its text and the zipped logs', async () => {
    await wd.click(await wd.findByText('反馈问题', 'button'));
    const field = await waitFor(() => wd.find('[data-testid=feedback-dialog] textarea'));
    await wd.type(field, '分镜生成一直卡住');
    await wd.click(await wd.findByText('提交', '*[@data-testid="feedback-dialog"]//button'));
    await waitText('反馈已提交');
    const reports = (await service.requests()).filter((r) => r.method === 'POST' && r.path === '/member/task/errorLog');
    assert.equal(reports.length, 1);
    const body = reports[0].body;
    const detail = body.indexOf('name="detail"');
    const file = body.search(/name="file"; filename="[^"]+\.zip"/);
    assert.ok(detail >= 0 && file > detail, 'the detail comes first, then the .zip file');
    assert.ok(body.includes('分镜生成一直卡住'));
  });

  test('a refresh while a running line of the project is shown keeps the section and says so', async () => {
    await wd.execute(
      `window.dispatchEvent(new CustomEvent("workspace-status-update", { detail: {
         projectId: arguments[0], sectionId: "premium-pipeline-assets", source: "资产生成", taskKey: "e2e",
         state: "running", message: "生成中", detail: "TaskNo: E2E1", timestamp: Date.now() } }))`,
      [projectId],
    );
    await waitText('生成中');
    await wd.click(await wd.find('button[aria-label="刷新"]'));
    await waitText('当前有任务运行中，已刷新项目摘要，暂不重载模块内容');
  });

  test('closing the window from the main window lets its page stop the project first; the main window stays', async () => {
    // Local storage is shared by the windows: the page's cancellation leaves a note the main window reads.
    await wd.execute(`window.addEventListener("lumetra:workspace-project-cancellation",
      (e) => localStorage.setItem("e2e-cancelled", JSON.stringify(e.detail)))`);
    await wd.switchTo(mainHandle);
    await wd.execute('localStorage.removeItem("e2e-cancelled")');
    const closed = await invoke(wd, 'plugin:window|close', { label: label() });
    assert.equal(closed.ok, true, JSON.stringify(closed));
    await waitFor(async () => !(await invoke(wd, 'plugin:window|get_all_windows')).value.includes(label()), { timeout: 20000 });
    const windows = (await invoke(wd, 'plugin:window|get_all_windows')).value;
    assert.ok(windows.includes('main'));
    assert.equal((await invoke(wd, 'plugin:window|is_visible', { label: 'main' })).value, true);
    const note = JSON.parse(await wd.execute('return localStorage.getItem("e2e-cancelled")'));
    assert.equal(note?.projectId, projectId);
    assert.equal(note?.reason, '项目窗口已关闭，已请求停止当前项目任务');
    assert.equal(app.exitCode(), null);
  });
});
