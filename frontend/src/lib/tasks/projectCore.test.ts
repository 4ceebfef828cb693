import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WORKSPACE_STATUS_EVENT, type WorkspaceStatusEvent } from "@/lib/workspaceStatus";
import {
  createProjectCancellationChecker,
  onProjectTaskCancellation,
  PROJECT_CANCELLATION_EVENT,
  requestProjectTaskCancellation,
  toProjectCode,
  type ProjectCancellationDetail,
} from "./projectCancellation";
import { buildAbsoluteProjectPath, toProjectRelativePath } from "@/lib/paths";
import { createPercentProgress, useWorkspaceStatus } from "./useWorkspaceStatus";
import { hasIdentifyActionConflict, useWorkspaceAction, workspaceActionStore, WorkspaceActionStore } from "./workspaceActions";

let statusLines: WorkspaceStatusEvent[];
const collect = (event: Event) => statusLines.push((event as CustomEvent<WorkspaceStatusEvent>).detail);

beforeEach(() => {
  statusLines = [];
  window.addEventListener(WORKSPACE_STATUS_EVENT, collect);
});
afterEach(() => {
  window.removeEventListener(WORKSPACE_STATUS_EVENT, collect);
  vi.useRealTimers();
});

describe("project cancellation", () => {
  it("raises the project's version under its code and tells this window", () => {
    const events: ProjectCancellationDetail[] = [];
    const all = (event: Event) => events.push((event as CustomEvent<ProjectCancellationDetail>).detail);
    window.addEventListener(PROJECT_CANCELLATION_EVENT, all);
    const heard: ProjectCancellationDetail[] = [];
    const stop = onProjectTaskCancellation(" ab-cd ", (detail) => heard.push(detail));
    const checker = createProjectCancellationChecker("AB-cd");
    const other = createProjectCancellationChecker("ZZ");
    expect(checker()).toBe(false);

    const detail = requestProjectTaskCancellation("ab-cd");
    expect(detail).toMatchObject({ projectId: "ab-cd", projectCode: "ABCD", version: 1, reason: "项目窗口已关闭，已请求停止当前项目任务" });
    expect(events).toEqual([detail]);
    expect(heard).toEqual([detail]);
    expect(checker()).toBe(true);
    expect(other()).toBe(false);

    // made after the cancellation: false until the next one, even through another spelling of the id
    const later = createProjectCancellationChecker("ABCD");
    expect(later()).toBe(false);
    expect(requestProjectTaskCancellation("AB-cd")?.version).toBe(2);
    expect(later()).toBe(true);

    stop();
    requestProjectTaskCancellation("ab-cd");
    expect(heard).toHaveLength(1);
    expect(requestProjectTaskCancellation("  ")).toBeUndefined();
    expect(createProjectCancellationChecker("")()).toBe(false);
    window.removeEventListener(PROJECT_CANCELLATION_EVENT, all);
  });

  it("maps ids to codes", () => {
    expect(toProjectCode(" a1-b2-c3 ")).toBe("A1B2C3");
    expect(toProjectCode(undefined)).toBe("");
  });

  it("turns the project's running and stopping actions into cancelled, one status line each", () => {
    const a = workspaceActionStore.start({ projectId: "p-cancel", sectionId: "s", actionId: "a", label: "甲" });
    workspaceActionStore.start({ projectId: "p-cancel", sectionId: "s", actionId: "b", label: "乙" });
    workspaceActionStore.cancel(a.key);
    const done = workspaceActionStore.start({ projectId: "p-cancel", sectionId: "s", actionId: "c", label: "丙" });
    done.success("好了");
    const elsewhere = workspaceActionStore.start({ projectId: "p-other", sectionId: "s", actionId: "a", label: "丁" });
    statusLines = [];

    requestProjectTaskCancellation("p-cancel", "关窗");
    const mine = workspaceActionStore.getAll().filter((e) => e.projectId === "p-cancel");
    expect(mine.map((e) => [e.actionId, e.status, e.cancelRequested])).toEqual([
      ["a", "cancelled", true],
      ["b", "cancelled", true],
      ["c", "success", false],
    ]);
    expect(statusLines.map((line) => [line.taskKey, line.state, line.message])).toEqual([
      ["p-cancel:s:a", "idle", "关窗"],
      ["p-cancel:s:b", "idle", "关窗"],
    ]);
    expect(workspaceActionStore.get(elsewhere.key)?.status).toBe("running");
  });
});

