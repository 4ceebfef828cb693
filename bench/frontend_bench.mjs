// Front-end bundle size (gzip) and time from navigation to the first rendered view, side by side with the
// skeleton probe page, in the real application under Xvfb:
//   xvfb-run -a dbus-run-session -- node bench/frontend_bench.mjs
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { startApp } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dist = path.join(root, 'frontend/dist');

function gzipSizes() {
  const out = { js: 0, css: 0 };
  for (const name of fs.readdirSync(path.join(dist, 'assets'))) {
    const kind = name.endsWith('.js') ? 'js' : name.endsWith('.css') ? 'css' : null;
    if (kind) out[kind] += zlib.gzipSync(fs.readFileSync(path.join(dist, 'assets', name)), { level: 9 }).length;
  }
  return out;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const app = await startApp();
try {
  const measure = async (url) => {
    const times = [];
    for (let i = 0; i < 7; i++) {
      await app.wd.navigate(url);
      const t = await waitFor(async () => {
        const r = await app.wd.run(`
          const el = document.querySelector('[data-view]') || document.querySelector('#invoke-probe');
          if (!el) return null;
          const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
          return paint ? paint.startTime : performance.now();`);
        return r.ok && r.value != null ? r.value : null;
      });
      times.push(t);
    }
    return median(times);
  };
  const shell = await measure('app://localhost/index.html');
  const probe = await measure('app://localhost/index.html?view=probe');
  const sizes = gzipSizes();
  console.log(`bundle (gzip): js ${(sizes.js / 1024).toFixed(1)} KiB, css ${(sizes.css / 1024).toFixed(1)} KiB`);
  console.log(`first view: shell ${shell.toFixed(1)} ms, probe page ${probe.toFixed(1)} ms, ratio ${(shell / probe).toFixed(2)}`);
} finally {
  await app.stop();
}
