// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { loadAssetFileIndex } from "../references/assetFileIndex";
import { group, picture, prop, shot, voice, zh } from "./fixtures";
import { createPlanCaches } from "./referencePlan";
import { buildSubmissionSet } from "./submission";

const host = setupRealHost();

function ffmpeg(...args: string[]) {
  const run = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
  if (run.status !== 0) throw new Error(String(run.stderr));
}

describe("plans with the media engine", () => {
  it("probes real files and composes a real prop board once", { timeout: 90_000 }, async () => {
    const project = await createTestProject(host, "参考计划");
    const at = (rel: string) => {
      const file = path.join(project.projectPath, rel);
      mkdirSync(path.dirname(file), { recursive: true });
      return file;
    };
    const roles = ["甲", "乙", "丙", "丁"];
    const props = ["灯", "伞", "杯", "书", "钟", "笔"];
    for (const role of roles) {
      ffmpeg("-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", at(`assets/characters/multi-view/${role}_three_view.png`));
      ffmpeg("-f", "lavfi", "-i", "sine=frequency=300:duration=2", at(`assets/characters/voices/${role}.wav`));
    }
    ffmpeg("-f", "lavfi", "-i", "color=c=blue:s=64x48:r=5:d=3", "-f", "lavfi", "-i", "sine=frequency=200:duration=3", "-shortest", "-pix_fmt", "yuv420p", at("assets/characters/videos/乙.mp4"));
    for (const name of props) ffmpeg("-f", "lavfi", "-i", "color=c=green:s=64x64", "-frames:v", "1", at(`assets/props/prop_${name}.png`));

    const abs = (ref: Record<string, unknown>) => ({ ...ref, path: `${project.projectPath}/${String(ref.path)}` });
    const shots = roles.map((role, i) => shot({ id: `EP01_SC0${i + 1}`, speaker: role, characters: [role], props: i === 0 ? props : [] }));
    const g = group(1, shots, [...roles.map(picture), ...roles.map(voice), ...props.map(prop)].map(abs));
    const index = await loadAssetFileIndex(project.id, ProjectsApi);
    const caches = createPlanCaches();
    const set = await buildSubmissionSet(project, g, null, index, { caches, pick: zh });

    expect(set.videoFiles).toEqual([path.join(project.projectPath, "assets/characters/videos/乙.mp4")]);
    expect(set.audioFiles).toHaveLength(3);
    // 3 pictures + 6 props = 9 fits; a reserved tail-frame slot needs a board of the first four props.
    const tight = await buildSubmissionSet(project, g, null, index, { caches, pick: zh, reserveTailFrameSlot: true });
    const board = tight.referenceAssetInfos.find((ref) => ref.reference_subtype === "道具参考板")!;
    expect(board.path).toBe(path.join(project.projectPath, "assets/props/prop_合成_灯_伞_杯_书.png"));
    expect(existsSync(board.path)).toBe(true);
    expect(tight.imageFiles).toHaveLength(6);
    expect([...caches.durations.keys()].filter((key) => key.endsWith("乙.mp4"))).toHaveLength(1);
  });
});
