// @vitest-environment node
import { createTestProject, recordingSleep, setupRealHost, taskRequests } from "@/test/realHost";
import { readFileSync, existsSync } from "node:fs";
import path from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { RateLimitedTaskService } from "@/lib/tasks/rateLimitedTaskService";
import { isRunBusy } from "@/lib/workspace/runs";
import { createWorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { WORKSPACE_STATUS_EVENT, type WorkspaceStatusEvent } from "@/lib/workspaceStatus";
import { videoGroupSignature } from "@/lib/storyboard/videoGroupMap";
import { AI_GROUPING_ACTION, runAiGrouping, type AiGroupingDeps } from "./aiGrouping";
import { buildVideoModelOptions } from "./models";
import { putFile } from "@/test/projectFiles";

let token = "";
const host = setupRealHost();
beforeAll(async () => {
  token = await host.signIn();
});

const zh = (a: string) => a;
const storyboard = (part: number, durations: number[]) => ({
  chapters: [{ chapter_number: part, scenes: durations.map((duration, i) => ({ scene_number: `EP${String(part).padStart(2, "0")}_SC${String(i + 1).padStart(2, "0")}`, duration, voice_content: "台词" })) }],
});

function statusLines() {
  const seen: WorkspaceStatusEvent[] = [];
  const listener = (event: Event) => seen.push((event as CustomEvent<WorkspaceStatusEvent>).detail);
  window.addEventListener(WORKSPACE_STATUS_EVENT, listener);
  return { seen, stop: () => window.removeEventListener(WORKSPACE_STATUS_EVENT, listener) };
}

function deps(projectId: string, profileId: string, taskLanguage: string, extra: Partial<AiGroupingDeps> = {}): AiGroupingDeps {
  return {
    store: ProjectsApi,
    service: new RateLimitedTaskService({ baseUrl: host.baseUrl, authToken: token, sleep: recordingSleep().sleep, projectFileStore: ProjectsApi, min_request_interval: 0 }),
    projectId,
    projectCode: projectId.replace(/-/g, "").toUpperCase(),
    sectionId: "premium-pipeline-video-clips",
    profileId,
    taskLanguage,
    skipGrouped: true,
    pick: zh,
    status: createWorkspaceStatusPublisher({ projectId, sectionId: "premium-pipeline-video-clips", source: "视频片段" }),
    tickMs: 20,
    ...extra,
  };
}

describe("AI grouping", () => {
  it("saves and confirms the parts that answered and reports the one that did not", async () => {
    const project = await createTestProject(host, "AI 分组");
    for (const part of [1, 2, 3, 4, 5]) putFile(project.projectPath, `assets/script/voice_scenes_out_part0${part}.json`, storyboard(part, [6, 6, 6, 0, 20]));
    await host.setState({ videoGroupingAnswers: { EP03: "抱歉，我无法分组。" } });
    const lines = statusLines();
    const notices: string[] = [];
    const written: number[] = [];
    const d = deps(project.id, "wan3-30s-1055", "zh", { notify: (_kind, text) => notices.push(text), afterWrite: async (maps) => void written.push(...maps.map((m) => m.part)) });
    const result = await runAiGrouping(d, [1, 2, 3, 4, 5]);
    lines.stop();

    expect(result.written.map((w) => w.part)).toEqual([1, 2, 4, 5]);
    expect(written).toEqual([1, 2, 4, 5]);
    expect(result.failures).toEqual(["EP03：AI 返回内容不是有效 JSON"]);
    expect(existsSync(path.join(project.projectPath, "assets/script/video_group_part03.json"))).toBe(false);
    const fileText = readFileSync(path.join(project.projectPath, "assets/script/video_group_part01.json"), "utf8");
    expect(fileText.endsWith("}")).toBe(true);
    // 30-second grouping: 6+6+6+1 fits in one group, the 20 s shot makes its own.
    expect(Object.values(JSON.parse(fileText)).map((g) => (g as { group: string[] }).group)).toEqual([["EP01_SC01", "EP01_SC02", "EP01_SC03", "EP01_SC04"], ["EP01_SC05"]]);

    const confirmation = JSON.parse(readFileSync(path.join(project.projectPath, "assets/script/video_group_confirmation.json"), "utf8"));
    expect(Object.keys(confirmation.parts)).toEqual(["1", "2", "4", "5"]);
    expect(confirmation.parts["1"]).toMatchObject({ current_signature: videoGroupSignature(JSON.parse(fileText)), confirmed_signature: videoGroupSignature(JSON.parse(fileText)), confirmed_mode: "AI 帮我分组", confirmed_profile_id: "wan3-30s-1055" });
    expect(confirmation.profiles["wan3-30s-1055"].parts["4"].confirmed_signature).toBe(confirmation.parts["4"].confirmed_signature);

    expect(notices).toEqual(["已保存 EP01、EP02、EP04、EP05 的 AI 分组结果，部分分片失败"]);
    expect(lines.seen.find((line) => line.state === "warning")).toMatchObject({ message: "AI 分组部分完成", detail: "EP03：AI 返回内容不是有效 JSON" });
    expect(isRunBusy({ projectId: project.id, sectionId: "premium-pipeline-video-clips", kind: AI_GROUPING_ACTION })).toBe(false);
    // The run's last line ends its place in the bar with its own detail, not the ticker's.
    expect(lines.seen.at(-1)).toMatchObject({ state: "warning", taskKey: AI_GROUPING_ACTION, detail: "EP03：AI 返回内容不是有效 JSON" });
    const codes = taskRequests(await host.requests(), "/member/task/submit").map((r) => JSON.parse(r.body).taskCode);
    expect(new Set(codes)).toEqual(new Set(["video_generation_scene_grouping_30s_cn"]));
  });

  it.each(["zh", "en"])("uses the three-voices code for the cheap model in task language %s", async (language) => {
    const [option] = buildVideoModelOptions([{ title: "海螺", value: { service: "minimax", taskCode: "r2v_minimax_h3_cheap_2k_cn" } }]);
    expect(option.profile_id).toBe("minimax-h3-cheap-15s");
    const project = await createTestProject(host, `三音色 ${language}`);
    putFile(project.projectPath, "assets/script/voice_scenes_out_part01.json", storyboard(1, [10, 10]));
    await host.resetService();
    await host.signIn().then((t) => (token = t));
    const result = await runAiGrouping(deps(project.id, option.profile_id, language), [1]);
    expect(result.failures).toEqual([]);
    const codes = taskRequests(await host.requests(), "/member/task/submit").map((r) => JSON.parse(r.body).taskCode);
    expect(codes).toEqual(["video_generation_scene_grouping_three_voices_cn"]);
    // 15-second grouping: the two shots of 10 s each go into two groups.
    expect(Object.keys(JSON.parse(readFileSync(path.join(project.projectPath, "assets/script/video_group_part01.json"), "utf8")))).toEqual(["1", "2"]);
  });

  it("fails as a whole when no storyboard can be read", async () => {
    const project = await createTestProject(host, "无分镜");
    const notices: string[] = [];
    const result = await runAiGrouping(deps(project.id, "standard-15s", "zh", { notify: (_k, t) => notices.push(t) }), [7]);
    expect(result.error).toMatch(/^EP07：读取分镜文件失败：/);
    expect(notices[0]).toMatch(/^AI 分组失败：EP07：读取分镜文件失败/);
  });
});
