// What the workspace benchmarks share: the development member service and the application, a
// signed-in user, one new project seeded with files, and its workspace window open.
import { homeProcesses, procFile, startApp, startDevService } from '../../e2e/lib/app.mjs';
import { createProject, openWorkspace, signIn } from '../../e2e/lib/workspace.mjs';
import { waitFor } from '../../e2e/lib/webdriver.mjs';

export const BENCH_RUNS = Number(process.env.BENCH_RUNS || 5);

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A 1 × 1 PNG, for pictures whose content does not matter.
export const PNG_1PX = Buffer.from(
  '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360f8cfc0f01f0005fe02fea7d6a4a10000000049454e44ae426082',
  'hex',
);

/**
 * Starts the service and the application (`env` added to the application's environment), signs
 * in, creates the project (`project` is the create_project input over the defaults of
 * e2e/lib/workspace.mjs), runs `seed(projectPath, project)` and opens the workspace window; then
 * `body({ wd, app, service, project, seeded, otherSection })`, where `seeded` is what `seed`
 * returned and `otherSection` the id of a section in the window's menu other than `section`.
 * Stops the application and the service afterwards.
 */
export async function withWorkspaceBench({ project: input = {}, seed, section, env = {} } = {}, body) {
  const service = await startDevService();
  let app;
  try {
    app = await startApp({ env: { ...env, LUMETRA_API_BASE_URL: service.baseUrl } });
  } catch (error) {
    service.stop();
    throw error;
  }
  const { wd } = app;
  try {
    await signIn(wd);
    const project = await createProject(wd, input);
    const seeded = seed ? await seed(project.projectPath, project) : undefined;
    await openWorkspace(wd);
    const otherSection = await wd.execute(
      'return [...document.querySelectorAll("nav [data-section-id]")].map((n) => n.getAttribute("data-section-id")).find((id) => id !== arguments[0]) ?? null',
      [section ?? null],
    );
    return await body({ wd, app, service, project, seeded, otherSection });
  } finally {
    await app.stop();
    service.stop();
  }
}

/**
 * Ratios of runs taken in pairs (each side measured right after the other, so both saw the same
 * machine): their median and range. A ratio of medians would hide how far single pairs stray.
 */
export function pairRatios(side, anchor) {
  const ratios = side.map((t, i) => t / anchor[i]).filter(Number.isFinite);
  const sorted = [...ratios].sort((a, b) => a - b);
  return { median: median(ratios), min: sorted[0], max: sorted[sorted.length - 1], ratios };
}

export const formatRatios = (r) => `${r.median.toFixed(2)}× per pair (${r.min.toFixed(2)}–${r.max.toFixed(2)})`;

/**
 * The workspace's refresh: the sections get a new load cache scope, so the next open loads cold. It
 * only refreshes the project summary while a task runs (another section may still be loading): then
 * it tries again.
 */
export async function refreshWorkspace(wd) {
  const refusals = () => wd.execute('return [...document.querySelectorAll("[data-sonner-toast]")].filter((t) => t.innerText.includes("当前有任务运行中")).length');
  const selector = 'main > header button[aria-label="刷新"]';
  for (let attempt = 0; attempt < 20; attempt++) {
    const before = await refusals();
    await wd.click(await wd.find(selector));
    await waitFor(() => wd.execute('return document.querySelector(arguments[0])?.disabled === false', [selector]), { timeout: 30000, interval: 10 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    if ((await refusals()) <= before) return;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  throw new Error('the workspace refused every refresh: a task kept running');
}

// The resident memory of the web processes started for this application's home (each inherits the
// home in its environment), in bytes.
export function webProcessMemory(home) {
  let total = 0;
  for (const pid of homeProcesses(home, (comm) => comm.startsWith('WebKitWebProc'))) {
    const rss = /VmRSS:\s+(\d+) kB/.exec(procFile(pid, 'status'));
    if (rss) total += Number(rss[1]) * 1024;
  }
  return total;
}
