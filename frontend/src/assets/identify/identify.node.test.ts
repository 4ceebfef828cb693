// @vitest-environment node
import { createTestProject, recordingSleep, retryingFetch, setupRealHost } from "@/test/realHost";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";

// Real media tools and the service on a machine that may be busy with other builds.
vi.setConfig({ testTimeout: 240_000, hookTimeout: 120_000 });

import { RateLimitedTaskService } from "@/lib/tasks/rateLimitedTaskService";
import { WorkspaceActionStore } from "@/lib/tasks/workspaceActions";
import { AssetIdentifier, type IdentifyNotifier } from "./identify";
import { FULL_SCRIPT_SCOPE } from "./scriptText";

const host = setupRealHost({ signIn: true });

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

async function setUp(name: string, files: Record<string, unknown>, keep = true) {
  const project = await createTestProject(host, name);
  for (const [rel, value] of Object.entries(files)) {
    const file = path.join(project.projectPath, rel);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, typeof value === "string" ? value : json(value));
  }
  const heard: { kind: keyof IdentifyNotifier; text: string }[] = [];
  const notify = Object.fromEntries((["success", "info", "warning", "error"] as const).map((kind) => [kind, (text: string) => heard.push({ kind, text })])) as unknown as IdentifyNotifier;
  const actions = new WorkspaceActionStore();
  const percents: Record<string, number[]> = {};
  actions.subscribe(() => {
    for (const entry of actions.getAll()) {
      const list = (percents[entry.actionId] ??= []);
      if (entry.status === "running" && list.at(-1) !== entry.progress.percent) list.push(entry.progress.percent);
    }
  });
  const sleep = recordingSleep(() => new Promise((r) => setTimeout(r, 5))).sleep;
  const identifier = new AssetIdentifier({
    project: { id: project.id, projectType: "精品流程--流水线模式" },
    sectionId: "premium-pipeline-assets",
    keepIdentified: () => keep,
    notify,
    actions,
    taskClient: async () => new RateLimitedTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep, min_request_interval: 0, fetch: retryingFetch }),
  });
  const read = (rel: string) => JSON.parse(readFileSync(path.join(project.projectPath, rel), "utf8"));
  return { project, heard, identifier, actions, percents, read };
}

const SCRIPT = { "assets/pre_clipped/剧本_part01.txt": "小明走进雨夜的街道。" };
const fixtures = {
  character_design_new: { json: { characters: [{ name: "小明", description: "少年" }] } },
  set_design: { json: { sets: [{ name: "街道", anchor: "路灯", detail_description: "雨夜" }] }, wrap: "prose" },
  prop_design: { json: { props: [{ name: "伞" }] }, wrap: "data" },
};

