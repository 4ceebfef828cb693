// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { ARTIFACT_UPDATED_EVENT, draftFromRecord, parseStoryboardRecords, type ArtifactUpdate, type StoryboardDraft } from "@/lib/storyboard";
import { syncVoiceRequired } from "./voiceSync";
import { deleteShot, insertShot, loadStoryboardData, pendingShotId, renumberDetail, saveShot } from "./sectionModel";
import { putFile } from "@/test/projectFiles";

const host = setupRealHost();

const read = (root: string, relative: string) => readFileSync(path.join(root, relative), "utf8");
const readJson = (root: string, relative: string) => JSON.parse(read(root, relative));

const shotsOf = (part: number, count: number) =>
  Array.from({ length: count }, (_, i) => ({ scene_number: `EP0${part}_SC0${i + 1}`, scene_title: `镜${i + 1}`, duration: 2, voice_content: `台词${i + 1}` }));

const blankDraft: StoryboardDraft = {
  duration: "",
  sceneDescription: "",
  videoDescription: "",
  voiceType: "无",
  emotion: "",
  voiceSpeaker: "",
  voiceContent: "",
  voiceContentTranslate: "",
  soundEffects: "",
  characters: "",
  scenes: "",
  props: "",
};

function collectArtifacts() {
  const seen: ArtifactUpdate[] = [];
  const listener = (event: Event) => seen.push((event as CustomEvent<ArtifactUpdate>).detail);
  window.addEventListener(ARTIFACT_UPDATED_EVENT, listener);
  return { seen, stop: () => window.removeEventListener(ARTIFACT_UPDATED_EVENT, listener) };
}

