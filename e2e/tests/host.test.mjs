// The real application driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { homeProcesses, invoke, startApp } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';

describe('desktop host', () => {
  let app;
  let wd;
  let foreign;
  let foreignUrl;

  before(async () => {
    app = await startApp();
    wd = app.wd;
    foreign = http.createServer((req, res) => {
      res.setHeader('content-type', 'text/html');
      res.end('<html><body>foreign</body></html>');
    });
    await new Promise((r) => foreign.listen(0, '127.0.0.1', r));
    foreignUrl = `http://127.0.0.1:${foreign.address().port}/`;
  });

  after(async () => {
    await app?.stop();
    foreign?.close();
  });

  test('the main window is 1440 x 680 and shows the embedded page from app://localhost/', async () => {
    assert.match(await wd.url(), /^app:\/\/localhost\//);
    const size = await invoke(wd, 'plugin:window|inner_size', { label: 'main' });
    assert.deepEqual(size, { ok: true, value: { width: 1440, height: 680 } });
    const meta = await wd.execute('return window.__LUMETRA__.metadata');
    const { mediaBaseUrl, ...rest } = meta;
    assert.deepEqual(rest, { currentWindow: { label: 'main' }, app: { name: 'Lumetra Studio', version: '3.3.2' } });
    assert.match(mediaBaseUrl, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{48}\/$/);
    const shot = await wd.screenshot();
    assert.ok(shot.length > 1000);
    if (process.env.LUMETRA_E2E_SHOTS) fs.writeFileSync(path.join(process.env.LUMETRA_E2E_SHOTS, 'main.png'), Buffer.from(shot, 'base64'));
  });

  test('a button on the page invokes a command and shows its JSON answer', async () => {
    await wd.navigate('app://localhost/index.html?view=probe');
    const button = await waitFor(() => wd.find('#invoke-probe'));
    await wd.click(button);
    const text = await waitFor(async () => wd.text(await wd.find('#invoke-result')));
    const answer = JSON.parse(text);
    assert.equal(answer.minimizeToTrayOnClose, true);
    assert.equal(answer.silentStartup, false);
  });

  test('errors reject with the plain error text', async () => {
    const r = await invoke(wd, 'no_such_command', {});
    assert.equal(r.ok, false);
    assert.equal(typeof r.error, 'string');
    const bad = await invoke(wd, 'set_auto_launch', { enabled: 'yes' });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /invalid args `enabled` for command `set_auto_launch`/);
  });

  test('a page of another origin is refused and cannot call a command', async () => {
    const before = await wd.url();
    await wd.execute('window.location.href = arguments[0];', [foreignUrl]);
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await wd.url(), before);
    assert.equal(await wd.execute('return document.body.textContent.includes("foreign")'), false);
    // The page's own scripts reach the commands only through the shim (which holds the token): the
    // raw channel is gone before they run.
    const raw = await wd.execute(
      'return [typeof window.__lumetra_post, !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumetra)];',
    );
    assert.deepEqual(raw, ['undefined', false]);
    const framed = await wd.run(`
      const frame = document.createElement('iframe');
      frame.src = args[0];
      document.body.appendChild(frame);
      await new Promise((r) => setTimeout(r, 500));
      let reachable = false;
      try { reachable = !!frame.contentWindow.__LUMETRA__; } catch (e) { reachable = false; }
      frame.remove();
      return reachable;`, [foreignUrl]);
    assert.deepEqual(framed, { ok: true, value: false });
  });

  test('a page script that wraps JSON.stringify, toJSON or then never sees the bridge token', async () => {
    const r = await wd.run(`
      const seen = [];
      const stringify = JSON.stringify, then = Promise.prototype.then;
      JSON.stringify = function (value, ...rest) { seen.push(stringify(value)); return stringify(value, ...rest); };
      Object.defineProperty(Object.prototype, 'toJSON', { configurable: true, value: function () { seen.push(stringify(Object.keys(this))); return this; } });
      Promise.prototype.then = function (...callbacks) { seen.push(String(this)); return then.apply(this, callbacks); };
      let answer;
      try {
        answer = await window.__LUMETRA__.invoke('no_such_command', { a: 1 }).then(() => 'ok', (e) => e);
      } finally {
        JSON.stringify = stringify;
        Promise.prototype.then = then;
        delete Object.prototype.toJSON;
      }
      return { answer: typeof answer, seen };`);
    assert.equal(r.ok, true);
    assert.equal(r.value.answer, 'string');
    for (const text of r.value.seen) assert.doesNotMatch(text, /token|[0-9a-f]{48}/, text);
  });

  test('the asset scheme and the media server serve project files, never the session or a file outside', async () => {
    const project = path.join(app.home, 'projects', 'scope');
    fs.mkdirSync(project, { recursive: true });
    fs.writeFileSync(path.join(project, 'a.txt'), 'inside');
    const outside = path.join(app.home, 'outside.txt');
    fs.writeFileSync(outside, 'outside');
    fs.symlinkSync(outside, path.join(project, 'link.txt'));
    const session = path.join(app.home, '.config', 'Lumetra', 'lumetra_auth.json');
    fs.mkdirSync(path.dirname(session), { recursive: true });
    if (!fs.existsSync(session)) fs.writeFileSync(session, '{"token":"e2e-secret"}');
    const r = await wd.run(`
      const media = window.__LUMETRA__.metadata.mediaBaseUrl;
      const out = [];
      for (const file of args) {
        for (const url of ['asset://localhost/' + encodeURIComponent(file), media + encodeURIComponent(file)]) {
          try {
            const res = await fetch(url);
            out.push([res.status, await res.text()]);
          } catch (e) {
            out.push([0, '']);
          }
        }
      }
      return out;`, [path.join(project, 'a.txt'), session, outside, path.join(project, 'link.txt')]);
    assert.equal(r.ok, true);
    const [asset, media, ...refused] = r.value;
    assert.deepEqual(asset, [200, 'inside']);
    assert.deepEqual(media, [200, 'inside']);
    for (const [status, body] of refused) {
      assert.notEqual(status, 200);
      assert.doesNotMatch(body, /secret|outside/);
    }
  });

  test('the asset scheme answers a Range request with 206 and the right bytes', async () => {
    const file = path.join(app.home, 'projects', 'media', 'clip one.bin');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.from('0123456789abcdef'));
    const r = await wd.run(`
      const url = 'asset://localhost/' + encodeURIComponent(args[0]);
      const res = await fetch(url, { headers: { Range: 'bytes=4-9' } });
      return { status: res.status, range: res.headers.get('content-range'), body: await res.text() };`, [file]);
    assert.deepEqual(r, { ok: true, value: { status: 206, range: 'bytes 4-9/16', body: '456789' } });
  });

  test('a second window joins the main window\'s web process, and without a grant cannot call framework commands', async () => {
    const created = await invoke(wd, 'plugin:webview|create_webview_window', {
      options: { label: 'customer-service', url: 'index.html?view=probe', title: 'cs', width: 400, height: 300 },
    });
    assert.deepEqual(created, { ok: true, value: null });
    const windows = await invoke(wd, 'plugin:window|get_all_windows');
    assert.deepEqual(windows.value.sort(), ['customer-service', 'main']);
    const mainHandle = await wd.handle();
    const other = await waitFor(async () => (await wd.handles()).find((h) => h !== mainHandle));
    await wd.switchTo(other);
    await waitFor(() => wd.execute('return !!window.__LUMETRA__ && window.__LUMETRA__.metadata.currentWindow.label === "customer-service"'));
    assert.equal(homeProcesses(app.home, (comm) => comm.startsWith('WebKitWebProc')).length, 1, 'both windows run in one web process');
    const refused = await invoke(wd, 'plugin:event|listen', { event: 'x' });
    assert.deepEqual(refused, { ok: false, error: 'Command plugin:event|listen not allowed by ACL' });
    const own = await invoke(wd, 'get_migration_result');
    assert.deepEqual(own, { ok: true, value: false });
    await wd.switchTo(mainHandle);
    assert.deepEqual(await invoke(wd, 'plugin:window|destroy', { label: 'customer-service' }), {
      ok: false,
      error: 'Command plugin:window|destroy not allowed by ACL',
    });
    assert.deepEqual(await invoke(wd, 'plugin:window|close', { label: 'customer-service' }), { ok: true, value: null });
    await waitFor(async () => (await invoke(wd, 'plugin:window|get_all_windows')).value.length === 1);
  });

  test('events reach the windows that listen', async () => {
    const r = await wd.run(`
      const got = [];
      window.__lumetra_event = (name, payload) => got.push([name, payload]);
      const id = await window.__LUMETRA__.invoke('plugin:event|listen', { event: 'ping' });
      await window.__LUMETRA__.invoke('plugin:event|emit', { event: 'ping', payload: { n: 1 } });
      await window.__LUMETRA__.invoke('plugin:event|emit', { event: 'other', payload: 2 });
      await new Promise((r) => setTimeout(r, 300));
      await window.__LUMETRA__.invoke('plugin:event|unlisten', { event: 'ping', eventId: id });
      return got;`);
    assert.deepEqual(r, { ok: true, value: [['ping', { n: 1 }]] });
  });

  test('closing the main window hides it when minimizeToTrayOnClose is set', async () => {
    assert.deepEqual(await invoke(wd, 'plugin:window|close', { label: 'main' }), { ok: true, value: null });
    await waitFor(async () => (await invoke(wd, 'plugin:window|is_visible', { label: 'main' })).value === false);
    assert.deepEqual(await invoke(wd, 'plugin:window|show', { label: 'main' }), { ok: true, value: null });
    assert.deepEqual(await invoke(wd, 'plugin:window|is_visible', { label: 'main' }), { ok: true, value: true });
  });
});
