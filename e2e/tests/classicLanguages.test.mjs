// The classic sections of a reference-to-image project, as loaded, in English and in Chinese: in
// English no Chinese shows outside the member's own content (names, script and storyboard text);
// in Chinese the sections keep their Chinese texts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { createProject, openSection, openWorkspace, reloadInLanguage, seedFile, signIn } from '../lib/workspace.mjs';

// Visible Chinese outside [data-member-content]: text nodes and the placeholder, title and aria-label attributes.
const SCAN = `
  const han = /\\p{Script=Han}/u;
  const found = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.nodeType === 1 ? node : node.parentElement;
    if (!element || element.closest('[data-member-content], script, style')) continue;
    if (!element.getClientRects().length) continue;
    if (node.nodeType === 1) {
      for (const name of ['placeholder', 'title', 'aria-label']) if (han.test(node.getAttribute(name) ?? '')) found.add(name + '=' + node.getAttribute(name));
    } else if (han.test(node.textContent)) found.add(node.textContent.trim());
  }
  return [...found];`;

const SECTIONS = [
  ['reference-image-scene-script', 'scene-script-section', '夜归', '开始分拆'],
  ['reference-image-character', 'character-section', '风衣', '开始生成'],
  ['reference-image-scene-props', 'scene-props-section', '钥匙', '场景和道具'],
  ['reference-image-storyboard-image', 'storyboard-image-section', '林夏推开门', '分镜图像生成统计'],
  ['reference-image-voice', 'voice-section', '短发', '自主上传音色'],
  ['reference-image-tts', 'tts-section', '我回来了', '跳过已生成音频'],
  ['reference-image-video-clips', 'image-to-video-section', '林夏推开门', '打开输出目录'],
  ['reference-image-lip-sync', 'lip-sync-section', '我回来了', '一键识别人脸'],
];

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

  for (const language of ['en-US', 'zh-CN']) {
    test(`every classic section as loaded in ${language}`, async () => {
      await reloadInLanguage(wd, language);
      const counts = {};
      for (const [id, marker, content, chinese] of SECTIONS) {
        await openSection(wd, id);
        await waitFor(() => wd.execute('return !!document.querySelector(arguments[0])', [`[data-testid="${marker}"]`]), { timeout: 30000 });
        await waitFor(() => wd.execute('return document.body.innerText.includes(arguments[0])', [content]), { timeout: 30000 }).catch(async (error) => {
          await saveShot(wd, `classic-${language}-${id}-timed-out.png`);
          throw error;
        });
        await saveShot(wd, `classic-${language}-${id}.png`);
        const found = await wd.execute(SCAN);
        counts[id] = found.length;
        if (language === 'en-US') assert.deepEqual(found, [], `${id} shows Chinese in English`);
        else assert.ok(found.some((text) => text.includes(chinese)), `${id} lost "${chinese}": ${found.join(' | ')}`);
      }
      console.log(`# ${language} Chinese texts per section: ${JSON.stringify(counts)}`);
    });
  }
});
