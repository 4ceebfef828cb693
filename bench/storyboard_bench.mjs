// Opening the storyboard section of a project with 40 parts of 60 shots and 200 reference
// pictures, in the real web view, side by side with the bare command calls the load needs made
// from the same page:
// - to the first shot card, against the first load step's calls (project record, the two file
//   listings, asset lists, ignores, voice mapping) followed by the read of the first storyboard;
// - to the status "分镜脚本已加载", against every call of the load made at once.
// Target: both ratios at most 2.
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/storyboard_bench.mjs
import fs from 'node:fs';
import path from 'node:path';

import { waitFor } from '../e2e/lib/webdriver.mjs';
import { BENCH_RUNS as RUNS, formatRatios, median, pairRatios, PNG_1PX as png, refreshWorkspace, withWorkspaceBench } from './lib/workspaceBench.mjs';

const PARTS = Number(process.env.BENCH_PARTS || 40);
const SHOTS = Number(process.env.BENCH_SHOTS || 60);
const SECTION = 'premium-pipeline-storyboard';
const pad = (n, width = 2) => String(n).padStart(width, '0');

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
    write(`assets/script/voice_scenes_out_part${pad(part)}.json`, json({ chapters: [{ chapter_number: part, chapter_title: `第${part}集`, scenes }] }));
  }
}

const PICTURE_FOLDERS = ['assets/characters', 'assets/characters/multi-view', 'assets/characters/handdraw', 'assets/scene', 'assets/env', 'assets/prop', 'assets/props'];
const MEDIA_FOLDERS = ['assets/characters/videos', 'assets/characters/videos/thumbnails', 'assets/characters/voices'];
const SIDE_FILES = ['assets/script/step1_out.json', 'assets/script/sets.json', 'assets/script/props.json', 'assets/script/storyboard_missing_reference_ignores.json', 'assets/characters/voices/character_voice_mapping.json'];

