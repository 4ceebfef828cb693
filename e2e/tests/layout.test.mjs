// What only the real web view shows: floating surfaces that paint their own background in both
// themes, and windows at their set sizes whose content and actions stay reachable in both languages.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { signIn } from '../lib/workspace.mjs';

const opaque = (color) => !/^(transparent|rgba\(\d+, \d+, \d+, 0\))$/.test(color);

describe('layout in the real web view', () => {
  let service;
  let app;
  let wd;

  // A window opened the way a member opens it, at the size it opens with; `use` runs inside it.
  const inWindow = async (clickOpener, view, use) => {
    const main = await wd.handle();
    const known = await wd.handles();
    await clickOpener();
    const handle = await waitFor(async () => (await wd.handles()).find((h) => !known.includes(h)), { timeout: 20000 });
    await wd.switchTo(handle);
    try {
      await waitFor(() => wd.execute('return !!document.querySelector(arguments[0])', [`[data-view="${view}"]`]), { timeout: 20000 });
      await use();
    } finally {
      // The window closes itself, as its own close button does.
      await invoke(wd, 'plugin:window|close', {}).catch(() => null);
      await wd.switchTo(main);
      await waitFor(async () => !(await wd.handles()).includes(handle), { timeout: 10000 }).catch(() => null);
    }
  };
  const open = async (query, { language = 'zh-CN', theme = 'light' } = {}) => {
    await wd.navigate('app://localhost/index.html');
    await wd.execute('localStorage.setItem("lumetra.uiLanguage", arguments[0]); localStorage.setItem("Lumetra-theme", arguments[1]);', [language, theme]);
    await wd.navigate(`app://localhost/index.html${query}`);
  };
  // The element's box and the viewport, to tell clipped or unreachable controls.
  const box = (selector) =>
    wd.execute(
      'const e = document.querySelector(arguments[0]); if (!e) return null; e.scrollIntoView({ block: "nearest", inline: "nearest" }); const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, scrollWidth: e.scrollWidth, clientWidth: e.clientWidth, vw: innerWidth, vh: innerHeight };',
      [selector],
    );
  const inView = (b) => b && b.left >= 0 && b.top >= 0 && b.right <= b.vw + 0.5 && b.bottom <= b.vh + 0.5;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('the sign-in card stays put when the consent hint appears; the English registration keeps its language switcher whole', async () => {
    await open('');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-view=\\"sign-in\\"] form")'), { timeout: 20000 });
    const cardTop = () => wd.execute('return document.querySelector("[data-view=\\"sign-in\\"] form").closest(".grid").getBoundingClientRect().top');
    const before = await cardTop();
    await wd.type(await wd.find('[data-view="sign-in"] form input[autocomplete="username"]'), 'demo');
    await wd.type(await wd.find('[data-view="sign-in"] form input[type="password"]'), 'demo123');
    await waitFor(() => wd.execute('return document.querySelector("[data-consent-hint]").innerText.length > 0'));
    assert.equal(await cardTop(), before);

    await open('', { language: 'en-US' });
    await waitFor(() => wd.execute('return !!document.querySelector("[data-view=\\"sign-in\\"] form")'), { timeout: 20000 });
    await wd.click(await wd.findByText('Sign Up', 'button'));
    await waitFor(() => wd.execute('return !!document.querySelector("[data-register-dialog]")'));
    const switcher = await box('[data-register-dialog] [role="group"]');
    assert.ok(inView(switcher), JSON.stringify(switcher));
    assert.ok(switcher.scrollWidth <= switcher.clientWidth, JSON.stringify(switcher));
    await saveShot(wd, 'register-en.png');
  });

  test('legal documents show their headings as headings', async () => {
    for (const language of ['zh-CN', 'en-US']) {
      await open('', { language });
      await waitFor(() => wd.execute('return !!document.querySelector("[data-view=\\"sign-in\\"] form")'), { timeout: 20000 });
      await wd.click(await wd.findByText(language === 'en-US' ? 'User Agreement' : '用户协议', 'button'));
      const sizes = await waitFor(() =>
        wd.execute('const a = document.querySelector("[data-legal-document] article"); const h = a && a.querySelector("h1"); const p = a && a.querySelector("p"); return h && p && [parseFloat(getComputedStyle(h).fontSize), parseFloat(getComputedStyle(p).fontSize)]'),
        { timeout: 20000 },
      );
      assert.ok(sizes[0] >= sizes[1] * 1.5, `${language}: ${sizes}`);
      await saveShot(wd, `legal-${language}.png`);
    }
  });

  test('the account menu and the credit-notes pop-up are opaque in both themes', async () => {
    await signIn(wd);
    for (const theme of ['light', 'dark']) {
      for (const language of ['zh-CN', 'en-US']) {
            await open('', { language, theme });
        await waitFor(() => wd.execute('return !!document.querySelector("button[aria-haspopup=\\"menu\\"]")'), { timeout: 20000 });
        await wd.click(await wd.find('button[aria-haspopup="menu"]'));
        const menu = await waitFor(() => wd.execute('const m = document.querySelector("[role=\\"menu\\"]"); return m && getComputedStyle(m).backgroundColor'));
        assert.ok(opaque(menu), `${theme} ${language} account menu: ${menu}`);
        await saveShot(wd, `account-menu-${theme}-${language}.png`);

        await inWindow(async () => wd.click(await wd.find('[role="menu"] .grid button + button')), 'credits-detail', async () => {
          await waitFor(() => wd.execute('return !!document.querySelector("[data-credits-table] th button")'), { timeout: 20000 });
          await wd.click(await wd.find('[data-credits-table] th button'));
          const note = await waitFor(() => wd.execute('const n = document.querySelector("[data-credit-note]"); return n && getComputedStyle(n).backgroundColor'));
          assert.ok(opaque(note), `${theme} ${language} credit note: ${note}`);
          await saveShot(wd, `credit-note-${theme}-${language}.png`);
          if (theme === 'light') {
            // At the size the window opens with, every column shows and the pager stays in view.
            await waitFor(() => wd.execute('return document.querySelectorAll("[data-transaction]").length > 0'), { timeout: 20000 });
            const table = await box('[data-credits-table]');
            assert.ok(table.scrollWidth <= table.clientWidth, `${language}: ${JSON.stringify(table)}`);
            const close = await wd.execute('const b = [...document.querySelectorAll("[data-view=\\"credits-detail\\"] footer button")].pop(); const r = b.getBoundingClientRect(); return { bottom: r.bottom, vh: innerHeight, vw: innerWidth };');
            assert.ok(close.bottom <= close.vh, `${language}: ${JSON.stringify(close)}`);
            await saveShot(wd, `credits-detail-${language}.png`);
          }
        });
      }
    }
  });

  test('the English recharge window at 860 × 500 reaches its plan buttons and the cancel button', async () => {
    await open('', { language: 'en-US' });
    await waitFor(() => wd.execute('return !!document.querySelector("header button[title=\\"Add Credits\\"]")'), { timeout: 20000 });
    await inWindow(async () => wd.click(await wd.find('header button[title="Add Credits"]')), 'recharge', async () => {
      assert.deepEqual(await wd.execute('return [innerWidth, innerHeight]'), [860, 500]);
      await waitFor(() => wd.execute('return document.querySelectorAll("[data-subscription-panel] article button").length > 0'), { timeout: 20000 });
      const count = await wd.execute('return document.querySelectorAll("[data-subscription-panel] article button").length');
      for (let i = 0; i < count; i += 1) {
        const b = await wd.execute(
          'const e = document.querySelectorAll("[data-subscription-panel] article button")[arguments[0]]; e.scrollIntoView({ block: "nearest" }); const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, vw: innerWidth, vh: innerHeight };',
          [i],
        );
        assert.ok(inView(b), `plan button ${i}: ${JSON.stringify(b)}`);
      }
      await saveShot(wd, 'recharge-en.png');
      const subscribe = await wd.execute('return [...document.querySelectorAll("[data-subscription-panel] article button")].find((b) => !b.disabled)');
      await wd.click(Object.values(subscribe)[0]);
      await waitFor(() => wd.execute('return !!document.querySelector("[data-subscription-status=\\"WAIT_PAY\\"] button")'), { timeout: 20000 });
      const cancel = await box('[data-subscription-status="WAIT_PAY"] button');
      assert.ok(inView(cancel), JSON.stringify(cancel));
      await saveShot(wd, 'recharge-payment-en.png');
      await wd.click(await wd.find('[data-subscription-status="WAIT_PAY"] button'));
    });
  });
});
