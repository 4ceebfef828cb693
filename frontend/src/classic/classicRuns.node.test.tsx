// Classic sections on the real host and member service: runs outlive their views, a stopped run
// refuses a new start until it has returned, and a stop during a remote task ends with its stop text.
import "@testing-library/jest-dom/vitest";
import { setupRealHost, taskRequests } from "@/test/realHost";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import type { ComponentType } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { WORKSPACE_STATUS_EVENT } from "@/lib/workspaceStatus";
import { resetRuns } from "@/lib/workspace/runs";
import { resetWindowMemory } from "@/lib/windowMemory";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { createClassicProject, picture, write } from "@/test/classicHost";
import { renderSection } from "@/test/sectionHarness";
import CharacterSection from "./character/CharacterSection";
import ImageToVideoClipSection from "./clips/ImageToVideoClipSection";
import ScenePropsSection from "./sceneProps/ScenePropsSection";
import SceneScriptSection from "./sceneScript/SceneScriptSection";
import StoryboardImageSection from "./storyboardImage/StoryboardImageSection";
import VoiceSection from "./voice/VoiceSection";

const host = setupRealHost({ signIn: true, startTimeout: 60_000, nodeUploads: true });
let lines: { state?: string; message?: string; detail?: string }[] = [];
const onLine = (event: Event) => void lines.push((event as CustomEvent).detail);
beforeAll(() => window.addEventListener(WORKSPACE_STATUS_EVENT, onLine));
afterEach(() => {
  act(() => resetRuns());
  resetWindowMemory();
  lines = [];
});

const submits = async () => taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit");
// Every task the section submits stays running until the test says otherwise.
const holdTasks = () => host.setState({ taskScripts: { "*": [{ status: "running", progress: 5 }] } });

const classicProject = (name: string, mode = "解说模式") => createClassicProject(host, name, { projectMode: mode });

const button = (name: string, index = 0) => screen.getAllByRole("button", { name })[index];

async function startHeld(Component: ComponentType<SectionComponentProps>, sectionId: string, projectId: string, start: { name: string; index?: number; after?: string }) {
  const view = renderSection(Component, { id: sectionId, title: sectionId }, projectId);
  if (start.after) {
    // The selection of parts is filled by the load.
    await waitFor(() => expect(lines.some((l) => l.state === "idle" && l.message === "角色服装数据已加载")).toBe(true), { timeout: 30_000 });
    await waitFor(() => expect(button(start.after!)).toBeEnabled(), { timeout: 30_000 });
    fireEvent.click(button(start.after));
  }
  await waitFor(() => expect(button(start.name, start.index)).toBeEnabled(), { timeout: 30_000 });
  fireEvent.click(button(start.name, start.index));
  await waitFor(async () => expect(await submits()).toHaveLength(1), { timeout: 30_000 });
  return view;
}

