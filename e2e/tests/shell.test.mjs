// The front end's shell in the real application: start-up state, languages, theme across windows.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { signIn } from '../lib/workspace.mjs';

describe('front-end shell', () => {
  let app;
  let wd;

  before(async () => {
    app = await startApp();
    wd = app.wd;
  });

  after(async () => {
    await app?.stop();
  });

  test('a signed-out start shows the sign-in page, in Chinese and in English', async () => {
    await wd.navigate('app://localhost/index.html');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-view=\\"sign-in\\"]")'), { timeout: 20000 });
    assert.equal(await wd.execute('return document.documentElement.lang'), 'zh-CN');
    assert.match(await wd.execute('return document.body.innerText'), /登录/);
    await saveShot(wd, 'sign-in-zh.png');

    await wd.execute('window.localStorage.setItem("lumetra.uiLanguage", "en-US"); window.location.reload();');
    await waitFor(() => wd.execute('return document.documentElement.lang.startsWith("en") && !!document.querySelector("[data-view=\\"sign-in\\"]")'), {
      timeout: 20000,
    });
    const english = await wd.execute('return document.body.innerText');
    assert.doesNotMatch(english, /登录/);
    assert.match(english, /sign in/i);
    await saveShot(wd, 'sign-in-en.png');
    await wd.execute('window.localStorage.removeItem("lumetra.uiLanguage"); window.location.reload();');
    await waitFor(() => wd.execute('return document.documentElement.lang === "zh-CN"'), { timeout: 20000 });
  });

  test('a theme chosen in one window reaches another', async () => {
    const created = await invoke(wd, 'plugin:webview|create_webview_window', {
      options: { label: 'credits-detail', url: 'index.html?view=credits-detail', title: 'credits', width: 600, height: 400 },
    });
    assert.deepEqual(created, { ok: true, value: null });
    const mainHandle = await wd.handle();
    const other = await waitFor(async () => (await wd.handles()).find((h) => h !== mainHandle));
    await wd.switchTo(other);
    await waitFor(() => wd.execute('return !!window.__LUMETRA__ && document.readyState === "complete" && document.documentElement.classList.length > 0'), {
      timeout: 20000,
    });
    assert.equal(await wd.execute('return document.documentElement.classList.contains("dark")'), false);

    await wd.switchTo(mainHandle);
    const sent = await invoke(wd, 'plugin:event|emit', {
      event: 'Lumetra-theme-changed',
      payload: { origin: 'e2e', storageKey: 'Lumetra-theme', theme: 'dark' },
    });
    assert.deepEqual(sent, { ok: true, value: null });

    await wd.switchTo(other);
    await waitFor(() => wd.execute('return document.documentElement.classList.contains("dark")'), { timeout: 10000 });
    await wd.switchTo(mainHandle);
    await invoke(wd, 'plugin:window|close', { label: 'credits-detail' });
  });
});

describe('front-end shell, signed in against the development member service', () => {
  let service;
  let app;
  let wd;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('after signing in, the main layout shows, also for a workspace view without a project', async () => {
    const session = await signIn(wd);
    assert.equal(session.memberId, '12345');

    await wd.navigate('app://localhost/index.html');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-view=\\"main\\"]")'), { timeout: 20000 });
    await waitFor(() => wd.execute('return !document.body.innerText.includes("正在加载项目列表")'), { timeout: 20000 });
    await saveShot(wd, 'main-zh.png');

    await wd.navigate('app://localhost/index.html?view=workspace');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-view=\\"main\\"]")'), { timeout: 20000 });

    await wd.execute('window.localStorage.setItem("lumetra.uiLanguage", "en-US");');
    await wd.navigate('app://localhost/index.html');
    await waitFor(() => wd.execute('return document.documentElement.lang.startsWith("en") && !!document.querySelector("[data-view=\\"main\\"]")'), {
      timeout: 20000,
    });
    await waitFor(() => wd.execute('return !document.body.innerText.includes("Loading projects")'), { timeout: 20000 });
    await saveShot(wd, 'main-en.png');
    await wd.execute('window.localStorage.removeItem("lumetra.uiLanguage");');

    const seen = await service.requests();
    assert.ok(seen.some((r) => r.path === '/member/auth/login'), 'the sign-in reached the service');
  });
});
