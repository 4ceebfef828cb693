// @vitest-environment node
import { createTestProject, recordingSleep, retryingFetch, setupRealHost, taskRequests } from "@/test/realHost";
import { putFile } from "@/test/projectFiles";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { parseStoryboardRecords, type StoryboardRecord } from "@/lib/storyboard";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { RateLimitedTaskService } from "@/lib/tasks/rateLimitedTaskService";
import { loadReferenceData } from "../references/referenceData";
import { NewAssetJobs, type AssetJobDeps } from "./jobs";
import { newAssetItems, newAssetSummary, statusChip, type NewAssetItem } from "./model";

vi.setConfig({ testTimeout: 120_000, hookTimeout: 120_000 });

const host = setupRealHost({ signIn: true });

const zh = (chinese: string) => chinese;
const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

const shot = (id: string, extra: Record<string, unknown>) => ({ scene_number: id, scene_title: id, duration: 2, voice_type: "无", narrator_instructions: "无", ...extra });

async function setUp(name: string, scenes: Record<string, unknown>[], files: Record<string, unknown> = {}) {
  const project = await createTestProject(host, name);
  const put = (relative: string, value: unknown) => putFile(project.projectPath, relative, typeof value === "string" ? value : json(value));
  const storyboard = json({ chapters: [{ chapter_number: 1, scenes }] });
  put("assets/script/voice_scenes_out_part01.json", storyboard);
  for (const [relative, value] of Object.entries(files)) put(relative, value);
  const shots: StoryboardRecord[] = parseStoryboardRecords("voice_scenes_out_part01.json", storyboard);
  const heard: { kind: string; text: string }[] = [];
  const notify = Object.fromEntries(["success", "info", "warning", "error"].map((kind) => [kind, (text: string) => heard.push({ kind, text })])) as unknown as AssetJobDeps["notify"];
  const status = Object.fromEntries(["idle", "running", "success", "warning", "error"].map((kind) => [kind, () => undefined])) as unknown as AssetJobDeps["status"];
  const sleep = recordingSleep(() => new Promise((r) => setTimeout(r, 5))).sleep;
  const options = { baseUrl: host.baseUrl, authToken: host.token, sleep, fetch: retryingFetch };
  const deps: AssetJobDeps = {
    store: ProjectsApi,
    projectId: project.id,
    taskLanguage: "zh",
    pick: zh,
    chat: async () => new RateLimitedTaskService({ ...options, min_request_interval: 0 }),
    pictures: async () => new GenerationTaskService(options),
    model: async () => ({ name: "图", subtitle: "", description: "", service: "nanobanana", task_code: "nanobanana_image" }),
    shots: () => shots,
    notify,
    status,
    stopped: () => false,
    reload: async () => undefined,
  };
  const items = async () => {
    const data = await loadReferenceData(ProjectsApi, project.id, project, []);
    return newAssetItems(shots, data.payloads, data.index.pictures, data.ignores);
  };
  const readJson = (relative: string) => JSON.parse(readFileSync(path.join(project.projectPath, relative), "utf8"));
  return { project, jobs: new NewAssetJobs(deps), items, heard, readJson, root: project.projectPath };
}

const submits = async () => taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body) as { taskCode: string });

