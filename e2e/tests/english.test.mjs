// The interface in English: every section of a premium, a classic and a redraw project is visited,
// its main dialog opened and its main action pressed (a refusal in an empty project), and each
// screen's visible text scanned for Chinese (the member's own content left out,
// e2e/lib/englishScan.mjs); the count per screen is printed as "# english <project> <section>: N".
// None may show. The same pass runs in Chinese, so no Chinese text is lost where it belongs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { chineseFound, scanChinese, waitSettled } from '../lib/englishScan.mjs';
import { dialogOpen as isDialogOpen, endHeldTasks, holdTasks, releaseTasks } from '../lib/sectionSteps.mjs';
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

// What is pressed in a section after its first scan, in order: a button of the section (or of the
// dialog or screen open above it) by its whole label (English, Chinese). A "dialog" step scans the
// dialog it opens and closes it; a "screen" step scans the screen the section turns to and goes back
// by its button (English, Chinese); a "go" step only presses, opening what the next step presses in;
// a "press" step scans what the section answers (a refusal, a toast, a status line) and closes any
// dialog; a "fail" step is a press while the service fails every task (or refuses it, "submit"),
// scanning the error; a "fill"
// step writes a text in the field a selector names; a "click" step clicks what a selector names
// (unless what a second selector names is shown, and then waits for it); a "stop" step starts the run while the service
// holds its task, scans it running, presses Stop (English, Chinese) and scans the stopped section.
const STEPS = {
  'premium premium-pipeline-script': [
    ['dialog', 'Enter Text', '输入文字'],
    ['go', 'Enter Text', '输入文字'],
    ['press', 'Optimize Script', '剧本经典优化'],
  ],
  'premium premium-pipeline-assets': [
    ['dialog', 'Add Character', '新增角色'],
    ['dialog', 'Manage Voices', '处理音色'],
    ['press', 'Identify All', '识别全部'],
    ['stop', 'Generate All', '生成全部', 'Stop', '停止'],
  ],
  'premium premium-pipeline-storyboard': [
    ['dialog', 'Import storyboard', '导入分镜'],
    ['stop', 'Generate Storyboards', '开始拆分', 'Stop', '停止生成'],
    ['fail', 'Generate Storyboards', '开始拆分'],
  ],
  'premium premium-pipeline-video-clips': [
    ['dialog', 'Edit groups', '编辑分组'],
    ['stop', 'Generate videos', '开始生成', 'Stop', '停止生成'],
    ['fail', 'Generate videos', '开始生成'],
  ],
  'premium premium-pipeline-supplement': [
    ['go', 'Revise Clip', '进入补镜头'],
    ['click', '[data-scene-id=EP02_SC01]', '[data-scene-id=EP02_SC01]:not(:checked)'],
    ['press', 'Generate video', '生成视频'],
  ],
  'premium premium-pipeline-video-merge': [
    ['click', '[data-episode="EP02"] [aria-label="EP02"]'],
    ['press', 'Merge', '开始合成'],
  ],
  'premium premium-pipeline-free-video': [
    ['dialog', 'Add project assets', '添加项目资产'],
    ['press', 'Generate video', '生成视频'],
    ['fill', '[data-testid=free-video-prompt]', '海边散步'],
    ['fail', 'Generate video', '生成视频', 'submit'],
  ],
  'premium premium-pipeline-free-image': [
    ['press', 'Generate Image', '生成图片'],
    ['fill', '[data-testid=free-image-prompt]', '海边散步'],
    ['fail', 'Generate Image', '生成图片'],
  ],
  'premium premium-pipeline-cover': [
    ['press', 'Generate Cover Image', '生成封面图'],
    ['click', '[data-testid=cover-base] button', '[data-testid=cover-base] img'],
    ['stop', 'Generate Cover Image', '生成封面图', 'Stop', '停止生成'],
    ['fail', 'Generate Cover Image', '生成封面图'],
  ],
  'classic reference-image-script': [['dialog', 'Enter Text', '输入文字']],
  'classic reference-image-character': [
    ['dialog', 'Add character', '新增角色'],
    ['press', 'Start generation', '开始生成'],
  ],
  'classic reference-image-voice': [['press', 'AI voice matching', 'AI 自动匹配音色']],
  'classic reference-image-cover': [['press', 'Generate Cover Image', '生成封面图']],
  'redraw redraw-video-import': [
    ['screen', 'Edit Redraw Target', '修改转绘目标', 'Back', '返回'],
    ['go', 'Edit Redraw Target', '修改转绘目标'],
    ['press', 'Modify and Regenerate Prompt', '修改并重新生成提示词'],
    ['go', 'Back', '返回'],
  ],
  'redraw premium-pipeline-assets': [
    ['dialog', 'Add Character', '新增角色'],
    ['press', 'Start', '开始生成'],
    ['stop', 'Generate All', '生成全部', 'Stop', '停止'],
  ],
  'redraw premium-pipeline-storyboard': [
    ['dialog', 'Import storyboard', '导入分镜'],
    ['press', 'Generate target storyboard', '生成目标分镜'],
  ],
  'redraw premium-pipeline-video-clips': [
    ['dialog', 'Edit groups', '编辑分组'],
    ['stop', 'Generate videos', '开始生成', 'Stop', '停止生成'],
    ['fail', 'Generate videos', '开始生成'],
  ],
  'redraw premium-pipeline-supplement': [
    ['go', 'Revise Clip', '进入补镜头'],
    ['click', '[data-scene-id=EP02_SC01]', '[data-scene-id=EP02_SC01]:not(:checked)'],
    ['press', 'Generate video', '生成视频'],
  ],
  'redraw premium-pipeline-video-merge': [
    ['click', '[data-episode="EP02"] [aria-label="EP02"]'],
    ['press', 'Merge', '开始合成'],
  ],
  'redraw premium-pipeline-free-video': [
    ['press', 'Generate video', '生成视频'],
    ['fill', '[data-testid=free-video-prompt]', '海边散步'],
    ['fail', 'Generate video', '生成视频', 'submit'],
  ],
  'redraw premium-pipeline-free-image': [
    ['press', 'Generate Image', '生成图片'],
    ['fill', '[data-testid=free-image-prompt]', '海边散步'],
    ['fail', 'Generate Image', '生成图片'],
  ],
  'redraw premium-pipeline-cover': [
    ['click', '[data-testid=cover-base] button', '[data-testid=cover-base] img'],
    ['stop', 'Generate Cover Image', '生成封面图', 'Stop', '停止生成'],
    ['fail', 'Generate Cover Image', '生成封面图'],
  ],
};
// The names the premium project is seeded with: status lines quote them ("Submitting 客厅").
const MEMBER_TEXTS = ['林夏', '周野', '记者', '画家', '客厅', '老房子的客厅', 'Premium_part01'];
// What the service answers while a "fail" step runs: its tasks fail, or (a step marked "submit",
// for a task whose first status call comes late) their submission is refused.
const FAILED = {
  status: { records: [{ status: 'failed', progress: 0, errorMessage: 'The service could not finish the task' }] },
  submit: { submit: { $envelope: { code: 500, msg: 'The service could not take the task', data: null } } },
};

