import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { ACTIVE_TASK_PREFIX, activeRemoteTaskRegistry } from "@/lib/tasks/activeTasks";
import { pickReleaseNotes } from "./releaseNotes";
import { checkUpdateSafety } from "./updateFlows";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  host.on("lumetra_auth_get_state", () => ({ token: "tok", userInfo: {} }));
  host.on("lumetra_get_base_url", () => "http://127.0.0.1:9");
});
afterEach(() => {
  host.uninstall();
  vi.unstubAllGlobals();
});

describe("release notes", () => {
  const both = "[zh]\n中文说明\n[/zh]\n[en]\nEnglish notes\n[/en]";
  it.each([
    [both, "en", "English notes"],
    [both, "zh", "中文说明"],
    ["[zh]只有中文[/zh]", "en", "只有中文"],
    ["plain notes", "en", "plain notes"],
    ["", "zh", ""],
  ])("%j in %s", (notes, lang, text) => expect(pickReleaseNotes(notes, lang)).toBe(text));
});

describe("update safety", () => {
  it("allows the update with no registered task", async () => {
    expect(await checkUpdateSafety()).toEqual({ canUpdate: true, blockReason: null, activeTasks: [] });
  });

  it("drops finished tasks and blocks on running ones or failed checks", async () => {
    localStorage.setItem(`${ACTIVE_TASK_PREFIX}${encodeURIComponent("T/1")}`, JSON.stringify({ taskNo: "T/1", submittedAt: 2 }));
    localStorage.setItem(`${ACTIVE_TASK_PREFIX}T2`, JSON.stringify({ taskNo: "T2", submittedAt: 1 }));
    localStorage.setItem(`${ACTIVE_TASK_PREFIX}T3`, "not json");
    const statuses: Record<string, unknown> = { "T/1": "Completed", T2: "running" };
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) => {
        const taskNo = decodeURIComponent(url.split("/member/task/status/")[1]);
        if (!(taskNo in statuses)) throw new TypeError("network down");
        return new Response(JSON.stringify({ code: 200, data: { status: statuses[taskNo] } }), { status: 200 });
      }),
    );
    const result = await checkUpdateSafety();
    expect(result.canUpdate).toBe(false);
    expect(result.blockReason).toBe("status-check-failed");
    expect(result.activeTasks.map((t) => t.taskNo)).toEqual(["T3", "T2"]);
    expect(activeRemoteTaskRegistry.list().map((t) => t.taskNo)).toEqual(["T3", "T2"]);
    statuses.T3 = "failed";
    expect(await checkUpdateSafety()).toMatchObject({ canUpdate: false, blockReason: "active-remote-task" });
  });

  it("counts only the member's own tasks, ends a task the service does not know, and ages out one it cannot query", async () => {
    const now = Date.now();
    const put = (taskNo: string, record: Record<string, unknown>) => localStorage.setItem(`${ACTIVE_TASK_PREFIX}${taskNo}`, JSON.stringify({ taskNo, ...record }));
    put("OTHER", { memberId: "2", submittedAt: now });
    put("GONE", { memberId: "1", submittedAt: now });
    put("OLD", { submittedAt: now - 25 * 60 * 60 * 1000 });
    put("RECENT", { memberId: "1", submittedAt: now - 60_000 });
    const queried: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) => {
        const taskNo = decodeURIComponent(url.split("/member/task/status/")[1]);
        queried.push(taskNo);
        if (taskNo === "GONE") return new Response(JSON.stringify({ code: 404, msg: "任务不存在", data: null }), { status: 404 });
        throw new TypeError("network down");
      }),
    );
    const result = await checkUpdateSafety("1");
    expect(queried.sort()).toEqual(["GONE", "OLD", "RECENT"]);
    expect(result).toMatchObject({ canUpdate: false, blockReason: "status-check-failed" });
    expect(result.activeTasks.map((t) => t.taskNo)).toEqual(["RECENT"]);
    // The other member's entry stays for when that member signs in again.
    expect(activeRemoteTaskRegistry.list().map((t) => t.taskNo).sort()).toEqual(["OTHER", "RECENT"]);
  });
});
