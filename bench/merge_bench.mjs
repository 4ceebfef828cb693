// The merge road in the real application against a plain script running the same tools:
// 2 episodes x 12 clips (720x1280, 4 s, 24 and 30 fps), subtitles off, label on. The application
// side is timed in the page from the click on "开始合成" to its success line; the script runs the
// argument vectors the media engine builds for that road (size probes; per clip the preprocessing's
// audio probe and its ffmpeg run, 6 clips at a time; per episode the concatenation and the label
// with the font the engine picks) through a limiter of the same size and start gap, each start at
// least the gap after the one before, as the engine's limiter keeps them. That script is the floor
// of the same work: the merge cannot finish before the same processes, paced alike, have run.
// Goal: app / script <= 1.10 at limit 6, gap 0 and at the limiter's defaults (2, 500 ms), each the
// median of per-pair ratios; the two sides alternate run by run, the order flipped every pair.
// After a merge the application goes on with work of its own (the project list's card statistics
// probe every clip, the merged videos get thumbnails); each side starts only once no tool process
// of the application is left, so that work lands on neither side's time.
// Beside each side the CPU its application processes (UI, web processes, not its tools) and the X
// server used meanwhile is printed in cores: the merge shows its progress while it runs, and under
// software rendering each frame of it is drawn on the CPU the tools share; the script draws nothing.
//
//   LUMETRA_APP=build/release/lumetra xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     node bench/merge_bench.mjs            (LUMETRA_BENCH_RUNS=N pairs per setting, default 3;
//                                            LUMETRA_BENCH_SETTINGS="2/500" one setting only)
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { homeProcesses, invoke, listProcesses, procFile } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { withWorkspaceBench } from './lib/workspaceBench.mjs';

const RUNS = Number(process.env.LUMETRA_BENCH_RUNS || 3);
const EPISODES = ['EP01', 'EP02'];
const CLIPS = 12;
const LABEL = '故事纯属虚构 无不良引导';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-merge-bench-'));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

// ---- inputs -----------------------------------------------------------------------------

const clipName = (episode, i) => `${episode}_GROUP${i + 1}_4s.mp4`;
const clipsDir = path.join(work, 'clips');
for (const episode of EPISODES) {
  fs.mkdirSync(path.join(clipsDir, episode), { recursive: true });
  for (let i = 0; i < CLIPS; i++) {
    const fps = i % 2 ? 30 : 24;
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=s=720x1280:r=${fps}:d=4`, '-f', 'lavfi', '-i', 'sine=f=440:d=4', '-shortest',
      '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', path.join(clipsDir, episode, clipName(episode, i))]);
  }
}

// ---- the script -------------------------------------------------------------------------

function limiter(limit, gapMs) {
  let active = 0;
  let lastStart = 0;
  let starts = Promise.resolve();
  const waiting = [];
  const acquire = async () => {
    if (active >= limit) await new Promise((r) => waiting.push(r));
    else active++;
    // Starts are taken one after another, so two waiters never start within one gap.
    const turn = starts.then(async () => {
      const wait = lastStart + gapMs - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      lastStart = Date.now();
    });
    starts = turn;
    await turn;
  };
  const release = () => {
    const next = waiting.shift();
    if (next) next();
    else active--;
  };
  return async (tool, args) => {
    await acquire();
    try {
      return await new Promise((resolve, reject) => {
        const child = spawn(tool, args, { stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '';
        child.stdout.on('data', (d) => (out += d));
        child.stderr.on('data', () => undefined);
        child.on('close', (code) => (code === 0 ? resolve(out) : reject(new Error(`${tool} exited ${code}`))));
      });
    } finally {
      release();
    }
  };
}

async function mapLimit(items, limit, fn) {
  let next = 0;
  const out = [];
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await fn(items[i], i);
    }
  }));
  return out;
}

const standardize = (w, h) => `scale=${w}:${h}:force_original_aspect_ratio=decrease,pad=${w}:${h}:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25`;
// The engine's font for labels on Linux: the first of its system fonts that exists.
const LABEL_FONT = ['/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc', '/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc',
  '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc', '/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'].find((f) => fs.existsSync(f));
const labelFilter = (text, size) =>
  `drawtext=text='${text.replace(/'/g, "'''")}':fontsize=${size}:fontcolor=white:x=10:y=10:shadowcolor=black:shadowx=1:shadowy=1${LABEL_FONT ? `:fontfile='${LABEL_FONT}'` : ''}`;
const dims = ['-v', 'quiet', '-print_format', 'json', '-show_streams', '-select_streams', 'v:0'];
const audio = ['-v', 'quiet', '-select_streams', 'a', '-show_entries', 'stream=index', '-of', 'csv=p=0'];

