import { describe, expect, it } from "vitest";
import { blankVideoGroup, type ClipShotLike, type VideoGroup } from "../grouping/types";
import { estimateGroupCapacity, type CapacityLookups } from "./capacity";
import { repairGroupsForReferenceLimits, REPAIR_REASON } from "./groupRepair";

const zh = (a: string) => a;

// Each shot brings its own number of pictures; a group fits when their sum is within the limit.
function fixture(shotSpecs: [seconds: number, pictures: number, clip?: boolean][], cuts: number[][]) {
  const pictures = new Map<string, number>();
  const shots: ClipShotLike[] = shotSpecs.map(([duration, count, clip], i) => {
    const sceneId = `EP01_SC${String(i + 1).padStart(2, "0")}`;
    pictures.set(sceneId, count);
    return { partNum: 1, sceneId, duration, videoPath: clip ? `output/videos/EP01/GROUP0${i}_x.mp4` : "" };
  });
  const groups: VideoGroup[] = cuts.map((positions, i) =>
    blankVideoGroup({ id: `EP01-${i + 1}`, groupKey: String(i + 1), order: i + 1, partNum: 1, sceneIds: positions.map((p) => shots[p].sceneId), scenes: positions.map((p) => shots[p]), promptText: `prompt ${i + 1}` }),
  );
  const tested: [string[], number][] = [];
  const capacityTest = (group: VideoGroup, limit: number) => {
    tested.push([group.sceneIds, limit]);
    return group.scenes.reduce((sum, shot) => sum + (pictures.get(shot.sceneId) ?? 0), 0) <= limit;
  };
  return { shots, groups, capacityTest, tested };
}

const lists = (groups: VideoGroup[]) => groups.map((g) => g.sceneIds.map((id) => id.slice(-2)).join(","));

