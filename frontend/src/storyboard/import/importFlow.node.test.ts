// @vitest-environment node
import { createTestProject, recordingSleep, setupRealHost, taskRequests } from "@/test/realHost";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { correctStoryboardFromSrt, importRows, importStoryboards, rowStatusText, srtRows, type ImportRow } from "./importFlow";
import { scriptPartOf, storyboardPartOf } from "@/lib/storyboard";
import { putFile } from "@/test/projectFiles";

vi.setConfig({ testTimeout: 120_000, hookTimeout: 120_000 });

const host = setupRealHost({ signIn: true });
beforeEach(async () => {
  host.off("select_project_script_source_file");
});

const zh = (text: string) => text;
const pickEn = (_zh: string, en: string) => en;

async function setUp(name: string) {
  const project = await createTestProject(host, name);
  const record = (await ProjectsApi.get(project.id)) as unknown as Record<string, unknown>;
  const outside = path.join(host.home, `${name}-files`);
  mkdirSync(outside, { recursive: true });
  const source = (fileName: string, text: string) => {
    const file = path.join(outside, fileName);
    writeFileSync(file, text);
    return file;
  };
  const sleep = recordingSleep();
  const serviceSleep = recordingSleep();
  const service = new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: serviceSleep.sleep });
  const rowChanges: Record<number, Partial<ImportRow>> = {};
  const onRow = (part: number, change: Partial<ImportRow>) => {
    rowChanges[part] = { ...rowChanges[part], ...change };
  };
  return { project, record, source, sleep, service, rowChanges, onRow, read: (rel: string) => readFileSync(path.join(project.projectPath, rel), "utf8") };
}

const row = (partNum: number, selectedFilePath: string, partFileName = ""): ImportRow => ({ partNum, partFileName, selectedFilePath, status: "idle", statusText: "" });

async function submittedTasks() {
  return taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body) as { taskCode: string; inputParams: { userMessage: string } });
}

