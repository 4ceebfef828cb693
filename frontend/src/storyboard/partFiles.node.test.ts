// @vitest-environment node
// Every writer of a part's storyboard writes the part's listed file, a one-digit name too, and a
// reply without shots never replaces a storyboard.
import { createTestProject, setupRealHost } from "@/test/realHost";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import type { StoryboardDraft } from "@/lib/storyboard";
import { generateStoryboards, type StoryboardChatService } from "./generation";
import { applyOptimisationResult, readOptimisationResult } from "./optimise/optimisation";
import { saveQuickReferenceEdit } from "./references/referenceEdits";
import { deleteShot, insertShot, saveShot } from "./sectionModel";
import { WardrobeJobs, type WardrobeDeps } from "./wardrobe/flows";
import { putFile } from "@/test/projectFiles";

const host = setupRealHost();
const zh = (text: string) => text;

const readJson = (root: string, relative: string) => JSON.parse(readFileSync(path.join(root, relative), "utf8"));

const shots = (part: number, count: number) => Array.from({ length: count }, (_, i) => ({ scene_number: `EP0${part}_SC0${i + 1}`, scene_title: `镜${i + 1}`, duration: 2, voice_content: `台词${i + 1}` }));
const storyboard = (part: number, count: number) => ({ chapters: [{ chapter_number: part, scenes: shots(part, count) }] });
const idsOf = (payload: { chapters: { scenes: { scene_number: string }[] }[] }) => payload.chapters.flatMap((chapter) => chapter.scenes.map((shot) => shot.scene_number));

const draft: StoryboardDraft = {
  duration: "3",
  sceneDescription: "新画面",
  videoDescription: "",
  voiceType: "无",
  emotion: "",
  voiceSpeaker: "",
  voiceContent: "新台词",
  voiceContentTranslate: "",
  soundEffects: "",
  characters: "",
  scenes: "",
  props: "",
};

const quiet = { success() {}, info() {}, warning() {}, error() {} };
const status = { idle() {}, running() {}, success() {}, warning() {}, error() {} };
const chatAnswering = (answer: string) => {
  const calls: string[] = [];
  const service: StoryboardChatService = {
    async generate_assets_characters(_code, content) {
      calls.push(content);
      return answer;
    },
  };
  return { service, calls };
};

type Writer = (projectId: string) => Promise<unknown>;

describe("a part's listed storyboard file", () => {
  const FILE = "assets/script/voice_scenes_out_part3.json";
  const cases: [string, Writer, (payload: { chapters: { scenes: Record<string, unknown>[] }[] }) => void][] = [
    ["saving a shot", (id) => saveShot(ProjectsApi, id, { partNum: 3, sceneId: "EP03_SC01" }, draft), (p) => expect(p.chapters[0].scenes[0].voice_content).toBe("新台词")],
    ["inserting a shot", (id) => insertShot(ProjectsApi, id, { partNum: 3, sceneId: "EP03_SC01" }, false, draft), (p) => expect(idsOf(p as never)).toEqual(["EP03_SC01", "EP03_SC02", "EP03_SC03"])],
    ["deleting a shot", (id) => deleteShot(ProjectsApi, id, { partNum: 3, sceneId: "EP03_SC02" }), (p) => expect(idsOf(p as never)).toEqual(["EP03_SC01"])],
    [
      "a quick reference edit",
      (id) => saveQuickReferenceEdit(ProjectsApi, id, [{ partNum: 3, sceneId: "EP03_SC01" }], [{ kind: "prop", name: "杯子" }], []),
      (p) => expect(p.chapters[0].scenes[0].props).toEqual(["杯子"]),
    ],
    [
      "saving a wardrobe reason",
      (id) => new WardrobeJobs({ store: ProjectsApi, projectId: id, pick: zh, notify: quiet, status, reload: async () => undefined } as unknown as WardrobeDeps).saveReason(3, "换上礼服"),
      (p) => expect((p as unknown as Record<string, unknown>).user_change_clothing_reason).toBe("换上礼服"),
    ],
    [
      "applying an optimisation",
      (id) => {
        const content = JSON.stringify({ chapters: [{ chapter_number: 3, scenes: shots(3, 2).map((s) => ({ ...s, scene_title: "优化" })) }] });
        return applyOptimisationResult(ProjectsApi, id, 3, readOptimisationResult("opt_part03.json", content, "", zh), zh);
      },
      (p) => expect(p.chapters[0].scenes[0].scene_title).toBe("优化"),
    ],
  ];

  it.each(cases)("%s writes voice_scenes_out_part3.json, never a part03 twin", async (_name, write, check) => {
    const project = await createTestProject(host, `一位数分片${_name}`);
    putFile(project.projectPath, FILE, storyboard(3, 2));
    await write(project.id);
    check(readJson(project.projectPath, FILE));
    expect(existsSync(path.join(project.projectPath, "assets/script/voice_scenes_out_part03.json"))).toBe(false);
  });

  it("generation without overwrite keeps the one-digit file and spends no task", async () => {
    const project = await createTestProject(host, "一位数分片生成");
    putFile(project.projectPath, FILE, storyboard(3, 2));
    putFile(project.projectPath, "assets/pre_clipped/剧_part03.txt", "第三集");
    const chat = chatAnswering(JSON.stringify(storyboard(3, 1)));
    const record = await ProjectsApi.get(project.id);
    const outcome = await generateStoryboards({ store: ProjectsApi, service: chat.service, projectId: project.id, project: record as never, parts: [3], overwrite: false, pacing: "premium", flowVariant: "premium-pipeline", stop: { stopped: false } });
    expect(outcome).toMatchObject({ skipped: ["voice_scenes_out_part3.json"], generated: [], failed: [] });
    expect(chat.calls).toHaveLength(0);
    expect(existsSync(path.join(project.projectPath, "assets/script/voice_scenes_out_part03.json"))).toBe(false);
  });
});

