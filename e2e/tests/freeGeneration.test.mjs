// Free images in the real application against the development member service: a text-to-image
// task from the section's own button to the shown picture.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';

async function createProject(wd, name) {
  const created = await invoke(wd, 'create_project', {
    input: {
      projectName: name,
      projectType: '精品流程--流水线模式',
      projectMode: '解说模式',
      videoResolution: { width: 1280, height: 720, aspectRatio: '16:9', description: '横屏16:9', name: '1280_720' },
      style: { name: '国漫写实' },
      scriptLanguage: '中文剧本',
    },
  });
  assert.equal(created.ok, true, JSON.stringify(created));
  return created.value;
}

// Opens the project's workspace window from its card and switches to it.
async function openWorkspace(wd) {
  await wd.navigate('app://localhost/index.html');
  await waitFor(() => wd.execute('return !!document.querySelector("[data-project-card]")'), { timeout: 20000 });
  const main = await wd.handle();
  await wd.click(await wd.findByText('进入工作台', 'button'));
  const handle = await waitFor(async () => (await wd.handles()).find((h) => h !== main), { timeout: 20000 });
  await wd.switchTo(handle);
  await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=workspace-project-name]")'), { timeout: 30000 });
  return { main, handle };
}

async function openSection(wd, id) {
  await wd.click(await wd.find(`nav [data-section-id="${id}"]`));
}

describe('free images', () => {
  let service;
  let app;
  let wd;
  let project;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    const signedIn = await invoke(wd, 'lumetra_auth_login', { payload: { username: 'demo', password: 'demo123' } });
    assert.equal(signedIn.ok, true, JSON.stringify(signedIn));
    project = await createProject(wd, 'FreeImage');
    await openWorkspace(wd);
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('a text-to-image task turns its card done and shows the service picture', async () => {
    await openSection(wd, 'premium-pipeline-free-image');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=free-image-model] option")'), { timeout: 20000 });
    await saveShot(wd, 'free-image-empty.png');
    await wd.click(await wd.find('[data-testid=free-image-generate]'));
    const done = await waitFor(
      () =>
        wd.execute(`const card = document.querySelector("[data-task-id][data-status=success]");
          const img = card && card.querySelector("[data-testid=free-image-result]");
          return img && img.complete && img.naturalWidth > 0 ? { status: card.querySelector("[data-testid=free-image-status]").innerText, width: img.naturalWidth, height: img.naturalHeight } : null`),
      { timeout: 30000 },
    );
    assert.equal(done.status, '已完成');
    // 16:9 asks for 2560 x 1440; the service paints exactly that.
    assert.deepEqual([done.width, done.height], [2560, 1440]);
    const submits = (await service.requests()).filter((r) => r.path === '/member/task/submit').map((r) => JSON.parse(r.body));
    assert.equal(submits.length, 1);
    assert.equal(submits[0].projectCode, project.id.replace(/-/g, '').toUpperCase());
    const records = await invoke(wd, 'list_project_files', { projectId: project.id, relativeDir: 'task_records', extension: 'json' });
    assert.equal(records.value.length, 1);
    await saveShot(wd, 'free-image-done.png');
  });
});
