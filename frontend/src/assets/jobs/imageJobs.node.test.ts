// @vitest-environment node
import { createTestProject, recordingSleep, retryingFetch, setupRealHost, taskRequests } from "@/test/realHost";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";

// Real media tools and the service on a machine that may be busy with other builds.
vi.setConfig({ testTimeout: 240_000, hookTimeout: 120_000 });

import { loadProjectAssets } from "@/lib/assets/load";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import type { ModelOption } from "@/lib/tasks/modelOptions";
import { AssetImageJobs, isImageStopPending, loadImageModelOptions, type JobNotifier } from "./imageJobs";
import { getSectionImageState } from "./imageState";

let model: ModelOption;

const host = setupRealHost({ signIn: true, env: { LUMETRA_MEDIA_PROCESS_START_GAP_MS: "0" } });

interface Heard {
  kind: keyof JobNotifier;
  text: string;
}

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const serviceState = async () => (await (await fetch(`${host.baseUrl}/__control/state`)).json()) as { taskOpen: { now: number; max: number } };
const submitted = async () => taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body) as { taskCode: string; inputParams: Record<string, unknown> });
const HOLD = { taskScripts: { rh_image_generate: [{ status: "running" }] } };
const RELEASE = { taskScripts: {} };

async function setUp(name: string, files: Record<string, unknown>) {
  const project = await createTestProject(host, name);
  for (const [rel, value] of Object.entries(files)) {
    const file = path.join(project.projectPath, rel);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, json(value));
  }
  const heard: Heard[] = [];
  const notify = Object.fromEntries((["success", "info", "warning", "error"] as const).map((kind) => [kind, (text: string) => heard.push({ kind, text })])) as unknown as JobNotifier;
  const slotErrors = new Map<string, string | null>();
  const sleep = recordingSleep(() => new Promise((r) => setTimeout(r, 10))).sleep;
  const record = { ...project, projectType: "精品流程--流水线模式", style: { description: "" } };
  const jobs = new AssetImageJobs({
    project: record,
    sectionId: "premium-pipeline-assets",
    model: () => model,
    notify,
    taskClient: async () => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep, fetch: retryingFetch }),
    onSlotError: (slot, error) => slotErrors.set(slot, error),
  });
  const data = async () => {
    const loaded = await loadProjectAssets(project.id, { project });
    return { payloads: loaded.payloads, items: loaded.items };
  };
  return { project, heard, jobs, data, slotErrors, file: (rel: string) => path.join(project.projectPath, rel) };
}

const props = (n: number) => ({ "assets/script/props.json": { props: Array.from({ length: n }, (_, i) => ({ name: `道具${i + 1}`, description: "木头" })) } });

