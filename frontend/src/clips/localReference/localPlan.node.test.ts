// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { fakeMedia, group, indexOf, picture, shot, voice, zh } from "../plans/fixtures";
import { createPlanCaches, defaultPlanMedia } from "../plans/referencePlan";
import { addIndexFile, findRoleReferenceVideo, loadAssetFileIndex } from "../references/assetFileIndex";
import { buildLocalReferenceVideo, planLocalReferenceVideos, runBuildLoop, type LocalBuildTask } from "./localPlan";

const PROJECT = { id: "p1", projectPath: "/proj" };
const ROLES = ["甲", "乙", "丙", "丁"];
const files = (roles: string[]) => roles.flatMap((role) => [`assets/characters/multi-view/${role}_three_view.png`, `assets/characters/voices/${role}.wav`]);

/** Three groups in which 甲 speaks beside three others, so each holds four voices. */
function threeGroups(project: { projectPath: string }) {
  const abs = <T extends { path?: unknown }>(ref: T) => ({ ...ref, path: `${project.projectPath}/${String(ref.path)}` });
  return [0, 1, 2].map((i) => {
    const others = ["乙", "丙", "丁", "戊", "己", "庚"].slice(i * 2, i * 2 + 2).concat(["辛"]);
    const roles = ["甲", ...others];
    const shots = roles.map((role, k) => shot({ id: `EP01_SC${String(i * 4 + k + 1).padStart(2, "0")}`, speaker: role, characters: [role] }));
    return group(i + 1, shots, [...roles.map(picture), ...roles.map(voice)].map(abs));
  });
}
const allRoles = ["甲", "乙", "丙", "丁", "戊", "己", "庚", "辛"];

describe("planning local reference videos", () => {
  it("a role shared by three groups gets one task serving the three", async () => {
    const groups = threeGroups(PROJECT);
    const { media } = fakeMedia({});
    const plan = await planLocalReferenceVideos({ project: PROJECT, groups, allShots: groups.flatMap((g) => g.scenes), index: indexOf(files(allRoles)), media, pick: zh });
    expect(plan.tasks).toHaveLength(1);
    expect(plan.tasks[0]).toMatchObject({
      roleName: "甲",
      kind: "character",
      outputRelativePath: "assets/characters/videos/甲_local_voice_reference.mp4",
      thumbnailRelativePath: "assets/characters/videos/thumbnails/甲_local_voice_reference.jpg",
      affectedGroupIds: ["EP01-1", "EP01-2", "EP01-3"],
      speakingSceneCount: 3,
      status: "pending",
    });
    expect(plan.tasks[0].id).toMatch(/^local-reference-[0-9a-f]{12}$/);
    expect(plan.affectedGroups.map((g) => [g.originalAudioCount, g.finalAudioCount])).toEqual([
      [4, 3],
      [4, 3],
      [4, 3],
    ]);
  });

  it("a group over on pictures gets one build per role until it fits; a voice from the index serves", async () => {
    const roles = ROLES.slice(0, 3);
    const props = ["a", "b", "c", "d", "e", "f", "g"].map((name) => ({ kind: "prop", name, path: `/proj/assets/other/${name}.png`, media_type: "image" }));
    const g = group(1, [shot({ id: "EP01_SC01", characters: roles })], [...roles.map(picture), ...props].map((ref) => ({ ...ref, path: String(ref.path).startsWith("/") ? ref.path : `/proj/${String(ref.path)}` })));
    const { media } = fakeMedia({});
    const plan = await planLocalReferenceVideos({ project: PROJECT, groups: [g], allShots: g.scenes, index: indexOf(files(roles)), media, pick: zh });
    // Ten pictures against nine: one role is enough; with equal shots the name decides (Chinese collation).
    expect(plan.tasks.map((task) => task.roleName)).toEqual(["丙"]);
    expect(plan.tasks[0].audioPath).toBe("/proj/assets/characters/voices/丙.wav");
    expect(plan.affectedGroups[0]).toMatchObject({ originalImageCount: 10, finalImageCount: 9, maxImageCount: 9 });
  });

  it("fails when the videos already leave no room for four more seconds", async () => {
    const groups = threeGroups(PROJECT).slice(0, 1);
    const long = { kind: "character", name: "壬", path: "/proj/assets/characters/videos/壬.mp4", media_type: "video", reference_subtype: "角色参考视频" };
    groups[0] = { ...groups[0], systemReferenceAssetInfos: [...(groups[0].systemReferenceAssetInfos ?? []), long] };
    const { media } = fakeMedia({ "壬.mp4": 12 });
    await expect(planLocalReferenceVideos({ project: PROJECT, groups, allShots: groups[0].scenes, index: indexOf(files(allRoles)), media, pick: zh })).rejects.toThrow(
      /^EP01 · 第一组 · SC01 SC02 SC03 SC04 · 12秒 的音频或图片参考超过上限，但没有可用于本地合成的角色主图/,
    );
  });

  it("the loop stops at a failure and turns the rest cancelled once cancellation is asked", async () => {
    const task = (id: string): LocalBuildTask => ({ id, kind: "character", roleName: id, displayName: id, imagePath: "", audioPath: "", outputRelativePath: "", thumbnailRelativePath: "", affectedGroupIds: [], affectedGroupLabels: [], speakingSceneCount: 0, status: "pending", errorMessage: "" });
    const built: string[] = [];
    const failed = await runBuildLoop([task("a"), task("b"), task("c")], {
      build: async (t) => {
        built.push(t.id);
        if (t.id === "b") throw new Error("合成失败");
        return { generatedPath: "", outputPath: "", thumbnailPath: "" };
      },
      onChange: () => {},
      cancelRequested: () => false,
      isCurrent: () => true,
    });
    expect(failed.map((t) => t.status)).toEqual(["success", "error", "pending"]);
    expect(failed[1].errorMessage).toBe("合成失败");
    let cancel = false;
    const cancelled = await runBuildLoop(failed.map((t) => (t.status === "error" ? { ...t, status: "pending" as const } : t)), {
      build: async () => {
        cancel = true;
        return { generatedPath: "", outputPath: "", thumbnailPath: "" };
      },
      onChange: () => {},
      cancelRequested: () => cancel,
      isCurrent: () => true,
    });
    expect(cancelled.map((t) => t.status)).toEqual(["success", "success", "cancelled"]);
    expect(built).toEqual(["a", "b"]);
  });
});

