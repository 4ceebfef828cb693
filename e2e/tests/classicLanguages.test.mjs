// The classic sections of a reference-to-image project in English and in Chinese: each section as
// loaded, then its answers: a run held by the service scanned running and again after Stop, a run
// the service fails, and a refusal where nothing is left to do. In English no Chinese shows outside
// the member's own content (names, script and storyboard text); in Chinese the sections keep their
// Chinese texts. The count per screen is printed as "# english classic <section> · <step>: N".
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { chineseFound, scanChinese, waitSettled } from '../lib/englishScan.mjs';
import { failStep, press, setChecked, stopStep, toastShown } from '../lib/sectionSteps.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openSection, openWorkspace, reloadInLanguage, seedFile, signIn } from '../lib/workspace.mjs';

// A section: its id, its test id, a text of its seeded content that shows once loaded, a Chinese
// text it shows in Chinese, and the steps taken after the first scan, in order:
//   ["check", English, Chinese, checked]     sets a checkbox by its label
//   ["refuse", English, Chinese]             presses a button and scans the refusal it answers
//   ["stop", start, 开始, stop, 停止]        runs while the service holds the task, then stops
//   ["fail", start, 开始]                    runs while the service fails every task
const SECTIONS = [
  ['reference-image-scene-script', 'scene-script-section', '夜归', '开始分拆', [
    ['check', 'Overwrite existing files', '覆盖已存在文件', true],
    ['stop', 'Start split', '开始分拆', 'Stop split', '停止分拆'],
    ['fail', 'Start split', '开始分拆'],
  ]],
  ['reference-image-character', 'character-section', '风衣', '开始生成', [
    ['stop', 'Start generation', '开始生成', 'Stop generation', '停止生成'],
    ['fail', 'Start generation', '开始生成'],
  ]],
  ['reference-image-scene-props', 'scene-props-section', '钥匙', '场景和道具', [
    ['check', 'Overwrite identified scenes and props', '覆盖已识别的场景和道具', true],
    ['stop', 'Start generation', '开始生成', 'Stop generation', '停止生成'],
    ['fail', 'Start generation', '开始生成'],
  ]],
  ['reference-image-storyboard-image', 'storyboard-image-section', '林夏推开门', '分镜图像生成统计', [
    ['check', 'Skip existing images', '跳过已存在图像', true],
    ['check', 'Allow missing references this time', '本次允许缺失参考图', false],
    ['refuse', 'Start generation', '开始生成'],
    ['check', 'Skip existing images', '跳过已存在图像', false],
    ['check', 'Allow missing references this time', '本次允许缺失参考图', true],
    ['stop', 'Start generation', '开始生成', 'Stop generation', '停止生成'],
    ['fail', 'Start generation', '开始生成'],
  ]],
  ['reference-image-voice', 'voice-section', '短发', '自主上传音色', [['fail', 'AI voice matching', 'AI 自动匹配音色']]],
  ['reference-image-tts', 'tts-section', '我回来了', '跳过已生成音频', [
    ['check', 'Skip generated audio', '跳过已生成音频', false],
    ['stop', 'Start generation', '开始生成', 'Stop generation', '停止生成'],
    ['fail', 'Start generation', '开始生成'],
  ]],
  ['reference-image-video-clips', 'image-to-video-section', '林夏推开门', '打开输出目录', [
    ['check', 'Skip existing video files', '跳过已存在的视频文件', true],
    ['refuse', 'Start generation', '开始生成'],
    ['check', 'Skip existing video files', '跳过已存在的视频文件', false],
    ['stop', 'Start generation', '开始生成', 'Stop generation', '停止生成'],
  ]],
  ['reference-image-lip-sync', 'lip-sync-section', '我回来了', '一键识别人脸', [['fail', 'Identify all faces', '一键识别人脸']]],
  ['reference-image-video-merge', 'video-merge-section', 'EP01', '合成控制选项', [
    ['check', 'Add subtitles', '添加字幕', true],
    ['stop', 'Merge', '开始合成', 'Stop', '停止合成'],
  ]],
];
// The seeded names and texts that status lines quote ("Generating 林夏").
const MEMBER_TEXTS = ['林夏推开门', '我回来了', '女声-温柔', '林夏', '客厅', '钥匙', '风衣', '夜归', '短发', '推镜头', '夜色降临。'];
// The visible English that counts one of a thing in the plural ("1/1 | 1 clips"), in the section,
// the status bar and the toasts.
const ONE_PLURAL = `
  const texts = [...document.querySelectorAll('[data-section-content], [data-testid="workspace-status-bar"], [data-sonner-toast]')].map((e) => e.innerText);
  return [...new Set(texts.flatMap((text) => text.match(/(?<![\\d.,])\\b1 (?!(?:is|was|has|does)\\b)[a-z]{2,}s\\b/g) ?? []))];`;
