// The interface in English: every section of a premium, a classic and a redraw project is visited,
// its main dialog opened and its main action pressed (a refusal in an empty project), and each
// screen's visible text scanned for Chinese (the member's own content left out,
// e2e/lib/englishScan.mjs); the count per screen is printed as "# english <project> <section>: N".
// None may show. The same pass runs in Chinese, so no Chinese text is lost where it belongs.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { scanChinese, waitSettled } from '../lib/englishScan.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, reloadInLanguage, seedFile, signIn } from '../lib/workspace.mjs';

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

// What is pressed in a section after its first scan, in order: a button of the section by its whole
// label (English, Chinese). A "dialog" step scans the dialog it opens and closes it; a "screen" step
// scans the screen the section turns to and goes back by its button (English, Chinese); a "press"
// step scans what the section answers (a refusal, a toast, a status line); a "stop" step starts the
// run while the service holds its task, scans it running, presses Stop (English, Chinese) and scans
// the stopped section.
const STEPS = {
  'premium premium-pipeline-script': [['dialog', 'Enter Text', '输入文字']],
  'premium premium-pipeline-assets': [
    ['dialog', 'Add Character', '新增角色'],
    ['dialog', 'Manage Voices', '处理音色'],
    ['press', 'Identify All', '识别全部'],
    ['stop', 'Generate All', '生成全部', 'Stop', '停止'],
  ],
  'premium premium-pipeline-storyboard': [
    ['dialog', 'Import storyboard', '导入分镜'],
    ['stop', 'Generate Storyboards', '开始拆分', 'Stop', '停止生成'],
  ],
  'premium premium-pipeline-video-clips': [['dialog', 'Edit groups', '编辑分组']],
  'premium premium-pipeline-free-video': [
    ['dialog', 'Add project assets', '添加项目资产'],
    ['press', 'Generate video', '生成视频'],
  ],
  'premium premium-pipeline-free-image': [['press', 'Generate Image', '生成图片']],
  'premium premium-pipeline-cover': [['press', 'Generate Cover Image', '生成封面图']],
  'classic reference-image-script': [['dialog', 'Enter Text', '输入文字']],
  'classic reference-image-character': [
    ['dialog', 'Add character', '新增角色'],
    ['press', 'Start generation', '开始生成'],
  ],
  'classic reference-image-voice': [['press', 'AI voice matching', 'AI 自动匹配音色']],
  'classic reference-image-cover': [['press', 'Generate Cover Image', '生成封面图']],
  'redraw redraw-video-import': [['screen', 'Edit Redraw Target', '修改转绘目标', 'Back', '返回']],
  'redraw premium-pipeline-assets': [
    ['dialog', 'Add Character', '新增角色'],
    ['press', 'Start', '开始生成'],
  ],
  'redraw premium-pipeline-storyboard': [
    ['dialog', 'Import storyboard', '导入分镜'],
    ['press', 'Generate target storyboard', '生成目标分镜'],
  ],
  'redraw premium-pipeline-video-clips': [['dialog', 'Edit groups', '编辑分组']],
  'redraw premium-pipeline-free-video': [['press', 'Generate video', '生成视频']],
  'redraw premium-pipeline-free-image': [['press', 'Generate Image', '生成图片']],
};
// The names the premium project is seeded with: status lines quote them ("Submitting 客厅").
const MEMBER_TEXTS = ['林夏', '周野', '记者', '画家', '客厅', '老房子的客厅', 'Premium_part01'];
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
    for (const { key, input } of PROJECTS) {
      const { id, projectPath } = await createProject(wd, input);
      projects[key] = id;
      // The premium project has an episode to storyboard, so its run can be started and stopped.
      if (key === 'premium') {
        seedFile(projectPath, 'assets/pre_clipped/Premium_part01.txt', '第1集 林夏推门进屋，周野抬头看她。');
        seedFile(projectPath, 'assets/script/step1_out.json', { characters: [{ name: '林夏', background: '记者' }, { name: '周野', background: '画家' }] });
        seedFile(projectPath, 'assets/script/sets.json', { sets: [{ name: '客厅', description: '老房子的客厅' }] });
      }
    }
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

  // Presses the enabled button of the section whose whole label is `label`.
  async function press(label) {
    const found = await waitFor(
      () =>
        wd.execute(
          `const button = [...document.querySelectorAll("[data-section-content] button")].find((b) => b.innerText.trim() === arguments[0] && !b.disabled && b.getClientRects().length);
           document.querySelectorAll("[data-e2e-press]").forEach((b) => b.removeAttribute("data-e2e-press"));
           if (button) button.setAttribute("data-e2e-press", "");
           return !!button;`,
          [label],
        ),
      { timeout: 20000 },
    ).catch(() => false);
    assert.ok(found, `no enabled button "${label}"`);
    await wd.click(await wd.find('[data-e2e-press]'));
  }

  const dialogOpen = () => wd.execute('return !!document.querySelector("[role=dialog], [role=alertdialog]")');

  async function closeDialogs() {
    for (let i = 0; i < 3 && (await dialogOpen()); i++) {
      await wd.execute('document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;');
      await waitFor(async () => !(await dialogOpen()), { timeout: 5000 }).catch(() => null);
    }
    assert.equal(await dialogOpen(), false, 'the dialog closes');
  }

  // A refusal or a failure comes as a toast that goes after a few seconds: such an answer is scanned
  // as soon as its toast shows, the rest once the page has settled.
  async function scanned(totals, language, name, { toast = false } = {}) {
    const shown = toast && (await waitFor(() => wd.execute('return !!document.querySelector("[data-sonner-toast]")'), { timeout: 8000 }).catch(() => false));
    if (!shown) await waitSettled(wd);
    const found = await scanChinese(wd, REGIONS, MEMBER_TEXTS);
    const all = [...found.chrome, ...found.status, ...found.section, ...found.rest];
    totals[name] = { count: all.length, found };
    console.log(`# ${language} ${name}: ${all.length}${all.length ? ` ${JSON.stringify(all.slice(0, 8))}` : ''}`);
    await saveShot(wd, `${language}-${name.replaceAll(' ', '-')}.png`);
  }

  async function stopStep(totals, language, name, startEnglish, startChinese, stopEnglish, stopChinese) {
    const enabled = (label) =>
      wd.execute('return [...document.querySelectorAll("[data-section-content] button")].some((b) => b.innerText.trim() === arguments[0] && !b.disabled)', [label]);
    const [start, stop] = language === 'english' ? [startEnglish, stopEnglish] : [startChinese, stopChinese];
    await service.control('POST', '/__control/state', { taskScripts: { '*': { records: [{ status: 'running', progress: 20 }] } } });
    try {
      await press(start);
      await waitFor(() => enabled(stop), { timeout: 30000 });
      await scanned(totals, language, `${name} · ${startEnglish}`);
      await press(stop);
      // A stop that asks first is confirmed.
      if (await waitFor(dialogOpen, { timeout: 3000 }).catch(() => false)) {
        await wd.execute('const buttons = [...document.querySelectorAll("[role=dialog] button, [role=alertdialog] button")]; buttons.find((b) => /^(确定|确认|停止|Confirm|OK|Stop)/.test(b.innerText.trim()))?.click(); return true;');
      }
      // Some sections let a task already sent run to its end after a stop: the service fails them,
      // so the next pass has the same work to start again.
      await service.control('POST', '/__control/state', { taskScripts: {} });
      const { task } = await service.control('GET', '/__control/state');
      for (const t of Object.values(task.tasks).filter((t) => !t.record)) {
        await service.control('POST', `/__dev/task/${t.taskNo}`, { status: 'failed', errorMessage: 'ended after the stop' }).catch(() => undefined);
      }
      await waitFor(() => enabled(start), { timeout: 30000 });
      await scanned(totals, language, `${name} · ${stopEnglish}`, { toast: true });
    } finally {
      await service.control('POST', '/__control/state', { taskScripts: {} });
    }
  }

  async function pass(language) {
    const totals = {};
    for (const { key } of PROJECTS) {
      await openProject(projects[key]);
      const sections = await wd.execute('return [...document.querySelectorAll("nav [data-section-id]")].map((e) => e.getAttribute("data-section-id"))');
      for (const section of sections) {
        await wd.click(await wd.find(`nav [data-section-id="${section}"]`));
        await waitFor(() => wd.execute('return document.querySelector("[data-section-content]")?.getAttribute("data-section-content") === arguments[0]', [section]), { timeout: 30000 });
        await scanned(totals, language, `${key} ${section}`);
        for (const [kind, english, chinese, backEnglish, backChinese] of STEPS[`${key} ${section}`] ?? []) {
          if (kind === 'stop') {
            await stopStep(totals, language, `${key} ${section}`, english, chinese, backEnglish, backChinese);
            continue;
          }
          await press(language === 'english' ? english : chinese);
          if (kind === 'dialog') await waitFor(dialogOpen, { timeout: 20000 });
          await scanned(totals, language, `${key} ${section} · ${english}`, { toast: kind === 'press' });
          if (kind === 'screen') await press(language === 'english' ? backEnglish : backChinese);
          await closeDialogs();
        }
      }
    }
    return totals;
  }

  test('English: no section, dialog or answer shows Chinese', async () => {
    await wd.switchTo(main);
    await reloadInLanguage(wd, 'en-US');
    const totals = await pass('english');
    const problems = [];
    for (const [name, { found }] of Object.entries(totals)) {
      for (const [region, texts] of Object.entries(found)) if (texts.length) problems.push(`${name} ${region}: ${texts.join(' | ')}`);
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
      const step = name.includes(' · ');
      // A section speaks Chinese; a dialog or an answer speaks it in the section or above it.
      assert.ok(step ? found.section.length + found.rest.length + found.status.length > 0 : found.section.length > 0, `${name}: the screen speaks Chinese`);
    }
  });
});
