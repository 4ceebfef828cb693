// Opening a project: from the click on "进入工作台" in the project manager to the first section's
// content painted in the new workspace window, for a new empty project and for one holding 500 asset
// files, side by side with the probe page's first view (in the main window, and in a new window opened
// by the same host command), in the real application under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/workspace_open_bench.mjs
import fs from 'node:fs';
import path from 'node:path';

import { invoke, startApp, startDevService } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { createProject, signIn } from '../e2e/lib/workspace.mjs';
import { BENCH_RUNS as RUNS, median } from './lib/workspaceBench.mjs';

// 500 small files across the asset folders the sections read.
function seed(projectPath) {
  const folders = ['assets/characters', 'assets/scene', 'assets/prop', 'assets/env', 'assets/characters/voices'];
  const png = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');
  for (let i = 0; i < 500; i++) {
    const dir = path.join(projectPath, folders[i % folders.length]);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, `asset_${String(i).padStart(3, '0')}.png`), png);
  }
}

const service = await startDevService();
const app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
const { wd } = app;
try {
  await signIn(wd);

  const probeTimes = [];
  for (let i = 0; i < RUNS; i++) {
    await wd.navigate('app://localhost/index.html?view=probe');
    probeTimes.push(
      await waitFor(async () => {
        const r = await wd.run(`
          if (!document.querySelector('[data-view]') && !document.querySelector('#invoke-probe')) return null;
          const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
          return paint ? paint.startTime : performance.now();`);
        return r.ok && r.value != null ? r.value : null;
      }),
    );
  }

  const fresh = await createProject(wd, { projectName: 'Fresh' });
  const seeded = await createProject(wd, { projectName: 'Seeded' });
  seed(seeded.projectPath);

  await wd.navigate('app://localhost/index.html');
  await waitFor(() => wd.execute('return document.querySelectorAll("[data-project-card]").length === 2'), { timeout: 30000 });
  const mainHandle = await wd.handle();

  // Waits in the new window until `selector` shows and one frame has painted it; then closes the
  // window from the main one. Times are wall-clock milliseconds after `startedAt`.
  const measureNewWindow = async (label, startedAt, selector) => {
    const handle = await waitFor(async () => (await wd.handles()).find((h) => h !== mainHandle), { timeout: 30000, interval: 5 });
    await wd.switchTo(handle);
    const painted = await waitFor(
      async () => {
        const r = await wd.run(
          `// An observer notes the first frame after the content came, so the polling's pace adds nothing.
          if (window.__benchPaintedAt === undefined) {
            window.__benchPaintedAt = null;
            if (!document.querySelector(args[0])) {
              const observer = new MutationObserver(() => {
                if (!document.querySelector(args[0])) return;
                observer.disconnect();
                requestAnimationFrame(() => (window.__benchPaintedAt = Date.now()));
              });
              observer.observe(document, { childList: true, subtree: true, attributes: true });
              return null;
            }
          }
          if (!document.querySelector(args[0])) return null;
          if (window.__benchPaintedAt === null) {
            await new Promise((resolve) => requestAnimationFrame(() => resolve()));
            if (window.__benchPaintedAt === null) window.__benchPaintedAt = Date.now();
          }
          const nav = performance.getEntriesByType('navigation')[0];
          const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
          return {
            at: window.__benchPaintedAt,
            origin: performance.timeOrigin,
            html: nav ? nav.responseEnd : null,
            dom: nav ? nav.domContentLoadedEventEnd : null,
            fcp: fcp ? fcp.startTime : null,
          };`,
          [selector],
        );
        return r.ok && r.value != null ? r.value : null;
      },
      { timeout: 30000, interval: 5 },
    );
    await wd.switchTo(mainHandle);
    await invoke(wd, 'plugin:window|close', { label });
    await waitFor(async () => !(await invoke(wd, 'plugin:window|get_all_windows')).value.includes(label), { timeout: 20000 });
    return {
      total: painted.at - startedAt,
      untilPageStart: Math.round(painted.origin - startedAt),
      inPage: Math.round(painted.at - painted.origin),
      html: Math.round(painted.html ?? NaN),
      dom: Math.round(painted.dom ?? NaN),
      fcp: Math.round(painted.fcp ?? NaN),
    };
  };

  const open = async (project) => {
    const clickedAt = await wd.execute(
      `const card = [...document.querySelectorAll('[data-project-card]')].find((c) => c.innerText.includes(arguments[0]));
       const button = [...card.querySelectorAll('button')].find((b) => b.innerText.includes('进入工作台'));
       const at = Date.now();
       button.click();
       return at;`,
      [project.projectName],
    );
    // The section's own view, not the spinner shown while its code loads.
    return measureNewWindow(`project-workspace-${project.id}`, clickedAt, '[data-section-content]:not(:has([data-section-loading]))');
  };

  // The probe page in a new window, created by the same host command and with the same options the
  // workspace opener uses, so both pay for a new web view and its page.
  const probeLabel = 'bench-probe';
  const openProbe = async () => {
    const calledAt = await wd.execute(
      `const url = new URL(window.location.href);
       url.searchParams.set('view', 'probe');
       const at = Date.now();
       void window.__LUMETRA__.invoke('plugin:webview|create_webview_window', { options: {
         label: arguments[0], url: url.toString(), title: 'probe', width: 1480, height: 980,
         minWidth: 1400, minHeight: 760, resizable: true, center: true } });
       return at;`,
      [probeLabel],
    );
    return measureNewWindow(probeLabel, calledAt, '#invoke-probe');
  };

  const runs = { probe: [], fresh: [], seeded: [] };
  // Warm-up: the first new window of a run also starts caches of the web context.
  await openProbe();
  await open(fresh);
  for (let i = 0; i < RUNS; i++) {
    runs.probe.push(await openProbe());
    runs.fresh.push(await open(fresh));
    runs.seeded.push(await open(seeded));
  }
  const probeInWindow = median(probeTimes);
  const m = (name, key = 'total') => median(runs[name].map((r) => r[key]));
  const list = (name, key = 'total') => runs[name].map((r) => Math.round(r[key])).join(', ');
  const probeNew = m('probe');
  const f = m('fresh');
  const s = m('seeded');
  console.log(`probe page first view, in the main window: ${probeInWindow.toFixed(1)} ms [${probeTimes.map(Math.round).join(', ')}]`);
  console.log(`probe page first view, in a new window: ${probeNew.toFixed(1)} ms [${list('probe')}]`);
  console.log(
    `open project (fresh): ${f.toFixed(1)} ms, ${(f / probeNew).toFixed(2)}× the new-window probe, ` +
      `${(f / probeInWindow).toFixed(2)}× the in-window probe [${list('fresh')}]`,
  );
  console.log(`open project (500 asset files): ${s.toFixed(1)} ms, ${(s / f).toFixed(2)}× the fresh project [${list('seeded')}]`);
  console.log('medians in ms, from the click (probe: the call) | until the new page started | from its start: page fetched, DOM ready, first contentful paint, painted');
  for (const name of ['probe', 'fresh', 'seeded']) {
    console.log(
      `  ${name.padEnd(6)} ${String(Math.round(m(name))).padStart(5)} | ${String(m(name, 'untilPageStart')).padStart(5)} | ` +
        `${m(name, 'html')}, ${m(name, 'dom')}, ${m(name, 'fcp')}, ${m(name, 'inPage')}`,
    );
  }
} finally {
  await app.stop();
  service.stop();
}