// The header's chips that lie past the bottom of their list, where nobody sees them.
const CUT_CHIPS = `const list = document.querySelector("[data-testid=project-chips]"); if (!list) return [];
  const bottom = list.getBoundingClientRect().bottom;
  return [...list.children].filter((li) => li.getBoundingClientRect().bottom > bottom + 0.5).map((li) => "cut chip: " + li.innerText);`;
// The status bar shows the lines the shown section publishes, so it counts with its section.
const REGIONS = { status: '[data-testid="workspace-status-bar"]', section: '[data-section-content]' };

describe('classic sections in both languages', () => {
  let service;
  let app;
  let wd;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    const { projectPath } = await createProject(wd, { projectName: 'Languages', projectType: '参考生图' });
    const shot = {
      scene_id: 'EP01_SC01',
      title: '夜归',
      duration: 3,
      scene_description: '林夏推开门',
      video_description: '推镜头',
      narrator_instructions: '林夏',
      voice_content: '我回来了',
      characters: ['林夏'],
      scenes: ['客厅'],
      props: ['钥匙'],
    };
    seedFile(projectPath, 'assets/pre_clipped/Languages_part01.txt', '夜色降临。');
    seedFile(projectPath, 'assets/script/voice_scenes_out_part01.json', { chapters: [{ chapter_number: 1, scenes: [shot] }] });
    seedFile(projectPath, 'assets/script/step1_out.json', { characters: [{ name: '林夏', gender: '女', description: '短发', 是否需要配音: '是' }] });
    seedFile(projectPath, 'assets/script/wardrobe_part01.json', { character_wardrobe: [{ name: '林夏', from_sc: 'EP01_SC01', to_sc: 'EP01_SC01', clothing: '风衣' }] });
    seedFile(projectPath, 'assets/script/scene_props_step1_part01.json', [{ scene_id: 'EP01_SC01', roles: ['林夏'], scenes: [{ name: '客厅' }], props: [{ name: '钥匙' }] }]);
    // A voice for the speaker, so speech can be started.
    seedFile(projectPath, 'assets/script/character_voice_mapping.json', { character_voice_mapping: { 林夏: { voice_name: '女声-温柔', speed: 1 } } });
    const ff = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
    for (const rel of ['assets/characters/林夏.png', 'assets/env/EP01_SC01.png']) {
      ff('-f', 'lavfi', '-i', 'color=c=teal:s=320x180', '-frames:v', '1', seedFile(projectPath, rel, ''));
    }
    ff('-f', 'lavfi', '-i', 'sine=d=3', seedFile(projectPath, 'assets/audios/EP01_SC01_3.00s.wav', ''));
    ff('-f', 'lavfi', '-i', 'color=c=navy:s=320x180:d=3', '-pix_fmt', 'yuv420p', seedFile(projectPath, 'output/videos/EP01_SC01.mp4', ''));
    await openWorkspace(wd);
  });

  after(async () => {
    await app?.stop();
    await service?.stop();
  });

  // Scans the page, prints its count and keeps it under `name`. An answer that comes as a toast (a
  // refusal, a failure) is scanned as soon as its toast shows, a stop's own answer at once, the rest
  // once settled. In English a count of one also reads as one ("1 clip", not "1 clips").
  async function scanned(totals, language, name, { toast = false, now = false, wait = 4000 } = {}) {
    const shown = now || (toast && (await waitFor(() => toastShown(wd), { timeout: wait }).catch(() => false)));
    if (!shown) await waitSettled(wd, { timeout: 8000 });
    const found = await scanChinese(wd, REGIONS, MEMBER_TEXTS);
    if (language === 'english') found.plural = await wd.execute(ONE_PLURAL);
    // A header chip past the list's rows is folded into its "+N" chip, never cut off unseen.
    found.cutChips = await wd.execute(CUT_CHIPS);
    const all = [...found.status, ...found.section, ...found.rest, ...(found.plural ?? [])];
    totals[name] = { count: all.length, found };
    console.log(`# ${language} classic ${name}: ${all.length}${all.length ? ` ${JSON.stringify(all.slice(0, 12))}` : ''}`);
    await saveShot(wd, `classic-${language}-${name.replace(/[^\w-]+/g, '-')}.png`);
  }

  async function pass(language) {
    const english = language === 'english';
    const totals = {};
    for (const [id, marker, content, chinese, steps] of SECTIONS) {
      await openSection(wd, id);
      await waitFor(() => wd.execute('return !!document.querySelector(arguments[0])', [`[data-testid="${marker}"]`]), { timeout: 30000 });
      await waitFor(() => wd.execute('return document.body.innerText.includes(arguments[0])', [content]), { timeout: 30000 }).catch(async (error) => {
        await saveShot(wd, `classic-${language}-${id}-timed-out.png`);
        throw error;
      });
      const section = id.replace('reference-image-', '');
      await scanned(totals, language, `${section} · loaded`);
      if (!english) assert.ok(totals[`${section} · loaded`].found.section.some((text) => text.includes(chinese)), `${id} lost "${chinese}"`);
      for (const [kind, en, zh, ...rest] of steps) {
        await step(language, section, kind, english ? en : zh, en, rest, totals).catch(async (error) => {
          await saveShot(wd, `classic-${language}-${section}-${kind}-timed-out.png`);
          const bar = await wd.execute('return document.querySelector(\'[data-testid="workspace-status-bar"]\')?.innerText');
          throw new Error(`${section} ${kind} "${en}": ${error.message} (status bar: ${bar})`);
        });
      }
    }
    return totals;
  }

  async function step(language, section, kind, label, en, rest, totals) {
    if (kind === 'check') return setChecked(wd, label, rest[0]);
    if (kind === 'refuse') {
      await press(wd, label);
      return scanned(totals, language, `${section} · ${en} refused`, { toast: true });
    }
    if (kind === 'fail') return failStep(wd, service, { start: label, failed: () => scanned(totals, language, `${section} · ${en} failed`, { toast: true, wait: 2500 }) });
    const [stopEn, stopZh] = rest;
    return stopStep(wd, service, {
      start: label,
      stop: language === 'english' ? stopEn : stopZh,
      running: () => scanned(totals, language, `${section} · ${en} running`),
      stopping: () => scanned(totals, language, `${section} · ${stopEn} pressed`, { now: true }),
      // The run's own last toast shows as it ends, if it has one.
      stopped: () => scanned(totals, language, `${section} · ${stopEn}`, { toast: true, wait: 1000 }),
    });
  }

  test('English: no classic section, run, stop or failure shows Chinese', async () => {
    await reloadInLanguage(wd, 'en-US');
    assert.deepEqual(chineseFound(await pass('english')), []);
  });

  test('Chinese: the same screens keep their Chinese texts', async () => {
    await reloadInLanguage(wd, 'zh-CN');
    const totals = await pass('chinese');
    // Every screen's section and status bar speak Chinese.
    for (const [name, { found }] of Object.entries(totals)) {
      assert.ok(found.section.length > 0 && found.status.length > 0, `${name}: the screen speaks Chinese`);
      assert.deepEqual(found.cutChips, [], `${name}: no header chip is cut off`);
    }
  });
});
