// @vitest-environment node
import { createTestProject, recordingSleep, setupRealHost, taskRequests } from "@/test/realHost";
import { putFile } from "@/test/projectFiles";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { scriptPartOf } from "@/lib/storyboard";
import { RateLimitedTaskService } from "@/lib/tasks/rateLimitedTaskService";
import { applyOptimisationResult, loadOptimisationResults, optimisationRows, optimiseStoryboards, type OptimisationRow } from "./optimisation";

vi.setConfig({ testTimeout: 120_000, hookTimeout: 120_000 });

const host = setupRealHost({ signIn: true });

const zh = (text: string) => text;
const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const storyboard = (part: number, title: string) => json({ chapters: [{ chapter_number: part, scenes: [{ scene_number: `EP0${part}_SC01`, scene_title: title, set: "客厅" }] }] });

async function setUp(name: string, parts: number[]) {
  const project = await createTestProject(host, name);
  const root = project.projectPath;
  const put = (relative: string, content: string) => putFile(root, relative, content);
  for (const part of parts) {
    put(`assets/pre_clipped/剧_part0${part}.txt`, `第${part}集剧本`);
    put(`assets/script/voice_scenes_out_part0${part}.json`, storyboard(part, `原${part}`));
  }
  put("assets/script/sets.json", json({ sets: [{ name: "客厅", group: "家", type: "室内", anchor: "沙发", detail_description: "暖光" }] }));
  const rowsNow = async () => {
    const files = parts.map((part) => `voice_scenes_out_part0${part}.json`);
    const rows = optimisationRows(files, parts.map((part) => `剧_part0${part}.txt`), scriptPartOf);
    const results = await loadOptimisationResults(ProjectsApi, project.id, rows, zh);
    return rows.map((row) => ({ ...row, result: results.get(row.partNum) ?? null }));
  };
  const states: Record<number, Partial<OptimisationRow>> = {};
  const service = new RateLimitedTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: recordingSleep().sleep, min_request_interval: 0 });
  const optimise = async (rows: OptimisationRow[], autoApply: boolean) =>
    optimiseStoryboards({
      store: ProjectsApi,
      service,
      projectId: project.id,
      rows,
      redraw: false,
      skipExisting: true,
      autoApply,
      pick: zh,
      stop: { stopped: false },
      onRow: (part, change) => (states[part] = { ...states[part], ...change }),
    });
  const read = (relative: string) => readFileSync(path.join(root, relative), "utf8");
  return { project, put, rowsNow, states, optimise, read, has: (relative: string) => existsSync(path.join(root, relative)) };
}

async function submitted() {
  return taskRequests(await host.requests())
    .filter((r) => r.path === "/member/task/submit")
    .map((r) => JSON.parse(r.body) as { taskCode: string; inputParams: { userMessage: string } });
}

describe("storyboard optimisation", () => {
  it("skips the parts with results, runs the rest with the script and scene profiles, and applies them", async () => {
    const ctx = await setUp("优化跳过", [1, 2, 3]);
    ctx.put("assets/script/opt_part01.json", json({ chapters: [], opt_summary: "旧总结" }));
    ctx.put("assets/script/opt_part02.json", "{broken");
    const rows = await ctx.rowsNow();
    expect(rows.map((row) => [row.result?.summary, row.result?.isValid])).toEqual([
      ["旧总结", true],
      ["优化结果不是有效 JSON", false],
      [undefined, undefined],
    ]);

    const outcome = await ctx.optimise(rows, true);
    expect(outcome).toEqual({ succeeded: [3], failed: [], skipped: [1, 2], allSkipped: false });
    expect([ctx.states[1].taskState?.status, ctx.states[2].taskState?.status, ctx.states[3].taskState?.status]).toEqual(["skipped", "skipped", "success"]);
    const tasks = await submitted();
    expect(tasks.map((t) => t.taskCode)).toEqual(["scene_breakdown_cn_ref2v_opt"]);
    const prompt = Buffer.from(tasks[0].inputParams.userMessage, "base64").toString("utf8");
    expect(prompt).toContain("第3集剧本");
    expect(prompt).toContain('"description":"暖光"');

    const result = JSON.parse(ctx.read("assets/script/opt_part03.json"));
    expect(result.opt_summary).toContain("越轴");
    expect(result.chapters[0].scenes.map((s: { scene_number: string }) => s.scene_number)).toEqual(["EP03_SC01", "EP03_SC02", "EP03_SC03"]);
    // Applied automatically: the storyboard is the result, the old one is in the history folder.
    expect(ctx.read("assets/script/voice_scenes_out_part03.json")).toBe(ctx.read("assets/script/opt_part03.json"));
    expect(ctx.read("assets/script/history/voice_scenes_out_part03_opted.json")).toBe(storyboard(3, "原3"));
    expect((await ctx.rowsNow())[2].result).toMatchObject({ isApplied: true, isValid: true });

    expect(await ctx.optimise((await ctx.rowsNow()).slice(0, 2), false)).toMatchObject({ allSkipped: true, skipped: [1, 2] });
  });

  it("fails an answer without chapters and writes no result file", async () => {
    const ctx = await setUp("优化无章节", [1]);
    await host.setState({ storyboardTasks: { scene_breakdown_cn_ref2v_opt: { text: '```json\n{"scenes":[{"scene_title":"a"}],"opt_summary":"x"}\n```' } } });
    const outcome = await ctx.optimise(await ctx.rowsNow(), true);
    expect(outcome.failed).toEqual([1]);
    expect(ctx.states[1].taskState).toMatchObject({ status: "error", message: "优化结果缺少 chapters 字段" });
    expect(ctx.has("assets/script/opt_part01.json")).toBe(false);
    expect(ctx.read("assets/script/voice_scenes_out_part01.json")).toBe(storyboard(1, "原1"));
  });

  it("applying a part twice keeps the storyboard as it was before the second apply", async () => {
    const ctx = await setUp("优化两次", [4]);
    const first = json({ chapters: [{ chapter_number: 4, scenes: [{ scene_number: "EP04_SC01", scene_title: "第一版" }] }], opt_summary: "一" });
    const second = json({ chapters: [{ chapter_number: 4, scenes: [{ scene_number: "EP04_SC01", scene_title: "第二版" }] }], opt_summary: "二" });
    ctx.put("assets/script/opt_part04.json", first);
    await applyOptimisationResult(ProjectsApi, ctx.project.id, 4, (await ctx.rowsNow())[0].result, zh);
    ctx.put("assets/script/opt_part04.json", second);
    const [row] = await ctx.rowsNow();
    expect(row.result?.isApplied).toBe(false);
    await applyOptimisationResult(ProjectsApi, ctx.project.id, 4, row.result, zh);
    expect(ctx.read("assets/script/history/voice_scenes_out_part04_opted.json")).toBe(first);
    expect(ctx.read("assets/script/voice_scenes_out_part04.json")).toBe(second);
    await expect(applyOptimisationResult(ProjectsApi, ctx.project.id, 4, { ...row.result!, isValid: false }, zh)).rejects.toThrow("优化结果不存在或不是有效 JSON");
  });
});