describe("identification", () => {
  it("identify-all with the prop task failing writes characters and scenes and names the failed kind", async () => {
    const { identifier, heard, read, percents } = await setUp("识别全部", {
      ...SCRIPT,
      "assets/script/sets.json": { sets: [{ name: "街道", anchor: "旧锚点", description: "原描述", type: "基准" }] },
    });
    await host.setState({
      taskChatFixtures: fixtures,
      taskFailures: { prop_design: "模型繁忙" },
      taskScripts: { character_design_new: [{ status: "running", progress: 95 }, { status: "running", progress: 95 }, { status: "success" }] },
    });
    await identifier.identify("all");
    expect(heard).toHaveLength(1);
    expect(heard[0].kind).toBe("warning");
    expect(heard[0].text).toMatch(/^识别全部完成：成功 2\/3，失败 1\/3: 角色 1｜场景 1｜道具 0｜失败项：识别道具｜.*模型繁忙/);
    expect(read("assets/script/step1_out.json").characters).toEqual([{ name: "小明", description: "少年" }]);
    // Keep mode: the stored scene keeps its fields and takes only the new anchor.
    expect(read("assets/script/sets.json").sets).toEqual([{ name: "街道", anchor: "路灯", description: "原描述", type: "基准" }]);
    expect(read("assets/script/props.json")).toEqual({ props: [] });
    expect(Math.max(...percents["identify-character"])).toBe(88);
  });

  it("one kind shows the remote progress up to 99, and keep off keeps only the narrator", async () => {
    const { identifier, heard, read, percents } = await setUp(
      "识别角色",
      { ...SCRIPT, "assets/script/step1_out.json": { characters: [{ name: "旁白", is_system_narrator: true }, { name: "旧角色" }] } },
      false,
    );
    await host.setState({ taskChatFixtures: fixtures, taskScripts: { character_design_new: [{ status: "running", progress: 95 }, { status: "running", progress: 95 }, { status: "success" }] } });
    await identifier.identify("character");
    expect(heard).toEqual([{ kind: "success", text: "资产识别完成" }]);
    expect(percents["identify-character"]).toContain(95);
    expect(read("assets/script/step1_out.json").characters.map((c: { name: string }) => c.name)).toEqual(["旁白", "小明"]);
  });

  it("without script text nothing is submitted and the failure is shown", async () => {
    const { identifier, heard, actions } = await setUp("无剧本", {});
    await identifier.identify("scene");
    expect(heard).toEqual([{ kind: "error", text: "资产识别失败：未找到可用的整剧本文本，请先完成剧本导入/拆分" }]);
    expect(actions.getAll().map((e) => [e.actionId, e.status])).toEqual([["identify-scene", "error"]]);
    expect((await host.requests()).filter((r) => r.path === "/member/task/submit")).toHaveLength(0);
  });

  it("drafts a scene by the typed name and saves it, replacing a record of the same name", async () => {
    const { identifier, heard, read } = await setUp("草稿", { ...SCRIPT, "assets/script/sets.json": { sets: [{ name: "街道", description: "旧" }] } });
    await host.setState({ taskChatFixtures: { add_set: { json: { sets: [{ name: "别处", group: "x" }, { name: "x", group: "街道", description: "新", anchor: "灯" }] } } } });
    const draft = await identifier.draftAsset("scene", { name: "街道", anchor: "石桥" }, { value: FULL_SCRIPT_SCOPE, label: "整个剧本" });
    expect(draft?.record).toMatchObject({ name: "街道", group: "街道", description: "新" });
    expect(heard.at(-1)).toEqual({ kind: "success", text: "场景草稿已生成" });
    const sent = (await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body));
    expect(Buffer.from(sent[0].inputParams.userMessage, "base64").toString("utf8")).toContain("目前项目中的场景列表（sets.json）：");
    // The member's current values go along with the scene list.
    expect(Buffer.from(sent[0].inputParams.userMessage, "base64").toString("utf8")).toMatch(/当前场景草稿：[\s\S]*"anchor": "石桥"/);
    expect(await identifier.saveAddedAsset("scene", { ...draft!.record })).toBe(true);
    expect(read("assets/script/sets.json").sets).toEqual([{ ...draft!.record }]);
    expect(heard.at(-1)).toEqual({ kind: "success", text: "场景已更新" });
    expect(await identifier.draftAsset("prop", { name: " " }, { value: FULL_SCRIPT_SCOPE, label: "整个剧本" })).toBeNull();
    expect(heard.at(-1)).toEqual({ kind: "warning", text: "请先填写道具名称，再使用 AI辅助生成" });
  });

  it("two refinements finishing together both survive", async () => {
    const { identifier, read } = await setUp("AI 改角色", { ...SCRIPT, "assets/script/step1_out.json": { characters: [{ name: "甲", background: "旧甲" }, { name: "乙", background: "旧乙" }] } });
    await host.setState({ taskChatFixtures: { add_character_new: { json: { characters: [{ name: "改名", description: "新外貌" }] } } } });
    const item = (name: string, i: number) => ({ id: `character-${name}-${i}`, kind: "character" as const, name, subtitle: "", description: "", payloadIndex: i, raw: {} });
    expect(await Promise.all([identifier.refineCharacter(item("甲", 0)), identifier.refineCharacter(item("乙", 1))])).toEqual([true, true]);
    expect(read("assets/script/step1_out.json").characters).toEqual([
      { name: "甲", background: "旧甲", description: "新外貌" },
      { name: "乙", background: "旧乙", description: "新外貌" },
    ]);
  });
});

