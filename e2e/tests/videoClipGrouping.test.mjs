// Video groups in the real application: "AI 帮我分组" confirms both parts' groups, the group editor
// and the prompt editor open on them (reference thumbnails, the spoken values marked), in both
// interface languages.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { clickButton, createProject, openSection, openWorkspace, pageText, readProjectJson, reloadInLanguage, seedFile, signIn, waitText } from '../lib/workspace.mjs';

const SECTION = 'premium-pipeline-video-clips';

const storyboard = (part, count) => ({
  chapters: [
    {
      chapter_number: part,
      chapter_title: `第${part}集`,
      scenes: Array.from({ length: count }, (_, i) => ({
        scene_number: `EP0${part}_SC0${i + 1}`,
        scene_title: `镜头${i + 1}`,
        duration: 4,
        narrator_instructions: '林夏',
        voice_type: '张嘴说话',
        voice_content: `第${i + 1}句台词`,
        scene_description: '雨夜的码头，灯塔的光扫过水面。',
        video_description: '缓慢推镜',
        characters: ['林夏'],
        set: '码头',
      })),
    },
  ],
});

const editorText = (wd) => wd.execute('return document.querySelector("[data-testid=group-editor-text]")?.value ?? ""');
const waitEditorText = (wd, text) => waitFor(async () => (await editorText(wd)).includes(text), { timeout: 30000 });

function media(file, args) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args, file]);
}

// The role's picture, voice and reference video (no poster: the editor takes its first frame), and the scene.
function seedAssets(projectPath) {
  media(path.join(projectPath, 'assets/characters/林夏.png'), ['-f', 'lavfi', '-i', 'color=c=red:s=320x480', '-frames:v', '1']);
  media(path.join(projectPath, 'assets/scene/scene_码头.png'), ['-f', 'lavfi', '-i', 'color=c=teal:s=480x270', '-frames:v', '1']);
  media(path.join(projectPath, 'assets/characters/voices/林夏.wav'), ['-f', 'lavfi', '-i', 'sine=frequency=500:duration=3']);
  media(path.join(projectPath, 'assets/characters/videos/林夏.mp4'), ['-f', 'lavfi', '-i', 'testsrc=s=320x240:d=2', '-pix_fmt', 'yuv420p', '-c:v', 'libx264']);
}

// What the prompt editor shows: its rows' pictures that loaded, its video frames, its marked values.
const editorLook = (wd) =>
  wd.execute(`
    const rows = [...document.querySelectorAll('[data-testid=prompt-editor-reference]')];
    const loaded = (img) => img.complete && img.naturalWidth > 0;
    return {
      rows: rows.length,
      pictures: rows.filter((row) => [...row.querySelectorAll('[data-testid=reference-thumbnail] img')].some(loaded)).length,
      video: rows.some((row) => [...row.querySelectorAll('[data-testid=reference-thumbnail][data-media-type=video] img')].some(loaded)),
      audio: rows.some((row) => row.querySelector('[data-testid=reference-thumbnail][data-media-type=audio]')),
      marks: [...document.querySelectorAll('[data-testid=prompt-editor-body-highlights] mark')].map((mark) => mark.textContent),
    };
  `);

async function checkPromptEditor(wd, shot) {
  let look;
  await waitFor(async () => {
    look = await editorLook(wd);
    return look.video && look.pictures >= 3 && look.marks.length > 0;
    // The first frame waits for the media tools the application checks at start.
  }, { timeout: 90000 }).catch(async (error) => {
    await saveShot(wd, shot);
    throw new Error(`${error.message}\n${JSON.stringify(look)}`);
  });
  assert.ok(look.audio, 'the voice row reads as audio');
  assert.ok(look.marks.includes('林夏') && look.marks.includes('第1句台词'), JSON.stringify(look.marks));
  // The marks follow the body when it scrolls (to the shots' JSON, where the marked values are).
  await wd.execute(`
    const body = document.querySelector('[data-testid=prompt-editor-body]');
    body.scrollTop = body.scrollHeight;
    return true;
  `);
  await waitFor(() => wd.execute(`
    const body = document.querySelector('[data-testid=prompt-editor-body]');
    const layer = document.querySelector('[data-testid=prompt-editor-body-highlights]');
    return body.scrollTop > 0 && Math.abs(layer.scrollTop - body.scrollTop) < 1;
  `), { timeout: 15000 });
  // Pictures that just loaded are painted a frame later.
  await new Promise((resolve) => setTimeout(resolve, 500));
  await saveShot(wd, shot);
}

