// The front end as each window gets it, in the real application under Xvfb:
// - the script chunks (gzip) each window loads at its first view; goal: none over 250 KiB;
// - the first-view time of every window against the probe view of the same bundle (the same entry
//   script and UI kit, one element and no start-up calls: the floor of showing a view from this
//   bundle); goal: each window at most 1.15x, the median of per-pair ratios, the two alternating;
// - the same against a skeleton page (one element, no bundle, served by the host the same way),
//   reported beside it; goal: player window at most 1.3x the skeleton.
//
// First view: for the skeleton, its first contentful paint; for a window, the first animation frame
// after the window's view element ([data-view=...]) entered the document, both from the start of the
// navigation. The page is watched from the moment its document exists (page-load strategy "none"),
// so no polling delay is counted.
//
// The workspace is measured for a manual-mode project (free video first), a pipeline project and a
// redraw project (video import first).
//
//   LUMETRA_APP=build/release/lumetra xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     node bench/frontend_bench.mjs
// (a release build, so the host serving the page carries no sanitizer; the front end is embedded at build time).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { startApp, startDevService } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { createProject, signIn as signInDemo } from '../e2e/lib/workspace.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// The front end the application embeds (LUMETRA_BENCH_DIST when the application was built from another).
const dist = process.env.LUMETRA_BENCH_DIST || path.join(root, 'frontend/dist');
const RUNS = Number(process.env.LUMETRA_BENCH_RUNS || 9);
const CHUNK_LIMIT_KIB = 250;

const gzipKiB = (file) => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length / 1024;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// Runs in the page: resolves with the first-view time of `selector`, or null when the document was
// already past that point (the sample is taken again).
const WATCH = `
  const [target, selector, skeleton] = args;
  if (location.href !== target) return { wrongPage: true };
  if (skeleton) {
    for (let i = 0; i < 500; i++) {
      const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
      if (paint) return { ms: paint.startTime };
      await new Promise((r) => setTimeout(r, 5));
    }
    return { error: 'no paint' };
  }
  if (document.querySelector(selector)) return { late: true };
  return await new Promise((resolve) => {
    const seen = () => {
      observer.disconnect();
      requestAnimationFrame(() => resolve({ ms: performance.now() }));
    };
    const observer = new MutationObserver(() => { if (document.querySelector(selector)) seen(); });
    observer.observe(document, { childList: true, subtree: true });
    setTimeout(() => { observer.disconnect(); resolve({ error: 'view never appeared: ' + selector }); }, 20000);
  });`;

let serial = 0;
const firstViewOnce = async (wd, page, selector) => (await firstView(wd, page, selector, { runs: 1 }))[0];

async function firstView(wd, page, selector, { skeleton = false, runs = RUNS } = {}) {
  const times = [];
  let late = 0;
  while (times.length < runs) {
    // A new address each time, so the watcher can tell the new document from the old one.
    const target = `app://localhost/${page}${page.includes('?') ? '&' : '?'}bench=${++serial}`;
    await wd.navigate(target);
    const r = await waitFor(async () => {
      const res = await wd.run(WATCH, [target, selector, skeleton]).catch(() => null);
      if (!res || !res.ok || res.value.wrongPage) return null;
      return res.value;
    }, { timeout: 30000, interval: 1 });
    if (r.error) throw new Error(r.error);
    if (r.late) {
      if (++late > runs * 3 + 3) throw new Error(`the watcher always came too late for ${page}`);
      continue;
    }
    times.push(r.ms);
  }
  return times;
}

// The script files this document loaded (entry and chunks), by their file name under assets/.
async function scriptsLoaded(wd) {
  const r = await wd.run(`
    const names = new Set();
    for (const e of performance.getEntriesByType('resource')) if (/\\.m?js(\\?|$)/.test(e.name)) names.add(e.name);
    for (const s of document.querySelectorAll('script[src], link[rel=modulepreload]')) names.add(s.src || s.href);
    return [...names];`);
  if (!r.ok) throw new Error(r.error);
  return r.value.map((u) => decodeURIComponent(new URL(u).pathname).replace(/^\//, ''));
}

async function chunksOf(wd, page, selector) {
  await wd.navigate(`app://localhost/${page}`);
  await waitFor(() => wd.execute(`return !!document.querySelector(${JSON.stringify(selector)})`), { timeout: 20000 });
  // Chunks the first view asks for right after it rendered count too.
  await new Promise((r) => setTimeout(r, 1000));
  const files = await scriptsLoaded(wd);
  const sizes = files.map((f) => ({ file: f, kib: fs.existsSync(path.join(dist, f)) ? gzipKiB(path.join(dist, f)) : 0 }));
  return { total: sizes.reduce((a, s) => a + s.kib, 0), sizes };
}

const service = await startDevService();
const home = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'lumetra-bench-media-'));
const clip = path.join(home, 'clip.mp4');
execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25', '-t', '1', '-pix_fmt', 'yuv420p', clip]);
const playerPage = `index.html?view=video-player&src=${encodeURIComponent(`asset://localhost/${encodeURIComponent(clip)}`)}&localPath=${encodeURIComponent(clip)}`;