describe("group repair", () => {
  it("moves one cut so both groups fit, keeping the group that did not change", () => {
    const { shots, groups, capacityTest } = fixture([[5, 3], [5, 3], [5, 4], [5, 3]], [[0, 1, 2], [3]]);
    const result = repairGroupsForReferenceLimits({ groups, shots, targetGroupIds: ["EP01-1"], capacityTest, pick: zh });
    expect(lists(result.groups)).toEqual(["01,02", "03,04"]);
    expect(result.payloadsByPart["1"]).toEqual({ 1: { group: ["EP01_SC01", "EP01_SC02"], reason: REPAIR_REASON }, 2: { group: ["EP01_SC03", "EP01_SC04"], reason: REPAIR_REASON } });
    expect(result.adjustments).toEqual([{ partNum: 1, beforeGroupCount: 2, afterGroupCount: 2, affectedSceneIds: ["EP01_SC01", "EP01_SC02", "EP01_SC03", "EP01_SC04"], summary: "EP01 已自动调整 4 个 SC 的 GROUP 边界，分组数 2 → 2。" }]);
  });

  it("writes nothing when every target fits or the only fitting cut is the old one", () => {
    const fits = fixture([[5, 3], [5, 3]], [[0], [1]]);
    expect(repairGroupsForReferenceLimits({ ...fits, targetGroupIds: ["EP01-1", "EP01-2"], pick: zh }).adjustments).toEqual([]);
    // Group 1 does not fit as given (limit 5) but nothing else fits either except the same cut under a looser test.
    const same = fixture([[5, 5], [5, 5]], [[0], [1]]);
    let calls = 0;
    const result = repairGroupsForReferenceLimits({
      ...same,
      targetGroupIds: ["EP01-1"],
      capacityTest: (group, limit) => (calls++ === 0 ? false : same.capacityTest(group, limit)),
      pick: zh,
    });
    expect(result.adjustments).toEqual([]);
    expect(result.payloadsByPart).toEqual({});
  });

  it("fails with the group titles when a single shot is longer than the target", () => {
    const { shots, groups, capacityTest } = fixture([[16, 10], [5, 1]], [[0], [1]]);
    expect(() => repairGroupsForReferenceLimits({ groups, shots, targetGroupIds: ["EP01-1"], capacityTest, pick: zh })).toThrow(
      "EP01 · 第一组 · SC01 · 16秒 的参考素材无法通过移动或重新划分连续 SC 自动满足上限。请检查是否存在单个 SC 自身参考图过多，或已生成视频的相邻 GROUP 锁定了可调整边界。",
    );
  });

  it("never splits a group whose shots have clips", () => {
    // Group 2 (SC03-SC04) has a clip; the only way to fit would be to take SC03 into group 1's neighbour.
    const { shots, groups, capacityTest } = fixture([[5, 5], [5, 5], [5, 3, true], [5, 3]], [[0, 1], [2, 3]]);
    const result = repairGroupsForReferenceLimits({ groups, shots, targetGroupIds: ["EP01-1"], capacityTest, pick: zh });
    expect(lists(result.groups)).toEqual(["01", "02", "03,04"]);
    const stuck = fixture([[5, 10], [5, 3, true]], [[0, 1]]);
    expect(() => repairGroupsForReferenceLimits({ ...stuck, targetGroupIds: ["EP01-1"], pick: zh })).toThrow(/无法通过移动/);
  });

  it("tests every group but a part's first against one picture fewer with tail frames", () => {
    const { shots, groups, capacityTest, tested } = fixture([[5, 9], [5, 9]], [[0, 1]]);
    // SC02 alone holds 9 pictures and cannot follow another group: no cut fits.
    expect(() => repairGroupsForReferenceLimits({ groups, shots, targetGroupIds: ["EP01-1"], capacityTest, tailFrameContinuity: true, pick: zh })).toThrow(/无法通过移动/);
    expect(tested.find(([ids]) => ids.join() === "EP01_SC02")?.[1]).toBe(8);
    expect(tested.find(([ids]) => ids.join() === "EP01_SC01")?.[1]).toBe(9);
  });

  it("prefers keeping old cuts, then nearer cuts, then groups near ten seconds", () => {
    // Old groups: [SC01..SC03] [SC04..SC06]; group 1 is over. Two-group answers exist; keeping the old
    // cut at 3 is impossible, so the new cut lies as near to it as can be.
    const { shots, groups, capacityTest } = fixture([[3, 1], [3, 1], [3, 5], [3, 0], [3, 0], [3, 0]], [[0, 1, 2], [3, 4, 5]]);
    const result = repairGroupsForReferenceLimits({ groups, shots, targetGroupIds: ["EP01-1"], capacityTest: (g, l) => capacityTest(g, l - 3), pick: zh });
    expect(lists(result.groups)).toEqual(["01,02", "03,04,05,06"]);
  });

  it("between two cuts that keep no old one, the nearer cut wins over better-balanced groups", () => {
    // Old cut at 3; SC03 makes group 1 too heavy. A cut at 2 (one from the old) gives 15 s + 5 s;
    // a cut at 1 (two away) gives 10 s + 10 s, which the balance rule alone would take.
    const { shots, groups, capacityTest } = fixture([[10, 1], [5, 1], [1, 5], [1, 0], [1, 0], [2, 0]], [[0, 1, 2], [3, 4, 5]]);
    const result = repairGroupsForReferenceLimits({ groups, shots, targetGroupIds: ["EP01-1"], capacityTest: (g, l) => capacityTest(g, l - 3), pick: zh });
    expect(lists(result.groups)).toEqual(["01,02", "03,04,05,06"]);
  });
});

describe("capacity estimate", () => {
  const lookups: CapacityLookups = {
    roleKey: (r) => String(r.name),
    nextPropBoard: (refs) => {
      const props = refs.filter((r) => r.kind === "prop" && !r.reference_subtype);
      return props.length >= 2 ? props.slice(0, 4) : null;
    },
    hasIndexVisual: () => false,
    hasIndexVoice: () => false,
    hasRoleVideo: (role) => role !== "无视频",
  };
  const picture = (kind: string, name: string) => ({ kind, name, path: `${name}.png` });
  const voice = (name: string) => ({ kind: "character", name, path: `${name}.wav`, media_type: "audio" });

  it("counts prop boards and role videos against the limits", () => {
    const refs = [...["甲", "乙", "丙", "丁"].flatMap((n) => [picture("character", n), voice(n)]), ...Array.from({ length: 6 }, (_, i) => picture("prop", `p${i}`))];
    const estimate = estimateGroupCapacity(refs, lookups, 9);
    expect(estimate).toMatchObject({ imageCount: 10, audioCount: 4, propCompositeSavings: 4, requiredVideoConversions: 1, feasible: true });
    expect(estimateGroupCapacity(refs, lookups, 9, "minimax-h3-cheap-15s").feasible).toBe(false);
    // Four voices and no picture or video of any of them: no voice can be folded into a video.
    const voicesOnly = ["w", "x", "y", "z"].map(voice);
    expect(estimateGroupCapacity(voicesOnly, { ...lookups, hasRoleVideo: () => false }, 9).feasible).toBe(false);
    expect(estimateGroupCapacity(voicesOnly, { ...lookups, hasRoleVideo: () => false, hasIndexVisual: (role) => role === "w" }, 9).feasible).toBe(true);
  });
});