// The first card's reference strip once its plan is ready: its tiles' marks and voice buttons.
async function checkCardStrip(wd, shot) {
  const look = () =>
    wd.execute(`
      const card = document.querySelector('[data-testid=video-group-card]');
      const strip = card?.querySelector('[data-testid=group-reference-plan]');
      card?.scrollIntoView({ block: 'start' });
      return strip && {
        status: strip.dataset.planStatus,
        marks: [...strip.querySelectorAll('[data-testid=reference-tile-mark]')].map((mark) => mark.textContent),
        voices: [...strip.querySelectorAll('[data-testid=reference-tile-voice]')].map((button) => button.textContent),
        audio: [...strip.querySelectorAll('audio')].map((audio) => decodeURIComponent(audio.src)),
      };
    `);
  let seen;
  await waitFor(async () => (seen = await look())?.status === 'ready', { timeout: 60000 }).catch(async (error) => {
    await saveShot(wd, shot);
    throw new Error(`${error.message}\n${JSON.stringify(seen)}`);
  });
  assert.ok(seen.marks.length > 0 && seen.marks.every((mark) => mark === '已采用' || mark === '未采用'), JSON.stringify(seen));
  assert.deepEqual(seen.voices, ['播放音色 林夏'], JSON.stringify(seen));
  // A voice tile makes its player only when played: play it, then read what it plays.
  await wd.execute(`document.querySelector('[data-testid=video-group-card] [data-testid=group-reference-plan] [data-testid=reference-tile-voice]').click();`);
  await waitFor(async () => (seen = await look())?.audio.length > 0, { timeout: 10000 }).catch(() => undefined);
  assert.ok(seen.audio[0]?.endsWith('assets/characters/voices/林夏.wav'), JSON.stringify(seen));
  await new Promise((resolve) => setTimeout(resolve, 500));
  await saveShot(wd, shot);
}

const cardCount = (wd) => wd.execute('return document.querySelectorAll("[data-testid=video-group-card]").length');
const cardIds = (wd) => wd.execute('return [...document.querySelectorAll("[data-testid=video-group-card]")].map((c) => c.dataset.groupId).join()');
const menuEntries = (wd) =>
  wd.execute('return [...document.querySelectorAll("[data-testid=video-clip-menu-part], [data-testid=video-clip-menu-group]")].map((b) => b.innerText.replace(/\\s+/g, " ").trim())');
const choosePart = async (wd, part) => wd.click(await wd.find(`[data-testid=video-clip-menu-part][data-part="${part}"]`));
const waitCards = (wd, ids) => waitFor(async () => (await cardIds(wd)) === ids, { timeout: 30000 }).catch(async (error) => {
  throw new Error(`${error.message}: cards ${await cardIds(wd)}`);
});

