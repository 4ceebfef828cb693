// Loading the free generation task history: 1,000 task records (500 free images, 500 free videos)
// loaded by the free image and the free video section's "刷新任务", side by side with the same
// 1,000 read_project_text_file calls made at once from the page, in the real application under Xvfb;
// goal: each section's load at most 1.5x the bare reads.
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/free_tasks_bench.mjs
// A load is timed from the click to the first animation frame after the history header shows the
// counts and the refresh button is enabled again.
// Method: one untimed pair of legs warms the page, the host and the file cache; then RUNS pairs,
// the order of the two legs alternating from pair to pair, each leg started on a settled page
// (two frames and a short idle). The figure is the median of the pairs' ratios: the machine's
// load and garbage collection move both legs of a pair alike, far less so the medians of the legs.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { waitFor } from '../e2e/lib/webdriver.mjs';
import { BENCH_RUNS as RUNS, median, withWorkspaceBench } from './lib/workspaceBench.mjs';

const COUNT = 1000;

const two = (n) => String(n).padStart(2, '0');
function stampOf(date) {
  return `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}_${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}_${String(date.getMilliseconds()).padStart(3, '0')}`;
}

// Finished records of both kinds, a day old, so no load rewrites one.
function seed(projectPath) {
  const dir = path.join(projectPath, 'task_records');
  fs.mkdirSync(dir, { recursive: true });
  const names = [];
  const start = Date.now() - 86_400_000;
  for (let i = 0; i < COUNT; i++) {
    const stamp = stampOf(new Date(start + i * 1000));
    const image = i % 2 === 0;
    const id = image ? `task_${stamp}` : `task_${stamp}_001`;
    const record = image
      ? { task_id: id, timestamp: stamp, task_type: 'free_image_generation', status: 'failed', image_path: `output/images/free_images/free_image_${stamp}.png`,
          params: { prompt: `画面 ${i}`, mode: 'text_to_image', aspect_ratio: '16:9', width: 2560, height: 1440, model_config: { name: '香蕉图片', service: 'nanobanana', task_code: 'nanobanana_image' }, reference_images: [] },
          error: '模型繁忙' }
      : { task_id: id, timestamp: `${stamp}_001`, task_type: 'free_video_generation', status: 'failed', output_path: `videos/reference_video_${stamp}_001.mp4`,
          params: { prompt: `视频 ${i}`, mode: 'reference_image', aspect_ratio: '9:16', duration: 5, model_config: { name: 'Seedance 2.5' }, image_files: [], video_files: [], audio_files: [] },
          error: '模型繁忙' };
    fs.writeFileSync(path.join(dir, `${id}.json`), `${JSON.stringify(record, null, 2)}\n`);
    names.push(`task_records/${id}.json`);
  }
  return names;
}

const READS = `
  const [projectId, paths] = args;
  const t0 = performance.now();
  const texts = await Promise.all(paths.map((relativePath) => window.__LUMETRA__.invoke('read_project_text_file', { projectId, relativePath })));
  if (texts.length !== paths.length) throw new Error('missing reads');
  return performance.now() - t0;`;

// Lets the last leg's frames, timers and collection end before the next starts.
const SETTLE = `return await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => resolve(true), 50))));`;

const REFRESH = `
  const [selector, expected] = args;
  const section = document.querySelector(selector);
  const button = [...section.querySelectorAll('button')].find((b) => b.innerText.includes('刷新任务'));
  const t0 = performance.now();
  button.click();
  await new Promise((r) => setTimeout(r, 0));
  return await new Promise((resolve, reject) => {
    const check = () => {
      if (!button.disabled && section.innerText.includes(expected)) requestAnimationFrame(() => resolve(performance.now() - t0));
      else if (performance.now() - t0 > 60000) reject(new Error('the load never finished'));
      else setTimeout(check, 1);
    };
    check();
  });`;

await withWorkspaceBench({ project: { projectName: 'BenchTasks' }, seed }, async ({ wd, project, seeded: paths }) => {
  const sections = [
    ['free images', 'premium-pipeline-free-image', '[data-testid=free-image-section]', '500 个历史任务'],
    ['free videos', 'premium-pipeline-free-video', '[data-testid=free-video-section]', '500 个历史任务'],
  ];
  const results = {};
  for (const [name, id, selector, expected] of sections) {
    await wd.click(await wd.find(`nav [data-section-id="${id}"]`));
    await waitFor(() => wd.execute('return !!document.querySelector(arguments[0]) && document.querySelector(arguments[0]).innerText.includes(arguments[1])', [selector, expected]), { timeout: 60000 });
    const leg = async (script, args) => {
      await wd.run(SETTLE, []);
      const r = await wd.run(script, args);
      if (!r.ok) throw new Error(r.error);
      return r.value;
    };
    const readsLeg = () => leg(READS, [project.id, paths]);
    const loadLeg = () => leg(REFRESH, [selector, expected]);
    await readsLeg();
    await loadLeg();
    const reads = [];
    const loads = [];
    const ratios = [];
    for (let i = 0; i < RUNS; i++) {
      let r, l;
      if (i % 2 === 0) {
        r = await readsLeg();
        l = await loadLeg();
      } else {
        l = await loadLeg();
        r = await readsLeg();
      }
      reads.push(r);
      loads.push(l);
      ratios.push(l / r);
    }
    results[name] = { reads, loads, ratios };
  }
  const ms = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
  for (const [name, { reads, loads, ratios }] of Object.entries(results)) {
    const ratio = median(ratios);
    console.log(
      `${name}: ${COUNT} records loaded in ${median(loads).toFixed(0)} ms; ${COUNT} reads at once ${median(reads).toFixed(0)} ms; ` +
        `ratio ${ratio.toFixed(2)} (median of ${ratios.length} pairs, ${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}; goal <= 1.5) ${ratio <= 1.5 ? 'OK' : 'OVER'}`,
    );
    console.log(`  loads ${ms(loads)}; reads ${ms(reads)}`);
  }
  console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
});