describe("the preparation before a run", () => {
  it("plans a group with a manual choice too, counting speaking shots over every shot of the project", async () => {
    const { prepareLocalReferences } = await import("./usePreGeneration");
    const index = indexOf(files(ROLES));
    const store = {
      listProjectDirectories: async () => [],
      readProjectFileBundle: async () => ({ filesByDirectory: index.files }),
    };
    const abs = <T extends { path?: unknown }>(ref: T) => ({ ...ref, path: `/proj/${String(ref.path)}` });
    const shots = ROLES.map((role, k) => shot({ id: `EP01_SC0${k + 1}`, speaker: role, characters: [role] }));
    const manual = group(1, shots, [...ROLES.map(picture), ...ROLES.map(voice)].map(abs), { promptReferenceSelectionManual: true, promptReferenceAssetInfos: [...ROLES.map(picture), ...ROLES.map(voice)].map(abs) });
    // 丁 speaks twice more in a part that is not being generated.
    const elsewhere = [shot({ id: "EP02_SC01", speaker: "丁", characters: ["丁"] }), shot({ id: "EP02_SC02", speaker: "丁", characters: ["丁"] })];
    const { media } = fakeMedia({});
    const plan = await prepareLocalReferences({ projectId: "p1", project: PROJECT, groups: [manual], allShots: [...shots, ...elsewhere], option: { task_code: "sd_reference" }, tailFrameContinuity: false, pick: zh, store, media });
    expect(plan.tasks.map((task) => [task.roleName, task.speakingSceneCount])).toEqual([["丁", 3]]);
  });
});

describe("building with the media engine", () => {
  const host = setupRealHost();

  function ffmpeg(...args: string[]) {
    const run = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
    if (run.status !== 0) throw new Error(String(run.stderr));
  }
  const at = (root: string, rel: string) => {
    const file = path.join(root, rel);
    mkdirSync(path.dirname(file), { recursive: true });
    return file;
  };

  it("writes a four-second local video and its thumbnail beside an uploaded video that stays as it was", { timeout: 90_000 }, async () => {
    const project = await createTestProject(host, "本地参考视频");
    for (const role of allRoles) {
      ffmpeg("-f", "lavfi", "-i", "color=c=red:s=160x120", "-frames:v", "1", at(project.projectPath, `assets/characters/multi-view/${role}_three_view.png`));
      ffmpeg("-f", "lavfi", "-i", "sine=frequency=300:duration=6", at(project.projectPath, `assets/characters/voices/${role}.wav`));
    }
    // An upload too long for the 15-second cap.
    const uploaded = at(project.projectPath, "assets/characters/videos/甲.mp4");
    ffmpeg("-f", "lavfi", "-i", "color=c=blue:s=64x48:r=5:d=16", "-f", "lavfi", "-i", "sine=frequency=200:duration=16", "-shortest", "-pix_fmt", "yuv420p", uploaded);
    const before = readFileSync(uploaded);

    const groups = threeGroups(project);
    const index = await loadAssetFileIndex(project.id, ProjectsApi);
    const plan = await planLocalReferenceVideos({ project, groups, allShots: groups.flatMap((g) => g.scenes), index, media: defaultPlanMedia, caches: createPlanCaches(), pick: zh });
    expect(plan.tasks.map((task) => task.outputRelativePath)).toEqual(["assets/characters/videos/甲_local_voice_reference.mp4"]);

    const result = await buildLocalReferenceVideo({ project, task: plan.tasks[0], missingFolderMessage: "项目目录未就绪" });
    expect(existsSync(result.thumbnailPath)).toBe(true);
    const seconds = (await mediaApi.getDuration(result.outputPath)).duration ?? 0;
    expect(seconds).toBeGreaterThan(3);
    expect(seconds).toBeLessThanOrEqual(4.1);
    expect(await mediaApi.hasAudioStream(result.outputPath)).toBe(true);
    expect(readFileSync(uploaded).equals(before)).toBe(true);

    // The build now stands for the role: it is newer than the upload.
    addIndexFile(index, plan.tasks[0].outputRelativePath);
    expect(findRoleReferenceVideo(index, "甲")).toBe("assets/characters/videos/甲_local_voice_reference.mp4");
    const reread = await loadAssetFileIndex(project.id, ProjectsApi, async (rel) => Number(await mediaApi.getFileModifiedTimeMs(path.join(project.projectPath, rel))) || 0);
    expect(findRoleReferenceVideo(reread, "甲")).toBe("assets/characters/videos/甲_local_voice_reference.mp4");
  });
});