describe('video groups', () => {
  let service;
  let app;
  let wd;
  let project;

  before(async () => {
    service = await startDevService();
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, { projectName: 'VideoGroups' });
    seedFile(project.projectPath, 'assets/script/voice_scenes_out_part01.json', storyboard(1, 6));
    seedFile(project.projectPath, 'assets/script/voice_scenes_out_part02.json', storyboard(2, 3));
    seedAssets(project.projectPath);
    await openWorkspace(wd);
    await openSection(wd, SECTION);
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=video-clip-ai-grouping]")'), { timeout: 30000 });
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('"AI 帮我分组" writes and confirms both parts, the editors open on them', async () => {
    await waitText(wd, '暂无视频分组', { shot: 'video-groups-timed-out.png' });
    await clickButton(wd, 'AI 帮我分组');
    // Both parts are confirmed at once: the later one is open and its group alone is listed.
    await waitFor(async () => (await cardIds(wd)) === 'EP02-1', { timeout: 60000 }).catch(async (error) => {
      await saveShot(wd, 'video-groups-timed-out.png');
      throw new Error(`${error.message}\n${await pageText(wd)}`);
    });
    assert.deepEqual(await menuEntries(wd), ['EP01 0/2', 'EP02 0/1', '第一组']);
    // The bar ends on a finished line, never the grouping's waiting detail under a success.
    const bar = () => wd.execute('return document.querySelector("[data-testid=workspace-status-bar] > [role=button]")?.innerText ?? ""');
    await waitFor(async () => /已完成/.test(await bar()), { timeout: 30000 }).catch(async (error) => {
      throw new Error(`${error.message}: ${await bar()}`);
    });
    assert.ok(!(await bar()).includes('正在等待 AI 返回分组结果'), await bar());
    await choosePart(wd, 1);
    await waitCards(wd, 'EP01-1,EP01-2');
    assert.deepEqual(await menuEntries(wd), ['EP01 0/2', '第一组', '第二组', 'EP02 0/1']);
    await saveShot(wd, 'video-groups-menu-zh.png');

    // A chosen group stays chosen when the section is left and opened again.
    await wd.click(await wd.find('[data-testid=video-clip-menu-group][data-group-id="EP01-2"]'));
    await waitCards(wd, 'EP01-2');
    await openSection(wd, 'premium-pipeline-script');
    await waitFor(() => wd.execute('return !document.querySelector("[data-testid=video-clip-section]")'), { timeout: 30000 });
    await openSection(wd, SECTION);
    await waitCards(wd, 'EP01-2');
    assert.equal(await wd.execute('return document.querySelector("[data-testid=video-clip-menu-group][aria-current=true]")?.dataset.groupId'), 'EP01-2');
    // The open part again lists its groups, and once more every group.
    await choosePart(wd, 1);
    await waitCards(wd, 'EP01-1,EP01-2');
    await choosePart(wd, 1);
    await waitCards(wd, 'EP01-1,EP01-2,EP02-1');
    const confirmation = readProjectJson(project.projectPath, 'assets/script/video_group_confirmation.json');
    assert.deepEqual(Object.keys(confirmation.parts), ['1', '2']);
    assert.equal(confirmation.parts['1'].confirmed_signature, confirmation.parts['1'].current_signature);
    assert.deepEqual(Object.keys(readProjectJson(project.projectPath, 'assets/script/video_group_prompt_part01.json')), ['1', '2']);
    await waitText(wd, 'AI 分组完成后自动生效');
    await saveShot(wd, 'video-groups-section-zh.png');
    await checkCardStrip(wd, 'video-groups-card-zh.png');

    await clickButton(wd, '编辑分组');
    await waitEditorText(wd, 'EP01（video_group_part01.json）\n第1组（12秒）：EP01_SC01、EP01_SC02、EP01_SC03');
    await saveShot(wd, 'video-groups-editor-zh.png');
    await clickButton(wd, '关闭');

    await clickButton(wd, '修改提示词');
    await waitText(wd, '参考文件顺序');
    await checkPromptEditor(wd, 'video-groups-prompt-zh.png');
    assert.ok(fs.existsSync(path.join(project.projectPath, 'assets/characters/videos/.thumbnails/林夏_media_thumb.jpg')), 'the video frame is kept beside the video');
    await clickButton(wd, '关闭');
  });

  test('the section and editors in English', async () => {
    await reloadInLanguage(wd, 'en-US');
    await waitFor(() => wd.execute('return !!document.querySelector("nav [data-section-id]")'), { timeout: 30000 });
    await openSection(wd, SECTION);
    await waitFor(async () => (await cardCount(wd).catch(() => 0)) === 1, { timeout: 30000 });
    await waitText(wd, 'Let AI group shots');
    await choosePart(wd, 1);
    await waitCards(wd, 'EP01-1,EP01-2');
    assert.deepEqual(await menuEntries(wd), ['EP01 0/2', 'Group 1', 'Group 2', 'EP02 0/1']);
    await saveShot(wd, 'video-groups-section-en.png');
    await clickButton(wd, 'Edit groups');
    await waitEditorText(wd, 'EP01 (video_group_part01.json)\nGroup 1 (12s): EP01_SC01, EP01_SC02, EP01_SC03');
    await saveShot(wd, 'video-groups-editor-en.png');
    await clickButton(wd, 'Close');
    await clickButton(wd, 'Edit prompt');
    await waitText(wd, 'Reference order');
    await checkPromptEditor(wd, 'video-groups-prompt-en.png');
    await clickButton(wd, 'Close');
    await wd.execute('localStorage.setItem("lumetra.uiLanguage", "zh-CN"); return true;');
  });
});
