// Opening the video-clip section of a project of 10 parts × 10 confirmed groups, whose references
// (40 pictures, 12 reference videos, 12 voices, real media made by ffmpeg) lie on disk, in the real
// web view: from the click on the section to every shown card's reference plan "ready", side by side
// with the floor of the same work: the two bundle reads from the same page, then one raw ffprobe per
// distinct path, all at once (the plans' probes go through the application's paced media command,
// whose pacing is the Parts' own limit; it is timed and reported apart, not put in the anchor).
// Target: at most 2×, and ten opens in a row with the tenth no slower than the first (media
// elements a view leaves behind would pile up over the opens: their count and the web processes'
// memory are printed after the first and the last open).
// The window keeps a probed duration per file time, so only the first open of a window waits for
// the paced probes; that open (the warm-up, which also loads the section's code) is printed apart
// beside its own anchor.
// Every group holds four speaking roles, so each plan converts one role into its reference video.
//   LUMETRA_APP=build/release/lumetra xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     node bench/video_clip_bench.mjs
import { createHash } from 'node:crypto';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { waitFor } from '../e2e/lib/webdriver.mjs';
import { BENCH_RUNS as RUNS, median, PNG_1PX as png, webProcessMemory, withWorkspaceBench } from './lib/workspaceBench.mjs';

const PARTS = 10;
const GROUPS = 10;
const SHOTS = 4;
const SECTION = 'premium-pipeline-video-clips';
const pad = (n) => String(n).padStart(2, '0');
const load = () => os.loadavg().map((v) => v.toFixed(1)).join(' ');

const ROLES = Array.from({ length: 12 }, (_, i) => `角色${pad(i + 1)}`);
const SCENES = Array.from({ length: 10 }, (_, i) => `场景${pad(i + 1)}`);
const PROPS = Array.from({ length: 18 }, (_, i) => `道具${pad(i + 1)}`);

// The signature the section recomputes: SHA-1 of the group map's canonical JSON, keys in locale order.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    const keys = Object.keys(value).sort((a, b) => a.localeCompare(b, 'zh-CN'));
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}
const signature = (map) => createHash('sha1').update(canonical(map), 'utf8').digest('hex');

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
}

function seed(projectPath) {
  const file = (rel) => {
    const target = path.join(projectPath, rel);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    return target;
  };
  const write = (rel, data) => fs.writeFileSync(file(rel), typeof data === 'string' || Buffer.isBuffer(data) ? data : JSON.stringify(data, null, 2));
  for (const role of ROLES) write(`assets/characters/multi-view/${role}_three_view.png`, png);
  for (const scene of SCENES) write(`assets/scene/scene_${scene}.png`, png);
  for (const prop of PROPS) write(`assets/props/prop_${prop}.png`, png);
  ROLES.forEach((role, i) => {
    const seconds = 1 + (i % 3);
    ffmpeg('-f', 'lavfi', '-i', `color=c=blue:s=64x48:r=5:d=${seconds}`, '-f', 'lavfi', '-i', `sine=frequency=300:duration=${seconds}`, '-shortest', '-pix_fmt', 'yuv420p', file(`assets/characters/videos/${role}.mp4`));
    ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=400:duration=1.5', file(`assets/characters/voices/${role}.wav`));
  });
  write('assets/script/step1_out.json', { characters: ROLES.map((name) => ({ name, description: `${name}的外貌` })) });
  const now = Math.floor(Date.now() / 1000);
  const parts = {};
  for (let p = 1; p <= PARTS; p += 1) {
    const scenes = [];
    const groups = {};
    for (let g = 1; g <= GROUPS; g += 1) {
      const ids = [];
      for (let k = 0; k < SHOTS; k += 1) {
        const n = (g - 1) * SHOTS + k + 1;
        const id = `EP${pad(p)}_SC${pad(n)}`;
        const role = ROLES[(p + g + k * 3) % ROLES.length];
        ids.push(id);
        scenes.push({
          scene_number: id,
          scene_title: `镜头${n}`,
          duration: 3,
          narrator_instructions: role,
          voice_type: '张嘴说话',
          voice_content: `${role}的台词`,
          scene_description: '画面',
          characters: [role],
          sets: [SCENES[(p + g) % SCENES.length]],
          props: [PROPS[(p + g + k) % PROPS.length]].slice(0, k < 2 ? 1 : 0),
        });
      }
      groups[String(g)] = { group: ids };
    }
    write(`assets/script/voice_scenes_out_part${pad(p)}.json`, `${JSON.stringify({ chapters: [{ chapter_number: p, chapter_title: `第${p}集`, scenes }] }, null, 2)}\n`);
    write(`assets/script/video_group_part${pad(p)}.json`, groups);
    const sig = signature(groups);
    parts[String(p)] = {
      current_signature: sig,
      current_mode: 'AI 帮我分组',
      current_profile_id: 'standard-15s',
      current_generated_at: now,
      confirmed_signature: sig,
      confirmed_mode: 'AI 帮我分组',
      confirmed_profile_id: 'standard-15s',
      confirmed_generated_at: now,
      confirmed_at: now,
    };
  }
  write('assets/script/video_group_confirmation.json', { parts, needs_regroup_parts: [] });
}

