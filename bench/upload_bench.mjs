// Uploading a 50 MiB custom style picture from the real web view (asset read, then the multipart
// POST of the task client) against the same multipart POST sent by this script, to the same
// endpoint of the development member service, in one run:
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/upload_bench.mjs
// The page is embedded in the binary when it is built: build the front end first (bash scripts/build
// does), or a release binary built with cmake alone measures an older page.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { invoke, startApp, startDevService } from '../e2e/lib/app.mjs';
import { WebDriver, waitFor } from '../e2e/lib/webdriver.mjs';

const RUNS = Number(process.env.UPLOAD_BENCH_RUNS || 3);
const SIZE = 50 * 1024 * 1024;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const files = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-upload-bench-'));
const picture = path.join(files, 'big-style.png');
const bytes = Buffer.alloc(SIZE);
for (let i = 0; i < SIZE; i += 4096) bytes[i] = i & 0xff;
fs.writeFileSync(picture, bytes);

const service = await startDevService();
const app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_HEADLESS_DIALOGS: JSON.stringify(Array(RUNS).fill(picture)) } });
const { wd } = app;
try {
  const session = await invoke(wd, 'lumetra_auth_login', { payload: { username: 'demo', password: 'demo123' } });
  if (!session.ok) throw new Error(`sign-in failed: ${JSON.stringify(session)}`);
  const token = session.value.token;
  await wd.navigate('app://localhost/index.html');
  await waitFor(() => wd.execute('return !!document.querySelector(\'[data-view="main"]\')'), { timeout: 30000 });
  await waitFor(() => wd.execute('return !document.body.innerText.includes("正在加载项目列表")'), { timeout: 30000 });
  await wd.click(await wd.findByText('新建项目', 'button'));
  await waitFor(() => wd.execute('return !!document.querySelector("[data-project-form]")'));

  // From the click on the dialog's confirm button until the service holds the whole upload body
  // (the page reads the file through the asset scheme, then posts it).
  const pageTimes = [];
  // Where the page's time goes: until the POST starts (reading the file through the asset scheme,
  // building the body) and from there until the service holds the body (the web view's POST).
  const readTimes = [];
  const postTimes = [];
  const uploadsSeen = async () => (await service.requests()).filter((r) => r.path.startsWith('/member/task/upload'));
  for (let run = 0; run < RUNS; run++) {
    // The dialog may still be settling (opening, the style list growing): scroll and click again
    // until the button takes the click.
    await waitFor(async () => {
      const add = await wd.findByText('添加自定义风格', 'button');
      await wd.execute('arguments[0].scrollIntoView({ block: "center" })', [WebDriver.ref(add)]);
      return wd.click(add).then(() => true, () => false);
    });
    await wd.type(await waitFor(() => wd.find('input[placeholder="请输入风格名称..."]').catch(() => null)), `bench${run}`);
    await wd.type(await wd.find('textarea[placeholder="请输入风格提示词..."]'), 'bench');
    await wd.click(await wd.findByText('选择图片', 'button'));
    await waitFor(() => wd.execute('const i = document.querySelector("input[readonly][aria-label]"); return i && i.value').then((v) => v === picture));
    const before = (await uploadsSeen()).length;
    await wd.execute('performance.clearResourceTimings(); performance.setResourceTimingBufferSize(1000);');
    const confirm = await wd.findByText('确定', 'button');
    const started = Date.now();
    await wd.click(confirm);
    const upload = await waitFor(async () => (await uploadsSeen())[before] ?? null, { timeout: 600000, interval: 50 });
    pageTimes.push(upload.at - started);
    const postStart = await waitFor(() =>
      wd.execute(`const e = performance.getEntriesByType("resource").find((x) => x.name.includes("/member/task/upload"));
        return e ? performance.timeOrigin + e.startTime : null;`),
    );
    readTimes.push(postStart - started);
    postTimes.push(upload.at - postStart);
    await waitFor(() => wd.execute('return !document.querySelector("input[placeholder=\\"请输入风格名称...\\"]")'), { timeout: 600000 });
  }

  // The same upload sent from here: read the file, build the multipart body, POST it.
  const scriptTimes = [];
  for (let run = 0; run < RUNS; run++) {
    const started = performance.now();
    const form = new FormData();
    form.append('file', new Blob([fs.readFileSync(picture)], { type: 'image/png' }), 'big-style.png');
    form.append('overwrite', 'true');
    const reply = await fetch(`${service.baseUrl}/member/task/upload?path=styles`, {
      method: 'POST',
      headers: { Accept: '*/*', 'Lumetra-Client-Version': '2.1.0.3', Authorization: `Bearer ${token}` },
      body: form,
    });
    await reply.text();
    if (!reply.ok) throw new Error(`upload failed: ${reply.status}`);
    scriptTimes.push(performance.now() - started);
  }

  const page = median(pageTimes);
  const script = median(scriptTimes);
  const runs = (xs) => xs.map((t) => t.toFixed(0)).join(', ');
  console.log(`upload of 50 MiB: web view ${page.toFixed(0)} ms (runs ${runs(pageTimes)}; until the POST ${runs(readTimes)}, the POST ${runs(postTimes)}), script ${script.toFixed(0)} ms (runs ${scriptTimes.map((t) => t.toFixed(0)).join(', ')}), ratio ${(page / script).toFixed(2)} (target <= 2)`);
} finally {
  await app.stop();
  service.stop();
  fs.rmSync(files, { recursive: true, force: true });
}