describe("picture jobs", () => {
  it("offers the service's models and runs portrait, then turnaround from it, then wardrobe", async () => {
    const options = await loadImageModelOptions("CN", "zh-CN");
    expect(options.length).toBeGreaterThan(0);
    model = options[0];
    const { jobs, data, heard, file } = await setUp("全部资产图", {
      "assets/script/step1_out.json": { characters: [{ name: "小明", description: "小明的外貌" }] },
      "assets/script/wardrobe_part01.json": { character_wardrobe: [{ name: "小明", from_sc: "EP01_SC01", clothing: "雨衣" }] },
    });
    await jobs.runBulk("all", await data());
    expect(heard).toEqual([{ kind: "success", text: "资产图生成完成" }]);
    const sent = await submitted();
    expect(sent.map((s) => s.inputParams.mode)).toEqual(["generate", "edit", "edit"]);
    const [portrait, turnaround, wardrobe] = sent;
    expect(portrait.inputParams.prompt).toContain("小明的外貌");
    expect(turnaround.inputParams).toMatchObject({ width: 2560, height: 1440, aspectRatio: "16:9" });
    expect(turnaround.inputParams.imageUrls).toHaveLength(1);
    expect(wardrobe.inputParams.prompt).toContain("雨衣");
    const uploads = taskRequests(await host.requests()).filter((r) => r.path.startsWith("/member/task/upload"));
    expect(uploads.map((u) => (u.parts as { fileName: string }[])[0].fileName)).toEqual(["小明.jpg", "小明_three_view.jpg"]);
    for (const rel of ["assets/characters/小明.jpg", "assets/characters/multi-view/小明_three_view.jpg", "assets/wardrobe/EP01/小明_EP01_SC01_EP01_SC01.jpg"]) expect(existsSync(file(rel))).toBe(true);
  });

  it("fails the turnaround and the wardrobe of a failed portrait without submitting them", async () => {
    const { jobs, data, heard, slotErrors } = await setUp("依赖失败", {
      "assets/script/step1_out.json": { characters: [{ name: "阿花", description: "阿花的外貌" }] },
      "assets/script/wardrobe_part01.json": [{ name: "阿花", from_sc: "EP01_SC02" }],
    });
    await host.setState({ imageFailNames: ["阿花的外貌"] });
    await jobs.runBulk("all", await data());
    expect(await submitted()).toHaveLength(1);
    expect(slotErrors.get("character:main:阿花")).toBe("图片生成失败：阿花的外貌");
    expect(slotErrors.get("character:three-view:阿花")).toBe("依赖任务失败：阿花");
    expect(slotErrors.get("wardrobe:asset:阿花-套装1")).toBe("依赖任务失败：阿花");
    expect(heard).toEqual([{ kind: "warning", text: "资产图生成完成 0 个，失败 3 个" }]);
  });

  it("keeps at most 20 pictures open; a stop leaves the rest unsubmitted", async () => {
    const { jobs, data, heard } = await setUp("二十五个道具", props(25));
    await host.setState(HOLD);
    const run = jobs.runBulk("prop", await data());
    await expect.poll(async () => (await serviceState()).taskOpen.now, { timeout: 90_000 }).toBe(20);
    await new Promise((r) => setTimeout(r, 300));
    expect((await serviceState()).taskOpen.now).toBe(20);
    await host.setState(RELEASE);
    await run;
    expect((await serviceState()).taskOpen.max).toBe(20);
    expect(await submitted()).toHaveLength(25);
    expect(heard).toEqual([{ kind: "success", text: "资产图生成完成" }]);

    const thirty = await setUp("三十个道具", props(30));
    await host.resetService();
    await host.signIn();
    await host.setState(HOLD);
    const stopped = thirty.jobs.runBulk("prop", await thirty.data(), { skipExisting: false });
    await expect.poll(async () => (await serviceState()).taskOpen.now, { timeout: 90_000 }).toBe(20);
    expect(thirty.jobs.stop()).toBe(true);
    expect(isImageStopPending(thirty.project.id, "premium-pipeline-assets")).toBe(true);
    await host.setState(RELEASE);
    await stopped;
    expect(thirty.heard.at(-1)).toEqual({ kind: "info", text: "资产图生成已停止，已完成 20｜未提交 10" });
    expect(await submitted()).toHaveLength(20);
    expect(isImageStopPending(thirty.project.id, "premium-pipeline-assets")).toBe(false);
  });

  it("refuses a sixth single regeneration; a run while a portrait is regenerated leaves out what waits on it", async () => {
    const { jobs, data, heard } = await setUp("单个重生", {
      ...props(6),
      "assets/script/step1_out.json": { characters: [{ name: "小明", description: "外貌" }] },
      "assets/script/wardrobe_part01.json": [{ name: "小明", from_sc: "EP01_SC01" }],
    });
    const loaded = await data();
    await host.setState({ taskScripts: { T1: [{ status: "running" }] } });
    const portrait = jobs.regeneratePortrait(loaded.items.characters[0], loaded);
    await expect.poll(async () => (await serviceState()).taskOpen.now, { timeout: 90_000 }).toBe(1);
    await jobs.runBulk("all", loaded, { skipExisting: true });
    const sent = await submitted();
    expect(sent).toHaveLength(7);
    expect(sent.filter((s) => String(s.inputParams.prompt).includes("三视图")).length).toBe(0);
    expect(heard.at(-1)).toEqual({ kind: "success", text: "资产图生成完成" });

    await host.setState(HOLD);
    const singles = loaded.items.props.slice(0, 4).map((item) => jobs.regenerateScenePicture(item, loaded));
    await expect.poll(() => getSectionImageState(jobs["env"].project.id, "premium-pipeline-assets").singleSlots.size, { timeout: 90_000 }).toBe(5);
    expect(await jobs.regenerateScenePicture(loaded.items.props[5], loaded)).toBe(false);
    expect(heard.at(-1)).toEqual({ kind: "warning", text: "当前已有 5 个单个重生任务进行中，请稍后再试。" });
    expect(await jobs.regenerateScenePicture(loaded.items.props[0], loaded)).toBe(false);
    expect(heard.at(-1)).toEqual({ kind: "warning", text: "道具1 的图片正在生成中，请稍后。" });
    await host.setState(RELEASE);
    expect(await Promise.all([portrait, ...singles])).toEqual([true, true, true, true, true]);
  });

  it("fails a picture whose answer is not an address", async () => {
    const { jobs, data, slotErrors, heard } = await setUp("非地址结果", props(1));
    await host.setState({ imageNonUrl: "picture.png" });
    await jobs.runBulk("prop", await data());
    expect(slotErrors.get("prop:asset:道具1")).toBe("任务成功但未返回图片URL");
    expect(heard).toEqual([{ kind: "warning", text: "资产图生成完成 0 个，失败 1 个" }]);
  });
});