describe("redraw assets", () => {
  it("extracts source characters batch by batch and designs targets only for kinds with source records", async () => {
    const { project, heard, read } = await setUp("转绘资产", {
      "redraw/source_shot/source_shot_EP01.json": { shots: [{ id: 1, text: "老王" }] },
      "redraw/source_shot/source_shot_EP02_part01.json": { shots: [{ id: 2 }] },
      "redraw/source_shot/other.json": { ignored: true },
      "assets/script/sets.json": { sets: [{ name: "旧场景" }] },
      "assets/script/step1_out.json": { characters: [{ name: "旧角色" }] },
    });
    const { extractSourceAssets, designTargetAssets, getExtractionState } = await import("./redrawAssets");
    const notify = { success: (t: string) => heard.push({ kind: "success", text: t }), info: () => undefined, warning: (t: string) => heard.push({ kind: "warning", text: t }), error: (t: string) => heard.push({ kind: "error", text: t }) };
    const sleep = recordingSleep(() => new Promise((r) => setTimeout(r, 5))).sleep;
    const env = {
      project: { id: project.id, scriptLanguage: "中文剧本", redrawTarget: "赛博朋克", redrawStylePrompt: "霓虹" },
      sectionId: "premium-pipeline-assets",
      notify,
      taskClient: async () => new RateLimitedTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep, min_request_interval: 0, fetch: retryingFetch }),
    };
    await host.setState({
      taskChatFixtures: {
        character_source_shot_design_new: { json: { characters: [{ name: "老王", clothing: "夹克" }] } },
        character_redraw_target_design_new: { json: { characters: [{ name: "王博士", description: "机械臂" }] } },
      },
    });
    await extractSourceAssets(env, "character");
    expect(getExtractionState(project.id)).toEqual({ running: false, kinds: { character: { state: "success", count: 1 } } });
    expect(read("redraw/source_assets/step1_out.json")).toEqual({ characters: [{ name: "老王", clothing: "夹克" }] });
    const sent = (await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body));
    expect(sent.map((s) => s.taskCode)).toEqual(["character_source_shot_design_new"]);
    expect(Buffer.from(sent[0].inputParams.userMessage, "base64").toString("utf8")).toContain("原片分镜文件（redraw/source_shot/source_shot_EP02_part01.json）");

    expect(await designTargetAssets(env, "all")).toBe(true);
    expect(read("assets/script/step1_out.json").characters).toEqual([{ name: "王博士", description: "机械臂" }]);
    expect(read("assets/script/sets.json").sets).toEqual([{ name: "旧场景" }]);
    expect(heard.at(-1)).toEqual({ kind: "success", text: "目标资产生成完成" });
    expect(await designTargetAssets(env, "scene")).toBe(false);
    expect(heard.at(-1)).toEqual({ kind: "error", text: "目标资产生成失败：请先提取原片场景资产" });
  });

  it("marks the section busy from the start of a target design and refuses a second one while it runs", async () => {
    const { project, read } = await setUp("转绘目标忙碌", { "redraw/source_assets/step1_out.json": { characters: [{ name: "老王" }] } });
    const { designTargetAssets, REDRAW_TARGET_RUN } = await import("./redrawAssets");
    const { isRunBusy } = await import("@/lib/workspace/runs");
    const sleep = recordingSleep(() => new Promise((r) => setTimeout(r, 5))).sleep;
    const env = {
      project: { id: project.id, scriptLanguage: "中文剧本", redrawTarget: "赛博朋克", redrawStylePrompt: "霓虹" },
      sectionId: "premium-pipeline-assets",
      notify: { success: () => undefined, info: () => undefined, warning: () => undefined, error: () => undefined },
      taskClient: async () => new RateLimitedTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep, min_request_interval: 0, fetch: retryingFetch }),
    };
    await host.setState({
      taskScripts: { "*": [{ status: "running" }] },
      taskChatFixtures: { character_redraw_target_design_new: { json: { characters: [{ name: "王博士" }] } } },
    });
    const busy = () => isRunBusy({ projectId: project.id, sectionId: "premium-pipeline-assets", kind: REDRAW_TARGET_RUN });
    const first = designTargetAssets(env, "all");
    expect(busy()).toBe(true);
    expect(await designTargetAssets(env, "all")).toBe(false);
    const submits = async () => (await host.requests()).filter((r) => r.path === "/member/task/submit");
    await expect.poll(async () => (await submits()).length, { timeout: 60_000 }).toBe(1);
    await fetch(`${host.baseUrl}/__dev/task/T1`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success", progress: 100 }) });
    expect(await first).toBe(true);
    expect(busy()).toBe(false);
    expect(read("assets/script/step1_out.json").characters).toEqual([{ name: "王博士" }]);
    expect(await submits()).toHaveLength(1);
  });
});