await withWorkspaceBench({ project: { projectName: 'StoryboardBench', projectMode: '剧情模式' }, seed, section: SECTION }, async ({ wd, project, otherSection: other }) => {
  const storyboards = Array.from({ length: PARTS }, (_, i) => `assets/script/voice_scenes_out_part${pad(i + 1)}.json`);

  // The first load step, then the first storyboard file.
  const bareFirst = async () =>
    (
      await wd.run(
        `const [projectId, sideFiles, first] = args;
        const call = (cmd, a) => window.__LUMETRA__.invoke(cmd, a).catch(() => null);
        const started = performance.now();
        await Promise.all([
          call("get_project", { projectId }),
          call("list_project_files", { projectId, relativeDir: "assets/script", extension: "json" }),
          call("list_project_text_files", { projectId, relativeDir: "assets/pre_clipped" }),
          ...sideFiles.map((relativePath) => call("read_project_text_file", { projectId, relativePath })),
        ]);
        await call("read_project_text_file", { projectId, relativePath: first });
        return performance.now() - started;`,
        [project.id, SIDE_FILES, storyboards[0]],
      )
    ).value;

  // Every call of one load at once: listings, side files, all storyboards, the picture folders.
  const bareAll = async () =>
    (
      await wd.run(
        `const [projectId, sideFiles, storyboards, pictureFolders, mediaFolders] = args;
        const call = (cmd, a) => window.__LUMETRA__.invoke(cmd, a).catch(() => null);
        const started = performance.now();
        await Promise.all([
          call("get_project", { projectId }),
          call("list_project_files", { projectId, relativeDir: "assets/script", extension: "json" }),
          call("list_project_text_files", { projectId, relativeDir: "assets/pre_clipped" }),
          ...sideFiles.map((relativePath) => call("read_project_text_file", { projectId, relativePath })),
          ...storyboards.map((relativePath) => call("read_project_text_file", { projectId, relativePath })),
          ...[...pictureFolders, ...mediaFolders].map((relativeDir) => call("list_project_files", { projectId, relativeDir })),
          call("list_project_directories", { projectId, relativeDir: "assets/wardrobe" }),
        ]);
        return performance.now() - started;`,
        [project.id, SIDE_FILES, storyboards, PICTURE_FOLDERS, MEDIA_FOLDERS],
      )
    ).value;

  // A cold open: another section, the workspace's refresh (a new load cache scope), then the
  // storyboard section; times to its first card and to its "loaded" status, each with a frame painted.
  const open = async () => {
    await wd.click(await wd.find(`nav [data-section-id="${other}"]`));
    await waitFor(() => wd.execute('return !document.querySelector("[data-testid=storyboard-section]")'), { timeout: 30000, interval: 10 });
    await refreshWorkspace(wd);
    const started = await wd.execute(`
      window.__benchLoaded = null;
      window.__benchFirst = null;
      // The frame that paints the first card, seen from the page itself rather than by polling over
      // WebDriver, whose scripts wait behind whatever the page does next.
      const observer = new MutationObserver(() => {
        if (!document.querySelector("[data-testid=shot-card]")) return;
        observer.disconnect();
        requestAnimationFrame(() => { window.__benchFirst = performance.now(); });
      });
      observer.observe(document.body, { childList: true, subtree: true });
      const listener = (event) => {
        if (event.detail?.message !== "分镜脚本已加载") return;
        window.removeEventListener("workspace-status-update", listener);
        requestAnimationFrame(() => { window.__benchLoaded = performance.now(); });
      };
      window.addEventListener("workspace-status-update", listener);
      if (${process.env.BENCH_TRACE ? 'true' : 'false'}) {
        // Frames the page could not paint for a while: where its own work held the thread.
        window.__benchGaps = [];
        let last = performance.now();
        const tick = (now) => {
          if (now - last > 50) window.__benchGaps.push([last, now]);
          last = now;
          if (window.__benchLoaded == null) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }
      const at = performance.now();
      document.querySelector('nav [data-section-id="${SECTION}"]').click();
      return at;`);
    const first = await waitFor(() => wd.execute('return window.__benchFirst'), { timeout: 60000, interval: 10 });
    const loaded = await waitFor(() => wd.execute('return window.__benchLoaded'), { timeout: 120000, interval: 10 });
    if (process.env.BENCH_TRACE) {
      const gaps = await wd.execute('return window.__benchGaps');
      for (const [from, to] of gaps) console.log(`  busy ${(from - started).toFixed(0).padStart(6)} .. ${(to - started).toFixed(0).padStart(6)}  (${(to - from).toFixed(0)} ms)`);
      console.log(`  first card ${(first - started).toFixed(0)}  loaded ${(loaded - started).toFixed(0)}`);
    }
    // How long the page stays unresponsive after the load: a frame has to be painted.
    const settleStart = Date.now();
    await wd.run('await new Promise((resolve) => requestAnimationFrame(() => resolve()));');
    cardsInPage = await wd.execute('return document.querySelectorAll("[data-testid=shot-card]").length');
    return { first: first - started, loaded: loaded - started, settle: Date.now() - settleStart };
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
  await open(); // warm-up: the section's code loads once
  const firstBare = [];
  const allBare = [];
  const firstCard = [];
  const loadedTimes = [];
  const settleTimes = [];
  for (let i = 0; i < RUNS; i++) {
    await quiet();
    firstBare.push(await bareFirst());
    await quiet();
    allBare.push(await bareAll());
    const run = await open();
    firstCard.push(run.first);
    loadedTimes.push(run.loaded);
    settleTimes.push(run.settle);
  }
  const list = (xs) => xs.map((t) => t.toFixed(0)).join(', ');
  const [fb, ab, fc, lt] = [firstBare, allBare, firstCard, loadedTimes].map(median);
  console.log(`project: ${PARTS} parts × ${SHOTS} shots, ${CHARACTERS.length * 2 + SCENES.length + PROPS.length} pictures`);
  console.log(`bare first step + first storyboard: ${fb.toFixed(1)} ms [${list(firstBare)}]`);
  console.log(`section open to the first card:     ${fc.toFixed(1)} ms [${list(firstCard)}]  ratio ${formatRatios(pairRatios(firstCard, firstBare))} (target ≤ 2)`);
  console.log(`bare calls of the whole load at once: ${ab.toFixed(1)} ms [${list(allBare)}]`);
  console.log(`shot cards in the page after the load: ${cardsInPage}`);
  console.log(`next frame after the load (page busy): ${median(settleTimes).toFixed(0)} ms [${list(settleTimes)}]`);
  console.log(`section open to "分镜脚本已加载":     ${lt.toFixed(1)} ms [${list(loadedTimes)}]  ratio ${formatRatios(pairRatios(loadedTimes, allBare))} (target ≤ 2)`);
});