describe("storyboard section files", () => {
  it("reads the storyboards of every part, the selected one first, with script parts in natural order", async () => {
    const project = await createTestProject(host, "分镜加载");
    const root = project.projectPath;
    putFile(root, "assets/script/voice_scenes_out_part01.json", { chapters: [{ chapter_number: 1, scenes: shotsOf(1, 2) }] });
    putFile(root, "assets/script/voice_scenes_out_part2.json", { chapters: [{ chapter_number: 2, scenes: shotsOf(2, 1) }] });
    putFile(root, "assets/script/voice_scenes_out_part03_x.json", {});
    putFile(root, "assets/script/wardrobe_part02.json", {});
    putFile(root, "assets/pre_clipped/剧_part10.txt", "十");
    putFile(root, "assets/pre_clipped/剧_part2.txt", "二");
    const first: number[] = [];
    // The parts each storyboard read asked for, and what each got.
    const asked: (number[] | undefined)[] = [];
    const reads: string[][] = [];
    const store = {
      ...ProjectsApi,
      readStoryboardFiles: async (id: string, parts?: number[]) => {
        asked.push(parts);
        const answer = await ProjectsApi.readStoryboardFiles(id, parts);
        reads.push([...Object.keys(answer.storyboards), ...Object.keys(answer.texts)].sort());
        return answer;
      },
    };
    let askedWhenShown: (number[] | undefined)[] = [];
    const data = await loadStoryboardData(store, project.id, {
      selectedPart: 2,
      onShots: (d) => {
        first.push(...d.shots.map((s) => s.partNum));
        askedWhenShown = [...asked];
      },
    });
    expect(first).toEqual([2]);
    // The other parts are on their way while the first shots are shown.
    expect(askedWhenShown).toEqual([[2], [1]]);
    // The rest in one answer; the file whose name is no storyboard's is never read.
    expect(reads).toEqual([["voice_scenes_out_part2.json"], ["voice_scenes_out_part01.json"]]);
    expect(data.storyboardFiles).toEqual(["voice_scenes_out_part01.json", "voice_scenes_out_part2.json"]);
    expect(data.wardrobeFiles).toEqual(["wardrobe_part02.json"]);
    expect(data.scriptParts).toEqual(["剧_part2.txt", "剧_part10.txt"]);
    expect(data.shots.map((s) => s.sceneId)).toEqual(["EP01_SC01", "EP01_SC02", "EP02_SC01"]);
    expect(data.suggestions.map((s) => s.fileName)).toEqual(["voice_scenes_out_part01.json", "voice_scenes_out_part2.json"]);
  });

  it("shows a long part's first page, then reads its later shots in pages, falling back to the whole file when a page is gone", async () => {
    const project = await createTestProject(host, "分镜分页");
    const root = project.projectPath;
    const ids = (part: number, from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => ({ scene_number: `EP0${part}_SC${String(from + i).padStart(2, "0")}` }));
    // Shots across chapters, with an entry that is no shot at a page's edge.
    putFile(root, "assets/script/voice_scenes_out_part01.json", { chapters: [{ scenes: ids(1, 1, 3) }, { scenes: [...ids(1, 4, 4), "x", ...ids(1, 5, 7)] }] });
    putFile(root, "assets/script/voice_scenes_out_part02.json", { chapters: [{ scenes: ids(2, 1, 5) }] });
    putFile(root, "assets/script/voice_scenes_out_part03.json", { chapters: [{ scenes: ids(3, 1, 2) }] });
    const expected = (part: number, count: number) => Array.from({ length: count }, (_, i) => `EP0${part}_SC0${i + 1}`);
    const all = [...expected(1, 7), ...expected(2, 5), ...expected(3, 2)];
    const pageSizes = { first: 2, rest: 2, page: 2, ahead: 2 };
    const load = async (store: typeof ProjectsApi) => {
      const firstShown: string[] = [];
      const data = await loadStoryboardData(store, project.id, { pageSizes, onShots: (d) => firstShown.push(...d.shots.map((s) => s.sceneId)) });
      return { firstShown, ids: data.shots.map((s) => s.sceneId) };
    };
    const pagesRead: number[] = [];
    const paged = await load({
      ...ProjectsApi,
      readStoryboardPage: (id, token, offset, limit) => (pagesRead.push(offset), ProjectsApi.readStoryboardPage(id, token, offset, limit)),
    });
    expect(paged).toEqual({ firstShown: expected(1, 2), ids: all });
    // Part 1 holds 6 entries after its first 2, part 2 holds 3.
    expect(pagesRead).toEqual([0, 2, 4, 0, 2]);
    // A hold the host lost: the file is read whole, once, and nothing is missing or doubled.
    const wholeReads: string[] = [];
    const lost = await load({
      ...ProjectsApi,
      readStoryboardPage: () => Promise.reject("分镜分页已失效"),
      readProjectTextFile: (id, relativePath) => (wholeReads.push(relativePath), ProjectsApi.readProjectTextFile(id, relativePath)),
    });
    expect(lost).toEqual({ firstShown: expected(1, 2), ids: all });
    expect(wholeReads).toEqual(["assets/script/voice_scenes_out_part01.json", "assets/script/voice_scenes_out_part02.json"]);
  });

  it("reads shot ids and scene names by the file's part", async () => {
    const project = await createTestProject(host, "分镜编号");
    const scenes = [{ scene_number: "ep3_sc7" }, { scene_number: "12" }, { scene_title: "无编号", set: "厨房", sets: ["卧室", "客厅"] }];
    putFile(project.projectPath, "assets/script/voice_scenes_out_part05.json", { chapters: [{ chapter_number: 5, scenes }] });
    const { shots } = await loadStoryboardData(ProjectsApi, project.id);
    expect(shots.map((s) => s.sceneId).sort()).toEqual(["EP05_SC01", "EP05_SC12", "EP3_SC7"]);
    expect(shots.find((s) => s.sceneId === "EP05_SC01")?.scenes).toEqual(["厨房", "卧室", "客厅"]);
  });

  it("fails the load on a storyboard that is not JSON", async () => {
    const project = await createTestProject(host, "坏分镜");
    putFile(project.projectPath, "assets/script/voice_scenes_out_part01.json", "{oops");
    await expect(loadStoryboardData(ProjectsApi, project.id)).rejects.toThrow("voice_scenes_out_part01.json");
  });

  it("names a storyboard that parses to no storyboard rather than loading it as a part without shots", async () => {
    const project = await createTestProject(host, "嵌套分镜");
    putFile(project.projectPath, "assets/script/voice_scenes_out_part01.json", `{"chapters":${"[".repeat(5000)}${"]".repeat(5000)}}`);
    putFile(project.projectPath, "assets/script/voice_scenes_out_part02.json", "[1, 2]");
    putFile(project.projectPath, "assets/script/voice_scenes_out_part03.json", { chapters: [{ chapter_number: 3, scenes: shotsOf(3, 1) }] });
    const data = await loadStoryboardData(ProjectsApi, project.id);
    expect(data.unreadable).toEqual(["voice_scenes_out_part01.json", "voice_scenes_out_part02.json"]);
    expect(data.shots.map((shot) => shot.sceneId)).toEqual(["EP03_SC01"]);
  });

  it("inserting after EP02_SC03 shifts later ids, wardrobe ranges and clips, and asks for regrouping", async () => {
    const project = await createTestProject(host, "插入分镜");
    const root = project.projectPath;
    putFile(root, "assets/script/voice_scenes_out_part02.json", { chapters: [{ chapter_number: 2, scenes: shotsOf(2, 6) }] });
    putFile(root, "assets/script/wardrobe_part02.json", { character_wardrobe: [{ name: "林夏", from_sc: "EP02_SC04", to_sc: "EP02_SC06" }] });
    putFile(root, "assets/script/video_group_part02.json", { "1": { group: ["EP02_SC01", "EP02_SC02"] } });
    putFile(root, "assets/script/video_group_prompt_part02.json", { "1": { prompt: "x" } });
    putFile(root, "assets/script/video_group_confirmation.json", { parts: { "1": { current_signature: "a" } }, needs_regroup_parts: [5] });
    putFile(root, "output/videos/reference_to_video_clip_index.json", {
      EP02_SC03: "output/videos/EP02/GROUP02_4s.mp4",
      EP02_SC04: "output/videos/EP02/GROUP03_4s.mp4",
      EP01_SC04: "output/videos/EP01/GROUP01_2s.mp4",
    });
    const artifacts = collectArtifacts();
    const records = parseStoryboardRecords("voice_scenes_out_part02.json", read(root, "assets/script/voice_scenes_out_part02.json"));
    expect(pendingShotId(records, records[2], false)).toBe("EP02_SC04");
    const result = await insertShot(ProjectsApi, project.id, records[2], false, { ...blankDraft, duration: "abc", voiceContent: "新台词" });
    artifacts.stop();

    expect(result.newSceneId).toBe("EP02_SC04");
    const text = read(root, "assets/script/voice_scenes_out_part02.json");
    expect(text.endsWith("}\n")).toBe(true);
    expect(text).toContain('\n  "chapters"');
    const scenes = JSON.parse(text).chapters[0].scenes;
    expect(scenes.map((s: { scene_number: string }) => s.scene_number)).toEqual(["EP02_SC01", "EP02_SC02", "EP02_SC03", "EP02_SC04", "EP02_SC05", "EP02_SC06", "EP02_SC07"]);
    expect(scenes[3]).toMatchObject({ voice_content: "新台词", duration: 1 });
    expect(scenes[4].scene_title).toBe("镜4");
    expect(readJson(root, "assets/script/wardrobe_part02.json").character_wardrobe[0]).toMatchObject({ from_sc: "EP02_SC05", to_sc: "EP02_SC07" });
    expect(renumberDetail(result, false)).toBe("voice_scenes_out_part02.json｜已同步 1 个换装范围，移除 0 个失效换装条目");
    expect(existsSync(path.join(root, "assets/script/video_group_part02.json"))).toBe(false);
    expect(existsSync(path.join(root, "assets/script/video_group_prompt_part02.json"))).toBe(false);
    const confirmation = readJson(root, "assets/script/video_group_confirmation.json");
    expect(confirmation).toMatchObject({ parts: { "1": { current_signature: "a" } }, needs_regroup_parts: [2, 5] });
    expect(readJson(root, "output/videos/reference_to_video_clip_index.json")).toEqual({
      EP01_SC04: "output/videos/EP01/GROUP01_2s.mp4",
      EP02_SC03: "output/videos/EP02/GROUP02_4s.mp4",
      EP02_SC05: "output/videos/EP02/GROUP03_4s.mp4",
    });
    expect(artifacts.seen.map((a) => [a.artifact, a.changedFiles])).toEqual([
      ["storyboard", ["voice_scenes_out_part02.json", "wardrobe_part02.json"]],
      ["video-groups", ["video_group_part02.json", "video_group_prompt_part02.json", "video_group_confirmation.json", "reference_to_video_clip_index.json"]],
    ]);
  });

  it("deleting the only shot of a wardrobe range removes the entry and the shot's clip", async () => {
    const project = await createTestProject(host, "删除分镜");
    const root = project.projectPath;
    putFile(root, "assets/script/voice_scenes_out_part01.json", { chapters: [{ chapter_number: 1, scenes: shotsOf(1, 3) }] });
    putFile(root, "assets/script/wardrobe_part01.json", { character_wardrobe: [{ name: "林夏", from_sc: "EP01_SC02", to_sc: "EP01_SC02" }, { name: "乙", from_sc: "第3镜" }] });
    putFile(root, "output/videos/reference_to_video_clip_index.json", { EP01_SC02: "a.mp4", EP01_SC03: "b.mp4" });
    const result = await deleteShot(ProjectsApi, project.id, { partNum: 1, sceneId: "EP01_SC02" });
    expect(result).toMatchObject({ wardrobeUpdated: 0, wardrobeRemoved: 1, deletedGroupFiles: [] });
    expect(readJson(root, "assets/script/wardrobe_part01.json").character_wardrobe).toEqual([{ name: "乙", from_sc: "第3镜" }]);
    expect(readJson(root, "output/videos/reference_to_video_clip_index.json")).toEqual({ EP01_SC02: "b.mp4" });
    // No groups and no confirmation entry: nothing to regroup.
    expect(existsSync(path.join(root, "assets/script/video_group_confirmation.json"))).toBe(false);
  });

  it("saving a shot writes its fields and patches only its group's prompt", async () => {
    const project = await createTestProject(host, "保存分镜");
    const root = project.projectPath;
    putFile(root, "assets/script/voice_scenes_out_part01.json", { chapters: [{ chapter_number: 1, scenes: shotsOf(1, 4) }], extra: { keep: true } });
    putFile(root, "assets/script/video_group_part01.json", { "1": { group: ["EP01_SC01", "EP01_SC02"] }, "2": { group: "EP01_SC03、EP01_SC04" } });
    const embedded = (shots: unknown) => `开头说明\n${JSON.stringify({ scenes: shots }, null, 2)}\n结尾说明`;
    const prompts = {
      "1": { prompt: embedded(shotsOf(1, 2)), updated_at: 1 },
      "2": { prompt: embedded(shotsOf(1, 4).slice(2)), updated_at: 1 },
    };
    putFile(root, "assets/script/video_group_prompt_part01.json", prompts);
    const records = parseStoryboardRecords("voice_scenes_out_part01.json", read(root, "assets/script/voice_scenes_out_part01.json"));
    const draft = { ...draftFromRecord(records[2]), duration: "0", voiceContent: "改过的台词", scenes: "厨房、卧室" };
    const result = await saveShot(ProjectsApi, project.id, records[2], draft);
    expect(result).toEqual({ fileName: "voice_scenes_out_part01.json", promptFiles: ["video_group_prompt_part01.json"] });
    const written = readJson(root, "assets/script/voice_scenes_out_part01.json");
    expect(written.extra).toEqual({ keep: true });
    expect(written.chapters[0].scenes[2]).toMatchObject({ duration: 1, voice_content: "改过的台词", set: "厨房", sets: ["厨房", "卧室"] });
    const after = readJson(root, "assets/script/video_group_prompt_part01.json");
    expect(after["1"]).toEqual(prompts["1"]);
    expect(after["2"].updated_at).toBeGreaterThan(1);
    expect(after["2"].prompt.startsWith("开头说明\n")).toBe(true);
    expect(after["2"].prompt.endsWith("\n结尾说明")).toBe(true);
    expect(after["2"].prompt).toContain("改过的台词");
    await expect(saveShot(ProjectsApi, project.id, { partNum: 1, sceneId: "EP01_SC09" }, draft)).rejects.toThrow("未在 part01 中找到 EP01_SC09");
  });

  it("records where each character speaks, and 待分镜 without storyboards", async () => {
    const project = await createTestProject(host, "台词位置");
    const root = project.projectPath;
    putFile(root, "assets/script/step1_out.json", { characters: [{ name: "林夏" }, { name: "周 野" }, { name: "" }], other: 1 });
    await syncVoiceRequired(ProjectsApi, project.id);
    expect(readJson(root, "assets/script/step1_out.json").characters.map((c: Record<string, string>) => c["是否需要配音"])).toEqual(["待分镜", "待分镜", undefined]);
    const speaking = (speaker: string) => ({ scene_number: "SC01", narrator_instructions: speaker });
    putFile(root, "assets/script/voice_scenes_out_part03.json", { chapters: [{ scenes: [speaking(" 林夏\u200b ")] }] });
    putFile(root, "assets/script/voice_scenes_out_part01.json", { chapters: [{ scenes: [speaking("林夏"), { scene_number: "SC02", narrator_instruction: "旁白" }] }] });
    putFile(root, "assets/script/voice_scenes_out_part02.json", { scenes: [speaking("林夏")] });
    const artifacts = collectArtifacts();
    await deleteShot(ProjectsApi, project.id, { partNum: 1, sceneId: "EP01_SC02" });
    artifacts.stop();
    const written = readJson(root, "assets/script/step1_out.json");
    expect(written.other).toBe(1);
    expect(written.characters.map((c: Record<string, string>) => c["是否需要配音"])).toEqual(["是：EP01、EP02、EP03", "否", undefined]);
    expect(read(root, "assets/script/step1_out.json").endsWith("}\n")).toBe(true);
  });
});
