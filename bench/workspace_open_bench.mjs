// Opening a project: from the click on "进入工作台" in the project manager to the first section's
// content painted in the new workspace window, for a new empty project and for one holding 500 asset
// files, side by side with the probe page's first view, in the real application under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/workspace_open_bench.mjs
import fs from 'node:fs';
import path from 'node:path';

import { invoke, startApp, startDevService } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const input = (name) => ({
  projectName: name,
  projectType: '精品流程--流水线模式',
  projectMode: '解说模式',
  videoResolution: { width: 1280, height: 720, aspectRatio: '16:9', description: '横屏16:9', name: '1280_720' },
  style: { name: '国漫写实' },
  scriptLanguage: '中文剧本',
});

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
  const signedIn = await invoke(wd, 'lumetra_auth_login', { payload: { username: 'demo', password: 'demo123' } });
  if (!signedIn.ok) throw new Error(`sign-in failed: ${JSON.stringify(signedIn)}`);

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

  const fresh = (await invoke(wd, 'create_project', { input: input('Fresh') })).value;
  const seeded = (await invoke(wd, 'create_project', { input: input('Seeded') })).value;
  seed(seeded.projectPath);

  await wd.navigate('app://localhost/index.html');
  await waitFor(() => wd.execute('return document.querySelectorAll("[data-project-card]").length === 2'), { timeout: 30000 });
  const mainHandle = await wd.handle();

  const open = async (project) => {
    const clickedAt = await wd.execute(
      `const card = [...document.querySelectorAll('[data-project-card]')].find((c) => c.innerText.includes(arguments[0]));
       const button = [...card.querySelectorAll('button')].find((b) => b.innerText.includes('进入工作台'));
       const at = Date.now();
       button.click();
       return at;`,
      [project.projectName],
    );
    const handle = await waitFor(async () => (await wd.handles()).find((h) => h !== mainHandle), { timeout: 30000, interval: 5 });
    await wd.switchTo(handle);
    const paintedAt = await waitFor(
      async () => {
        const r = await wd.run(`
          if (!document.querySelector('[data-section-content]')) return null;
          await new Promise((resolve) => requestAnimationFrame(() => resolve()));
          return [Date.now(), performance.timeOrigin];`);
        return r.ok && r.value != null ? r.value : null;
      },
      { timeout: 30000, interval: 5 },
    );
    await wd.switchTo(mainHandle);
    const label = `project-workspace-${project.id}`;
    await invoke(wd, 'plugin:window|close', { label });
    await waitFor(async () => !(await invoke(wd, 'plugin:window|get_all_windows')).value.includes(label), { timeout: 20000 });
    pageStarts.push(Math.round(paintedAt[1] - clickedAt));
    inPage.push(Math.round(paintedAt[0] - paintedAt[1]));
    return paintedAt[0] - clickedAt;
  };

  const pageStarts = [];
  const inPage = [];
  const freshTimes = [];
  const seededTimes = [];
  await open(fresh); // warm-up: the first window of a run also starts the web process cache
  for (let i = 0; i < RUNS; i++) {
    freshTimes.push(await open(fresh));
    seededTimes.push(await open(seeded));
  }
  const probe = median(probeTimes);
  const f = median(freshTimes);
  const s = median(seededTimes);
  console.log(`probe page first view: ${probe.toFixed(1)} ms`);
  console.log(`open project (fresh): ${f.toFixed(1)} ms, ${(f / probe).toFixed(2)}× the probe page [${freshTimes.join(', ')}]`);
  console.log(`of which until the new page started loading: median ${median(pageStarts)} ms [${pageStarts.join(', ')}]`);
  console.log(`and from the page's start to painted: median ${median(inPage)} ms [${inPage.join(', ')}]`);
  console.log(`open project (500 asset files): ${s.toFixed(1)} ms, ${(s / f).toFixed(2)}× the fresh project [${seededTimes.join(', ')}]`);
} finally {
  await app.stop();
  service.stop();
}
