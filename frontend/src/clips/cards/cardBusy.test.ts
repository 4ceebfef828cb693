import { describe, expect, it } from "vitest";
import { cardBusy, mayEditCardPrompt, type CardBusyState } from "./cardBusy";

const idle: CardBusyState = {
  loading: false,
  buildingReferences: false,
  savingPrompt: false,
  groupingParts: [],
  savingParts: [],
  repairingParts: [],
  generatingIds: new Set(),
  erasingIds: new Set(),
};
const card = { id: "EP01-2", partNum: 1 };

describe("group card busy state", () => {
  it.each<[string, Partial<CardBusyState>, boolean, boolean]>([
    ["idle", {}, false, true],
    ["section loading", { loading: true }, true, false],
    ["building reference videos", { buildingReferences: true }, true, true],
    ["saving a prompt", { savingPrompt: true }, true, false],
    ["its part grouped", { groupingParts: [1] }, true, false],
    ["its part's regrouping saved", { savingParts: [3, 1] }, true, false],
    ["its part repaired before a run", { repairingParts: [1] }, true, false],
    ["another part repaired", { repairingParts: [2] }, false, true],
    ["another group of its part generating", { generatingIds: new Set(["EP01-1"]) }, true, true],
    ["a group of another part generating", { generatingIds: new Set(["EP10-2"]) }, false, true],
    ["its own subtitles being removed", { erasingIds: new Set(["EP01-2"]) }, true, true],
  ])("%s", (_name, change, busy, mayEdit) => {
    const state = { ...idle, ...change };
    expect(cardBusy(state, card)).toBe(busy);
    expect(mayEditCardPrompt(state, card)).toBe(mayEdit);
  });
});