describe("project paths", () => {
  const project = { projectPath: "/Users/a/projects/Film1/" };
  it.each([
    ["/Users/a/projects/Film1/assets/x.png", "assets/x.png"],
    ["C:\\old\\projects\\film1\\assets\\x.png", "assets/x.png"],
    ["assets/x.png", "assets/x.png"],
    ["/elsewhere/Output/clip.mp4", "Output/clip.mp4"],
    ["  https://cdn.test/a.png ", "https://cdn.test/a.png"],
    ["/Users/a/projects/Film1", ""],
    ["/tmp/y.png", ""],
    ["D:/y.png", ""],
    ["assets/../../x", ""],
    ["/Users/a/projects/Film1/assets/../../../.ssh/id_rsa", ""],
    ["../secret.txt", ""],
    ["notes/plan.txt", "notes/plan.txt"],
  ])("%s -> %j", (path, relative) => {
    expect(toProjectRelativePath(project, path)).toBe(relative);
    const absolute = buildAbsoluteProjectPath(project, path);
    if (relative === "") expect(absolute).toBe("");
    else if (relative.startsWith("http")) expect(absolute).toBe(relative);
    else expect(absolute).toBe(`/Users/a/projects/Film1/${relative}`);
  });

  it("has no absolute form without a project folder or for a blank path", () => {
    expect(buildAbsoluteProjectPath(null, "assets/x.png")).toBe("");
    expect(buildAbsoluteProjectPath(project, "  ")).toBe("");
    expect(toProjectRelativePath(null, "/tmp/assets/x.png")).toBe("assets/x.png");
  });
});

