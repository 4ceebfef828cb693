// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { createClassicProject, decodeMessage, realDeps, submittedBodies, write } from "@/test/classicHost";
import { loadSceneScript, runSceneScript, saveShot } from "./run";
import { editValuesOf } from "./model";

const host = setupRealHost({ signIn: true, startTimeout: 60_000 });

async function split(projectId: string, patch: { overwrite?: boolean; partFilter?: number | null } = {}) {
  const r = realDeps(host.baseUrl, host.token);
  const outcome = await runSceneScript(
    { projectId, project: null, partFilter: patch.partFilter ?? null, overwrite: patch.overwrite ?? false, token: { stopped: false }, reload: async () => undefined },
    { files: ProjectsApi, chat: r.chat, status: r.status, toast: r.toast },
  );
  return { outcome, ...r };
}

// Real ffmpeg and service runs: room for a busy machine.
describe("scene script", { timeout: 120_000 }, () => {
  it("splits a_part7.txt into voice_scenes_out_part07.json, renumbering two chapters as parts 7 and 8", async () => {
    const project = await createTestProject(host, "scene-script");
    write(`${project.projectPath}/assets/pre_clipped/a_part7.txt`, "  夜色降临，林夏推开门。  ");
    const reply = { chapters: [{ chapter_title: "第1集 开端", scenes: [{ scene_number: "1" }, { scene_number: "9" }] }, { chapter_title: "第2集", scenes: [{}] }] };
    await host.setState({ taskChatTexts: { scene_breakdown_commentary_ref_mode: `说明文字\n\`\`\`json\n${JSON.stringify(reply)}\n\`\`\`` } });
    const run = await split(project.id);
    expect(run.outcome).toBe("completed");
    const doc = JSON.parse(readFileSync(`${project.projectPath}/assets/script/voice_scenes_out_part07.json`, "utf8"));
    expect(doc.chapters.map((c: { chapter_number: number; chapter_title: string }) => [c.chapter_number, c.chapter_title])).toEqual([
      [7, "第7集 开端"],
      [8, "第8集"],
    ]);
    expect(doc.chapters.flatMap((c: { scenes: { scene_number: string; scene_id: string }[] }) => c.scenes.map((s) => [s.scene_number, s.scene_id]))).toEqual([
      ["EP07_SC01", "EP07_SC01"],
      ["EP07_SC02", "EP07_SC02"],
      ["EP08_SC01", "EP08_SC01"],
    ]);
    const submitted = submittedBodies(await host.requests());
    expect(submitted.map((s) => [s.taskCode, s.projectCode, decodeMessage(s.inputParams)])).toEqual([
      ["scene_breakdown_commentary_ref_mode", project.id.replace(/-/g, "").toUpperCase(), "夜色降临，林夏推开门。"],
    ]);
    expect(run.lines.at(-1)).toMatchObject({ state: "success", message: "分镜脚本处理完成", detail: "生成 1 个分片" });

    // A second run skips the part that has content.
    const again = await split(project.id);
    expect(again.lines.at(-1)).toMatchObject({ state: "success", detail: "跳过 1 个已存在文件" });
  });

  it("fails a part whose reply is no JSON and goes on with the next; the plot mode with an English script picks its task code", async () => {
    const project = await createClassicProject(host, "scene-script-bad", { projectMode: "剧情模式", scriptLanguage: "英文剧本" });
    write(`${project.projectPath}/assets/pre_clipped/b_part1.txt`, "one");
    write(`${project.projectPath}/assets/pre_clipped/b_part2.txt`, "two");
    await host.setState({ taskChatTexts: { scene_breakdown_plot_en_ref_mode: "这不是 JSON" } });
    const run = await split(project.id);
    expect(run.outcome).toBe("failed");
    expect(run.lines.at(-1)).toEqual(
      expect.objectContaining({ state: "error", message: "分镜脚本处理失败", detail: "b_part1.txt: AI 返回内容不是有效 JSON\nb_part2.txt: AI 返回内容不是有效 JSON" }),
    );
    expect(run.toasts.at(-1)).toEqual(["error", "分镜脚本处理失败 2 个分片"]);
    expect(submittedBodies(await host.requests()).map((s) => s.taskCode)).toEqual(["scene_breakdown_plot_en_ref_mode", "scene_breakdown_plot_en_ref_mode"]);

    const none = await split(project.id, { partFilter: 9 });
    expect(none.lines.at(-1)).toMatchObject({ state: "error", message: "分镜脚本生成失败", detail: "未找到可处理的剧本分片，请先完成剧本导入" });
  });

  it("lists the shots with normalised ids and saves an edit into the file, keeping other keys", async () => {
    const project = await createTestProject(host, "scene-script-list");
    const dir = `${project.projectPath}/assets/script`;
    write(`${dir}/voice_scenes_out_part02.json`, { scenes: [{ scene_number: 3, extra: "keep", scenes: ["旧"] }, { scene_title: "无编号" }] });
    write(`${dir}/voice_scenes_out_part02_split.json`, { scenes: [{ scene_number: 5 }] });
    write(`${dir}/voice_scenes_out_part10.json`, { chapters: [{ scenes: [{ scene_id: "ep10_sc04", sets: [{ name: "客厅" }], characters: ["甲", { 名字: "乙" }, ""] }] }] });
    const data = await loadSceneScript(ProjectsApi, project.id);
    expect(data.storyboardFiles).toEqual(["voice_scenes_out_part02.json", "voice_scenes_out_part10.json"]);
    expect(data.shots.map((s) => [s.sceneId, s.part, s.scenes, s.characters])).toEqual([
      ["EP02_SC03", 2, ["旧"], []],
      ["EP02_SC01", 2, [], []],
      ["EP10_SC04", 10, ["客厅"], ["甲", "乙"]],
    ]);

    const r = realDeps(host.baseUrl, host.token);
    const shot = data.shots[0];
    const ok = await saveShot(project.id, shot, { ...editValuesOf(shot), title: " ", duration: "x", scenes: "客厅，卧室", props: "杯、\n书" }, r.deps);
    expect(ok).toBe(true);
    const saved = JSON.parse(readFileSync(`${dir}/voice_scenes_out_part02.json`, "utf8")).scenes[0];
    expect(saved).toMatchObject({ scene_number: 3, extra: "keep", scene_title: "EP02_SC03", duration: 0, scenes: ["客厅", "卧室"], props: ["杯", "书"] });
    expect(saved.sets).toBeUndefined();
    expect(await saveShot(project.id, { ...shot, sceneId: "EP02_SC09" }, editValuesOf(shot), r.deps)).toBe(false);
    expect(r.toasts.at(-1)).toEqual(["error", "保存分镜失败：未找到分镜 EP02_SC09"]);
  });
});