const INDEX_DIRS = [
  'assets/characters',
  'assets/characters/multi-view',
  'assets/characters/videos',
  'assets/characters/videos/thumbnails',
  'assets/characters/videos/.thumbnails',
  'assets/characters/voices',
  'assets/wardrobe',
  'assets/scene',
  'assets/scenes',
  'assets/props',
];

await withWorkspaceBench({ project: { projectName: 'VideoClipBench' }, seed, section: SECTION }, async ({ wd, app, project, otherSection: other }) => {
  const script = [];
  for (let p = 1; p <= PARTS; p += 1) script.push(`assets/script/voice_scenes_out_part${pad(p)}.json`, `assets/script/video_group_part${pad(p)}.json`, `assets/script/video_group_prompt_part${pad(p)}.json`);
  const probed = [...ROLES.map((role) => `${project.projectPath}/assets/characters/videos/${role}.mp4`), ...ROLES.map((role) => `${project.projectPath}/assets/characters/voices/${role}.wav`)];
  const reads = async () =>
    (
      await wd.run(
        `const [projectId, dirs, paths] = args;
        const call = (cmd, a) => window.__LUMETRA__.invoke(cmd, a).catch(() => null);
        const started = performance.now();
        await call("read_project_file_bundle", { projectId, relativeDirs: ["assets/script"], relativePaths: ["assets/script/video_group_confirmation.json"] });
        await call("read_project_file_bundle", { projectId, relativeDirs: dirs, relativePaths: paths });
        return performance.now() - started;`,
        [project.id, INDEX_DIRS, ['output/videos/reference_to_video_clip_index.json', 'output/videos/reference_to_video_clip_failure_index.json', 'assets/script/step1_out.json', ...script]],
      )
    ).value;
  const ffprobe = (file) =>
    new Promise((resolve, reject) =>
      execFile('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'default=nw=1:nk=1', file], (error) => (error ? reject(error) : resolve())),
    );
  const rawProbes = async () => {
    const started = performance.now();
    await Promise.all(probed.map(ffprobe));
    return performance.now() - started;
  };
  // The same probes through the application's paced command, as the plans make them.
  const pacedProbes = async () =>
    (
      await wd.run(
        `const [probed] = args;
        const started = performance.now();
        await Promise.all(probed.map((path) => window.__LUMETRA__.invoke("media_get_duration", { path }).catch(() => null)));
        return performance.now() - started;`,
        [probed],
      )
    ).value;
  const bare = async () => (await reads()) + (await rawProbes());

  // From the click on the section to every shown card's plan ready, with a frame painted.
  let cards = 0;
  const open = async () => {
    await wd.click(await wd.find(`nav [data-section-id="${other}"]`));
    await waitFor(() => wd.execute('return !document.querySelector("[data-testid=video-group-card]")'), { timeout: 30000, interval: 10 });
    const started = await wd.execute(`const at = performance.now(); document.querySelector('nav [data-section-id="${SECTION}"]').click(); return at;`);
    const done = await waitFor(
      async () => {
        const r = await wd.run(`
          const cards = document.querySelectorAll("[data-testid=video-group-card]");
          const plans = document.querySelectorAll("[data-testid=video-group-card] [data-testid=group-reference-plan]");
          if (!cards.length || plans.length !== cards.length || [...plans].some((p) => p.getAttribute("data-plan-status") === "loading")) return null;
          await new Promise((resolve) => requestAnimationFrame(() => resolve()));
          return [performance.now(), cards.length, [...plans].filter((p) => p.getAttribute("data-plan-status") === "ready").length];`);
        return r.ok && r.value != null ? r.value : null;
      },
      { timeout: 120000, interval: 5 },
    );
    cards = done[1];
    if (done[2] !== done[1]) throw new Error(`${done[1] - done[2]} of ${done[1]} plans ended in an error`);
    return done[0] - started;
  };

  // What the opens leave in the page: media elements and the web processes' memory.
  const leftovers = async () => {
    const [videos, audios] = await wd.execute('return [document.querySelectorAll("video").length, document.querySelectorAll("audio").length]');
    return `${videos} <video>, ${audios} <audio>, web processes ${(webProcessMemory(app.home) / 2 ** 20).toFixed(0)} MiB`;
  };

  await bare();
  // Warm-up: the section's code loads once, and the window learns the durations (paced probes).
  const coldAnchor = await bare();
  const coldOpen = await open();
  const coldLoad = load();
  const OPENS = Math.max(RUNS, 10);
  const bareTimes = [];
  const pacedTimes = [];
  const openTimes = [];
  const ratios = [];
  const loads = [];
  let afterFirst = '';
  for (let i = 0; i < OPENS; i += 1) {
    const anchor = await bare();
    const opened = await open();
    bareTimes.push(anchor);
    openTimes.push(opened);
    ratios.push(opened / anchor);
    loads.push(load());
    if (i === 0) afterFirst = await leftovers();
    pacedTimes.push(await pacedProbes());
  }
  const b = median(bareTimes);
  const o = median(openTimes);
  console.log(`first open of the window (code load, durations probed through the paced command): ${coldOpen.toFixed(1)} ms against its anchor ${coldAnchor.toFixed(1)} ms, ${(coldOpen / coldAnchor).toFixed(2)}× (load ${coldLoad})`);
  console.log(`anchor (2 bundle reads from the page, ${probed.length} raw ffprobe runs at once): ${b.toFixed(1)} ms [${bareTimes.map((t) => t.toFixed(0)).join(', ')}]`);
  console.log(`the same probes through the paced media command (reported apart): ${median(pacedTimes).toFixed(1)} ms [${pacedTimes.map((t) => t.toFixed(0)).join(', ')}]`);
  console.log(`video-clip section, ${PARTS} parts × ${GROUPS} confirmed groups, to every shown plan ready: ${o.toFixed(1)} ms [${openTimes.map((t) => t.toFixed(0)).join(', ')}]`);
  console.log(`cards with a ready plan: ${cards}`);
  console.log(`per-pair ratio: median ${median(ratios).toFixed(2)}× (${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}; target ≤ 2)`);
  console.log(`open ${OPENS} against open 1: ${(openTimes[OPENS - 1] / openTimes[0]).toFixed(2)}× (target ≤ 1)`);
  console.log(`after open 1: ${afterFirst}; after open ${OPENS}: ${await leftovers()}`);
  console.log(`load (1, 5, 15 min) per pair: ${loads.join(' | ')}`);
});
