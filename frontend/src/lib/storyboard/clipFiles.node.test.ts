// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { archiveGroupClips } from "./clipFiles";
import { readFailureIndex, writeClipIndexEntries, writeFailureIndexEntries, writeLastFrameIndexEntries } from "./clipIndices";
import { findLegacyProfileFiles, migrateLegacyProfileFiles, migrationOutcomeText } from "./legacyProfileFiles";
import { confirmationView, readVideoGroupConfirmation, updateVideoGroupConfirmation, writeVideoGroupConfirmationView } from "./videoGroupConfirmation";
import { putFile } from "@/test/projectFiles";

const host = setupRealHost();

const read = (root: string, relative: string) => readFileSync(path.join(root, relative), "utf8");
const zh = (text: string) => text;
const pickZh = (a: string) => zh(a);

describe("clip files on disk", () => {
  it("archives every older file of a group into history, one version past the highest", async () => {
    const project = await createTestProject(host, "归档");
    const root = project.projectPath;
    putFile(root, "output/videos/EP03/GROUP02_12.5s.mp4", "target");
    putFile(root, "output/videos/EP03/GROUP2_10s.mp4", "short name");
    putFile(root, "output/videos/EP03/GROUP12_5s.mp4", "another group");
    putFile(root, "output/videos/EP03/history/GROUP02_12.5s_v1.mp4", "v1");
    putFile(root, "output/videos/other/shot.mp4", "shot clip");
    putFile(root, "assets/outside.mp4", "not a clip");
    const moved = await archiveGroupClips(ProjectsApi, project.id, { order: 2, sceneIds: ["EP03_SC04", "ep03_sc05", "EP03_SC06"] }, "output/videos/EP03/GROUP02_12.5s.mp4", {
      EP03_SC04: "output/videos/EP03/GROUP02_12.5s.mp4",
      EP03_SC05: "output/videos/other/shot.mp4",
      EP03_SC06: "assets/outside.mp4",
    });
    expect(moved.map((item) => item.to).sort()).toEqual([
      "output/videos/EP03/history/GROUP02_12.5s_v2.mp4",
      "output/videos/EP03/history/GROUP2_10s_v1.mp4",
      "output/videos/other/history/shot_v1.mp4",
    ]);
    expect(read(root, "output/videos/EP03/history/GROUP02_12.5s_v2.mp4")).toBe("target");
    expect(read(root, "output/videos/EP03/history/GROUP02_12.5s_v1.mp4")).toBe("v1");
    expect(existsSync(path.join(root, "output/videos/EP03/GROUP12_5s.mp4"))).toBe(true);
    expect(existsSync(path.join(root, "assets/outside.mp4"))).toBe(true);
  });

  it("merges index writes with what other runs wrote, chained per file", async () => {
    const project = await createTestProject(host, "索引");
    const root = project.projectPath;
    putFile(root, "output/videos/reference_to_video_clip_index.json", { EP01_SC01: "output/videos/EP01/GROUP01_4s.mp4" });
    putFile(root, "output/videos/reference_to_video_clip_failure_index.json", { "EP01-1": "旧失败", "EP01-2": { message: "留下", updated_at: 5 } });
    await Promise.all([
      writeClipIndexEntries(ProjectsApi, project.id, { EP01_SC02: `${root}/output/videos/EP01/GROUP02_3s.mp4` }, project),
      writeClipIndexEntries(ProjectsApi, project.id, { EP01_SC03: "output/videos/EP01/GROUP02_3s.mp4" }, project),
      writeFailureIndexEntries(ProjectsApi, project.id, { "EP01-3": { errorMessage: "新失败", updatedAt: 9 } }, ["EP01-1"]),
      writeLastFrameIndexEntries(ProjectsApi, project.id, { "EP01-2": { lastFrameUrl: "https://x/y.webp?a", updatedAt: 1, videoPath: `${root}/output/videos/EP01/GROUP02_3s.mp4`, localPath: "" } }, project),
    ]);
    const clipText = read(root, "output/videos/reference_to_video_clip_index.json");
    expect(JSON.parse(clipText)).toEqual({
      EP01_SC01: "output/videos/EP01/GROUP01_4s.mp4",
      EP01_SC02: "output/videos/EP01/GROUP02_3s.mp4",
      EP01_SC03: "output/videos/EP01/GROUP02_3s.mp4",
    });
    expect(clipText.endsWith("}")).toBe(true);
    expect(readFailureIndex(read(root, "output/videos/reference_to_video_clip_failure_index.json"))).toEqual({
      "EP01-2": { errorMessage: "留下", updatedAt: 5 },
      "EP01-3": { errorMessage: "新失败", updatedAt: 9 },
    });
    expect(JSON.parse(read(root, "output/videos/reference_to_video_clip_last_frame_index.json"))["EP01-2"].videoPath).toBe("output/videos/EP01/GROUP02_3s.mp4");
  });

  it("writes a profile's confirmation view at the top level and under the profile, keeping other keys", async () => {
    const project = await createTestProject(host, "确认");
    const root = project.projectPath;
    putFile(root, "assets/script/video_group_confirmation.json", { selected_video_service_value: "m", extra: 1, profiles: { "standard-15s": { parts: { "2": { signature: "s" } } } } });
    await updateVideoGroupConfirmation(ProjectsApi, project.id, (confirmation) => {
      const view = confirmationView(confirmation, "wan3-30s-1055");
      expect(view.parts[2].confirmedSignature).toBe("s");
      view.parts[1] = { ...view.parts[2], currentSignature: "n", confirmedSignature: "n" };
      view.needsRegroupParts = [3, 3, 1];
      return { value: writeVideoGroupConfirmationView(confirmation.raw, "wan3-30s-1055", view) };
    });
    const text = read(root, "assets/script/video_group_confirmation.json");
    const stored = readVideoGroupConfirmation(text);
    expect(stored.raw.extra).toBe(1);
    expect(stored.selectedVideoServiceValue).toBe("m");
    expect(Object.keys(stored.parts)).toEqual(["1", "2"]);
    expect(stored.needsRegroupParts).toEqual([1, 3]);
    expect(stored.profiles["wan3-30s-1055"]?.parts[1].currentSignature).toBe("n");
    expect(stored.profiles["standard-15s"]?.parts[2].confirmedSignature).toBe("s");
  });

  it("moves a profile's older files to the shared folders, leaving a file whose target exists, and rewrites the old root in the indices", async () => {
    const project = await createTestProject(host, "迁移");
    const root = project.projectPath;
    const old = "output/videos/profiles/wan3-30s-1055";
    putFile(root, `${old}/EP01/GROUP01_9s.mp4`, "clip");
    putFile(root, `${old}/EP01/GROUP02_5s.mp4`, "old copy");
    putFile(root, "output/videos/EP01/GROUP02_5s.mp4", "shared copy");
    putFile(root, `${old}/reference_to_video_clip_index.json`, {
      EP01_SC01: `${old}/EP01/GROUP01_9s.mp4`,
      EP01_SC02: `${root}/${old.toUpperCase().replace("WAN3-30S-1055", "wan3-30s-1055")}/EP01/GROUP02_5s.mp4`,
      EP01_SC03: "output/videos/profiles/wan3-30s-10550/x.mp4",
    });
    putFile(root, `${old}/reference_to_video_clip_last_frame_index.json`, { "EP01-1": { localPath: `${old}/last_frames/EP01/a.jpg`, nested: [`${old}`] } });
    putFile(root, "assets/script/video_group_profiles/wan3-30s-1055/video_group_part01.json", { "1": { group: ["EP01_SC01"] } });

    const plan = await findLegacyProfileFiles(ProjectsApi, project.id, "wan3-30s-1055");
    expect(plan.files.map((file) => file.target).sort()).toEqual([
      "assets/script/video_group_part01.json",
      "output/videos/EP01/GROUP01_9s.mp4",
      "output/videos/reference_to_video_clip_index.json",
      "output/videos/reference_to_video_clip_last_frame_index.json",
    ]);
    expect((await findLegacyProfileFiles(ProjectsApi, project.id, "standard-15s")).files).toEqual([]);

    const result = await migrateLegacyProfileFiles(ProjectsApi, project.id, plan, root);
    expect(result).toEqual({ moved: 4, skipped: 0, failed: 0, failures: [] });
    expect(migrationOutcomeText(result, pickZh)).toEqual({ notice: "历史视频文件迁移完成", status: "历史视频文件迁移完成", warning: false });
    expect(read(root, "output/videos/EP01/GROUP01_9s.mp4")).toBe("clip");
    expect(read(root, "output/videos/EP01/GROUP02_5s.mp4")).toBe("shared copy");
    expect(read(root, `${old}/EP01/GROUP02_5s.mp4`)).toBe("old copy");
    expect(JSON.parse(read(root, "output/videos/reference_to_video_clip_index.json"))).toEqual({
      EP01_SC01: "output/videos/EP01/GROUP01_9s.mp4",
      EP01_SC02: `${root}/output/videos/EP01/GROUP02_5s.mp4`,
      EP01_SC03: "output/videos/profiles/wan3-30s-10550/x.mp4",
    });
    expect(JSON.parse(read(root, "output/videos/reference_to_video_clip_last_frame_index.json"))).toEqual({
      "EP01-1": { localPath: "output/videos/last_frames/EP01/a.jpg", nested: ["output/videos"] },
    });
  });

  it("counts a target that appeared meanwhile as skipped and words the notice", async () => {
    const project = await createTestProject(host, "迁移冲突");
    const root = project.projectPath;
    putFile(root, "output/videos/profiles/seedance-2.5-30s/EP02/a.mp4", "old");
    const plan = await findLegacyProfileFiles(ProjectsApi, project.id, "seedance-2.5-30s");
    putFile(root, "output/videos/EP02/a.mp4", "new");
    const result = await migrateLegacyProfileFiles(ProjectsApi, project.id, plan, root);
    expect(result).toMatchObject({ moved: 0, skipped: 1, failed: 0 });
    expect(migrationOutcomeText(result, pickZh).notice).toBe("历史视频文件迁移完成，1 个文件已跳过");
    expect(migrationOutcomeText({ moved: 2, skipped: 1, failed: 1, failures: ["a.mp4：坏"] }, (_zh, en) => en).notice).toBe(
      "2 legacy files migrated, 1 failed, 1 skipped: a.mp4：坏",
    );
  });
});
