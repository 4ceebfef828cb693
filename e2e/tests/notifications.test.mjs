// The notification centre against the development member service: a notification pushed over the
// stream shows the summary toast; opening it marks only that row read; "全部已读" marks the rest.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { signIn, waitText } from '../lib/workspace.mjs';

describe('notification centre', () => {
  let service;
  let app;
  let wd;

  const control = (method, route, body) => service.control(method, route, body);
  const readMarks = async () => (await service.requests()).map((r) => ({ method: r.method, path: r.path.split('?')[0] }))
      .filter((r) => r.method === 'POST' && /^\/member\/notification\/[^/]+\/read$/.test(r.path))
      .map((r) => r.path);
  const rows = () =>
    wd.execute('return [...document.querySelectorAll("[data-history=\\"notification\\"] li")].map((li) => li.innerText.replace(/\\s+/g, " ").trim())');

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    await wd.navigate('app://localhost/index.html');
    await waitFor(() => wd.execute('return !!document.querySelector("button[aria-label=\\"通知中心\\"]")'), { timeout: 20000 });
    // The stream is open once the service holds a listener.
    await waitFor(async () => (await service.requests()).some((r) => r.path === '/resource/sse'), { timeout: 20000 });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('a pushed notification toasts, opening one marks only it, and all can be marked read', async () => {
    // The centre counts what is new against the unread figure it read at start.
    await waitFor(async () => (await service.requests()).some((r) => r.path.startsWith('/member/notification/unread')), { timeout: 20000 });
    await control('POST', '/__dev/notify', { title: '新版本已发布', content: '第一行\n第二行' });
    await waitText(wd, /收到 \d+ 条新通知/, { timeout: 15000 });
    await saveShot(wd, 'notification-toast-zh.png');

    await wd.click(await wd.find('button[aria-label="通知中心"]'));
    // The centre's tabs show once its panel has opened.
    await wd.click(await waitFor(() => wd.findByText('通知', 'button[@role="tab"]').catch(() => null)));
    await saveShot(wd, 'notification-list-zh.png');
    await waitFor(async () => (await rows()).length === 2, { timeout: 15000 }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await rows())} ${await wd.execute('return document.body.innerText')}`);
    });
    assert.deepEqual((await rows()).map((r) => r.endsWith('未读')), [true, true]);

    const before = (await readMarks()).length;
    await wd.click(await wd.findByText('新版本已发布', 'button'));
    await waitFor(async () => (await readMarks()).length === before + 1, { timeout: 10000 }).catch(async (e) => {
      throw new Error(`${e.message}: ${before} ${JSON.stringify((await service.requests()).map((r) => `${r.method} ${r.path}`).slice(-8))} ${JSON.stringify(await rows())}`);
    });
    const [first] = (await readMarks()).slice(before);
    const pushed = (await control('GET', '/__control/state')).notifications.find((n) => n.title === '新版本已发布');
    assert.equal(first, `/member/notification/${pushed.announcementId}/read`);
    // Only that row opened and turned read.
    await waitFor(async () => {
      const shown = await rows();
      return shown[0].includes('第一行') && shown[0].includes('已读') && shown[1].endsWith('未读');
    });
    assert.equal(await wd.execute('return document.body.innerText.includes("标记通知已读失败")'), false);
    await saveShot(wd, 'notification-centre-zh.png');

    await wd.click(await wd.findByText('全部已读', 'button'));
    await waitFor(async () => (await rows()).every((r) => r.includes('已读') && !r.includes('未读')), { timeout: 10000 });
    const state = (await control('GET', '/__control/state')).notifications;
    assert.ok(state.every((n) => n.read), JSON.stringify(state));
  });
});
