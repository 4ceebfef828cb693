import { describe, expect, it } from "vitest";
import {
  applyRunningKeys,
  applySectionTitle,
  applyStatusEvent,
  clearHistory,
  formatHistoryLine,
  initialStatusBarState,
  initialStatusEntry,
  localizeStatusEntry,
  progressPercent,
  shownStatusEntry,
  stateLabelKey,
  type IncomingStatus,
  type StatusBarState,
} from "./statusModel";

const start = () => initialStatusBarState(initialStatusEntry("工作台就绪", "等待模块任务"));
const apply = (state: StatusBarState, ...events: IncomingStatus[]) => events.reduce((s, e, i) => applyStatusEvent(s, e, 1000 + i), state);
const running = (sectionId: string, taskKey: string, detail?: string): IncomingStatus => ({
  projectId: "p1",
  sectionId,
  taskKey,
  source: sectionId,
  state: "running",
  message: `${sectionId} runs`,
  detail,
});

describe("status bar state", () => {
  it("rotates through running lines of different keys; a finished one leaves the rotation and enters the history", () => {
    let state = apply(start(), running("assets", "a"), running("storyboard", "b"));
    expect([0, 1, 2].map((i) => shownStatusEntry(state, i).sectionId)).toEqual(["assets", "storyboard", "assets"]);
    expect(state.history).toHaveLength(0);
    state = apply(state, { projectId: "p1", sectionId: "assets", taskKey: "a", state: "success", message: "done" });
    expect(state.active.size).toBe(1);
    expect([0, 1].map((i) => shownStatusEntry(state, i).sectionId)).toEqual(["storyboard", "storyboard"]);
    expect(state.history.map((h) => [h.state, h.message, h.source])).toEqual([["success", "done", "assets"]]);
    // with nothing running the current line shows
    state = apply(state, { projectId: "p1", sectionId: "storyboard", taskKey: "b", state: "error", message: "bad" });
    expect(shownStatusEntry(state, 7).message).toBe("bad");
  });

  it("lets a running line with a task number into the history once, and one naming only a shot never", () => {
    let state = start();
    for (let i = 0; i < 3; i++) state = apply(state, running("assets", "a", "TaskNo: T1"));
    state = apply(state, running("assets", "a", "任务编号： T2"));
    state = apply(state, running("assets", "shot", "EP01_SC01"));
    expect(state.history.map((h) => h.detail)).toEqual(["任务编号： T2", "TaskNo: T1"]);
  });

  it("merges onto the key's running line, clears detail and progress for a new run, and lets a null progress clear it", () => {
    let state = apply(start(), { projectId: "p1", sectionId: "s", taskKey: "k", source: "src", state: "running", message: "m1", progress: { completed: 1, total: 4 }, detail: "d" });
    expect(state.current.progress).toEqual({ completed: 1, total: 4 });
    state = apply(state, { sectionId: "s", taskKey: "k", state: "running", message: "m2" });
    expect([state.current.source, state.current.detail, state.current.progress]).toEqual(["src", "d", { completed: 1, total: 4 }]);
    state = apply(state, { sectionId: "s", taskKey: "k", state: "running", progress: null });
    expect(state.current.progress).toBeUndefined();
    // a new key starts from the current line without its detail and progress
    state = apply(state, { sectionId: "t", taskKey: "j", state: "running", message: "other" });
    expect([state.current.source, state.current.detail]).toEqual(["src", undefined]);
    // the key falls back on the source, then on the current line's source
    const before = state.active.size;
    state = apply(state, { sectionId: "t", state: "running", message: "same source" });
    expect(state.active.size).toBe(before + 1);
    expect([...state.active.keys()].at(-1)).toBe("t|src");
    expect(state.current.id).toMatch(/^\d+-[0-9a-z]+$/);
  });

  it("keeps at most 80 lines, newest first; clearing keeps the shown line", () => {
    let state = start();
    for (let i = 1; i <= 81; i++) state = applyStatusEvent(state, { state: "success", message: `m${i}`, source: "x" }, i);
    expect(state.history).toHaveLength(80);
    expect(state.history[0].message).toBe("m81");
    expect(state.history.at(-1)!.message).toBe("m2");
    const shown = shownStatusEntry(state, 0);
    expect(clearHistory(state, shown).history).toEqual([shown]);
  });

  it("names the section when the title changes", () => {
    const state = applySectionTitle(start(), "资产生成", "当前模块：资产生成");
    expect([state.current.source, state.current.detail, state.current.message]).toEqual(["资产生成", "当前模块：资产生成", "工作台就绪"]);
  });
});

describe("status texts", () => {
  it("writes a history line with time, state, source, progress, message and detail", () => {
    const at = new Date(2026, 0, 2, 14, 3, 7).getTime();
    const entry = { id: "x", state: "running", source: "src", message: "msg", detail: "TaskNo: T1", progress: { completed: 1, total: 2 }, timestamp: at };
    expect(formatHistoryLine(entry, "zh-CN")).toBe("[14:03:07] running · src · 1/2 · msg · TaskNo: T1");
    expect(formatHistoryLine({ ...entry, detail: undefined, progress: undefined }, "en-US")).toBe("[14:03:07] running · src · - · msg");
    expect(formatHistoryLine({ ...entry, timestamp: new Date(2026, 0, 2, 0, 5, 9).getTime() }, "en")).toMatch(/^\[00:05:09\]/);
  });

  it("renders an entry in the bar's language and leaves the default reporter to the bar", () => {
    const entry = { id: "x", state: "running", source: "资产生成", message: "角色 3", detail: "等待任务完成", timestamp: 1 };
    expect(localizeStatusEntry(entry, "en-US")).toMatchObject({ source: "Assets", message: "3 characters", detail: "Waiting for task completion" });
    expect(localizeStatusEntry(entry, "zh-CN")).toEqual(entry);
    const plain = { ...entry, source: "Workspace", detail: undefined };
    expect(localizeStatusEntry(plain, "en-US").detail).toBeUndefined();
    expect(localizeStatusEntry(plain, "en-US").source).toBe("Workspace");
  });

  it.each([
    [undefined, 0],
    [{ completed: 3, total: 0 }, 0],
    [{ completed: 1, total: 3 }, 33],
    [{ completed: 9, total: 4 }, 100],
    [{ completed: -1, total: 4 }, 0],
  ])("percent of %j is %d", (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });

  it("labels states", () => {
    expect(["running", "success", "warning", "error", "idle", "other"].map(stateLabelKey)).toEqual(["running", "completed", "warning", "failed", "idle", "idle"]);
  });
});

describe("running keys of the window", () => {
  it("adds running lines of this project, removes them on any other state, and ignores other projects and stateless lines", () => {
    let keys: ReadonlySet<string> = new Set();
    keys = applyRunningKeys(keys, { projectId: "p1", sectionId: "a", source: "A", taskKey: "k", state: "running" }, "p1");
    keys = applyRunningKeys(keys, { projectId: "", state: "running" }, "p1");
    expect([...keys]).toEqual(["a|A|k", "workspace|Workspace|"]);
    const same = applyRunningKeys(keys, { projectId: "p2", sectionId: "a", source: "A", taskKey: "k", state: "success" }, "p1");
    expect(same).toBe(keys);
    expect(applyRunningKeys(keys, { projectId: "p1", sectionId: "a", source: "A", taskKey: "k" }, "p1")).toBe(keys);
    keys = applyRunningKeys(keys, { projectId: "p1", sectionId: "a", source: "A", taskKey: "k", state: "idle" }, "p1");
    expect([...keys]).toEqual(["workspace|Workspace|"]);
  });
});
