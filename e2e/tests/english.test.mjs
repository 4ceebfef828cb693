// The interface in English: every section of a premium, a classic and a redraw project is visited and
// its visible text scanned for Chinese (the member's own content left out, e2e/lib/englishScan.mjs);
// the count per section is printed as "# english <projectType> <section>: N". The sections of the
// workspace chrome, the script and the cover must show none; the rest are printed for now. The same
// pass runs in Chinese, so no Chinese text is lost where it belongs.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { scanChinese, waitSettled } from '../lib/englishScan.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, reloadInLanguage, signIn } from '../lib/workspace.mjs';

const PROJECTS = [
  { key: 'premium', input: { projectName: 'Premium', projectType: '精品流程--流水线模式' } },
  { key: 'classic', input: { projectName: 'Classic', projectType: '参考生图', projectMode: '剧情模式' } },
  {
    key: 'redraw',
    input: {
      projectName: 'Redraw',
      projectType: '转绘模式',
      projectMode: '剧情模式',
      videoResolution: { width: 720, height: 1280, aspectRatio: '9:16', description: '竖屏9:16', name: '720_1280' },
    },
  },
];

// Section ids whose whole text must be English now; the chrome (header, navigation, status bar) is
// checked in every section.
const ASSERTED = /^(premium-pipeline|reference-image|reference-image-new|text-image)-script$|-cover$/;
// The status bar shows the lines the shown section publishes, so it counts with its section.
const REGIONS = { chrome: '[data-view="workspace"] > header, [data-view="workspace"] > div > nav', status: '[data-testid="workspace-status-bar"]', section: '[data-section-content]' };

describe('the workspace in English and in Chinese', () => {
  let service;
  let app;
  let wd;
  let main;
  const projects = {};

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    for (const { key, input } of PROJECTS) projects[key] = (await createProject(wd, input)).id;
    await wd.navigate('app://localhost/index.html');
    main = await wd.handle();
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  // Opens a project's workspace window from its card, or switches to it when it is open.
  const windows = {};
  async function openProject(id) {
    if (windows[id]) return wd.switchTo(windows[id]);
    await wd.switchTo(main);
    await waitFor(() => wd.execute('return !!document.querySelector(`[data-project-card="${arguments[0]}"] button`)', [id]), { timeout: 20000 });
    const before = await wd.handles();
    await wd.execute(
      'const card = document.querySelector(`[data-project-card="${arguments[0]}"]`); [...card.querySelectorAll("button")].find((b) => /进入工作台|Open Workspace/.test(b.innerText)).click(); return true;',
      [id],
    );
    const handle = await waitFor(async () => (await wd.handles()).find((h) => !before.includes(h)), { timeout: 20000 });
    await wd.switchTo(handle);
    await waitFor(() => wd.execute('return document.querySelectorAll("nav [data-section-id]").length > 0'), { timeout: 30000 });
    windows[id] = handle;
  }

  async function pass(language) {
    const totals = {};
    for (const { key } of PROJECTS) {
      await openProject(projects[key]);
      const sections = await wd.execute('return [...document.querySelectorAll("nav [data-section-id]")].map((e) => e.getAttribute("data-section-id"))');
      for (const section of sections) {
        await wd.click(await wd.find(`nav [data-section-id="${section}"]`));
        await waitFor(() => wd.execute('return document.querySelector("[data-section-content]")?.getAttribute("data-section-content") === arguments[0]', [section]), { timeout: 30000 });
        await waitSettled(wd);
        const found = await scanChinese(wd, REGIONS);
        const all = [...found.chrome, ...found.status, ...found.section, ...found.rest];
        const count = all.length;
        totals[`${key} ${section}`] = { count, found };
        console.log(`# ${language} ${key} ${section}: ${count}${count ? ` ${JSON.stringify(all.slice(0, 8))}` : ''}`);
        await saveShot(wd, `${language}-${key}-${section}.png`);
      }
    }
    return totals;
  }

  test('English: the chrome, the script and the cover sections show no Chinese', async () => {
    await wd.switchTo(main);
    await reloadInLanguage(wd, 'en-US');
    const totals = await pass('english');
    const problems = [];
    for (const [name, { found }] of Object.entries(totals)) {
      const section = name.split(' ')[1];
      if (found.chrome.length) problems.push(`${name} chrome: ${found.chrome.join(' | ')}`);
      const own = ASSERTED.test(section) ? [...found.status, ...found.section, ...found.rest] : [];
      if (own.length) problems.push(`${name}: ${own.join(' | ')}`);
    }
    assert.deepEqual(problems, []);
  });

  test('Chinese, chosen in the main window: the open workspace windows follow, and their sections speak Chinese', async () => {
    await wd.switchTo(main);
    await reloadInLanguage(wd, 'zh-CN');
    // The workspace windows stay open: the language reaches them without a reload.
    await wd.switchTo(windows[projects.premium]);
    await waitFor(() => wd.execute('return document.documentElement.lang === "zh-CN" && document.querySelector("nav").innerText.includes("剧本导入")'), { timeout: 20000 });
    const totals = await pass('chinese');
    for (const [name, { found }] of Object.entries(totals)) {
      assert.ok(found.chrome.length > 0, `${name}: the chrome speaks Chinese`);
      if (ASSERTED.test(name.split(' ')[1])) assert.ok(found.section.length > 0, `${name}: the section speaks Chinese`);
    }
  });
});
