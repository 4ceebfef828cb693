import { describe, expect, it } from "vitest";
import { createPlanCaches, isReferenceAssetLimitError } from "./referencePlan";
import { buildSubmissionSet, planGroupReferences } from "./submission";
import { PROJECT, fakeMedia, group, indexOf, picture, prop, scene, shot, voice, zh } from "./fixtures";

const ROLES = ["甲", "乙", "丙", "丁"];
const speakingShots = (roles: string[]) => roles.map((role, i) => shot({ id: `EP01_SC0${i + 1}`, speaker: role, characters: [role], scenes: ["客厅"] }));
const speakingGroup = (roles: string[]) => group(1, speakingShots(roles), [...roles.map(picture), ...roles.map(voice), scene("客厅")]);
const assetFiles = (roles: string[], videos: string[]) => [
  ...roles.map((role) => `assets/characters/multi-view/${role}_three_view.png`),
  ...roles.map((role) => `assets/characters/voices/${role}.wav`),
  ...videos.map((role) => `assets/characters/videos/${role}.mp4`),
  "assets/scene/scene_客厅.png",
];
const voiceSeconds = Object.fromEntries(ROLES.map((role) => [`${role}.wav`, 3]));

async function submit(g: ReturnType<typeof group>, files: string[], seconds: Record<string, number>, option = { task_code: "sd_reference" }, extra = {}) {
  const { media, probes, boards } = fakeMedia({ ...voiceSeconds, ...seconds });
  const set = await buildSubmissionSet(PROJECT, g, option, indexOf(files), { media, pick: zh, ...extra });
  return { set, probes, boards };
}

describe("voices over the limit", () => {
  it("converts the speaking role with the shortest reference video", async () => {
    const { set } = await submit(speakingGroup(ROLES), assetFiles(ROLES, ROLES), { "甲.mp4": 6, "乙.mp4": 4, "丙.mp4": 2.5, "丁.mp4": 5 });
    expect(set.videoFiles).toEqual(["/proj/assets/characters/videos/丙.mp4"]);
    expect(set.audioFiles).toHaveLength(3);
    expect(set.audioFiles.some((path) => path.includes("丙"))).toBe(false);
    const video = set.referenceAssetInfos.find((ref) => ref.media_type === "video")!;
    expect(video).toMatchObject({ name: "丙", reference_subtype: "角色参考视频", voice_source: "参考视频音色", carries_voice_reference: true, image_token: "video_1" });
    // The converted role's picture left the list, and its place is the video's.
    expect(set.imageFiles.some((path) => path.includes("丙"))).toBe(false);
  });

  it("totals the voices left after a role becomes its video: four 5 s voices, one converted, fit a 15 s cap", async () => {
    const five = Object.fromEntries(ROLES.map((role) => [`${role}.wav`, 5]));
    const { set } = await submit(speakingGroup(ROLES), assetFiles(ROLES, ["甲"]), { ...five, "甲.mp4": 4 });
    expect(set.videoFiles).toEqual(["/proj/assets/characters/videos/甲.mp4"]);
    expect(set.audioFiles).toHaveLength(3);
  });

  it("fails with the voices message when no role has a reference video", async () => {
    const error = await submit(speakingGroup(ROLES), assetFiles(ROLES, []), {}).catch((e: unknown) => e);
    expect(isReferenceAssetLimitError(error)).toBe(true);
    expect((error as Error).message).toBe("1 有超过 3 个带台词角色音色，且没有可用的角色参考视频作为兜底。");
  });

  it.each([
    [14.98, true],
    [15.06, false],
  ])("a reference video of %s s against a 15 s cap fits: %s", async (seconds, fits) => {
    const result = await submit(speakingGroup(ROLES), assetFiles(ROLES, ["甲"]), { "甲.mp4": seconds }).catch((e: unknown) => e);
    if (fits) expect((result as { set: { videoFiles: string[] } }).set.videoFiles).toEqual(["/proj/assets/characters/videos/甲.mp4"]);
    else expect(isReferenceAssetLimitError(result)).toBe(true);
  });

  it("sends no video and converts no role under the model without video references", async () => {
    const roles = ROLES.slice(0, 3);
    const saved = [...roles.map(picture), ...roles.map(voice), { kind: "character", name: "甲", path: "assets/characters/videos/甲.mp4", media_type: "video", reference_subtype: "角色参考视频" }];
    const g = group(1, speakingShots(roles), [...roles.map(picture), ...roles.map(voice)], { promptReferenceAssetInfos: saved, promptReferenceSelectionManual: true });
    const { set, probes } = await submit(g, assetFiles(roles, roles), { "甲.mp4": 3 }, { task_code: "r2v_minimax_h3_cheap_2k_cn" });
    expect(set.videoFiles).toEqual([]);
    expect(set.audioFiles).toHaveLength(3);
    expect(probes.some((path) => path.endsWith(".mp4"))).toBe(false);
    const four = await submit(speakingGroup(ROLES), assetFiles(ROLES, ROLES), { "甲.mp4": 3 }, { task_code: "r2v_minimax_h3_cheap_2k_cn" }).catch((e: unknown) => e);
    expect((four as Error).message).toContain("有超过 3 个带台词角色音色");
  });
});

