import { renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { PROJECT, fakeMedia, group, picture, shot, voice, zh } from "./fixtures";
import { loadingPlan, planShownGroups, useGroupReferencePlans, type UsePlansInput } from "./planRun";
import type { PlanMedia } from "./referencePlan";

function store(files: string[], texts: Record<string, string> = {}) {
  const filesByDirectory: Record<string, string[]> = {};
  for (const path of files) {
    const slash = path.lastIndexOf("/");
    (filesByDirectory[path.slice(0, slash)] ??= []).push(path.slice(slash + 1));
  }
  return {
    listProjectDirectories: async () => [],
    readProjectFileBundle: async () => ({ filesByDirectory, textByPath: texts }),
  };
}

const ROLES = ["甲", "乙", "丙", "丁"];
const files = ROLES.flatMap((role) => [`assets/characters/multi-view/${role}_three_view.png`, `assets/characters/voices/${role}.wav`]);
const speaking = (order: number) =>
  group(
    order,
    ROLES.map((role, i) => shot({ id: `EP01_SC${String(order * 10 + i).padStart(2, "0")}`, speaker: role, characters: [role] })),
    [...ROLES.map(picture), ...ROLES.map(voice)].map((ref) => ({ ...ref, path: `/proj/${String(ref.path)}` })),
  );

describe("planning the shown groups", () => {
  it("shows loading views first, builds the needed local video once, then plans with the tail-frame slot", async () => {
    const { media } = fakeMedia({ "甲.wav": 2, "乙.wav": 2, "丙.wav": 2, "丁.wav": 2, "丙_local_voice_reference.mp4": 4 });
    const built: string[] = [];
    const buildMedia = {
      createReferenceVideoFromImageAndAudio: async (_i: string, _a: string, output: string) => {
        built.push(output);
        return output;
      },
      extractFirstFrame: async (_v: string, image: string) => image,
    };
    const seen: [string, string][] = [];
    const building: boolean[] = [];
    const groups = [speaking(1), speaking(2)];
    const views = await planShownGroups({
      projectId: "p1",
      project: { ...PROJECT, projectPath: "/proj-run" },
      groups: groups.map((g) => ({ ...g, systemReferenceAssetInfos: (g.systemReferenceAssetInfos as { path: string }[]).map((ref) => ({ ...ref, path: ref.path.replace("/proj/", "/proj-run/") })) })),
      option: null,
      tailFrameContinuity: true,
      pick: zh,
      store: store(files),
      media,
      buildMedia,
      timeOf: async () => 0,
      onPlan: (id, plan) => seen.push([id, plan.status]),
      onBuilding: (on) => building.push(on),
    });
    expect(seen.slice(0, 2)).toEqual([
      ["EP01-1", "loading"],
      ["EP01-2", "loading"],
    ]);
    expect(built).toEqual(["/proj-run/assets/characters/videos/丙_local_voice_reference.mp4"]);
    expect(building).toEqual([true, false]);
    const [first, second] = [views.get("EP01-1")!, views.get("EP01-2")!];
    expect(first).toMatchObject({ status: "ready", fixedImageReferenceCount: 0, errorMessage: "" });
    expect(first.adoptedReferenceAssetInfos.filter((ref) => ref.media_type === "video").map((ref) => ref.path)).toEqual(["/proj-run/assets/characters/videos/丙_local_voice_reference.mp4"]);
    expect(second).toMatchObject({ status: "ready", fixedImageReferenceCount: 1 });
    expect(second.adoptedReferenceAssets.at(-1)).toMatchObject({ isRuntimeTailFrame: true });
  });

  it("a failed build is the error of every group that needed it", async () => {
    const { media } = fakeMedia({});
    const buildMedia = {
      createReferenceVideoFromImageAndAudio: async () => {
        throw new Error("没有音频流");
      },
      extractFirstFrame: async (_v: string, image: string) => image,
    };
    const views = await planShownGroups({ projectId: "p1", project: PROJECT, groups: [speaking(1)], option: null, tailFrameContinuity: false, pick: zh, store: store(files), media, buildMedia, timeOf: async () => 0 });
    expect(views.get("EP01-1")).toMatchObject({ status: "error", errorMessage: "本地角色参考视频合成失败：没有音频流" });
  });
});

describe("the plans of the shown cards", () => {
  // Durations answer only when the test lets them go.
  function heldMedia() {
    const waiting: (() => void)[] = [];
    const { media: real } = fakeMedia({ "甲.wav": 2, "乙.wav": 2, "丙.wav": 2, "丁.wav": 2 });
    const media: PlanMedia = { ...real, duration: (path) => new Promise((resolve) => waiting.push(() => resolve(real.duration(path)))) };
    // Each answer in its own task, as the host's replies come.
    const release = async () => {
      for (const go of waiting.splice(0)) {
        go();
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    };
    return { media, release };
  }
  // One speaking role of its own per group: within every limit, so a plan waits only for its voice.
  const pair = (order: number) => {
    const role = ROLES[order - 1];
    return group(order, [shot({ id: `EP01_SC${String(order * 10).padStart(2, "0")}`, speaker: role, characters: [role] })], [picture(role), voice(role)].map((ref) => ({ ...ref, path: `/proj/${String(ref.path)}` })));
  };
  const input = (groups: ReturnType<typeof pair>[], media: PlanMedia): UsePlansInput => ({
    projectId: "p1",
    project: { ...PROJECT, projectPath: "/proj" },
    groups,
    option: null,
    tailFrameContinuity: false,
    pick: zh,
    store: store(files),
    media,
    timeOf: async () => 0,
  });
  const statuses = (plans: Map<string, { status: string }>) => [...plans].map(([id, plan]) => `${id}:${plan.status}`).join(" ");

  it("shows loading views at once and the plans that finish together in one render", async () => {
    const { media, release } = heldMedia();
    const seen: string[] = [];
    const groups = [pair(1), pair(2), pair(3)];
    const { result } = renderHook((props: UsePlansInput) => {
      const { plans } = useGroupReferencePlans(props);
      seen.push(statuses(plans));
      return plans;
    }, { initialProps: input(groups, media) });
    expect(statuses(result.current)).toBe("EP01-1:loading EP01-2:loading EP01-3:loading");
    await new Promise((resolve) => setTimeout(resolve, 20));
    await release();
    await waitFor(() => expect(statuses(result.current)).toBe("EP01-1:ready EP01-2:ready EP01-3:ready"));
    // No render shows some of them ready and others still loading.
    expect(seen.filter((line) => line.includes("ready") && line.includes("loading"))).toEqual([]);
  });

  it("never shows the plans of a run that a newer one replaced", async () => {
    const first = heldMedia();
    const second = heldMedia();
    const { result, rerender } = renderHook((props: UsePlansInput) => useGroupReferencePlans(props).plans, { initialProps: input([pair(1)], first.media) });
    await new Promise((resolve) => setTimeout(resolve, 20));
    rerender(input([pair(2)], second.media));
    await first.release();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(statuses(result.current)).toBe("EP01-2:loading");
    await second.release();
    await waitFor(() => expect(statuses(result.current)).toBe("EP01-2:ready"));
  });
});

describe("the loading view folds a role's voice into its picture", () => {
  const wardrobe = { kind: "character", name: "甲_EP01_SC01_EP01_SC03", path: "assets/wardrobe/EP01/甲_EP01_SC01_EP01_SC03.png", reference_subtype: "换装三视图", wardrobe_base_role_name: "甲", media_type: "image" };
  const room = { kind: "scene", name: "客厅", path: "assets/scene/scene_客厅.png", media_type: "image" };
  // Each tile as kind:name, with "+voice(file)" when it carries a voice.
  const tiles = (chosen: object[], extra: object = {}) =>
    loadingPlan(group(1, [shot({ id: "EP01_SC01", speaker: "甲", characters: ["甲"] })], [], { promptReferenceAssetInfos: chosen, ...extra }), PROJECT).adoptedReferenceAssets.map(
      (item) => `${item.info?.kind}:${item.name}${item.voicePreviewPath ? `+voice(${item.voicePreviewTooltip ?? "own"}:${item.voicePreviewPath})` : ""}`,
    );

  it.each([
    ["the voice rides on the role's picture and leaves the list", [picture("甲"), voice("甲"), room], ["character:甲+voice(甲.wav:/proj/assets/characters/voices/甲.wav)", "scene:客厅"]],
    ["a wardrobe picture is preferred over the base look", [picture("甲"), wardrobe, voice("甲")], ["character:甲", "character:甲_EP01_SC01_EP01_SC03+voice(甲.wav:/proj/assets/characters/voices/甲.wav)"]],
    ["each role keeps its own voice", [picture("甲"), picture("乙"), voice("乙"), voice("甲")], ["character:甲+voice(甲.wav:/proj/assets/characters/voices/甲.wav)", "character:乙+voice(乙.wav:/proj/assets/characters/voices/乙.wav)"]],
    ["a voice whose role has no picture keeps its own playable tile", [picture("甲"), voice("乙")], ["character:甲", "character:乙+voice(own:/proj/assets/characters/voices/乙.wav)"]],
  ])("%s", (_, chosen, expected) => {
    expect(tiles(chosen)).toEqual(expected);
  });

  it("counts what it shows, and leaves the shots' own references and the stored choice as they are", () => {
    const chosen = [picture("甲"), voice("甲")];
    const plan = loadingPlan(group(1, [], [], { promptReferenceAssetInfos: chosen }), PROJECT);
    expect(plan.adoptedReferenceAssets).toHaveLength(1);
    expect(plan.adoptedReferenceAssetInfos.map((ref) => ref.media_type)).toEqual(["image", "audio"]);
    const fromShots = group(1, [shot({ id: "EP01_SC01", refs: [{ kind: "character", name: "甲", paths: ["assets/characters/甲.png"] }, { kind: "character", name: "甲", paths: ["assets/characters/voices/甲.wav"], mediaType: "audio" }] })], []);
    expect(loadingPlan(fromShots, PROJECT).adoptedReferenceAssets.map((item) => item.mediaType)).toEqual(["image", "audio"]);
  });
});
