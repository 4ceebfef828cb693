// Opening the storyboard section of a project (by default 40 parts of 60 shots and 200 reference
// pictures) in the real web view, each open paired with the same page making the section's own
// command calls bare, one right after the other, so both sides see the same machine:
// - to the first shot card, against the calls the section makes before it, in its order: the
//   project record, the script parts' listing and the script folder with the first part's
//   storyboard (one answer, its first 200 shots), all at once;
// - to the status "分镜脚本已加载", against every call of the load made at once: those three, the
//   other parts' storyboards (one answer), a long storyboard's later shots (pages of 500, four asked
//   for ahead, as the section reads them), the asset lists, ignores, voice mapping and the picture,
//   media and wardrobe folders.
// Each anchor is the floor of the same work: the same commands with the same answers, without the
// waits between the load's steps, without parsing and without rendering. Frames are timed at their
// start (the page's frame callbacks); the end of the first card's frame, once its style, layout and
// paint are done, is printed beside it.
// Target: both ratios at most 2 per pair; the page paints within 50 ms of the status ("next frame
// after the load", asked over WebDriver; the same ask on the settled page a second later is printed
// beside it as its floor); while loading it never holds its thread for more than 100 ms ("longest
// frame"); the web processes grow by at most a few times the storyboards' size.
// Growth: BENCH_PARTS=10, 40 or 80; one part of 20,000 shots (about 14 MB):
//   BENCH_PARTS=1 BENCH_SHOTS=20000 BENCH_RUNS=3 (target: its first card within 1 s).
// BENCH_TRACE=1 prints each open's long frames. Every figure is printed with the machine's load.
//   LUMETRA_APP=build/release/lumetra xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     node bench/storyboard_bench.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { waitFor } from '../e2e/lib/webdriver.mjs';
import { BENCH_RUNS as RUNS, formatRatios, median, pairRatios, PNG_1PX as png, refreshWorkspace, webProcessMemory, withWorkspaceBench } from './lib/workspaceBench.mjs';

const PARTS = Number(process.env.BENCH_PARTS || 40);
const SHOTS = Number(process.env.BENCH_SHOTS || 60);
const SECTION = 'premium-pipeline-storyboard';
// The section's page sizes: the shots of the part shown first that come with the listing, of each
// other part with their answer, and of each later page.
const [FIRST_SHOTS, REST_SHOTS, PAGE_SHOTS, AHEAD] = [200, 1000, 500, 4];
const pad = (n, width = 2) => String(n).padStart(width, '0');
const load = () => os.loadavg()[0].toFixed(1);

// 80 characters (main picture and turnaround), 20 scenes and 20 props: 200 pictures.
const CHARACTERS = Array.from({ length: 80 }, (_, i) => `角色${pad(i + 1, 3)}`);
const SCENES = Array.from({ length: 20 }, (_, i) => `场景${pad(i + 1, 3)}`);
const PROPS = Array.from({ length: 20 }, (_, i) => `道具${pad(i + 1, 3)}`);