describe("prop boards", () => {
  const props = ["灯", "伞", "杯", "书", "钟", "笔", "碗", "锁"];
  const files = [...props.map((name) => `assets/props/prop_${name}.png`), "assets/scene/scene_客厅.png", "assets/characters/multi-view/甲_three_view.png", "assets/characters/multi-view/乙_three_view.png"];
  const propGroup = (order: number, names: string[]) =>
    group(order, [shot({ id: `EP01_SC0${order}`, characters: ["甲", "乙"], scenes: ["客厅"], props: names })], [picture("甲"), picture("乙"), scene("客厅"), ...names.map(prop)]);

  it("eleven pictures without a convertible role make one board, composed once for plans that share it", async () => {
    const { media, boards } = fakeMedia({});
    const caches = createPlanCaches();
    const index = indexOf(files);
    const reversed = [...props.slice(0, 4)].reverse().concat(props.slice(4));
    const [first, second] = await Promise.all(
      [propGroup(1, props), propGroup(2, reversed)].map((g) => buildSubmissionSet(PROJECT, g, null, index, { media, caches, pick: zh })),
    );
    expect(boards).toHaveLength(1);
    expect(boards[0].images).toEqual(props.slice(0, 4).map((name) => `/proj/assets/props/prop_${name}.png`));
    expect(boards[0].output).toBe("/proj/assets/props/prop_合成_灯_伞_杯_书.png");
    for (const set of [first, second]) {
      expect(set.imageFiles).toHaveLength(8);
      const board = set.referenceAssetInfos.find((ref) => ref.reference_subtype === "道具参考板")!;
      expect(board.path).toBe("/proj/assets/props/prop_合成_灯_伞_杯_书.png");
      expect(board.composite_prop_names).toEqual(["灯", "伞", "杯", "书"]);
    }
    // A later run finds the file in another member order and composes nothing.
    const later = await buildSubmissionSet(PROJECT, propGroup(3, reversed), null, index, { media, pick: zh });
    expect(boards).toHaveLength(1);
    expect(later.imageFiles).toContain("/proj/assets/props/prop_合成_灯_伞_杯_书.png");
  });

  it("a failed composition fails the plan and leaves the cache", async () => {
    const caches = createPlanCaches();
    let calls = 0;
    const media = {
      duration: async () => null,
      composeBoard: async (_: string[], output: string) => {
        calls += 1;
        if (calls === 1) throw "拼图失败";
        return output;
      },
    };
    const index = indexOf(files);
    await expect(buildSubmissionSet(PROJECT, propGroup(1, props), null, index, { media, caches, pick: zh })).rejects.toBe("拼图失败");
    expect(caches.boards.size).toBe(0);
    await expect(buildSubmissionSet(PROJECT, propGroup(1, props), null, index, { media, caches, pick: zh })).resolves.toBeTruthy();
    expect(calls).toBe(2);
  });
});

describe("tail frames", () => {
  it("an image-only model gets one picture fewer plus the frame, and the note names its token", async () => {
    const names = ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j"];
    const g = group(2, [shot({ id: "EP01_SC02", props: names })], names.map(prop));
    const { set } = await submit(g, names.map((name) => `assets/props/prop_${name}.png`), {}, { task_code: "r2v_happy_horse_10_cn" }, { previousTailFrame: "/proj/output/videos/last_frames/EP01/GROUP01_3s_last_frame.jpg" });
    expect(set.imageFiles).toHaveLength(9);
    expect(set.imageFiles.slice(0, 8)).toEqual(names.slice(0, 8).map((name) => `/proj/assets/props/prop_${name}.png`));
    expect(set.imageFiles[8]).toContain("last_frame");
    expect(set.videoFiles).toEqual([]);
    expect(set.audioFiles).toEqual([]);
    expect(set.assetWhitelistFilePaths).toEqual([]);
    expect(set.prompt.split("\n").at(-1)).toMatch(/^尾帧衔接说明：@图片9是上一视频的尾帧/);
  });

  it("a reserved slot shows a placeholder and counts one fixed picture", async () => {
    const g = group(2, [shot({ id: "EP01_SC02", scenes: ["客厅"] })], [scene("客厅")]);
    const { media } = fakeMedia({});
    const view = await planGroupReferences({ project: PROJECT, group: g, option: null, index: indexOf(["assets/scene/scene_客厅.png"]), reserveTailFrameSlot: true, media, pick: zh });
    expect(view.fixedImageReferenceCount).toBe(1);
    expect(view.adoptedReferenceAssets.at(-1)).toMatchObject({ name: "上一个视频的尾帧", isRuntimeTailFrame: true });
    expect(view.errorMessage).toBe("");
  });
});

describe("a run of many plans", () => {
  it("probes each shared reference video at most once", async () => {
    const roles = Array.from({ length: 12 }, (_, i) => `角色${i + 1}`);
    const files = assetFiles(roles, roles);
    const seconds = Object.fromEntries(roles.flatMap((role, i) => [[`${role}.mp4`, 2 + (i % 5)], [`${role}.wav`, 2]]));
    const { media, probes } = fakeMedia(seconds);
    const caches = createPlanCaches();
    const index = indexOf(files);
    const groups = Array.from({ length: 100 }, (_, i) => {
      const four = [0, 1, 2, 3].map((k) => roles[(i + k * 3) % 12]);
      return group(i + 1, speakingShots(four), [...four.map(picture), ...four.map(voice), scene("客厅")]);
    });
    const views = await Promise.all(groups.map((g) => planGroupReferences({ project: PROJECT, group: g, option: null, index, caches, media, pick: zh })));
    expect(views.every((view) => view.errorMessage === "")).toBe(true);
    const counts = new Map<string, number>();
    probes.forEach((path) => counts.set(path, (counts.get(path) ?? 0) + 1));
    expect(Math.max(...counts.values())).toBe(1);
    expect([...counts.keys()].filter((path) => path.endsWith(".mp4")).length).toBeLessThanOrEqual(12);
  });
});
