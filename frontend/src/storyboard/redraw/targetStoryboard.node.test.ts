// @vitest-environment node
import { createTestProject, recordingSleep, setupRealHost, taskRequests } from "@/test/realHost";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { RateLimitedTaskService } from "@/lib/tasks/rateLimitedTaskService";
import { existingTargetParts, generateTargetStoryboards, pairAssetNames } from "./targetStoryboard";
import { putFile } from "@/test/projectFiles";

vi.setConfig({ testTimeout: 120_000, hookTimeout: 120_000 });

const host = setupRealHost({ signIn: true });

const zh = (text: string) => text;

const chapter = (n: number, title: string) => ({ chapter_number: n, chapter_title: title, scenes: [{ scene_number: "SC01", scene_title: title }, { scene_number: "SC02", scene_title: `${title}续` }] });

describe("target storyboard", () => {
  it("writes an answer of three chapters for an option of part 4 as parts 4, 5 and 6", async () => {
    const project = await createTestProject(host, "转绘目标");
    const root = project.projectPath;
    putFile(root, "redraw/source_shot/source_shot_ep4_part01.json", [{ shot: 1, desc: "男人走进酒吧" }]);
    putFile(root, "redraw/source_shot/source_shot_ep4_part02.json", "");
    putFile(root, "redraw/source_assets/step1_out.json", { characters: [{ name: "Jack" }, { name: "老板" }] });
    putFile(root, "assets/script/step1_out.json", { characters: [{ name: "老板 " }, { name: "林夏" }] });
    putFile(root, "assets/script/voice_scenes_out_part04.json", { chapters: [] });
    const answer = { chapters: [chapter(1, "第1集"), chapter(2, "第2集"), chapter(3, "第3集")] };
    await host.setState({ storyboardTasks: { redraw_target_storyboard_cn: { text: `\`\`\`json\n${JSON.stringify(answer)}\n\`\`\`` } } });

    expect(await existingTargetParts(ProjectsApi, project.id, ["ep4"])).toEqual([4]);
    const service = new RateLimitedTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: recordingSleep().sleep, min_request_interval: 0 });
    const outcome = await generateTargetStoryboards({ store: ProjectsApi, service, projectId: project.id, chosen: ["ep4"], pick: zh, stop: { stopped: false } });
    expect(outcome).toEqual({ written: ["voice_scenes_out_part04.json", "voice_scenes_out_part05.json", "voice_scenes_out_part06.json"], failed: [], stopped: false });
    for (const part of [4, 5, 6]) {
      const text = readFileSync(path.join(root, `assets/script/voice_scenes_out_part0${part}.json`), "utf8");
      const written = JSON.parse(text).chapters;
      expect(written).toHaveLength(1);
      expect([written[0].chapter_number, written[0].chapter_title, written[0].scenes[1].scene_number]).toEqual([part, `第${part}集`, `EP0${part}_SC02`]);
      expect(text.endsWith("}\n")).toBe(true);
    }
    const compare = JSON.parse(readFileSync(path.join(root, "redraw/source_target_assets_compare.json"), "utf8"));
    expect(compare.characters).toEqual([
      { sourceName: "老板", targetName: "老板" },
      { sourceName: "老板", targetName: "林夏" },
    ]);
    const submits = taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body));
    expect(submits.map((s) => s.taskCode)).toEqual(["redraw_target_storyboard_cn"]);
    const prompt = Buffer.from(submits[0].inputParams.userMessage, "base64").toString("utf8");
    expect(prompt).toContain("source_shot_ep4_part01.json");
    expect(prompt).not.toContain("source_shot_ep4_part02.json");
  });

  it("pairs names by their normal form, else by position", () => {
    expect(pairAssetNames(["Jack\u200b", "客厅"], ["客厅", "jack", "新角色"])).toEqual([
      { sourceName: "客厅", targetName: "客厅" },
      { sourceName: "Jack\u200b", targetName: "jack" },
      { sourceName: "", targetName: "新角色" },
    ]);
  });

  it("fails an option without content and an answer without a storyboard, each on its own", async () => {
    const project = await createTestProject(host, "转绘失败");
    putFile(project.projectPath, "redraw/source_shot/source_shot_a_part01.json", " ");
    putFile(project.projectPath, "redraw/source_shot/source_shot_b_part01.json", [{ shot: 1 }]);
    await host.setState({ storyboardTasks: { redraw_target_storyboard_cn: { text: "[]" } } });
    const service = new RateLimitedTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: recordingSleep().sleep, min_request_interval: 0 });
    const outcome = await generateTargetStoryboards({ store: ProjectsApi, service, projectId: project.id, chosen: ["a", "b"], pick: zh, stop: { stopped: false } });
    expect(outcome.written).toEqual([]);
    expect(outcome.failed.sort()).toEqual(["a: 源镜头文件内容为空，请先重新生成源镜头信息", "b: 目标分镜生成失败，未返回有效分镜内容"]);
    await expect(generateTargetStoryboards({ store: ProjectsApi, service, projectId: project.id, chosen: ["gone"], pick: zh, stop: { stopped: false } })).rejects.toThrow("当前选择的源镜头文件不存在，请重新选择分片");
  });
});
