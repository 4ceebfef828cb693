import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { requestProjectTaskCancellation } from "@/lib/tasks/projectCancellation";
import { isRunBusy, isStopError, onRunEnded, resetRuns, startRun, stopRuns, useRunBusy, useRuns, useSectionChanges } from "./runs";
import { readWindowMemory, resetWindowMemory, sectionStateKey, useSectionState, writeWindowMemory } from "@/lib/windowMemory";

const scope = { projectId: "p1", sectionId: "storyboard", kind: "generate" };

function held() {
  let release!: (value: string) => void;
  const promise = new Promise<string>((resolve) => (release = resolve));
  return { promise, release };
}

function RunView() {
  const runs = useRuns<{ done: number }>("p1", "storyboard", "generate");
  const busy = useRunBusy("p1", "storyboard");
  const changes = useSectionChanges("p1", "storyboard");
  return <p>{`${busy ? "busy" : "idle"}|${runs.map((r) => `${r.status}:${r.progress?.done ?? 0}`).join(",")}|${changes}`}</p>;
}

afterEach(() => {
  act(() => resetRuns());
  resetWindowMemory();
});

describe("workspace runs", () => {
  it("shows a run started by one view to a later view, and signals its end", async () => {
    const gate = held();
    let report!: (done: number) => void;
    const run = startRun<string, { done: number }>(scope, async (ctx) => {
      report = (done) => ctx.progress({ done });
      return gate.promise;
    });
    const first = render(<RunView />);
    first.unmount();
    act(() => report(3));
    render(<RunView />);
    expect(screen.getByText("busy|running:3|0")).toBeTruthy();
    await act(async () => {
      gate.release("ok");
      await run;
    });
    expect(screen.getByText("idle||1")).toBeTruthy();
  });

  it("tells the end listeners the scope of each run that ends, failed ones too", async () => {
    const ended: string[] = [];
    const off = onRunEnded((s) => ended.push(`${s.sectionId}/${s.kind}`));
    await startRun(scope, async () => "ok");
    await startRun({ ...scope, kind: "other" }, async () => Promise.reject(new Error("boom")))?.catch(() => undefined);
    off();
    await startRun(scope, async () => "after");
    expect(ended).toEqual(["storyboard/generate", "storyboard/other"]);
  });

  it("refuses a second start while a stopped run is still returning, then starts afresh with a new token", async () => {
    const gate = held();
    let firstSignal!: AbortSignal;
    const first = startRun(scope, async (ctx) => {
      firstSignal = ctx.signal;
      await gate.promise;
      ctx.throwIfStopped();
      return "done";
    });
    expect(first).not.toBeNull();
    expect(stopRuns({ projectId: "p1", sectionId: "storyboard" })).toBe(1);
    expect(startRun(scope, async () => "again")).toBeNull();
    expect(isRunBusy(scope)).toBe(true);
    gate.release("late");
    const error = await first!.catch((e: unknown) => e);
    expect(isStopError(error, firstSignal)).toBe(true);
    expect(isRunBusy(scope)).toBe(false);

    let secondStopped = true;
    const second = startRun(scope, async (ctx) => {
      secondStopped = ctx.stopped();
      return "second";
    });
    await expect(second).resolves.toBe("second");
    expect(secondStopped).toBe(false);
  });

  it("lets parallel runs go one per target and stops only the scope asked", async () => {
    const gate = held();
    const a = startRun({ ...scope, kind: "voice" }, () => gate.promise, { parallel: true, target: "A" });
    expect(startRun({ ...scope, kind: "voice" }, () => gate.promise, { parallel: true, target: "A" })).toBeNull();
    const b = startRun({ ...scope, kind: "voice" }, () => gate.promise, { parallel: true, target: "B" });
    const other = startRun({ ...scope, kind: "import" }, () => gate.promise);
    expect(stopRuns({ projectId: "p1", kind: "voice", target: "A" })).toBe(1);
    expect(isRunBusy({ projectId: "p1", kind: "voice", target: "B" })).toBe(true);
    gate.release("x");
    await Promise.all([a, b, other]);
  });

  it("stops every run of a project on its cancellation event", async () => {
    let signal!: AbortSignal;
    const run = startRun(scope, (ctx) => {
      signal = ctx.signal;
      return new Promise((_, reject) => ctx.signal.addEventListener("abort", () => reject(ctx.signal.reason)));
    });
    requestProjectTaskCancellation("p1");
    await expect(run).rejects.toBeTruthy();
    expect(signal.aborted).toBe(true);
  });

  it.each([
    ["the task client's cancellation text", new Error("任务已被用户取消"), undefined, true],
    ["an AbortError", new DOMException("x", "AbortError"), undefined, true],
    ["any error after the signal was aborted", new Error("boom"), AbortSignal.abort(), true],
    ["a plain failure", new Error("网络错误"), new AbortController().signal, false],
  ])("tells %s as a stop: %s", (_name, error, signal, expected) => {
    expect(isStopError(error, signal)).toBe(expected);
  });
});

describe("section state", () => {
  function Queue() {
    const [queue, setQueue] = useSectionState<string[]>("p1", "assets", "voice-queue", []);
    return (
      <button type="button" onClick={() => setQueue((old) => [...old, "x"])}>
        {String(queue.length)}
      </button>
    );
  }

  it("outlives the view and is never evicted by view positions", () => {
    const view = render(<Queue />);
    act(() => screen.getByText("0").click());
    view.unmount();
    for (let i = 0; i < 500; i += 1) writeWindowMemory(`scroll:${i}`, i);
    expect(readWindowMemory(sectionStateKey("p1", "assets", "voice-queue"))).toEqual(["x"]);
    render(<Queue />);
    expect(screen.getByText("1")).toBeTruthy();
  });
});