describe("WorkspaceActionStore", () => {
  it("keeps one running action per key and logs its life", () => {
    const store = new WorkspaceActionStore();
    const listener = vi.fn();
    store.subscribe(listener);
    const fields = { projectId: "p", sectionId: "s", actionId: "gen", label: "生成", extra: 7 };
    const handle = store.start(fields);
    expect(store.start({ ...fields, label: "again" }).key).toBe(handle.key);
    expect(store.get(handle.key)).toMatchObject({ key: "p:s:gen", label: "生成", extra: 7, status: "running", progress: { percent: 0, completed: 0, total: 100 } });

    handle.progress(100, "快好了", "d1");
    expect(store.get(handle.key)?.progress).toEqual({ percent: 99, completed: 99, total: 100 });
    handle.progress(-5, "倒退");
    expect(store.get(handle.key)?.progress.percent).toBe(0);
    handle.setBackendTaskNo(" T1 ");
    handle.setBackendTaskNo("T1");
    handle.setBackendTaskNo("T2");
    handle.success("完成", "ok");
    const entry = store.get(handle.key)!;
    expect(entry.status).toBe("success");
    expect(entry.progress).toEqual({ percent: 100, completed: 100, total: 100 });
    expect(entry.logs.map((l) => [l.level, l.message, l.detail])).toEqual([
      ["info", "生成开始", undefined],
      ["info", "快好了", "d1"],
      ["info", "倒退", undefined],
      ["info", "后端任务已创建", "TaskNo: T1"],
      ["warning", "后端任务编号已更新", "TaskNo: T1 -> T2"],
      ["success", "完成", "ok"],
    ]);
    // task numbers publish nothing; every other change does
    expect(statusLines.map((l) => [l.state, l.message, l.detail, l.progress?.completed])).toEqual([
      ["running", "生成开始", undefined, 0],
      ["running", "快好了", "d1", 99],
      ["running", "倒退", undefined, 0],
      ["success", "完成", "ok", 100],
    ]);
    expect(listener).toHaveBeenCalledTimes(6);

    const fresh = store.start(fields);
    expect(store.get(fresh.key)?.logs).toHaveLength(1);
    store.cancel(fresh.key);
    expect(fresh.isCancelRequested()).toBe(true);
    fresh.progress(10, "停止中");
    expect(store.get(fresh.key)?.status).toBe("cancelling");
    fresh.error("失败了", new Error("boom"));
    expect(store.get(fresh.key)).toMatchObject({ status: "error", errorMessage: "boom" });
    expect(statusLines.at(-1)).toMatchObject({ state: "error", message: "失败了", detail: "boom", source: "生成" });
  });

  it("re-renders the hook when its action changes", () => {
    const store = new WorkspaceActionStore();
    const { result } = renderHook(() => useWorkspaceAction("p", "s", "a", store));
    expect(result.current).toBeUndefined();
    let handle!: ReturnType<WorkspaceActionStore["start"]>;
    act(() => {
      handle = store.start({ projectId: "p", sectionId: "s", actionId: "a", label: "L" });
    });
    expect(result.current?.status).toBe("running");
    act(() => handle.cancelled("停了"));
    expect(result.current?.status).toBe("cancelled");
  });

  it.each([
    ["identify-character", [{ actionId: "identify-character", status: "running" }], true],
    ["identify-character", [{ actionId: "identify-scene", status: "running" }], false],
    ["identify-character", [{ actionId: "identify-all", status: "cancelling" }], true],
    ["identify-all", [{ actionId: "identify-prop", status: "running" }], true],
    ["identify-all", [{ actionId: "identify-prop", status: "success" }], false],
    ["identify-all", [{ actionId: "generate", status: "running" }], false],
  ] as const)("identify conflict of %s", (actionId, entries, conflict) => {
    expect(hasIdentifyActionConflict(actionId, entries)).toBe(conflict);
  });
});

describe("useWorkspaceStatus", () => {
  it("drops a repeat within the window unless forced or different", () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const { result } = renderHook(() => useWorkspaceStatus({ projectId: "p", sectionId: "s", source: "分镜" }));
    const status = result.current;
    status.running("生成中", "d", { completed: 1, total: 3 });
    status.running("生成中", "d", { completed: 1, total: 3 });
    expect(statusLines).toHaveLength(1);
    status.running("生成中", "d", { completed: 1, total: 3 }, true);
    status.running("生成中", "d", { completed: 2, total: 3 });
    expect(statusLines).toHaveLength(3);
    vi.advanceTimersByTime(800);
    status.running("生成中", "d", { completed: 2, total: 3 });
    expect(statusLines).toHaveLength(4);
    status.success("好了", undefined, undefined, "task-1");
    status.publish({ state: "warning", message: "w", source: "其他", taskKey: "k" });
    expect(statusLines.slice(-2)).toMatchObject([
      { state: "success", taskKey: "task-1", source: "分镜", projectId: "p", sectionId: "s" },
      { state: "warning", taskKey: "k", source: "其他" },
    ]);
    expect(statusLines[0].timestamp).toBe(1_000_000);
    expect(renderHook(() => useWorkspaceStatus({ projectId: "p" })).result.current).toBeDefined();
  });

  it("builds progress", () => {
    expect(createPercentProgress({ percent: 150 })).toEqual({ completed: 100, total: 100 });
    expect(createPercentProgress({ percent: 50, total: 0 })).toEqual({ completed: 1, total: 1 });
    expect(createPercentProgress({ percent: 33, total: 3 })).toEqual({ completed: 1, total: 3 });
  });
});