async function scriptRun(limit, gapMs) {
  const run = limiter(limit, gapMs);
  const out = fs.mkdtempSync(path.join(work, 'script-'));
  const started = performance.now();
  const sizes = await mapLimit(EPISODES, 3, (episode) =>
    mapLimit([...Array(CLIPS).keys()], 6, async (i) => JSON.parse(await run('ffprobe', [...dims, path.join(clipsDir, episode, clipName(episode, i))])).streams[0]),
  );
  for (const [e, episode] of EPISODES.entries()) {
    const { width, height } = sizes[e][0];
    const processed = await mapLimit([...Array(CLIPS).keys()], 6, async (i) => {
      const input = path.join(clipsDir, episode, clipName(episode, i));
      const output = path.join(out, `${episode}_${i}_processed_source.mp4`);
      // The engine probes no size here: the episode's size is given.
      const hasAudio = (await run('ffprobe', [...audio, input])).trim() !== '';
      const args = ['-i', input];
      if (!hasAudio) args.push('-f', 'lavfi', '-i', 'anullsrc=channel_layout=stereo:sample_rate=44100');
      args.push('-vf', standardize(width, height), '-c:v', 'libx264', '-pix_fmt', 'yuv420p');
      args.push(...(hasAudio ? ['-map', '0:v:0', '-map', '0:a:0'] : ['-map', '0:v:0', '-map', '1:a:0', '-shortest']));
      args.push('-ar', '44100', '-ac', '2', '-c:a', 'aac', '-b:a', '192k', '-y', output);
      await run('ffmpeg', args);
      return output;
    });
    const list = path.join(out, `${episode}.txt`);
    fs.writeFileSync(list, processed.map((p) => `file '${p.replace(/'/g, "'\\''")}'\n`).join(''));
    const joined = path.join(out, `${episode}_label_source.mp4`);
    await run('ffmpeg', ['-f', 'concat', '-safe', '0', '-i', list, '-c', 'copy', '-y', joined]);
    await run('ffmpeg', ['-i', joined, '-vf', labelFilter(LABEL, 16), '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '192k', '-y', path.join(out, `${episode}.mp4`)]);
  }
  const ms = performance.now() - started;
  fs.rmSync(out, { recursive: true, force: true });
  return ms;
}

// ---- the application --------------------------------------------------------------------

// How many ffmpeg or ffprobe runs name a file in the application's home.
function appToolRuns(home) {
  return listProcesses((pid, comm) => (comm === 'ffmpeg' || comm === 'ffprobe') && procFile(pid, 'cmdline').includes(home)).length;
}

// CPU seconds used so far by the application's own processes (every process started for its home
// but its tools) and by the X server it draws on.
function appCpuSeconds(home) {
  const display = process.env.DISPLAY;
  const tick = 100; // USER_HZ on Linux
  // Its tools are the work both sides share; the driver is the bench's own.
  const own = homeProcesses(home, (comm) => comm !== 'ffmpeg' && comm !== 'ffprobe' && comm !== 'WebKitWebDriver');
  const server = listProcesses((pid, comm) => comm === 'Xvfb' && procFile(pid, 'cmdline').split('\0').includes(display));
  let total = 0;
  for (const pid of [...own, ...server]) {
    const stat = procFile(pid, 'stat');
    if (!stat) continue;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    total += (Number(fields[11]) + Number(fields[12])) / tick;
  }
  return total;
}

// Waits until the application has run no tool for 3 s (its limiter spaces starts at most 500 ms
// apart at the defaults, and a few of its own steps sit between them).
async function appQuiet(home) {
  const deadline = Date.now() + 300000;
  let quietSince = Date.now();
  while (Date.now() < deadline) {
    if (appToolRuns(home) > 0) quietSince = Date.now();
    else if (Date.now() - quietSince >= 3000) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the application kept running media tools for 5 minutes');
}

// The merge section of a project holding the clips, in an application with the given limiter; each
// `run()` merges both episodes again and answers the time from the click to the success line.
function withMergeApp(limit, gapMs, body) {
  return withWorkspaceBench(
    {
      env: { LUMETRA_MEDIA_PROCESS_LIMIT: String(limit), LUMETRA_MEDIA_PROCESS_START_GAP_MS: String(gapMs) },
      project: { projectName: 'MergeBench', videoResolution: { width: 720, height: 1280, aspectRatio: '9:16', description: '竖屏 9:16', name: '720_1280' } },
      seed: (projectPath) => {
        for (const episode of EPISODES) fs.cpSync(path.join(clipsDir, episode), path.join(projectPath, 'output/videos', episode), { recursive: true });
      },
    },
    async ({ wd, app, project }) => {
      // The tools are found once per process; the script never looks for them.
      await invoke(wd, 'media_get_tool_paths', {});
      await wd.click(await wd.find('nav [data-section-id="premium-pipeline-video-merge"]'));
      await waitFor(() => wd.execute('return document.querySelectorAll("[data-testid=video-merge-section] article[data-episode]").length === 2'), { timeout: 30000 });
      await wd.click(await wd.find('[data-testid=merge-add-label]'));
      // Every run merges both episodes again.
      await wd.click(await wd.find('[data-testid=merge-skip-merged]'));
      const quiet = () => appQuiet(app.home);
      const run = async () => {
        await quiet();
        fs.rmSync(path.join(project.projectPath, 'output/merged_videos'), { recursive: true, force: true });
        await wd.click(await wd.find('nav [data-section-id="premium-pipeline-video-merge"]'));
        await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=merge-start]:not([disabled])")'), { timeout: 30000 });
        await wd.execute(`window.__mergeBench = { start: 0, end: 0 };
          window.addEventListener("workspace-status-update", (e) => {
            const l = e.detail;
            if (!window.__mergeBench.end && l.state === "success" && l.message === "视频合成完成") window.__mergeBench.end = performance.now();
          });
          window.__mergeBench.start = performance.now();
          document.querySelector("[data-testid=merge-start]").click();`);
        const cpuBefore = appCpuSeconds(app.home);
        // The end is stamped in the page; the polling only finds it, so it stays sparse.
        const result = await waitFor(() => wd.execute('return window.__mergeBench.end ? window.__mergeBench : null'), { timeout: 900000, interval: 250 });
        const cpuSeconds = appCpuSeconds(app.home) - cpuBefore;
        // The run reloads the list; the merged files are taken away before the next run.
        await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=merge-start]:not([disabled])")'), { timeout: 60000 });
        const ms = result.end - result.start;
        return { ms, cores: cpuSeconds / (ms / 1000) };
      };
      return body(run, quiet, () => appCpuSeconds(app.home));
    },
  );
}

// ---- side by side -----------------------------------------------------------------------

const report = [];
const SETTINGS = process.env.LUMETRA_BENCH_SETTINGS
  ? process.env.LUMETRA_BENCH_SETTINGS.split(',').map((s) => s.split('/').map(Number))
  : [[6, 0], [2, 500]];
for (const [limit, gap] of SETTINGS) {
  const pairs = await withMergeApp(limit, gap, async (appRun, appQuiet, appCpu) => {
    const list = [];
    // The script's time and the cores the application and the X server used meanwhile.
    const script = async () => {
      const before = appCpu();
      const ms = await scriptRun(limit, gap);
      return { ms, cores: (appCpu() - before) / (ms / 1000) };
    };
    for (let r = 0; r < RUNS; r++) {
      let app;
      let anchor;
      if (r % 2) {
        app = await appRun();
        await appQuiet();
        anchor = await script();
      } else {
        await appQuiet();
        anchor = await script();
        app = await appRun();
      }
      list.push({ appMs: app.ms, scriptMs: anchor.ms, ratio: app.ms / anchor.ms, appCores: app.cores, scriptCores: anchor.cores });
      console.log(`  limit ${limit}, gap ${gap} ms, pair ${r + 1}: app ${Math.round(app.ms)} ms, script ${Math.round(anchor.ms)} ms, ${(app.ms / anchor.ms).toFixed(3)}, load ${os.loadavg()[0].toFixed(1)}; application and X server ${app.cores.toFixed(2)} cores during the app, ${anchor.cores.toFixed(2)} during the script`);
    }
    return list;
  });
  const ratios = pairs.map((p) => p.ratio);
  report.push({
    limit,
    gapMs: gap,
    appMs: Math.round(median(pairs.map((p) => p.appMs))),
    scriptMs: Math.round(median(pairs.map((p) => p.scriptMs))),
    ratio: Number(median(ratios).toFixed(3)),
    min: Number(Math.min(...ratios).toFixed(3)),
    max: Number(Math.max(...ratios).toFixed(3)),
    appCores: Number(median(pairs.map((p) => p.appCores)).toFixed(2)),
    scriptCores: Number(median(pairs.map((p) => p.scriptCores)).toFixed(2)),
  });
}
fs.rmSync(work, { recursive: true, force: true });
const load = os.loadavg().map((x) => x.toFixed(1)).join(' ');
for (const r of report) {
  console.log(`merge 2x${CLIPS} clips, limit ${r.limit}, gap ${r.gapMs} ms: app ${r.appMs} ms, script ${r.scriptMs} ms, per-pair ratio ${r.ratio} (${r.min}-${r.max}, ${RUNS} pairs; goal <= 1.10: ${r.ratio <= 1.1 ? 'met' : 'missed'}), load ${load}; application and X server ${r.appCores} cores during the app, ${r.scriptCores} during the script`);
}
console.log(JSON.stringify(report));
