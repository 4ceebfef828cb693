// The asset library in the real application against the development member service: a pipeline
// project with split script parts is identified, all its pictures generated, and a character
// voice made with its local reference video.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { invoke, saveShot, startApp, startDevService } from '../lib/app.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { clickButton as clickText, createProject, openWorkspace, signIn } from '../lib/workspace.mjs';

const SECTION = 'premium-pipeline-assets';
const SCRIPT = [
  '---分割标记1---',
  '小明撑着伞走进雨夜的老街，街角的路灯忽明忽暗。',
  '---分割标记2---',
  '小明在茶馆里遇见了阿花，两人聊起了往事。',
].join('\n');

const fixtures = {
  character_design_new: { json: { characters: [{ name: '小明', description: '十八岁少年，短发', background: '学生', clothing: '蓝色校服', is_human_shape: 'true' }] } },
  set_design: { json: { sets: [{ name: '老街', group: '老街', type: '基准场景', anchor: '路灯', description: '雨夜的老街' }] }, wrap: 'prose' },
  prop_design: { json: { props: [{ name: '雨伞', description: '黑色长柄伞' }] }, wrap: 'data' },
};

describe('asset library', () => {
  let service;
  let app;
  let wd;
  let project;

  before(async () => {
    service = await startDevService();
    await service.control('POST', '/__control/state', { taskChatFixtures: fixtures });
    app = await startApp({ env: { LUMETRA_API_BASE_URL: service.baseUrl } });
    wd = app.wd;
    await signIn(wd);
    project = await createProject(wd, { projectName: 'AssetLibrary' });
    const split = await invoke(wd, 'process_project_script_text', { projectId: project.id, content: SCRIPT, appendMode: false, uiLanguage: 'zh-CN' });
    assert.equal(split.ok, true, JSON.stringify(split));
    await openWorkspace(wd);
    await wd.click(await wd.find(`nav [data-section-id="${SECTION}"]`));
  });

  after(async () => {
    await app?.stop();
    service?.stop();
  });

  test('identify all, then generate all: the cards show the service pictures', async () => {
    await saveShot(wd, 'asset-library-empty.png');
    await clickText(wd, '识别全部');
    await waitFor(
      () => wd.execute(`return ["小明", "老街", "雨伞"].every((n) => [...document.querySelectorAll("[data-asset-id]")].some((c) => c.innerText.includes(n)))`),
      { timeout: 60000 },
    );
    const characters = await invoke(wd, 'read_project_text_file', { projectId: project.id, relativePath: 'assets/script/step1_out.json' });
    assert.ok(JSON.parse(characters.value).characters.some((c) => c.name === '小明'));

    await waitFor(() => wd.execute('return [...document.querySelectorAll("button")].some((b) => b.innerText.includes("生成全部") && !b.disabled)'), { timeout: 30000 });
    await clickText(wd, '生成全部');
    // Pipeline projects use portraits only: portrait, scene and prop arrive, then every tile shows its picture.
    const want = ['assets/characters/小明.jpg', 'assets/scene/scene_老街.png', 'assets/props/prop_雨伞.png'];
    await waitFor(
      async () => {
        for (const rel of want) {
          const dir = rel.slice(0, rel.lastIndexOf('/'));
          const names = (await invoke(wd, 'list_project_files', { projectId: project.id, relativeDir: dir })).value ?? [];
          if (!names.includes(rel.slice(dir.length + 1))) return false;
        }
        return true;
      },
      { timeout: 180000, interval: 1000 },
    );
    let seen = null;
    const shown = await waitFor(
      async () => {
        const r = await wd.run(
          `const tiles = [...document.querySelectorAll("[data-picture-path]")];
          for (const t of tiles) t.scrollIntoView({ block: "center" });
          await new Promise((resolve) => setTimeout(resolve, 200));
          return tiles.map((t) => { const i = t.querySelector("img"); return [t.getAttribute("data-picture-path"), i ? i.naturalWidth : 0, i ? i.naturalHeight : 0]; });`,
        );
        seen = r.value;
        if (!r.ok || !Array.isArray(r.value)) return null;
        const found = want.map((w) => r.value.find(([p, width]) => p && p.endsWith(w) && width > 0));
        return found.every(Boolean) ? found : null;
      },
      { timeout: 60000, interval: 1000 },
    ).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
    });
    assert.ok(shown.every(([, w, h]) => w === 2560 && h === 1440), JSON.stringify(shown));
    const submits = (await service.requests()).filter((r) => r.path === '/member/task/submit').map((r) => JSON.parse(r.body));
    assert.equal(submits.filter((s) => s.inputParams.type === 'runninghub_image' || s.inputParams.type === 'nano_image').length, 3);
    await saveShot(wd, 'asset-library.png');
  });

  test('"处理音色" gives a voice that plays and a local reference video', async () => {
    await clickText(wd, '处理音色');
    await waitFor(() => wd.execute('return !!document.querySelector("[data-testid=manage-voices-dialog] [data-testid=voice-row]")'), { timeout: 20000 });
    await wd.execute(`const row = [...document.querySelectorAll("[data-testid=voice-row]")].find((r) => r.innerText.includes("小明"));
      row.querySelector("input[type=checkbox]").click();`);
    // Without a storyboard every character has 0 dialogue shots; generate regardless of that option.
    await wd.execute(`const label = [...document.querySelectorAll("[data-testid=manage-voices-dialog] label")].find((l) => l.innerText.includes("跳过没有台词的角色"));
      label.querySelector("input").click();`);
    await wd.click(await wd.find('[data-testid=generate-voices]'));
    await waitFor(
      async () => (await invoke(wd, 'list_project_files', { projectId: project.id, relativeDir: 'assets/characters/videos', extension: 'mp4' })).value?.includes('小明_local_voice_reference.mp4'),
      { timeout: 120000, interval: 500 },
    );
    const voices = (await invoke(wd, 'list_project_files', { projectId: project.id, relativeDir: 'assets/characters/voices', extension: 'wav' })).value;
    assert.ok(voices.includes('小明.wav'), JSON.stringify(voices));
    const duration = (await invoke(wd, 'media_get_audio_duration', { audioFile: `${project.projectPath}/assets/characters/voices/小明.wav` })).value.duration;
    assert.ok(duration > 3.5 && duration <= 4.1, String(duration));
    // The row's player loads the voice and plays it.
    const played = await waitFor(
      () =>
        wd.run(`const row = [...document.querySelectorAll("[data-testid=voice-row]")].find((r) => r.innerText.includes("小明"));
          const audio = row && row.querySelector("[data-testid=voice-player] audio");
          if (!audio) return null;
          audio.muted = true;
          await audio.play();
          await new Promise((r) => setTimeout(r, 600));
          return { time: audio.currentTime, duration: audio.duration };`).then((r) => (r.ok && r.value ? r : null)),
      { timeout: 30000, interval: 500 },
    );
    assert.ok(played.ok && played.value.time > 0 && played.value.duration > 3.5, JSON.stringify(played));
    const mapping = JSON.parse((await invoke(wd, 'read_project_text_file', { projectId: project.id, relativePath: 'assets/characters/voices/character_voice_mapping.json' })).value);
    assert.equal(mapping.character_voice_mapping['小明'].voice_source, '音色文件');
    await saveShot(wd, 'asset-library-voices.png');
  });

  test('leaving during "生成全部" and coming back: the run goes on, shows Stop, and its pictures show', async () => {
    await wd.execute('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))');
    await waitFor(() => wd.execute('return !document.querySelector("[data-testid=manage-voices-dialog]")'), { timeout: 10000 });
    const before = (await service.requests()).filter((r) => r.path === '/member/task/submit').length;
    const shownBefore = (await wd.run('return [...document.querySelectorAll("[data-picture-path] img")].map((i) => i.src);')).value;
    await service.control('POST', '/__control/state', { taskScripts: { '*': [{ status: 'running' }] } });
    // Make the three pictures again rather than skip them.
    await wd.execute(`const label = [...document.querySelectorAll("label")].find((l) => l.innerText.trim() === "跳过已有");
      label.querySelector("button, input").click();`);
    await clickText(wd, '生成全部');
    const held = async () => {
      const state = await service.control('GET', '/__control/state');
      return Object.values(state.task.tasks).filter((t) => !t.record && t.inputParams && /image/.test(String(t.inputParams.type))).map((t) => t.taskNo);
    };
    await waitFor(async () => (await held()).length === 3, { timeout: 60000, interval: 500 });
    const other = await wd.execute(`return [...document.querySelectorAll("nav [data-section-id]")].map((n) => n.getAttribute("data-section-id")).find((id) => id !== arguments[0])`, [SECTION]);
    await wd.click(await wd.find(`nav [data-section-id="${other}"]`));
    await waitFor(() => wd.execute('return !document.querySelector("[data-section-id=premium-pipeline-assets] [data-asset-id]")'), { timeout: 20000 });
    await wd.click(await wd.find(`nav [data-section-id="${SECTION}"]`));
    // Shown running on return: Stop is there and "生成全部" is disabled.
    await waitFor(
      () => wd.execute('const b = [...document.querySelectorAll("button")]; return b.some((x) => x.innerText.trim() === "停止") && b.some((x) => x.innerText.includes("生成全部") && x.disabled)'),
      { timeout: 20000 },
    );
    await saveShot(wd, 'asset-library-returned-running.png');
    for (const taskNo of await held()) await service.control('POST', `/__dev/task/${taskNo}`, { status: 'success', progress: 100 });
    await waitFor(() => wd.execute('return ![...document.querySelectorAll("button")].some((x) => x.innerText.trim() === "停止")'), { timeout: 120000, interval: 500 });
    // Every picture shows again without a refresh, loaded anew from its raised version.
    let pictures = null;
    await waitFor(
      async () => {
        const r = await wd.run(`const tiles = [...document.querySelectorAll("[data-picture-path]")];
          for (const t of tiles) t.scrollIntoView({ block: "center" });
          await new Promise((resolve) => setTimeout(resolve, 200));
          return tiles.map((t) => { const i = t.querySelector("img"); return [t.getAttribute("data-picture-path"), i ? i.src : "", i ? i.naturalWidth : 0]; });`);
        pictures = r.value;
        return r.ok && Array.isArray(r.value) && r.value.filter(([, src, width]) => src && !shownBefore.includes(src) && width > 0).length >= 3;
      },
      { timeout: 60000, interval: 1000 },
    ).catch(async (error) => {
      await saveShot(wd, 'asset-library-returned-failed.png');
      throw new Error(`${error.message}: ${JSON.stringify(pictures)}`);
    });
    const after = (await service.requests()).filter((r) => r.path === '/member/task/submit').length;
    assert.equal(after - before, 3);
    await saveShot(wd, 'asset-library-returned-done.png');
  });
});
