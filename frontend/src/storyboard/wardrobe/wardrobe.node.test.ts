// @vitest-environment node
import { createTestProject, recordingSleep, setupRealHost, taskRequests } from "@/test/realHost";
import { putFile } from "@/test/projectFiles";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { parseStoryboardRecords, readWardrobeMeta, type StoryboardRecord, type WardrobeMeta } from "@/lib/storyboard";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import type { AssetJobDeps } from "../newAssets/jobs";
import { WardrobeJobs, wardrobeRows, wardrobeSummary, type WardrobeRow } from "./flows";

vi.setConfig({ testTimeout: 120_000, hookTimeout: 120_000 });

const host = setupRealHost({ signIn: true });

const zh = (chinese: string) => chinese;
const en = (_chinese: string, english: string) => english;
const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const shot = (id: string, extra: Record<string, unknown> = {}) => ({ scene_number: id, duration: 2, voice_type: "无", narrator_instructions: "无", ...extra });

async function setUp(name: string, parts: Record<number, Record<string, unknown>>, files: Record<string, unknown> = {}) {
  const project = await createTestProject(host, name);
  const put = (relative: string, value: unknown) => putFile(project.projectPath, relative, typeof value === "string" || Buffer.isBuffer(value) ? value : json(value));
  let shots: StoryboardRecord[] = [];
  const suggestions: WardrobeMeta[] = [];
  for (const [part, payload] of Object.entries(parts)) {
    const fileName = `voice_scenes_out_part0${part}.json`;
    put(`assets/script/${fileName}`, payload);
    shots = [...shots, ...parseStoryboardRecords(fileName, json(payload))];
    suggestions.push(readWardrobeMeta(Number(part), fileName, payload));
  }
  for (const [relative, value] of Object.entries(files)) put(relative, value);
  const heard: { kind: string; text: string }[] = [];
  const notify = Object.fromEntries(["success", "info", "warning", "error"].map((kind) => [kind, (text: string) => heard.push({ kind, text })])) as unknown as AssetJobDeps["notify"];
  const lines: { state: string; message: string; detail?: string }[] = [];
  const status = Object.fromEntries(["idle", "running", "success", "warning", "error"].map((state) => [state, (message: string, detail?: string) => lines.push({ state, message, detail })])) as unknown as AssetJobDeps["status"];
  const sleep = recordingSleep(() => new Promise((r) => setTimeout(r, 5))).sleep;
  const service = () => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep });
  const jobs = new WardrobeJobs({
    store: ProjectsApi,
    projectId: project.id,
    taskLanguage: "zh",
    pick: zh,
    chat: async () => {
      throw new Error("no design chats here");
    },
    wardrobeChat: async () => service(),
    pictures: async () => service(),
    model: async () => ({ name: "图", subtitle: "", description: "", service: "nanobanana", task_code: "nanobanana_image" }),
    shots: () => shots,
    suggestions: () => suggestions,
    notify,
    status,
    stopped: () => false,
    reload: async () => undefined,
  });
  const readJson = (relative: string) => JSON.parse(readFileSync(path.join(project.projectPath, relative), "utf8"));
  return { jobs, heard, lines, readJson, root: project.projectPath, put };
}

const submitted = async () =>
  taskRequests(await host.requests())
    .filter((r) => r.path === "/member/task/submit")
    .map((r) => JSON.parse(r.body) as { taskCode: string; inputParams: { userMessage?: string; prompt?: string } });

const chapter = (part: number, scenes: unknown[], top: Record<string, unknown> = {}) => ({ ...top, chapters: [{ chapter_number: part, scenes }] });