function picture(file, colour, size) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `color=c=${colour}:s=${size}`, '-frames:v', '1', file]);
}

// The signature the video-clip section checks: SHA-1 of the group map's canonical JSON.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value).sort((a, b) => a.localeCompare(b, 'zh-CN')).map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

// The cast, the set and their pictures, and episode 2 with two confirmed groups: the first has its
// clip (for the revisions and the merge), the second has none (for a clip run). Episode 2 has no
// script part, so the premium storyboard still has episode 1 to generate.
function seedProject(projectPath) {
  seedFile(projectPath, 'assets/script/step1_out.json', { characters: [{ name: '林夏', background: '记者' }, { name: '周野', background: '画家' }] });
  seedFile(projectPath, 'assets/script/sets.json', { sets: [{ name: '客厅', description: '老房子的客厅' }] });
  picture(path.join(projectPath, 'assets/characters/林夏.png'), 'red', '320x480');
  picture(path.join(projectPath, 'assets/scene/scene_客厅.png'), 'green', '480x270');
  const shot = (n, line) => ({ scene_number: `SC0${n}`, scene_title: `镜头${n}`, duration: 3, scene_description: '客厅里灯光昏黄。', video_description: '缓慢推镜', narrator_instructions: '林夏', voice_content: line, characters: ['林夏'], set: '客厅' });
  seedFile(projectPath, 'assets/script/voice_scenes_out_part02.json', { chapters: [{ chapter_number: 2, chapter_title: '第2集', scenes: [shot(1, '你来了。'), shot(2, '坐吧。')] }] });
  const map = { 1: { group: ['EP02_SC01'], reason: '进门' }, 2: { group: ['EP02_SC02'], reason: '对话' } };
  const now = Math.floor(Date.now() / 1000);
  seedFile(projectPath, 'assets/script/video_group_part02.json', map);
  seedFile(projectPath, 'assets/script/video_group_prompt_part02.json', { 1: { prompt: '林夏推门进屋', updated_at: now }, 2: { prompt: '林夏请他坐下', updated_at: now } });
  const sig = crypto.createHash('sha1').update(canonical(map)).digest('hex');
  const confirmed = { current_signature: sig, current_mode: 'AI 帮我分组', current_profile_id: 'standard-15s', current_generated_at: now };
  Object.assign(confirmed, { confirmed_signature: sig, confirmed_mode: 'AI 帮我分组', confirmed_profile_id: 'standard-15s', confirmed_generated_at: now, confirmed_at: now });
  seedFile(projectPath, 'assets/script/video_group_confirmation.json', { parts: { 2: confirmed }, needs_regroup_parts: [] });
  const clip = path.join(projectPath, 'output/videos/EP02/GROUP01_3s.mp4');
  fs.mkdirSync(path.dirname(clip), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25', '-t', '1', '-pix_fmt', 'yuv420p', clip]);
  seedFile(projectPath, 'output/videos/reference_to_video_clip_index.json', { EP02_SC01: 'output/videos/EP02/GROUP01_3s.mp4' });
}
// The status bar shows the lines the shown section publishes, so it counts with its section.
const REGIONS = { chrome: '[data-view="workspace"] > header, [data-view="workspace"] > div > nav', status: '[data-testid="workspace-status-bar"]', section: '[data-section-content]' };

describe('the workspace in English and in Chinese', () => {
  let service;
  let app;
  let wd;
  let main;
  const projects = {};

  const files = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-e2e-english-'));

  before(async () => {
    service = await startDevService();
    // The cover's base picture, chosen once per cover section and language.
    const base = path.join(files, 'base.png');
    picture(base, 'navy', '320x180');
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_HEADLESS_DIALOGS: JSON.stringify([base, base, base, base]) } });
    wd = app.wd;
    await signIn(wd);
    for (const { key, input } of PROJECTS) {
      const { id, projectPath } = await createProject(wd, input);
      projects[key] = id;
      if (key === 'classic') continue;
      seedProject(projectPath);
      // The premium project has an episode to storyboard, so its run can be started and stopped.
      if (key === 'premium') seedFile(projectPath, 'assets/pre_clipped/Premium_part01.txt', '第1集 林夏推门进屋，周野抬头看她。');
    }
    await wd.navigate('app://localhost/index.html');
    main = await wd.handle();
  });

  after(async () => {
    await app?.stop();
    service?.stop();
    fs.rmSync(files, { recursive: true, force: true });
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

  // Presses the enabled button whose whole label is `label`: in the dialog on top when one is open,
  // else in the section.
  async function press(label) {
    const found = await waitFor(
      () =>
        wd.execute(
          `const dialogs = [...document.querySelectorAll("[role=dialog], [role=alertdialog]")];
           const scope = dialogs.length ? dialogs.at(-1) : document.querySelector("[data-section-content]");
           const button = [...(scope?.querySelectorAll("button") ?? [])].find((b) => b.innerText.trim() === arguments[0] && !b.disabled && b.getClientRects().length);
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

  const dialogOpen = () => isDialogOpen(wd);

  async function closeDialogs() {
    for (let i = 0; i < 3 && (await dialogOpen()); i++) {
      await wd.execute('document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;');
      await waitFor(async () => !(await dialogOpen()), { timeout: 5000 }).catch(() => null);
    }
    assert.equal(await dialogOpen(), false, 'the dialog closes');
  }

  // A refusal or a failure comes as a toast that goes after a few seconds: such an answer is scanned
  // as soon as its toast shows, the rest once the page has settled.
  async function scanned(totals, language, name, { toast = false, error = false } = {}) {
    const selector = error ? '[data-sonner-toast][data-type=error]' : '[data-sonner-toast]';
    const shown = (toast || error) && (await waitFor(() => wd.execute('return !!document.querySelector(arguments[0])', [selector]), { timeout: error ? 60000 : 8000 }).catch(() => false));
    if (error) assert.ok(shown, `${name}: an error is shown`);
    if (!shown) await waitSettled(wd);
    const found = await scanChinese(wd, REGIONS, MEMBER_TEXTS);
    const all = [...found.chrome, ...found.status, ...found.section, ...found.rest];
    totals[name] = { count: all.length, found };
    console.log(`# ${language} ${name}: ${all.length}${all.length ? ` ${JSON.stringify(all.slice(0, 8))}` : ''}`);
    await saveShot(wd, `${language}-${name.replaceAll(' ', '-')}.png`);
  }

  const enabled = (label) =>
    wd.execute('return [...document.querySelectorAll("[data-section-content] button")].some((b) => b.innerText.trim() === arguments[0] && !b.disabled)', [label]);

  // A press while the service fails every task: the error it shows is scanned, and the run is let end.
  async function failStep(totals, language, name, english, chinese, how = 'status') {
    const label = language === 'english' ? english : chinese;
    // An earlier error's toast goes first, so the one scanned is this step's.
    await waitFor(() => wd.execute('return !document.querySelector("[data-sonner-toast][data-type=error]")'), { timeout: 15000 }).catch(() => null);
    await service.control('POST', '/__control/state', { taskScripts: { '*': FAILED[how] } });
    try {
      await press(label);
      await scanned(totals, language, `${name} · ${english} · failed`, { error: true });
      await waitFor(() => enabled(label), { timeout: 60000 });
    } finally {
      await releaseTasks(service);
    }
  }

  // Sets a field's value as typing would (the member's own text).
  const fill = (selector, text) =>
    wd.execute(
      `const field = document.querySelector(arguments[0]);
       const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set;
       setter.call(field, arguments[1]);
       field.dispatchEvent(new Event("input", { bubbles: true }));
       return true;`,
      [selector, text],
    );

  async function stopStep(totals, language, name, startEnglish, startChinese, stopEnglish, stopChinese) {
    const [start, stop] = language === 'english' ? [startEnglish, stopEnglish] : [startChinese, stopChinese];
    await holdTasks(service);
    try {
      await press(start);
      await waitFor(() => enabled(stop), { timeout: 30000 });
      await scanned(totals, language, `${name} · ${startEnglish} · running`);
      await press(stop);
      // A stop that asks first is confirmed.
      if (await waitFor(dialogOpen, { timeout: 3000 }).catch(() => false)) {
        await wd.execute('const buttons = [...document.querySelectorAll("[role=dialog] button, [role=alertdialog] button")]; buttons.find((b) => /^(确定|确认|停止|Confirm|OK|Stop)/.test(b.innerText.trim()))?.click(); return true;');
      }
      await endHeldTasks(service);
      await waitFor(() => enabled(start), { timeout: 30000 });
      await scanned(totals, language, `${name} · ${stopEnglish}`, { toast: true });
    } finally {
      await releaseTasks(service);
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
          if (kind === 'fail') {
            await failStep(totals, language, `${key} ${section}`, english, chinese, backEnglish);
            continue;
          }
          if (kind === 'fill') {
            await waitFor(() => wd.execute('return !!document.querySelector(arguments[0])', [english]), { timeout: 20000 });
            await fill(english, chinese);
            continue;
          }
          if (kind === 'click') {
            const [selector, shown] = [english, chinese];
            if (shown && (await wd.execute('return !!document.querySelector(arguments[0])', [shown]))) continue;
            await wd.click(await waitFor(() => wd.find(selector).catch(() => null), { timeout: 20000 }));
            if (shown) await waitFor(() => wd.execute('return !!document.querySelector(arguments[0])', [shown]), { timeout: 20000 });
            continue;
          }
          await press(language === 'english' ? english : chinese);
          if (kind === 'go') {
            await waitSettled(wd, { timeout: 5000 });
            continue;
          }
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
    assert.deepEqual(chineseFound(await pass('english')), []);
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
