// The steps most workspace tests share: sign in, create a project, open its workspace window,
// seed files into it and wait for texts on the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { invoke, saveShot } from './app.mjs';
import { waitFor } from './webdriver.mjs';

export const DEMO_LOGIN = { username: 'demo', password: 'demo123' };

export async function signIn(wd) {
  const signedIn = await invoke(wd, 'lumetra_auth_login', { payload: DEMO_LOGIN });
  assert.equal(signedIn.ok, true, JSON.stringify(signedIn));
  return signedIn.value;
}

const LANDSCAPE = { width: 1280, height: 720, aspectRatio: '16:9', description: '横屏16:9', name: '1280_720' };

// A premium-pipeline project in narration mode unless `input` says otherwise.
export async function createProject(wd, input = {}) {
  const created = await invoke(wd, 'create_project', {
    input: {
      projectName: 'Project',
      projectType: '精品流程--流水线模式',
      projectMode: '解说模式',
      videoResolution: LANDSCAPE,
      style: { name: '国漫写实' },
      scriptLanguage: '中文剧本',
      ...input,
    },
  });
  assert.equal(created.ok, true, JSON.stringify(created));
  return created.value;
}

// Opens the (only) project's workspace window from its card and switches to it.
export async function openWorkspace(wd, { ready = '[data-testid=workspace-project-name]' } = {}) {
  await wd.navigate('app://localhost/index.html');
  await waitFor(() => wd.execute('return !!document.querySelector("[data-project-card]")'), { timeout: 20000 });
  const main = await wd.handle();
  await wd.click(await wd.findByText('进入工作台', 'button'));
  const handle = await waitFor(async () => (await wd.handles()).find((h) => h !== main), { timeout: 20000 });
  await wd.switchTo(handle);
  await waitFor(() => wd.execute('return !!document.querySelector(arguments[0])', [ready]), { timeout: 30000 });
  return { main, handle };
}

// Waits until the storyboard section shows `count` shot cards and the panels above them, which
// mount with the load's last render (or a while after the first cards of a slow load).
export async function waitShotCards(wd, count, { timeout = 30000 } = {}) {
  await waitFor(
    () => wd.execute('return document.querySelectorAll("[data-testid=shot-card]").length === arguments[0] && !!document.querySelector("[data-testid=storyboard-actions]")', [count]),
    { timeout },
  );
}

export async function openSection(wd, id) {
  const selector = `nav [data-section-id="${id}"]`;
  await wd.click(await waitFor(() => wd.find(selector).catch(() => null), { timeout: 30000 }));
}

// Sets the interface language and reloads the page; answers once the new page has loaded (the old
// one stays in place for a moment after the reload starts, so its elements must not be waited for).
export async function reloadInLanguage(wd, language) {
  await wd.execute('window.__leaving = true; localStorage.setItem("lumetra.uiLanguage", arguments[0]); location.reload(); return true;', [language]);
  await waitFor(() => wd.execute('return !window.__leaving && document.readyState === "complete"'), { timeout: 30000 });
}

export const pageText = (wd) => wd.execute('return document.body.innerText');

// Toasts last two seconds, and the status bar's line gives way to the next task's: on a loaded
// machine either can come and go between two looks at the page. This records (on the current page,
// again after a reload) the text of every toast and status line shown since the wait began, under
// the wait's own key, and answers whether `text` is on the page or was in one.
const SHOWN_SCRIPT = `
  const [key, text, pattern] = arguments;
  const has = pattern ? (shown) => new RegExp(text).test(shown) : (shown) => shown.includes(text);
  if (!window.__toastsSeen) {
    const waits = (window.__toastsSeen = {});
    new MutationObserver(() => {
      for (const passing of document.querySelectorAll('[data-sonner-toast], [data-testid="workspace-status-bar"] > [role="button"]')) {
        const shown = passing.innerText;
        if (shown) for (const seen of Object.values(waits)) if (!seen.includes(shown)) seen.push(shown);
      }
    }).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  }
  const waits = window.__toastsSeen;
  waits[key] ??= [];
  const found = has(document.body.innerText) || waits[key].some(has);
  if (found) delete waits[key];
  return found;`;
let waitKeys = 0;

// Waits for a text (or a RegExp) on the page (a toast's or status line's text counts once shown,
// however briefly); on a timeout saves a screenshot and shows what the page said.
export async function waitText(wd, text, options) {
  return (await watchText(wd, text, options))();
}

// Starts looking for a text before the step that shows it, so that a toast or status line that the
// step shows and another takes at once still counts; the answer waits for it.
export async function watchText(wd, text, { timeout = 30000, shot = 'timed-out.png' } = {}) {
  const key = `w${++waitKeys}`;
  const args = text instanceof RegExp ? [key, text.source, true] : [key, text, false];
  const look = () => wd.execute(SHOWN_SCRIPT, args);
  const seenAtOnce = await look();
  return () =>
    seenAtOnce
      ? Promise.resolve(true)
      : waitFor(look, { timeout }).catch(async (error) => {
          await saveShot(wd, shot);
          throw new Error(`"${text}" not shown: ${error.message}\n${await pageText(wd)}`);
        });
}

export async function clickButton(wd, text, { timeout = 60000 } = {}) {
  await waitFor(
    () => wd.execute('return [...document.querySelectorAll("button")].some((b) => b.innerText.trim().includes(arguments[0]) && !b.disabled)', [text]),
    { timeout },
  );
  await wd.click(await wd.findByText(text, 'button'));
}

// Writes a file into the project folder: objects as two-space JSON, anything else as it is.
export function seedFile(projectPath, relative, value) {
  const file = path.join(projectPath, relative);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, typeof value === 'string' || Buffer.isBuffer(value) ? value : JSON.stringify(value, null, 2));
  return file;
}

export const readProjectJson = (projectPath, relative) => JSON.parse(fs.readFileSync(path.join(projectPath, relative), 'utf8'));
