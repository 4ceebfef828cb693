import { describe, expect, it } from "vitest";
import type { AssetItem, AssetItemLists } from "@/lib/assets/items";
import type { AssetRecord } from "@/lib/assets/records";
import { planImageJobs, prepareRun, type BulkKind } from "./jobPlan";

const item = (kind: AssetItem["kind"], raw: AssetRecord, payloadIndex: number, extra: Partial<AssetItem> = {}): AssetItem => ({
  id: `${kind}-${String(raw.name)}-${payloadIndex}`,
  kind,
  name: String(raw.name),
  subtitle: "",
  description: "",
  payloadIndex,
  raw,
  ...extra,
});

function library(options: { portrait?: boolean; turnaround?: boolean; basePicture?: boolean } = {}) {
  const characters = [{ name: "小明", description: "少年" }, { name: "旁白", is_system_narrator: true }];
  const scenes = [
    { name: "老街", group: "老街", type: "基准场景" },
    { name: "老街雨夜", group: "老街", type: "派生场景", status: "下雨" },
    { name: "孤岛", group: "", type: "派生" },
  ];
  const wardrobe = { name: "小明", from_sc: "EP01_SC01", to_sc: "EP01_SC01", part_num: 1 };
  const items: AssetItemLists = {
    characters: characters.map((c, i) =>
      item("character", c, i, i === 0 ? { imagePath: options.portrait ? "assets/characters/小明.jpg" : null, threeViewImagePath: options.turnaround ? "assets/characters/multi-view/小明_three_view.jpg" : null } : {}),
    ),
    scenes: scenes.map((s, i) => item("scene", s, i, i === 0 && options.basePicture ? { imagePath: "assets/scene/scene_老街.png" } : {})),
    props: [],
    wardrobes: [{ ...item("wardrobe", wardrobe, 0), id: "wardrobe-EP01-小明_EP01_SC01_EP01_SC01-1", name: "小明-套装1" }],
  };
  return { payloads: { characters, scenes, props: [] }, items };
}

const plan = (kind: BulkKind, lib = library(), project = {}) => planImageJobs({ kind, project, ...lib });

describe("picture job plan", () => {
  it("chains portrait, turnaround and wardrobe in a run of all kinds, without the narrator", () => {
    const jobs = plan("all");
    expect(jobs.map((j) => [j.taskId, j.priority, j.dependencies])).toEqual([
      ["character::小明", 30, []],
      ["three-view::小明", 40, ["character::小明"]],
      ["scene::老街", 30, []],
      ["scene::老街雨夜", 10, ["scene::老街"]],
      ["scene::孤岛", 10, []],
      ["wardrobe::wardrobe-EP01-小明_EP01_SC01_EP01_SC01-1", 20, ["three-view::小明"]],
    ]);
    expect(jobs[1]).toMatchObject({ referencePaths: ["assets/characters/小明.jpg"], width: 2560, height: 1440, aspectRatio: "16:9" });
    expect(jobs[4].blockedReason).toBe("缺少派生场景“孤岛”的基准场景图（未设置 group）");
    expect(jobs[5].relativePath).toBe("assets/wardrobe/EP01/小明_EP01_SC01_EP01_SC01.jpg");
  });

  it("a turnaround or wardrobe run takes only what has its reference; portraits only make no turnaround", () => {
    expect(plan("three-view").length).toBe(0);
    expect(plan("wardrobe").length).toBe(0);
    expect(plan("three-view", library({ portrait: true }))[0].dependencies).toEqual([]);
    expect(plan("wardrobe", library({ turnaround: true }))[0].referencePaths).toEqual(["assets/characters/multi-view/小明_three_view.jpg"]);
    const mainOnly = plan("all", library(), { characterReferenceImageMode: "main_only", style: { description: "真人电影" } });
    expect(mainOnly.map((j) => j.kind)).toEqual(["character", "scene", "scene", "scene", "wardrobe"]);
    expect([mainOnly[0].width, mainOnly[0].height, mainOnly[0].aspectRatio]).toEqual([2560, 1920, "4:3"]);
    expect(mainOnly[4].dependencies).toEqual(["character::小明"]);
  });

  it("skip-existing drops a pictured base scene, so the derived scene uses the existing picture", () => {
    const { jobs } = prepareRun(plan("scene", library({ basePicture: true })), { skipExisting: true, generatingSlots: new Set() });
    const derived = jobs.find((j) => j.taskId === "scene::老街雨夜")!;
    expect(jobs.map((j) => j.taskId)).not.toContain("scene::老街");
    expect([derived.dependencies, derived.referencePaths]).toEqual([[], ["assets/scene/scene_老街.png"]]);
    const kept = prepareRun(plan("scene"), { skipExisting: true, generatingSlots: new Set() }).jobs.find((j) => j.taskId === "scene::老街雨夜")!;
    expect(kept.referencePaths).toEqual(["assets/scene/scene_老街.png"]);
  });

  it("a portrait being made drops its turnaround and, through it, the wardrobe picture", () => {
    const { jobs, droppedForSlots } = prepareRun(plan("all"), { skipExisting: true, generatingSlots: new Set(["character:main:小明"]) });
    expect(droppedForSlots).toBe(3);
    expect(jobs.map((j) => j.kind)).toEqual(["scene", "scene", "scene"]);
  });
});
