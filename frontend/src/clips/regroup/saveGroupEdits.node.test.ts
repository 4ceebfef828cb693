// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { ProjectsApi, projectsApi } from "@/lib/api";
import { videoGroupSignature } from "@/lib/storyboard/videoGroupMap";
import { loadVideoGroups } from "../grouping/loadGroups";
import { groupingText } from "./groupingText";
import { saveGroupEdits } from "./saveGroupEdits";
import { putFile } from "@/test/projectFiles";

const host = setupRealHost();

const zh = (a: string) => a;
const readJson = (root: string, relative: string) => JSON.parse(readFileSync(path.join(root, relative), "utf8"));

async function seeded(name: string) {
  const project = await createTestProject(host, name);
  const root = project.projectPath;
  const scenes = [1, 2, 3, 4, 5].map((n) => ({ scene_number: `EP01_SC0${n}`, duration: 3, voice_content: `台词${n}`, characters: ["张三"] }));
  putFile(root, "assets/script/voice_scenes_out_part01.json", { chapters: [{ chapter_number: 1, scenes }] });
  const groups = { 1: { group: ["EP01_SC01", "EP01_SC02", "EP01_SC03"], reason: "开场" }, 2: { group: ["EP01_SC04", "EP01_SC05"] } };
  putFile(root, "assets/script/video_group_part01.json", groups);
  const signature = videoGroupSignature(groups);
  const entry = { current_signature: signature, current_mode: "AI 帮我分组", current_profile_id: "standard-15s", current_generated_at: 100, confirmed_signature: signature, confirmed_mode: "AI 帮我分组", confirmed_profile_id: "standard-15s", confirmed_generated_at: 100, confirmed_at: 100 };
  putFile(root, "assets/script/video_group_confirmation.json", { parts: { 1: entry }, needs_regroup_parts: [1, 3] });
  putFile(root, "assets/script/video_group_prompt_part01.json", { 1: { prompt: "我改过的提示词", reference_asset_infos: [], reference_selection_manual: true, updated_at: 1 } });
  const record = (await projectsApi.get(project.id)) ?? { projectPath: root };
  return { project, root, record };
}

describe("group editing", () => {
  it("loads confirmed groups with their saved prompts, and saving them unchanged keeps the prompts", async () => {
    const { project, root, record } = await seeded("编辑分组");
    const load = await loadVideoGroups({ store: ProjectsApi, projectId: project.id, project: { ...record, projectPath: root }, profileId: "standard-15s", optionKey: "", pick: zh });
    expect(load.shownGroups.map((g) => [g.id, g.sceneIds.length])).toEqual([["EP01-1", 3], ["EP01-2", 2]]);
    expect(load.shownGroups[0].promptText).toBe("我改过的提示词");
    expect(load.shownGroups[0].rewrittenPrompt).toBe("我改过的提示词");
    expect(load.shownGroups[1].rewrittenPrompt).toBe("");
    expect(load.shownGroups[1].promptText).toContain("不要字幕，不要背景音乐");

    const text = groupingText([{ partNum: 1, groups: load.groups.map((g) => ({ reason: g.reason, sceneIds: g.sceneIds })) }], load.shots, zh);
    const base = { store: ProjectsApi, projectId: project.id, project: { ...record, projectPath: root }, profileId: "standard-15s", editableParts: [1], shots: load.shots, loadedGroups: load.groups, loadedView: load.view, pick: zh };
    const busy: [number[], boolean][] = [];
    const same = await saveGroupEdits({ ...base, text, setBusyParts: (parts, on) => busy.push([[...parts], on]) });
    expect(same).toMatchObject({ ok: true, changedParts: [] });
    expect(busy).toEqual([[[1], true], [[1], false]]);
    const prompts = readJson(root, "assets/script/video_group_prompt_part01.json");
    expect(prompts["1"].prompt).toBe("我改过的提示词");
    expect(prompts["2"].prompt).toContain("不要字幕，不要背景音乐");
    const confirmation = readJson(root, "assets/script/video_group_confirmation.json");
    expect(confirmation.needs_regroup_parts).toEqual([3]);
    expect(confirmation.parts["1"]).toMatchObject({ confirmed_mode: "AI 帮我分组", confirmed_generated_at: 100 });
  });

  it("leaves out a part whose group file holds only empty groups", async () => {
    const { project, root, record } = await seeded("空分组");
    putFile(root, "assets/script/voice_scenes_out_part02.json", { chapters: [{ chapter_number: 2, scenes: [{ scene_number: "EP02_SC01", duration: 2 }] }] });
    putFile(root, "assets/script/video_group_part02.json", { 1: { group: [] }, 2: { scenes: [] } });
    const load = await loadVideoGroups({ store: ProjectsApi, projectId: project.id, project: { ...record, projectPath: root }, profileId: "standard-15s", optionKey: "", pick: zh });
    expect([...load.partStates.keys()]).toEqual([1]);
    expect(load.partsWithShots).toEqual([1, 2]);
    expect(load.groups.every((g) => g.partNum === 1)).toBe(true);
  });

  it("replaces the prompts of a part whose grouping changed and refuses a broken grouping", async () => {
    const { project, root, record } = await seeded("改分组");
    const load = await loadVideoGroups({ store: ProjectsApi, projectId: project.id, project: { ...record, projectPath: root }, profileId: "standard-15s", optionKey: "", pick: zh });
    const base = { store: ProjectsApi, projectId: project.id, project: { ...record, projectPath: root }, profileId: "standard-15s", editableParts: [1], shots: load.shots, loadedGroups: load.groups, loadedView: load.view, pick: zh };
    const broken = await saveGroupEdits({ ...base, text: "EP01\n第1组：EP01_SC01、EP01_SC02、EP01_SC03\n第2组：EP01_SC05" });
    expect(broken).toMatchObject({ ok: false, messages: ["EP01 还有未分组分镜：EP01_SC04"] });
    expect(readJson(root, "assets/script/video_group_part01.json")["2"].group).toEqual(["EP01_SC04", "EP01_SC05"]);

    const saved = await saveGroupEdits({ ...base, text: "EP01\n第1组：EP01_SC01、EP01_SC02\n第十二组：EP01_SC03、EP01_SC04、EP01_SC05" });
    expect(saved).toMatchObject({ ok: true, changedParts: [1] });
    const groups = readJson(root, "assets/script/video_group_part01.json");
    expect(Object.keys(groups)).toEqual(["1", "12"]);
    expect(readFileSync(path.join(root, "assets/script/video_group_part01.json"), "utf8").endsWith("\n")).toBe(false);
    const prompts = readJson(root, "assets/script/video_group_prompt_part01.json");
    expect(Object.keys(prompts)).toEqual(["1", "12"]);
    expect(prompts["1"].prompt).not.toBe("我改过的提示词");
    const confirmation = readJson(root, "assets/script/video_group_confirmation.json");
    expect(confirmation.parts["1"].confirmed_signature).toBe(videoGroupSignature(groups));
  });
});