function seed(projectPath) {
  const write = (rel, data) => {
    const file = path.join(projectPath, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, data);
  };
  const json = (value) => `${JSON.stringify(value, null, 2)}\n`;
  write('assets/script/step1_out.json', json({ characters: CHARACTERS.map((name) => ({ name, background: '背景' })) }));
  write('assets/script/sets.json', json({ sets: SCENES.map((name) => ({ name })) }));
  write('assets/script/props.json', json({ props: PROPS.map((name) => ({ name })) }));
  for (const name of CHARACTERS) {
    write(`assets/characters/${name}.png`, png);
    write(`assets/characters/multi-view/${name}_三视图.png`, png);
  }
  for (const name of SCENES) write(`assets/scene/${name}.png`, png);
  for (const name of PROPS) write(`assets/props/${name}.png`, png);
  for (let part = 1; part <= PARTS; part++) {
    write(`assets/pre_clipped/剧本_part${pad(part)}.txt`, `第${part}集`);
    const scenes = Array.from({ length: SHOTS }, (_, i) => ({
      scene_number: `EP${pad(part)}_SC${pad(i + 1)}`,
      scene_title: `第${part}集第${i + 1}镜`,
      duration: 2 + (i % 4),
      spatial_anchor: '街口',
      scene_description: '雨夜的老街，霓虹灯在积水中摇晃，人物在画面中央停下脚步。',
      video_description: '缓慢推镜',
      narrator_instructions: CHARACTERS[(part + i) % CHARACTERS.length],
      voice_type: '张嘴说话',
      emotion: '平静',
      voice_content: `第${i + 1}句台词，交代人物此刻的处境。`,
      sound_effects: '雨声',
      characters: [CHARACTERS[(part + i) % CHARACTERS.length], CHARACTERS[(part + i + 7) % CHARACTERS.length]],
      set: SCENES[(part + i) % SCENES.length],
      props: [PROPS[(part * 3 + i) % PROPS.length]],
    }));
    const text = json({ chapters: [{ chapter_number: part, chapter_title: `第${part}集`, scenes }] });
    storyboardBytes += Buffer.byteLength(text);
    write(`assets/script/voice_scenes_out_part${pad(part)}.json`, text);
  }
}
let storyboardBytes = 0;

const PICTURE_FOLDERS = ['assets/characters', 'assets/characters/multi-view', 'assets/characters/handdraw', 'assets/scene', 'assets/env', 'assets/prop', 'assets/props'];
const MEDIA_FOLDERS = ['assets/characters/videos', 'assets/characters/videos/thumbnails', 'assets/characters/voices'];
const SIDE_FILES = ['assets/script/step1_out.json', 'assets/script/sets.json', 'assets/script/props.json', 'assets/script/storyboard_missing_reference_ignores.json', 'assets/characters/voices/character_voice_mapping.json'];