describe("wardrobe from the storyboard", () => {
  it("asks for new characters first, then designs the parts that need a task", async () => {
    const parts = {
      1: chapter(1, [shot("EP01_SC01", { characters: ["林夏"] }), shot("EP01_SC02", { narrator_instructions: "周野", voice_type: "张嘴说话" })], { user_change_clothing_reason: "第一集换雨衣" }),
      2: chapter(2, [shot("EP02_SC01", { characters: ["路人"] })]),
    };
    const characters = { characters: [{ name: "林夏", clothing: "白衬衫" }] };
    const { jobs, heard, readJson, put } = await setUp("换装设计", parts, { "assets/script/step1_out.json": characters });

    await jobs.design([1, 2]);
    expect(heard.at(-1)).toEqual({ kind: "warning", text: "请先处理新的角色资产：EP01：周野\nEP02：路人" });
    expect(await submitted()).toEqual([]);

    put("assets/script/step1_out.json", { characters: [...characters.characters, { name: "周野" }] });
    put("assets/script/storyboard_missing_reference_ignores.json", { character: ["路人"], scene: [], prop: [] });
    await jobs.design([2, 1]);
    // Part 2's only role is ignored: an empty design and no task.
    expect(readJson("assets/script/wardrobe_part02.json")).toEqual({ character_wardrobe: [] });
    const tasks = await submitted();
    expect(tasks.map((t) => t.taskCode)).toEqual(["character_wardrobe_design_new"]);
    const prompt = Buffer.from(String(tasks[0].inputParams.userMessage), "base64").toString("utf8");
    expect(prompt).toContain("角色列表：林夏（默认服装：白衬衫）、周野");
    expect(prompt).toContain("第一集换雨衣");
    expect(readJson("assets/script/wardrobe_part01.json")).toEqual({
      character_wardrobe: [{ name: "林夏", from_sc: "EP01_SC01", to_sc: "EP01_SC02", redesign_reason: "雨夜外出", clothing: "黑色雨衣，高筒靴" }],
    });
    expect(heard.at(-1)).toEqual({ kind: "success", text: "换装设计已完成" });

    // With "skip existing" both parts now have a design.
    await jobs.design([1, 2]);
    expect(heard.at(-1)).toEqual({ kind: "info", text: "选中的分片已存在换装设计结果，无需重新设计" });
  });

  it("saves an empty request, which hides the task's reason from then on", async () => {
    const { jobs, readJson } = await setUp("换装原因", { 1: chapter(1, [shot("EP01_SC01")], { use_default_clothing: false, change_clothing_reason: "淋雨" }) });
    expect(await jobs.saveReason(1, "  ")).toBe(true);
    const written = readJson("assets/script/voice_scenes_out_part01.json");
    expect(written.user_change_clothing_reason).toBe("");
    expect(readWardrobeMeta(1, "voice_scenes_out_part01.json", written)).toMatchObject({ reason: "", modelReason: "淋雨", hasUserReason: true });
    expect(await jobs.saveReason(0, "x")).toBe(false);
  });

  it("draws a turnaround per costume from the character's turnaround; a non-address answer fails that one", async () => {
    const wardrobe = {
      character_wardrobe: [
        { name: "林夏", from_sc: "EP01_SC01", to_sc: "EP01_SC01", clothing: "雨衣" },
        { name: "林夏", from_sc: "EP01_SC02", to_sc: "EP01_SC02", clothing: "晚礼服" },
        { name: "周野", from_sc: "EP01_SC01", to_sc: "EP01_SC02", clothing: "风衣" },
      ],
    };
    const { jobs, heard, lines, root, put } = await setUp("换装三视图", { 1: chapter(1, [shot("EP01_SC01"), shot("EP01_SC02")]) }, { "assets/script/wardrobe_part01.json": wardrobe });
    put("assets/characters/multi-view/林夏_三视图.png", readFileSync(path.join(root, "project_config.json")));
    await host.setState({ imageNonUrlNames: ["晚礼服"] });
    await jobs.turnarounds([1]);
    expect(existsSync(path.join(root, "assets/wardrobe/EP01/林夏_EP01_SC01_EP01_SC01.jpg"))).toBe(true);
    expect(existsSync(path.join(root, "assets/wardrobe/EP01/林夏_EP01_SC02_EP01_SC02.jpg"))).toBe(false);
    expect(heard.at(-1)).toEqual({ kind: "error", text: "换装三视图生成完成 1 张，失败 1 张" });
    // The failure line names the look that failed and why.
    expect(lines.at(-1)).toEqual({ state: "error", message: "换装三视图部分失败", detail: "成功 1｜失败 1\nEP01-林夏: 任务成功但未返回图片URL" });
    const edits = (await submitted()).filter((t) => t.taskCode === "nanobanana_image");
    expect(edits).toHaveLength(2);
  });
});

describe("wardrobe rows and summary", () => {
  const row = (partNum: number, useDefaultClothing: boolean | undefined, extra: Partial<WardrobeRow> = {}): WardrobeRow => ({
    partNum,
    fileName: "",
    useDefaultClothing,
    modelReason: "",
    userReason: "",
    hasUserReason: false,
    reason: "",
    hasDesign: false,
    hasImage: false,
    entryCount: 0,
    ...extra,
  });
  it.each([
    { rows: [row(1, true)], pick: zh, text: "当前没有建议换装的分片", highlighted: false },
    { rows: [row(1, false), row(3, false, { hasDesign: true })], pick: zh, text: "建议 EP01 EP03 分片换装；EP01 还未完成换装", highlighted: true },
    { rows: [1, 2, 3, 4, 5].map((n) => row(n, false, { hasImage: true })), pick: zh, text: "建议 EP01 EP02 EP03 等 5 个分片换装", highlighted: false },
    { rows: [1, 2, 3, 4, 5].map((n) => row(n, false, { hasImage: true })), pick: en, text: "Suggested EP01 EP02 EP03 and 2 more wardrobe change", highlighted: false },
    { rows: [], pick: zh, text: "待分镜", highlighted: false },
  ])("$text", ({ rows, pick, text, highlighted }) => {
    expect(wardrobeSummary(rows, false, true, pick)).toMatchObject({ text, highlighted });
  });

  it("lists every part that has shots, a storyboard, a design or pictures", () => {
    const rows = wardrobeRows(
      { shots: [], storyboardFiles: ["voice_scenes_out_part02.json"], wardrobeFiles: ["wardrobe_part05.json"], suggestions: [readWardrobeMeta(2, "voice_scenes_out_part02.json", { __meta__: { uniform_costume: false } })] },
      { wardrobeEntries: [], wardrobePictureParts: [7] },
    );
    expect(rows.map((r) => [r.partNum, r.useDefaultClothing, r.hasDesign, r.hasImage])).toEqual([
      [2, false, false, false],
      [5, undefined, true, false],
      [7, undefined, false, true],
    ]);
  });
});