describe("storyboard import", () => {
  it("imports a part without a script part file: the text becomes one and the answer its storyboard", async () => {
    const ctx = await setUp("导入项目");
    const file = ctx.source("我的分镜.txt", "镜头一：林夏推门进屋。\n镜头二：周野抬头。");
    const asked: string[] = [];
    const outcome = await importStoryboards({
      store: ProjectsApi,
      service: ctx.service,
      projectId: ctx.project.id,
      project: ctx.record,
      flowVariant: "premium-pipeline",
      rows: [row(2, file)],
      pick: zh,
      confirmOversized: async (message) => (asked.push(message), true),
      onRow: ctx.onRow,
    });
    expect(outcome).toEqual({ imported: ["voice_scenes_out_part02.json"], failed: [], cancelled: false, stopped: false });
    expect(asked).toEqual([]);
    expect(ctx.read("assets/pre_clipped/导入项目_part02.txt")).toBe("镜头一：林夏推门进屋。\n镜头二：周野抬头。");
    const text = ctx.read("assets/script/voice_scenes_out_part02.json");
    expect(text.endsWith("}\n")).toBe(true);
    const chapter = JSON.parse(text).chapters[0];
    expect([chapter.chapter_number, chapter.chapter_title]).toEqual([2, "第2集"]);
    expect(chapter.scenes.map((s: { scene_number: string }) => s.scene_number)).toEqual(["EP02_SC01", "EP02_SC02", "EP02_SC03"]);
    expect(ctx.rowChanges[2]).toMatchObject({ status: "success", statusText: "已导入" });
    const [task] = await submittedTasks();
    expect(task.taskCode).toBe("scene_breakdown_import");
    expect(Buffer.from(task.inputParams.userMessage, "base64").toString("utf8")).toContain("part02（对应 EP02）");
  });

  it("asks before importing a file of more than 15000 Chinese characters, and not for 20000 Latin letters", async () => {
    const ctx = await setUp("导入长度");
    const latin = ctx.source("latin.txt", "a".repeat(20_000));
    const chinese = ctx.source("长分镜.txt", "镜".repeat(16_000));
    const asked: string[] = [];
    const run = (rows: ImportRow[], answer: boolean) =>
      importStoryboards({
        store: ProjectsApi,
        service: ctx.service,
        projectId: ctx.project.id,
        project: ctx.record,
        flowVariant: "premium-pipeline",
        rows,
        pick: zh,
        confirmOversized: async (message) => (asked.push(message), answer),
        onRow: ctx.onRow,
      });
    expect((await run([row(1, latin)], false)).imported).toEqual(["voice_scenes_out_part01.json"]);
    expect(asked).toEqual([]);

    expect(await run([row(1, latin), row(2, chinese)], false)).toEqual({ imported: [], failed: [], cancelled: true, stopped: false });
    expect(asked).toEqual(["分镜文件 长分镜.txt 超出 15000 字，导入效果可能受影响。仍要导入吗？"]);
    expect(await submittedTasks()).toHaveLength(1);
    expect(existsSync(path.join(ctx.project.projectPath, "assets/script/voice_scenes_out_part02.json"))).toBe(false);
  });

  it("reads a held answer again three times a second apart, then fails the row; another row's failure is its own", async () => {
    const ctx = await setUp("导入空回答");
    const first = ctx.source("一.txt", "镜头一");
    const second = ctx.source("二.txt", "镜头二");
    const third = ctx.source("三.txt", "镜头三");
    await host.setState({ storyboardTasks: { scene_breakdown_import: { emptyReads: 4 } } });
    const outcome = await importStoryboards({
      store: ProjectsApi,
      service: ctx.service,
      projectId: ctx.project.id,
      project: ctx.record,
      flowVariant: "premium-pipeline",
      rows: [row(1, first)],
      pick: zh,
      confirmOversized: async () => true,
      onRow: ctx.onRow,
      sleep: ctx.sleep.sleep,
    });
    expect(outcome.failed).toEqual([{ partNum: 1, message: "导入分镜任务成功但未返回内容" }]);
    expect(ctx.sleep.slept).toEqual([1000, 1000, 1000]);
    expect(ctx.rowChanges[1]).toMatchObject({ status: "error", statusText: "导入分镜任务成功但未返回内容" });

    // Three empty reads: the third re-read brings the answer.
    await host.setState({ storyboardTasks: { scene_breakdown_import: { emptyReads: 3 } } });
    const late = await importStoryboards({
      store: ProjectsApi,
      service: ctx.service,
      projectId: ctx.project.id,
      project: ctx.record,
      flowVariant: "premium-pipeline",
      rows: [row(1, first)],
      pick: zh,
      confirmOversized: async () => true,
      onRow: ctx.onRow,
      sleep: recordingSleep().sleep,
    });
    expect(late.imported).toEqual(["voice_scenes_out_part01.json"]);

    await host.setState({ storyboardTasks: { scene_breakdown_import_ref2v: { errorMessage: "模型繁忙" } } });
    const mixed = await importStoryboards({
      store: ProjectsApi,
      service: ctx.service,
      projectId: ctx.project.id,
      project: ctx.record,
      flowVariant: "reference-image-new",
      rows: [row(2, second)],
      pick: zh,
      confirmOversized: async () => true,
      onRow: ctx.onRow,
    });
    expect(mixed.failed).toEqual([{ partNum: 2, message: "模型繁忙" }]);
    await host.setState({ storyboardTasks: { scene_breakdown_import: { text: "抱歉，我无法处理。" } } });
    const prose = await importStoryboards({
      store: ProjectsApi,
      service: ctx.service,
      projectId: ctx.project.id,
      project: ctx.record,
      flowVariant: "premium-pipeline",
      rows: [row(3, third)],
      pick: zh,
      confirmOversized: async () => true,
      onRow: ctx.onRow,
    });
    expect(prose.failed).toEqual([{ partNum: 3, message: "AI 返回内容不是有效 JSON" }]);
  });

  it("offers the parts with a script part or a storyboard, part 1 when none, and words a row's state", () => {
    expect(importRows([], [], [], scriptPartOf, storyboardPartOf).map((r) => r.partNum)).toEqual([1]);
    const rows = importRows(["剧_part03.txt"], ["voice_scenes_out_part01.json"], [5], scriptPartOf, storyboardPartOf);
    expect(rows.map((r) => [r.partNum, r.partFileName])).toEqual([
      [1, ""],
      [3, "剧_part03.txt"],
      [5, ""],
    ]);
    expect(srtRows(["voice_scenes_out_part02.json"], storyboardPartOf)).toMatchObject([{ partNum: 2, partFileName: "voice_scenes_out_part02.json" }]);
    const texts = { success: ["已导入", "Imported"] as [string, string], error: ["导入失败", "Failed"] as [string, string] };
    const cases: [Partial<ImportRow>, (zh: string, en: string) => string, string][] = [
      [{ status: "error", statusText: "模型繁忙" }, pickEn, "Failed"],
      [{ status: "error", statusText: "Timed out" }, pickEn, "Timed out"],
      [{ status: "error", statusText: "" }, zh, "导入失败"],
      [{ status: "idle", selectedFilePath: "/x/a.txt" }, zh, "待导入"],
      [{ status: "idle" }, pickEn, "No file selected"],
    ];
    for (const [change, pick, text] of cases) expect(rowStatusText({ ...row(1, ""), ...change }, pick, texts)).toBe(text);
  });
});