await withWorkspaceBench({ project: { projectName: 'StoryboardBench', projectMode: '剧情模式' }, seed, section: SECTION }, async ({ wd, app, project, otherSection: other }) => {
  const rest = Array.from({ length: PARTS - 1 }, (_, i) => i + 2);

  // The section's calls at once as it makes them: those before its first card, or (`all`) every
  // call of one load.
  const bareCalls = async (all) =>
    (
      await wd.run(
        `const [projectId, all, rest, sideFiles, pictureFolders, mediaFolders] = args;
        const call = (cmd, a) => window.__LUMETRA__.invoke(cmd, a).catch(() => null);
        // A long storyboard's later shots in pages, a few asked for ahead, as the section reads them.
        const pages = async (answer) => {
          for (const { token, rest } of Object.values(answer?.pages ?? {})) {
            const asked = [];
            let next = 0;
            const more = () => {
              for (; asked.length < ${AHEAD} && next < rest; next += ${PAGE_SHOTS}) asked.push(call("read_storyboard_page", { projectId, token, offset: next, limit: ${PAGE_SHOTS} }));
            };
            more();
            while (asked.length) {
              await asked.shift();
              more();
            }
          }
        };
        const started = performance.now();
        const first = call("read_storyboard_files", { projectId, parts: [1], pageShots: ${FIRST_SHOTS} });
        await Promise.all([
          call("get_project", { projectId }),
          call("list_project_text_files", { projectId, relativeDir: "assets/pre_clipped" }),
          all ? first.then(pages) : first,
          ...(all
            ? [
                rest.length ? call("read_storyboard_files", { projectId, parts: rest, pageShots: ${REST_SHOTS} }).then(pages) : null,
                ...sideFiles.map((relativePath) => call("read_project_text_file", { projectId, relativePath })),
                ...[...pictureFolders, ...mediaFolders].map((relativeDir) => call("list_project_files", { projectId, relativeDir })),
                call("list_project_directories", { projectId, relativeDir: "assets/wardrobe" }),
              ]
            : []),
        ]);
        return performance.now() - started;`,
        [project.id, all, rest, SIDE_FILES, PICTURE_FOLDERS, MEDIA_FOLDERS],
      )
    ).value;
  const bareFirst = () => bareCalls(false);
  const bareAll = () => bareCalls(true);

  // A cold open: another section, the workspace's refresh (a new load cache scope), then the
  // storyboard section; times to its first card and to its "loaded" status, each with a frame painted.
  const open = async () => {
    await wd.click(await wd.find(`nav [data-section-id="${other}"]`));
    await waitFor(() => wd.execute('return !document.querySelector("[data-testid=storyboard-section]")'), { timeout: 30000, interval: 10 });
    await refreshWorkspace(wd);
    const memoryBefore = webProcessMemory(app.home);
    const started = await wd.execute(`
      window.__benchLoaded = null;
      window.__benchFirst = null;
      window.__benchFirstPainted = null;
      // The frame that paints the first card, seen from the page itself rather than by polling over
      // WebDriver, whose scripts wait behind whatever the page does next.
      window.__benchSteps = {};
      const observer = new MutationObserver(() => {
        if (window.__benchSteps.section == null && document.querySelector("[data-testid=storyboard-section]")) window.__benchSteps.section = performance.now();
        if (!document.querySelector("[data-testid=shot-card]")) return;
        window.__benchSteps.card = performance.now();
        observer.disconnect();
        requestAnimationFrame(() => {
          window.__benchFirst = performance.now();
          // The first task after that frame: its style, layout and paint are done by then.
          const afterFrame = new MessageChannel();
          afterFrame.port1.onmessage = () => { window.__benchFirstPainted = performance.now(); };
          afterFrame.port2.postMessage(0);
        });
      });
      observer.observe(document.body, { childList: true, subtree: true });
      const listener = (event) => {
        if (event.detail?.message !== "分镜脚本已加载") return;
        window.removeEventListener("workspace-status-update", listener);
        requestAnimationFrame(() => { window.__benchLoaded = performance.now(); });
      };
      window.addEventListener("workspace-status-update", listener);
      // Frames the page could not paint for a while: where its own work held the thread.
      window.__benchGaps = [];
      let last = performance.now();
      const tick = (now) => {
        if (now - last > 50) window.__benchGaps.push([last, now]);
        last = now;
        // Traced opens go on a second past the load, to show what the page does after it.
        if (window.__benchLoaded == null || (${Boolean(process.env.BENCH_TRACE)} && now < window.__benchLoaded + 1000)) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const at = performance.now();
      document.querySelector('nav [data-section-id="${SECTION}"]').click();
      return at;`);
    let peak = memoryBefore;
    const sampler = setInterval(() => (peak = Math.max(peak, webProcessMemory(app.home))), 25);
    let first;
    let firstPainted;
    let loaded;
    try {
      first = await waitFor(() => wd.execute('return window.__benchFirst'), { timeout: 60000, interval: 10 });
      firstPainted = await waitFor(() => wd.execute('return window.__benchFirstPainted'), { timeout: 60000, interval: 10 });
      loaded = await waitFor(() => wd.execute('return window.__benchLoaded'), { timeout: 120000, interval: 10 });
    } finally {
      clearInterval(sampler);
    }
    // How long the page stays unresponsive after the load: a frame has to be painted.
    const settleStart = Date.now();
    await wd.run('await new Promise((resolve) => requestAnimationFrame(() => resolve()));');
    const settle = Date.now() - settleStart;
    // The same ask a second after, on a page with nothing left to do: what the ask itself takes.
    await new Promise((resolve) => setTimeout(resolve, 1200));
    const idleAt = Date.now();
    await wd.run('await new Promise((resolve) => requestAnimationFrame(() => resolve()));');
    const idleFrame = Date.now() - idleAt;
    const gaps = await wd.execute('return window.__benchGaps');
    const longest = Math.max(0, ...gaps.filter(([, to]) => to <= loaded).map(([from, to]) => to - from));
    if (process.env.BENCH_TRACE) {
      for (const [from, to] of gaps) console.log(`  busy ${(from - started).toFixed(0).padStart(6)} .. ${(to - started).toFixed(0).padStart(6)}  (${(to - from).toFixed(0)} ms)`);
      const steps = await wd.execute('return window.__benchSteps');
      console.log(`  section in the page ${(steps.section - started).toFixed(0)}  first card in the page ${(steps.card - started).toFixed(0)}  painted ${(first - started).toFixed(0)}  loaded ${(loaded - started).toFixed(0)}  next frame ${settle} ms (${idleFrame} ms on the settled page)`);
    }
    cardsInPage = await wd.execute('return document.querySelectorAll("[data-testid=shot-card]").length');
    return { first: first - started, firstPainted: firstPainted - started, loaded: loaded - started, settle, idleFrame, longest, grown: peak - memoryBefore };
  };

  // The bare calls wait until the page and the host have finished what the last open left them
  // doing: 200 ms in which no 1 ms timer was held up for long, then a small call answered at once
  // (at most 5 s).
  const quiet = () =>
    wd.run(`const [projectId] = args;
      const until = performance.now() + 5000;
      while (performance.now() < until) {
        let last = performance.now();
        let worst = 0;
        const end = last + 200;
        await new Promise((resolve) => {
          const tick = () => {
            const now = performance.now();
            worst = Math.max(worst, now - last);
            last = now;
            if (now < end) setTimeout(tick, 1);
            else resolve();
          };
          setTimeout(tick, 1);
        });
        if (worst >= 25) continue;
        const asked = performance.now();
        await window.__LUMETRA__.invoke("get_project", { projectId }).catch(() => null);
        if (performance.now() - asked < 10) return;
      }`, [project.id]);

  let cardsInPage = 0;
  await bareFirst();
  await bareAll();
  const warm = await open(); // warm-up: the section's code loads once
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const at = load();
    await quiet();
    const firstBare = await bareFirst();
    await quiet();
    const allBare = await bareAll();
    runs.push({ firstBare, allBare, ...(await open()), load: at });
  }
  const column = (key) => runs.map((run) => run[key]);
  const list = (xs, digits = 0) => xs.map((t) => t.toFixed(digits)).join(', ');
  const mb = (bytes) => (bytes / 2 ** 20).toFixed(1);
  const ms = (key) => `${median(column(key)).toFixed(1)} ms [${list(column(key))}]`;
  console.log(`project: ${PARTS} parts × ${SHOTS} shots (${mb(storyboardBytes)} MB of storyboards), ${CHARACTERS.length * 2 + SCENES.length + PROPS.length} pictures; load ${list(column('load').map(Number), 1)}`);
  console.log(`first open (warm-up): first card ${warm.first.toFixed(0)} ms, loaded ${warm.loaded.toFixed(0)} ms, longest frame ${warm.longest.toFixed(0)} ms, web processes +${mb(warm.grown)} MB (${(warm.grown / storyboardBytes).toFixed(1)}× the storyboards)`);
  console.log(`bare calls before the first card:     ${ms('firstBare')}`);
  console.log(`section open to the first card:       ${ms('first')}  ratio ${formatRatios(pairRatios(column('first'), column('firstBare')))} (target ≤ 2)`);
  console.log(`  to the end of that frame (its style, layout and paint done): ${ms('firstPainted')}`);
  console.log(`bare calls of the whole load at once: ${ms('allBare')}`);
  console.log(`section open to "分镜脚本已加载":       ${ms('loaded')}  ratio ${formatRatios(pairRatios(column('loaded'), column('allBare')))} (target ≤ 2)`);
  console.log(`next frame after the load (page busy): ${median(column('settle')).toFixed(0)} ms [${list(column('settle'))}] (target ≤ 50; ${median(column('idleFrame')).toFixed(0)} ms [${list(column('idleFrame'))}] on the settled page)`);
  console.log(`longest frame while loading:          ${median(column('longest')).toFixed(0)} ms [${list(column('longest'))}] (target ≤ 100)`);
  console.log(`web processes' growth during an open:  ${mb(median(column('grown')))} MB [${list(column('grown').map((b) => b / 2 ** 20), 1)}]`);
  console.log(`shot cards in the page after the load: ${cardsInPage}`);
});