describe("new assets from the storyboard", () => {
  it("lists speakers and sets, and 'add only' writes placeholders under the shots that use them", async () => {
    const { jobs, items, readJson } = await setUp("只添加", [
      shot("EP01_SC01", { narrator_instructions: "老周", voice_type: "画外音" }),
      shot("EP01_SC02", { set: "码头" }),
      shot("EP01_SC03", { characters: ["林夏"] }),
      shot("EP01_SC04", {}),
      shot("EP01_SC05", { sets: ["码头"] }),
    ], { "assets/script/step1_out.json": { characters: [{ name: "林夏", description: "短发" }], extra: 1 } });
    const before = await items();
    expect(before.map((item) => item.key).sort()).toEqual(["character:林夏", "character:老周", "scene:码头"]);
    expect(newAssetSummary(before, false, true, zh)).toEqual({ text: "EP01，共 2 个资产待处理", tone: "pending" });
    const set = before.find((item) => item.key === "scene:码头")!;
    expect(set.sceneNumbers).toEqual(["EP01_SC02", "EP01_SC05"]);

    expect(await jobs.addOnly([set])).toBe(true);
    expect(readJson("assets/script/sets.json").sets).toEqual([
      expect.objectContaining({ name: "码头", group: "码头", scene_number: ["EP01_SC02", "EP01_SC05"], manual_reference_upload_required: true }),
    ]);
    expect(statusChip((await items()).find((item) => item.key === "scene:码头")!)).toBe("added-undesigned");

    // A second add of the character list keeps its other keys and records.
    const speaker = (await items()).find((item) => item.key === "character:老周")!;
    await jobs.addOnly([speaker]);
    const characters = readJson("assets/script/step1_out.json");
    expect(characters.extra).toBe(1);
    expect(characters.characters.map((c: { name: string }) => c.name)).toEqual(["林夏", "老周"]);
  });

  it("leaves a record file that does not parse as it was", async () => {
    const { jobs, items, heard, root } = await setUp("坏记录", [shot("EP01_SC01", { props: ["怀表"] })], { "assets/script/props.json": "{oops" });
    expect(await jobs.addOnly(await items())).toBe(false);
    expect(readFileSync(path.join(root, "assets/script/props.json"), "utf8")).toBe("{oops");
    expect(heard.at(-1)).toEqual({ kind: "error", text: "只添加新资产失败：assets/script/props.json 不是有效 JSON" });
  });

  it("refuses a 21st design while 20 run, and writes each design's record", async () => {
    const names = Array.from({ length: 21 }, (_, i) => `道具${i + 1}`);
    const { jobs, items, heard, readJson } = await setUp("设计上限", [shot("EP01_SC01", { props: names })]);
    const all = await items();
    await host.setState({ taskScripts: { add_prop: [{ status: "running" }] } });
    const first = jobs.design(all.slice(0, 20));
    await vi.waitFor(async () => expect((await submits()).length).toBe(20), { timeout: 30_000, interval: 100 });
    expect(jobs.runningDesigns).toBe(20);
    expect(await jobs.design(all.slice(20))).toBeNull();
    expect(heard.at(-1)).toEqual({ kind: "warning", text: "当前已有 20 个资产设计任务在运行，请稍后再试。" });

    await host.setState({ taskScripts: {} });
    const outcome = await first;
    expect(outcome?.succeeded).toHaveLength(20);
    const props = readJson("assets/script/props.json").props as { name: string; description: string }[];
    expect(props.map((p) => p.name).sort()).toEqual(names.slice(0, 20).sort());
    expect(props.find((p) => p.name === "道具3")?.description).toContain("黄铜");
    expect(heard.at(-1)).toEqual({ kind: "success", text: "新资产处理完成：已添加 20 个" });
  });

  it("fails only the picture job whose answer is not a web address", async () => {
    const records = { sets: ["码头", "灯塔"].map((name) => ({ name, group: name, type: "场景", description: `${name}夜景` })) };
    const { jobs, items, heard, root } = await setUp("非地址", [shot("EP01_SC01", { sets: ["码头", "灯塔"] })], { "assets/script/sets.json": records });
    await host.setState({ imageNonUrlNames: ["灯塔"] });
    const result = await jobs.generatePictures("scene", await items());
    expect(result).toEqual({ success: 1, failed: 1, skipped: 0 });
    expect(existsSync(path.join(root, "assets/scene/scene_码头.png"))).toBe(true);
    expect(existsSync(path.join(root, "assets/scene/scene_灯塔.png"))).toBe(false);
    expect(jobs.pictures.get("scene:灯塔|scene")).toBe("error");
    expect(heard.at(-1)).toEqual({ kind: "error", text: "生场景图完成 1 个，失败 1 个" });
  });

  it("adds, designs and draws every new asset at once", async () => {
    const { jobs, items, heard, root, readJson } = await setUp("全部", [shot("EP01_SC01", { characters: ["林夏"], props: ["怀表"] })]);
    const before: NewAssetItem[] = await items();
    await jobs.addDesignAndGenerateAll(before);
    expect(readJson("assets/script/step1_out.json").characters[0]).toMatchObject({ name: "林夏", clothing: "深色风衣" });
    expect(existsSync(path.join(root, "assets/characters/林夏.jpg"))).toBe(true);
    expect(existsSync(path.join(root, "assets/props/prop_怀表.png"))).toBe(true);
    expect(heard.at(-1)).toEqual({ kind: "success", text: "添加设计并生成全部图片完成：已生成 2 张" });
    expect((await submits()).map((s) => s.taskCode).sort()).toEqual(["add_character_new", "add_prop", "nanobanana_image", "nanobanana_image"]);
    // Everything is in place now: nothing is left to list.
    expect(await items()).toEqual([]);
  });
});
