import { describe, expect, it } from "vitest";
import { buildGroupMenu, chooseMenuGroup, chooseMenuPart, emptyGroupListText, filterGroupList, resolveGroupListView, type ConfirmedPart, type GroupListView } from "./groupMenu";

const zh = (text: string, _en?: string) => text;
const en = (_zh: string, text: string) => text;

const group = (partNum: number, order: number, clip = false) => ({
  id: `EP${String(partNum).padStart(2, "0")}-${order}`,
  partNum,
  order,
  scenes: [{ videoPath: "" }, { videoPath: clip ? `output/videos/EP0${partNum}/GROUP0${order}_4s.mp4` : "" }],
});

// EP01: three groups (one with a clip, one generating); EP02: nothing shown; EP03: one group, with a clip.
const groups = [group(1, 1, true), group(1, 2), group(1, 12), group(3, 1, true)];
const menuOf = (pick: (zh: string, en: string) => string = zh, generating = new Set(["EP01-2"])) => buildGroupMenu({ partsWithShots: [3, 1, 2], groups, generatingIds: generating, pick });

describe("group list menu", () => {
  it("lists every part with shots with its counts, or pending grouping", () => {
    expect(menuOf().map((part) => [part.episode, part.count])).toEqual([
      ["EP01", "1/3"],
      ["EP02", "待分组"],
      ["EP03", "1/1"],
    ]);
    expect(menuOf(en).find((part) => part.partNum === 2)?.count).toBe("Pending grouping");
  });

  it("labels groups by order, marking the generating ones and those with a clip", () => {
    expect(menuOf()[0].groups.map((item) => item.label)).toEqual(["第一组 ✓", "第二组 · 生成中", "第十二组"]);
    expect(menuOf(en)[0].groups.map((item) => item.label)).toEqual(["Group 1 ✓", "Group 2 · Generating", "Group 12"]);
    // Regenerating a group with an older clip shows it as generating.
    expect(menuOf(zh, new Set(["EP01-1"]))[0].groups[0].label).toBe("第一组 · 生成中");
  });

  it("opens the last confirmed part by default and keeps a remembered choice while it still applies", () => {
    const menu = menuOf();
    const at = (...parts: [number, number][]) => parts.map(([partNum, confirmedAt]) => ({ partNum, confirmedAt }));
    const cases: [string, Parameters<typeof resolveGroupListView>[0], ConfirmedPart[], GroupListView][] = [
      ["default: confirmed together", undefined, at([1, 100], [3, 100]), { openPart: 3, groupId: null }],
      ["default: confirmed later", undefined, at([1, 200], [3, 100]), { openPart: 1, groupId: null }],
      ["default: a confirmed part without shots now", undefined, at([1, 100], [7, 300]), { openPart: 1, groupId: null }],
      ["nothing confirmed", undefined, [], { openPart: null, groupId: null }],
      ["remembered part and group", { openPart: 1, groupId: "EP01-2" }, at([1, 100], [3, 100]), { openPart: 1, groupId: "EP01-2" }],
      ["every group chosen", { openPart: null, groupId: null }, at([1, 100], [3, 100]), { openPart: null, groupId: null }],
      ["part without shots now", { openPart: 7, groupId: "EP07-1" }, at([1, 100], [3, 100]), { openPart: 3, groupId: null }],
      ["group gone after regrouping", { openPart: 1, groupId: "EP01-9" }, at([1, 100], [3, 100]), { openPart: 1, groupId: null }],
      ["group of another part", { openPart: 3, groupId: "EP01-1" }, at([1, 100], [3, 100]), { openPart: 3, groupId: null }],
      ["pending part stays open", { openPart: 2, groupId: null }, at([1, 100], [3, 100]), { openPart: 2, groupId: null }],
    ];
    for (const [name, stored, confirmed, expected] of cases) expect(resolveGroupListView(stored, menu, confirmed), name).toEqual(expected);
  });

  it("filters the list to the chosen part or group, and steps back when chosen again", () => {
    const ids = (view: GroupListView) => filterGroupList(groups, view).map((item) => item.id);
    let view: GroupListView = { openPart: 3, groupId: null };
    expect(ids(view)).toEqual(["EP03-1"]);
    view = { openPart: null, groupId: null, ...chooseMenuPart(view, 1) };
    expect(ids(view)).toEqual(["EP01-1", "EP01-2", "EP01-12"]);
    view = { openPart: null, groupId: null, ...chooseMenuGroup(view, 1, "EP01-12") };
    expect(ids(view)).toEqual(["EP01-12"]);
    expect(chooseMenuGroup(view, 1, "EP01-12")).toEqual({ openPart: 1, groupId: null });
    expect(chooseMenuPart(view, 1)).toEqual({ openPart: 1, groupId: null });
    expect(chooseMenuPart({ openPart: 1, groupId: null }, 1)).toEqual({ openPart: null, groupId: null });
    expect(ids({ openPart: null, groupId: null })).toHaveLength(4);
    expect(ids({ openPart: 2, groupId: null })).toEqual([]);
  });

  it("explains an empty list for the open part or the whole section", () => {
    const text = (openPart: number | null, unconfirmedParts: number[]) => emptyGroupListText({ view: { openPart, groupId: null }, groupedParts: [1, 3, 4], unconfirmedParts }, zh);
    expect(text(2, [])).toBe("该 EP 尚未完成分组");
    expect(text(4, [4])).toBe("请先保存当前分组方案");
    expect(text(null, [4])).toBe("请先保存当前分组方案");
    expect(text(null, [])).toBe("暂无视频分组");
    expect(text(1, [4])).toBe("暂无视频分组");
    expect(emptyGroupListText({ view: { openPart: 2, groupId: null }, groupedParts: [], unconfirmedParts: [] }, en)).toBe("This episode is pending grouping");
  });
});