describe("replies and results that change a part", () => {
  it.each([
    ["no chapters", "{}"],
    ["chapters without shots", JSON.stringify({ chapters: [{ chapter_number: 1, scenes: [] }] })],
  ])("a generation reply with %s fails the part and leaves the edited storyboard", async (_name, answer) => {
    const project = await createTestProject(host, `空回复${_name}`);
    putFile(project.projectPath, "assets/script/voice_scenes_out_part01.json", storyboard(1, 2));
    putFile(project.projectPath, "assets/pre_clipped/剧_part01.txt", "第一集");
    const record = await ProjectsApi.get(project.id);
    const chat = chatAnswering(answer);
    const outcome = await generateStoryboards({ store: ProjectsApi, service: chat.service, projectId: project.id, project: record as never, parts: [1], overwrite: true, pacing: "premium", flowVariant: "premium-pipeline", stop: { stopped: false } });
    expect(outcome.generated).toEqual([]);
    expect(outcome.failed).toHaveLength(1);
    expect(idsOf(readJson(project.projectPath, "assets/script/voice_scenes_out_part01.json"))).toEqual(["EP01_SC01", "EP01_SC02"]);
  });

  it("an applied result that changes the shot list drops the part's groups for a regroup and its lost shots' clips", async () => {
    const project = await createTestProject(host, "优化改镜头");
    const root = project.projectPath;
    putFile(root, "assets/script/voice_scenes_out_part01.json", storyboard(1, 3));
    putFile(root, "assets/script/video_group_part01.json", { "1": ["EP01_SC01", "EP01_SC02", "EP01_SC03"] });
    putFile(root, "assets/script/video_group_prompt_part01.json", { "1": { prompt: "旧提示词" } });
    putFile(root, "assets/script/video_group_confirmation.json", { parts: { "1": { confirmed: true } }, needs_regroup_parts: [] });
    const content = JSON.stringify(storyboard(1, 2));
    await applyOptimisationResult(ProjectsApi, project.id, 1, readOptimisationResult("opt_part01.json", content, "", zh), zh);
    expect(existsSync(path.join(root, "assets/script/video_group_part01.json"))).toBe(false);
    expect(existsSync(path.join(root, "assets/script/video_group_prompt_part01.json"))).toBe(false);
    const confirmation = readJson(root, "assets/script/video_group_confirmation.json");
    expect(confirmation.needs_regroup_parts).toEqual([1]);
    expect(confirmation.parts["1"]).toBeUndefined();
  });

  it("an applied result with the same shots keeps the part's groups", async () => {
    const project = await createTestProject(host, "优化同镜头");
    const root = project.projectPath;
    putFile(root, "assets/script/voice_scenes_out_part01.json", storyboard(1, 2));
    putFile(root, "assets/script/video_group_part01.json", { "1": ["EP01_SC01", "EP01_SC02"] });
    const content = JSON.stringify({ chapters: [{ chapter_number: 1, scenes: shots(1, 2).map((s) => ({ ...s, scene_title: "润色" })) }] });
    await applyOptimisationResult(ProjectsApi, project.id, 1, readOptimisationResult("opt_part01.json", content, "", zh), zh);
    expect(existsSync(path.join(root, "assets/script/video_group_part01.json"))).toBe(true);
  });
});