describe("SRT correction", () => {
  it("corrects a part's storyboard from the chosen SRT with the source shots, and refuses other files", async () => {
    const ctx = await setUp("字幕矫正");
    const root = ctx.project.projectPath;
    putFile(root, "assets/script/voice_scenes_out_part01.json", { chapters: [{ chapter_number: 1, scenes: [{ scene_number: "EP01_SC01", voice_content: "旧台词" }] }] });
    const srt = ctx.source("ep1.srt", "1\n00:00:01,000 --> 00:00:02,000\n你回来了。\n");
    const [srtRow] = srtRows(["voice_scenes_out_part01.json"], storyboardPartOf);
    const correct = (selectedFilePath: string) =>
      correctStoryboardFromSrt({ store: ProjectsApi, service: ctx.service, projectId: ctx.project.id, row: { ...srtRow, selectedFilePath }, pick: zh, onRow: ctx.onRow });

    await expect(correct(srt)).rejects.toThrow("未找到原片分镜文件，请先完成视频分析");
    putFile(root, "redraw/source_shot/source_shot_ep1_part01.json", "  ");
    await expect(correct(srt)).rejects.toThrow("原片分镜文件内容为空，请先重新完成视频分析");
    await expect(correct(ctx.source("ep1.txt", "x"))).rejects.toThrow("请选择 SRT 文件");
    putFile(root, "redraw/source_shot/source_shot_ep1_part02.json", [{ shot: 1, line: "你回来了" }]);

    expect(await correct(srt)).toBe("voice_scenes_out_part01.json");
    const scenes = JSON.parse(ctx.read("assets/script/voice_scenes_out_part01.json")).chapters[0].scenes;
    expect(scenes.map((s: { scene_number: string }) => s.scene_number)).toEqual(["EP01_SC01", "EP01_SC02", "EP01_SC03"]);
    const tasks = await submittedTasks();
    expect(tasks.map((t) => t.taskCode)).toEqual(["srt_target_storyboard_cn"]);
    const prompt = Buffer.from(tasks[0].inputParams.userMessage, "base64").toString("utf8");
    expect(prompt).toContain("【文件】redraw/source_shot/source_shot_ep1_part02.json");
    expect(prompt).toContain("你回来了。");
    expect(prompt).not.toContain("source_shot_ep1_part01.json");
  });
});
