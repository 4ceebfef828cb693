// Steps a language pass takes inside a workspace section: press a button by its whole label, set a
// checkbox by its label, confirm a dialog, and run a section's work while the development service
// holds or fails its tasks. Every step works inside the shown section ([data-section-content]).
import assert from 'node:assert/strict';

import { waitFor } from './webdriver.mjs';

const SECTION = '[data-section-content]';

const ENABLED = `
  const [root, label] = arguments;
  return [...document.querySelectorAll(root + " button")].some((b) => b.innerText.trim() === label && !b.disabled && b.getClientRects().length);`;

export const buttonEnabled = (wd, label) => wd.execute(ENABLED, [SECTION, label]);

// Presses the first enabled button of the section whose whole label is `label`.
export async function press(wd, label, { timeout = 20000 } = {}) {
  const found = await waitFor(
    () =>
      wd.execute(
        `const [root, label] = arguments;
         const button = [...document.querySelectorAll(root + " button")].find((b) => b.innerText.trim() === label && !b.disabled && b.getClientRects().length);
         document.querySelectorAll("[data-e2e-press]").forEach((b) => b.removeAttribute("data-e2e-press"));
         if (button) button.setAttribute("data-e2e-press", "");
         return !!button;`,
        [SECTION, label],
      ),
    { timeout },
  ).catch(() => false);
  assert.ok(found, `no enabled button "${label}"`);
  await wd.click(await wd.find('[data-e2e-press]'));
}

// Ticks (or clears) the checkbox of the section's label whose whole text is `label`.
export async function setChecked(wd, label, checked) {
  const read = () =>
    wd.execute(
      `const [root, label] = arguments;
       const box = [...document.querySelectorAll(root + " label")].find((l) => l.innerText.trim() === label)?.querySelector("[role=checkbox]");
       document.querySelectorAll("[data-e2e-box]").forEach((b) => b.removeAttribute("data-e2e-box"));
       if (!box || box.disabled) return null;
       box.setAttribute("data-e2e-box", "");
       return box.getAttribute("data-state") === "checked";`,
      [SECTION, label],
    );
  const found = await waitFor(async () => {
    const state = await read();
    return state === null ? null : { state };
  }, { timeout: 20000 }).catch(() => null);
  assert.ok(found, `no enabled checkbox "${label}"`);
  if (found.state !== checked) await wd.click(await wd.find('[data-e2e-box]'));
  await waitFor(async () => (await read()) === checked, { timeout: 5000 });
}

export const dialogOpen = (wd) => wd.execute('return !!document.querySelector("[role=dialog], [role=alertdialog]")');

// Confirms a dialog that asks before the work goes on, if one opens within `timeout`.
export async function confirmIfAsked(wd, { timeout = 3000 } = {}) {
  if (!(await waitFor(() => dialogOpen(wd), { timeout }).catch(() => false))) return false;
  await wd.execute(
    'const buttons = [...document.querySelectorAll("[role=dialog] button, [role=alertdialog] button")]; buttons.find((b) => /^(确定|确认|继续|覆盖|停止|Confirm|OK|Continue|Overwrite|Stop)/.test(b.innerText.trim()))?.click(); return true;',
  );
  await waitFor(async () => !(await dialogOpen(wd)), { timeout: 5000 }).catch(() => null);
  return true;
}

export const toastShown = (wd) => wd.execute('return !!document.querySelector("[data-sonner-toast]")');

// The work the section starts is held running: every task the service is given answers "running".
export const holdTasks = (service) => service.control('POST', '/__control/state', { taskScripts: { '*': { records: [{ status: 'running', progress: 20 }] } } });
// Every task the service is given fails, without a reason of its own, so the client's text shows.
export const failTasks = (service) => service.control('POST', '/__control/state', { taskScripts: { '*': { records: [{ status: 'failed' }] } } });
export const releaseTasks = (service) => service.control('POST', '/__control/state', { taskScripts: {} });

// Some sections let a task already sent run to its end after a stop: the service fails the tasks it
// still holds, so the section ends and the next pass has the same work to start again.
export async function endHeldTasks(service) {
  await releaseTasks(service);
  const { task } = await service.control('GET', '/__control/state');
  for (const t of Object.values(task.tasks).filter((t) => !t.record)) {
    await service.control('POST', `/__dev/task/${t.taskNo}`, { status: 'failed', errorMessage: 'ended after the stop' }).catch(() => undefined);
  }
}

// Starts the section's work while the service holds its tasks, calls `running()` once Stop can be
// pressed, presses it (confirming when asked), calls `stopping()` at once (the stop's own toast and
// status line) and `stopped()` once the start is enabled again.
export async function stopStep(wd, service, { start, stop, running, stopping = async () => {}, stopped, timeout = 30000 }) {
  await holdTasks(service);
  try {
    await press(wd, start);
    await confirmIfAsked(wd, { timeout: 500 });
    await waitFor(() => buttonEnabled(wd, stop), { timeout });
    await running();
    await press(wd, stop);
    await confirmIfAsked(wd, { timeout: 500 });
    await stopping();
    await endHeldTasks(service);
    await waitFor(() => buttonEnabled(wd, start), { timeout });
    await stopped();
  } finally {
    await releaseTasks(service);
  }
}

// Starts the section's work while the service fails every task and calls `failed()` once the start
// is enabled again.
export async function failStep(wd, service, { start, failed, timeout = 60000 }) {
  await failTasks(service);
  try {
    await press(wd, start);
    await confirmIfAsked(wd, { timeout: 500 });
    // The start turns disabled while the work runs; a quick failure may end before that is seen.
    await waitFor(async () => !(await buttonEnabled(wd, start)), { timeout: 1500 }).catch(() => null);
    await waitFor(() => buttonEnabled(wd, start), { timeout });
    await failed();
  } finally {
    await releaseTasks(service);
  }
}