const app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl }, capabilities: { pageLoadStrategy: 'none' } });
try {
  const { wd } = app;
  const windows = [
    ['sign-in', 'index.html', '[data-view="sign-in"]'],
    ['video-player', playerPage, '[data-view="video-player"]'],
  ];

  // Signed out: the skeleton, the probe view, the sign-in window and the player window, interleaved run by run.
  const skeleton = [], probe = [], signIn = [], player = [];
  for (let round = 0; round < 3; round++) {
    skeleton.push(...await firstView(wd, 'bench-skeleton.html', '[data-view="skeleton"]', { skeleton: true }));
    probe.push(...await firstView(wd, 'index.html?view=probe', '#invoke-probe'));
    signIn.push(...await firstView(wd, 'index.html', '[data-view="sign-in"]'));
    player.push(...await firstView(wd, playerPage, '[data-view="video-player"]'));
  }
  // Each window against the probe view, one pair at a time, the order flipped every pair.
  const againstProbe = {};
  const pairUp = async (name, page, selector) => {
    const ratios = [];
    for (let i = 0; i < RUNS; i++) {
      const probeFirst = i % 2 === 0;
      const a = probeFirst ? await firstViewOnce(wd, 'index.html?view=probe', '#invoke-probe') : null;
      const w = await firstViewOnce(wd, page, selector);
      const b = probeFirst ? a : await firstViewOnce(wd, 'index.html?view=probe', '#invoke-probe');
      ratios.push(w / b);
    }
    againstProbe[name] = ratios;
  };
  for (const [name, page, selector] of windows) await pairUp(name, page, selector);
  const chunks = {};
  for (const [name, page, selector] of windows) chunks[name] = await chunksOf(wd, page, selector);

  // Signed in: the other windows.
  await signInDemo(wd);
  const png = path.join(home, 'still.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180', '-frames:v', '1', png]);
  const { id: projectId } = await createProject(wd, { projectName: 'Bench', projectType: '精品流程-手搓模式', style: { name: '默认风格' } });
  // Each kind of project opens on a different first section, with its own code.
  const { id: pipelineId } = await createProject(wd, { projectName: 'Bench pipeline' });
  const { id: redrawId } = await createProject(wd, {
    projectName: 'Bench redraw',
    projectType: '转绘模式',
    projectMode: '剧情模式',
    videoResolution: { width: 720, height: 1280, aspectRatio: '9:16', description: '竖屏 9:16', name: '720_1280' },
    redrawTarget: '西班牙语，真人风格',
  });
  // The workspace counts as shown with its project (its header), not with the loading view before it.
  const WORKSPACE_SHOWN = '[data-view="workspace"][data-project-id]';
  const workspacePage = (id) => `index.html?view=workspace&projectId=${encodeURIComponent(id ?? '')}`;
  const signedInWindows = [
    ['main (projects)', 'index.html', '[data-view="main"]'],
    ['workspace', workspacePage(projectId), WORKSPACE_SHOWN],
    ['workspace pipeline', workspacePage(pipelineId), WORKSPACE_SHOWN],
    ['workspace redraw', workspacePage(redrawId), WORKSPACE_SHOWN],
    ['image-preview', `index.html?view=image-preview&src=${encodeURIComponent(`asset://localhost/${encodeURIComponent(png)}`)}`, '[data-view="image-preview"]'],
    ['recharge', 'index.html?view=recharge', '[data-view="recharge"]'],
    ['credits-detail', 'index.html?view=credits-detail', '[data-view="credits-detail"]'],
    ['customer-service', 'index.html?view=customer-service', '[data-view="customer-service"]'],
  ];
  for (const [name, page, selector] of signedInWindows) chunks[name] = await chunksOf(wd, page, selector);
  for (const [name, page, selector] of signedInWindows) await pairUp(name, page, selector);

  const all = fs.readdirSync(path.join(dist, 'assets')).filter((n) => n.endsWith('.js'));
  const bundle = all.reduce((a, n) => a + gzipKiB(path.join(dist, 'assets', n)), 0);
  console.log(`whole bundle: ${all.length} script files, ${bundle.toFixed(1)} KiB gzip`);
  console.log(`script loaded at first view (gzip; goal: at most ${CHUNK_LIMIT_KIB} KiB per window):`);
  let worst = 0;
  for (const [name, c] of Object.entries(chunks)) {
    worst = Math.max(worst, c.total);
    const files = c.sizes.map((s) => `${path.basename(s.file)} ${s.kib.toFixed(1)}`).join(', ');
    console.log(`  ${name.padEnd(18)} ${c.total.toFixed(1).padStart(7)} KiB  [${files}]`);
  }
  const sk = median(skeleton), pr = median(probe), si = median(signIn), pl = median(player);
  console.log(`first view (median of ${3 * RUNS} runs each, interleaved):`);
  console.log(`  skeleton page ${sk.toFixed(1)} ms`);
  console.log(`  probe view of the bundle ${pr.toFixed(1)} ms (${(pr / sk).toFixed(2)}x skeleton)`);
  console.log(`  sign-in window ${si.toFixed(1)} ms (${(si / sk).toFixed(2)}x skeleton)`);
  console.log(`  player window ${pl.toFixed(1)} ms (${(pl / sk).toFixed(2)}x skeleton; goal: at most 1.3x)`);
  console.log(`first view against the probe view of the same bundle (median of ${RUNS} per-pair ratios, min-max; goal: at most 1.15x):`);
  for (const [name, ratios] of Object.entries(againstProbe)) {
    const m = median(ratios);
    console.log(`  ${name.padEnd(18)} ${m.toFixed(2)}x (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})${m <= 1.15 ? '' : '  missed'}`);
  }
  console.log(`load: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
  console.log(`largest first-view script load: ${worst.toFixed(1)} KiB (goal: at most ${CHUNK_LIMIT_KIB} KiB)`);
} finally {
  await app.stop();
  service.stop();
  fs.rmSync(home, { recursive: true, force: true });
}
