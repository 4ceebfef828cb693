// Start-up and closing of the real application.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { invoke, startApp } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';

test('silent start-up leaves the main window hidden and logs the start-up', async () => {
  const app = await startApp({ settings: { silentStartup: true } });
  try {
    assert.deepEqual(await invoke(app.wd, 'plugin:window|is_visible', { label: 'main' }), { ok: true, value: false });
    const log = app.log();
    assert.match(log, /静默启动模式：主窗口已隐藏/);
    assert.doesNotMatch(log, /正常启动模式/);
  } finally {
    await app.stop();
  }
});

test('closing the main window without tray mode ends the process with code 0', async () => {
  const app = await startApp({ settings: { minimizeToTrayOnClose: false }, recordExit: true });
  try {
    assert.match(app.log(), /正常启动模式：主窗口已显示/);
    await invoke(app.wd, 'plugin:window|close', { label: 'main' }).catch(() => {});
    const code = await waitFor(() => app.exitCode() !== null && app.exitCode() + 1, { timeout: 15000 });
    assert.equal(code - 1, 0);
    assert.match(app.log(), /收到用户主动退出请求 \(code=Some\(0\)\)，退出应用/);
  } finally {
    await app.stop();
  }
});
