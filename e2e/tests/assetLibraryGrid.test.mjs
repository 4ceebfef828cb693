// A large asset library in the real web view: its cards stand as one grid however far it is
// scrolled, the last and first cards show with their pictures when scrolled to, and a library shown
// again in a window that changed size meanwhile paints its first frame in the new columns.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openWorkspace, signIn } from '../lib/workspace.mjs';

const SECTION = 'premium-pipeline-assets';
const COUNT = 120;
// The window's width when widened (the workspace window does not narrow below 1400 px).
const WIDER = 1900;
const PNG_1PX = Buffer.from(
  '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360f8cfc0f01f0005fe02fea7d6a4a10000000049454e44ae426082',
  'hex',
);
const names = (prefix) => Array.from({ length: COUNT }, (_, i) => `${prefix}${String(i + 1).padStart(3, '0')}`);

// The cards in the page, grouped by their top edge: [top, bottom, [left, width] of each card].
const ROWS = `const rows = new Map();
  for (const card of document.querySelectorAll("[data-section-id=${SECTION}] [data-asset-id]")) {
    const r = card.getBoundingClientRect();
    const top = Math.round(r.top);
    if (!rows.has(top)) rows.set(top, { top, bottom: Math.round(r.bottom), cells: [] });
    rows.get(top).cells.push([Math.round(r.left), Math.round(r.width)]);
  }
  return [...rows.values()].sort((a, b) => a.top - b.top);`;

describe('a large asset library', () => {
  let service;
  let app;
  let wd;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    const project = await createProject(wd, { projectName: 'AssetGrid' });
    const write = (rel, data) => {
      const file = path.join(project.projectPath, rel);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, data);
    };
    write('assets/script/props.json', JSON.stringify({ props: names('道具').map((name) => ({ name, description: `${name}的样子` })) }));
    for (const name of names('道具')) write(`assets/props/prop_${name}.png`, PNG_1PX);
    await openWorkspace(wd);
    await wd.click(await wd.find(`nav [data-section-id="${SECTION}"]`));
    await waitFor(() => wd.execute(`return !!document.querySelector('[data-asset-id] [data-picture-path="assets/props/prop_道具001.png"]')`), { timeout: 30000 });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  const scroller = 'document.querySelector("[data-testid=workspace-content]")';
  const scrollTo = (where) => wd.execute(`const s = ${scroller}; s.scrollTop = ${where === 'end' ? 's.scrollHeight' : 0}; return s.scrollTop;`);
  const cardShown = (name) =>
    waitFor(() => wd.execute(`return [...document.querySelectorAll("[data-asset-id]")].some((c) => c.innerText.includes(arguments[0]) && c.querySelector('[data-picture-path="assets/props/prop_' + arguments[0] + '.png"]'))`, [name]), {
      timeout: 20000,
    });

  test('the rows share one set of columns with a 12 px gap, at the top and at the end', async () => {
    for (const where of ['top', 'end', 'top']) {
      await scrollTo(where);
      await cardShown(where === 'end' ? `道具${COUNT}` : '道具001');
      await new Promise((resolve) => setTimeout(resolve, 300));
      const rows = await wd.execute(ROWS);
      assert.ok(rows.length >= 2, JSON.stringify(rows));
      const full = rows[0].cells;
      assert.ok(full.length >= 2, `columns at ${where}: ${JSON.stringify(full)}`);
      for (const [i, row] of rows.entries()) {
        // Only the library's last row may be short; its cards stand in the first columns.
        assert.deepEqual(row.cells, full.slice(0, row.cells.length), `row ${i} at ${where}`);
        if (i > 0) assert.equal(row.top - rows[i - 1].bottom, 12, `gap above row ${i} at ${where}`);
      }
    }
    await saveShot(wd, 'asset-library-grid.png');
  });

  test('scrolled to the end, the scroll area ends with the last row of cards', async () => {
    await scrollTo('end');
    await cardShown(`道具${COUNT}`);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const gap = await wd.execute(`const s = ${scroller};
      const cards = [...s.querySelectorAll("[data-asset-id]")];
      const last = Math.max(...cards.map((c) => c.getBoundingClientRect().bottom));
      return Math.round(s.getBoundingClientRect().bottom - last);`);
    // What is below the last row is the section's and the page's own padding, not empty rows.
    assert.ok(gap >= 0 && gap <= 60, `space below the last row: ${gap}`);
  });

  test('shown again after the window widened, its first frame stands in the wider columns, and the rows below follow', async () => {
    await scrollTo('top');
    const narrow = (await wd.execute(ROWS))[0].cells.length;
    const before = await wd.execute('return [innerWidth, innerHeight]');
    const other = await wd.execute(`return [...document.querySelectorAll("nav [data-section-id]")].map((n) => n.dataset.sectionId).find((id) => id !== "${SECTION}")`);
    try {
      await wd.click(await wd.find(`nav [data-section-id="${other}"]`));
      await waitFor(() => wd.execute('return !document.querySelector("[data-asset-id]")'), { timeout: 20000 });
      await wd.request('POST', wd.s('/window/rect'), { width: WIDER, height: before[1] });
      await waitFor(() => wd.execute('return innerWidth').then((w) => w === WIDER), { timeout: 10000 });
      // The rows of the first frame with cards, read where that frame is drawn.
      await wd.execute(`window.__firstRows = null;
        const tick = () => {
          if (document.querySelector("[data-asset-id]")) window.__firstRows = (() => { ${ROWS} })();
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        document.querySelector('nav [data-section-id="${SECTION}"]').click();
        return true;`);
      const first = await waitFor(() => wd.execute('return window.__firstRows'), { timeout: 20000 });
      const wide = first[0].cells.length;
      assert.ok(wide > narrow, `columns before ${narrow}, in the first frame after ${wide}`);
      for (const [i, row] of first.entries()) assert.deepEqual(row.cells, first[0].cells.slice(0, row.cells.length), `row ${i} of the first frame`);
      // The first frame holds the rows in view; the rows just below come after it.
      await waitFor(async () => (await wd.execute(ROWS)).length > first.length, { timeout: 20000 });
      const settled = await wd.execute(ROWS);
      assert.ok(settled.every((row) => row.cells.length <= wide) && settled[0].cells.length === wide, JSON.stringify(settled.map((r) => r.cells.length)));
    } finally {
      await wd.request('POST', wd.s('/window/rect'), { width: before[0], height: before[1] });
    }
  });
});