describe("classic runs", { timeout: 120_000 }, () => {
  it("image-to-video: a run goes on when the view is left, and a stopped run refuses a start until it returns", async () => {
    const project = await classicProject("i2v-stop", "剧情模式");
    picture(`${project.projectPath}/assets/env/EP01_SC01.png`);
    await holdTasks();
    (await startHeld(ImageToVideoClipSection, "reference-image-video-clips", project.id, { name: "开始生成" })).unmount();

    renderSection(ImageToVideoClipSection, { id: "reference-image-video-clips", title: "视频片段生成" }, project.id);
    await waitFor(() => expect(button("停止生成")).toBeEnabled());
    expect(button("开始生成")).toBeDisabled();
    fireEvent.click(button("停止生成"));
    // Still returning from its task: the start is refused, so the shot cannot be generated twice.
    expect(button("开始生成")).toBeDisabled();
    fireEvent.click(button("开始生成"));
    await waitFor(() => expect(button("开始生成")).toBeEnabled(), { timeout: 30_000 });
    expect(await submits()).toHaveLength(1);
    expect(lines).toContainEqual(expect.objectContaining({ state: "idle", message: "已停止当前视频片段生成任务" }));
    expect(lines.some((l) => l.message === "视频片段生成失败")).toBe(false);
    expect(screen.queryByText(/视频片段生成失败/)).toBeNull();
    // Started at once after the stopped run returned: one more submit, running normally.
    fireEvent.click(button("开始生成"));
    await waitFor(async () => expect(await submits()).toHaveLength(2), { timeout: 30_000 });
    await waitFor(() => expect(button("停止生成")).toBeEnabled());
  });

  it.each([
    {
      name: "characters",
      Component: CharacterSection,
      sectionId: "reference-image-character",
      start: { name: "开始生成" },
      stop: { name: "停止生成" },
      stopped: "角色生成已停止",
      failed: "角色生成失败",
    },
    {
      name: "wardrobe design",
      Component: CharacterSection,
      sectionId: "reference-image-character",
      start: { name: "设计所选分片服装", after: "高级操作" },
      stop: { name: "停止生成" },
      stopped: "服装设计已停止",
      failed: "服装设计失败",
    },
    {
      name: "scenes and props",
      Component: ScenePropsSection,
      sectionId: "reference-image-scene-props",
      start: { name: "开始生成", index: 0 },
      stop: { name: "停止生成", index: 0 },
      stopped: "已停止识别",
      failed: "场景道具识别失败",
    },
    {
      name: "storyboard images",
      Component: StoryboardImageSection,
      sectionId: "reference-image-storyboard-image",
      start: { name: "开始生成" },
      stop: { name: "停止生成" },
      stopped: "分镜图片生成已停止",
      failed: "参考生图分镜图生成失败",
    },
  ])("$name: a stop during the remote task ends with the stop text", async ({ name, Component, sectionId, start, stop, stopped, failed }) => {
    const project = await classicProject(`stop-${name.replace(/ /g, "-")}`);
    // The part asks for a wardrobe change, so the wardrobe design has it selected.
    write(`${project.projectPath}/assets/script/voice_scenes_out_part01.json`, { use_default_clothing: "否", chapters: [{ scenes: [{ scene_number: "EP01_SC01", scene_description: "雨夜街头" }] }] });
    write(`${project.projectPath}/assets/script/step1_out.json`, { characters: [{ name: "林夏", description: "短发" }] });
    await holdTasks();
    await startHeld(Component, sectionId, project.id, start);
    fireEvent.click(button(stop.name, stop.index));
    await waitFor(() => expect(lines.some((l) => l.message === stopped)).toBe(true), { timeout: 30_000 });
    expect(lines.some((l) => l.message === failed)).toBe(false);
    expect(await submits()).toHaveLength(1);
  });

  it("characters: the header counts follow the pictures on disk, and each run's last line outlasts the reload after it", async () => {
    const project = await classicProject("character-counts", "剧情模式");
    write(`${project.projectPath}/assets/script/voice_scenes_out_part01.json`, { use_default_clothing: "否", chapters: [{ scenes: [{ scene_number: "EP01_SC01" }] }] });
    renderSection(CharacterSection, { id: "reference-image-character", title: "角色服装生成" }, project.id);
    const counts = () => screen.getByText(/^角色 \d+｜服装条目/).textContent;
    await waitFor(() => expect(button("开始生成")).toBeEnabled(), { timeout: 30_000 });
    fireEvent.click(button("开始生成"));
    await waitFor(() => expect(counts()).toBe("角色 2｜服装条目 0｜缺图 2"), { timeout: 60_000 });
    // Neither card has a picture and there is no costume entry yet: nothing is complete.
    expect(screen.queryByText("服装图完整")).toBeNull();
    expect(lines.some((l) => l.state === "running" && l.message === "远端角色识别处理中" && /^TaskNo: \S+$/.test(l.detail ?? ""))).toBe(true);
    expect(lines.at(-1)).toMatchObject({ state: "success", message: "角色描述已写入" });

    fireEvent.click(button("生成服装图"));
    await waitFor(() => expect(lines.at(-1)).toMatchObject({ state: "warning", message: "没有需要生成的服装图片" }));
    await waitFor(() => expect(button("生成服装图")).toBeEnabled());
    expect(lines.at(-1)).toMatchObject({ state: "warning", message: "没有需要生成的服装图片" });

    picture(`${project.projectPath}/assets/characters/林夏.png`);
    await waitFor(() => expect(button("刷新")).toBeEnabled());
    fireEvent.click(button("刷新"));
    await waitFor(() => expect(counts()).toBe("角色 2｜服装条目 0｜缺图 1"));
  });

  it.each([
    {
      name: "scene script",
      Component: SceneScriptSection,
      sectionId: "reference-image-scene-script",
      start: "开始分拆",
      seed: (root: string) => write(`${root}/assets/pre_clipped/a_part01.txt`, "夜色降临，林夏推开门。"),
      end: { state: "success", message: "分镜脚本处理完成" },
    },
    {
      name: "voices",
      Component: VoiceSection,
      sectionId: "reference-image-voice",
      start: "AI 自动匹配音色",
      seed: (root: string) => write(`${root}/assets/script/step1_out.json`, { characters: [{ name: "林夏", 是否需要配音: "是" }] }),
      end: { state: "success", message: "角色声音配置已保存" },
    },
  ])("$name: the run's last line is not replaced by the reload after it", async ({ name, Component, sectionId, start, seed, end }) => {
    const project = await classicProject(`last-line-${name.replace(/ /g, "-")}`, "剧情模式");
    seed(project.projectPath);
    renderSection(Component, { id: sectionId, title: sectionId }, project.id);
    await waitFor(() => expect(button(start)).toBeEnabled(), { timeout: 30_000 });
    fireEvent.click(button(start));
    await waitFor(() => expect(lines.some((l) => l.state === end.state && l.message === end.message)).toBe(true), { timeout: 60_000 });
    await waitFor(() => expect(button(start)).toBeEnabled(), { timeout: 30_000 });
    expect(lines.at(-1)).toMatchObject(end);
  });
});

