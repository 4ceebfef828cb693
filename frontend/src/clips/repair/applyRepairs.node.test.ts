// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { videoGroupSignature } from "@/lib/storyboard/videoGroupMap";
import { loadVideoGroups } from "../grouping/loadGroups";
import { applyGroupRepairs } from "./applyRepairs";
import { repairGroupsForReferenceLimits } from "./groupRepair";
import { buildGroupModel, savedChoiceResolver } from "../prompts/promptFiles";
import type { VideoGroup } from "../grouping/types";
import { putFile } from "@/test/projectFiles";

const host = setupRealHost();

const zh = (a: string) => a;
const readJson = (root: string, relative: string) => JSON.parse(readFileSync(path.join(root, relative), "utf8"));

describe("writing a repair", () => {
  it("writes the new group file, confirms it and gives each new group a prompt entry; a repair without changes writes nothing", async () => {
    const project = await createTestProject(host, "分组修复");
    const root = project.projectPath;
    const scenes = [1, 2, 3, 4].map((n) => ({ scene_number: `EP01_SC0${n}`, duration: 5, voice_content: "台词" }));
    putFile(root, "assets/script/voice_scenes_out_part01.json", { chapters: [{ chapter_number: 1, scenes }] });
    const groups = { 1: { group: ["EP01_SC01", "EP01_SC02", "EP01_SC03"] }, 2: { group: ["EP01_SC04"] } };
    putFile(root, "assets/script/video_group_part01.json", groups);
    const signature = videoGroupSignature(groups);
    putFile(root, "assets/script/video_group_confirmation.json", {
      selected_video_service_value: "k",
      parts: { 1: { current_signature: signature, current_mode: "AI 帮我分组", current_profile_id: "standard-15s", current_generated_at: 5, confirmed_signature: signature, confirmed_mode: "AI 帮我分组", confirmed_profile_id: "standard-15s", confirmed_generated_at: 5, confirmed_at: 5 } },
    });
    putFile(root, "assets/script/video_group_prompt_part01.json", { 2: { prompt: "第二组我改过", reference_asset_infos: [] } });
    const load = await loadVideoGroups({ store: ProjectsApi, projectId: project.id, project: { projectPath: root }, profileId: "standard-15s", optionKey: "k", pick: zh });

    // Only three pictures fit; each shot brings one, SC03 brings two.
    const pictures = new Map([["EP01_SC03", 2]]);
    const capacityTest = (group: { scenes: { sceneId: string }[] }, limit: number) => group.scenes.reduce((sum, shot) => sum + (pictures.get(shot.sceneId) ?? 1), 0) <= limit - 6;
    const unchanged = repairGroupsForReferenceLimits({ groups: load.shownGroups, shots: load.shots, targetGroupIds: ["EP01-2"], capacityTest, pick: zh });
    const before = readFileSync(path.join(root, "assets/script/video_group_part01.json"), "utf8");
    await applyGroupRepairs({ store: ProjectsApi, projectId: project.id, project: { projectPath: root }, profileId: "standard-15s", loadedView: load.view, result: unchanged });
    expect(readFileSync(path.join(root, "assets/script/video_group_part01.json"), "utf8")).toBe(before);

    const systemGroup = (group: VideoGroup) => buildGroupModel({ projectPath: root }, group, undefined, savedChoiceResolver, zh);
    const result = repairGroupsForReferenceLimits({ groups: load.shownGroups, shots: load.shots, targetGroupIds: ["EP01-1"], capacityTest, systemGroup, pick: zh });
    expect(result.adjustments.map((a) => a.summary)).toEqual(["EP01 已自动调整 4 个 SC 的 GROUP 边界，分组数 2 → 2。"]);
    await applyGroupRepairs({ store: ProjectsApi, projectId: project.id, project: { projectPath: root }, profileId: "standard-15s", loadedView: load.view, result, now: () => 9_000 });
    const written = readJson(root, "assets/script/video_group_part01.json");
    expect(Object.values(written).map((g) => (g as { group: string[] }).group)).toEqual([["EP01_SC01", "EP01_SC02"], ["EP01_SC03", "EP01_SC04"]]);
    const confirmation = readJson(root, "assets/script/video_group_confirmation.json");
    expect(confirmation.parts["1"]).toMatchObject({ current_signature: videoGroupSignature(written), confirmed_signature: videoGroupSignature(written), confirmed_mode: "AI 帮我分组", confirmed_at: 9 });
    expect(confirmation.selected_video_service_value).toBe("k");
    const prompts = readJson(root, "assets/script/video_group_prompt_part01.json");
    expect(Object.keys(prompts)).toEqual(["1", "2"]);
    expect(prompts["2"].prompt).not.toBe("第二组我改过");
    expect(prompts["1"].prompt).toContain("不要字幕，不要背景音乐");
    expect(existsSync(path.join(root, "assets/script/video_group_part02.json"))).toBe(false);
  });
});
