// When a group card waits: section-wide work, or work on the card's part or group.
import { partOfGroupId } from "../generation/runtime";

export interface CardBusyState {
  loading: boolean;
  /** Local role reference videos being built for the shown plans. */
  buildingReferences: boolean;
  /** A prompt being restored, saved or optimised. */
  savingPrompt: boolean;
  groupingParts: readonly number[];
  /** Parts whose edited grouping is being saved. */
  savingParts: readonly number[];
  /** Parts being cut again to fit the model's limits before a run. */
  repairingParts: readonly number[];
  generatingIds: ReadonlySet<string>;
  erasingIds: ReadonlySet<string>;
}

/** Parts whose group files are being written or replaced. */
export function writingParts(state: CardBusyState): Set<number> {
  return new Set([...state.groupingParts, ...state.savingParts, ...state.repairingParts]);
}

export function cardBusy(state: CardBusyState, group: { id: string; partNum: number }): boolean {
  if (state.loading || state.buildingReferences || state.savingPrompt) return true;
  if (writingParts(state).has(group.partNum)) return true;
  for (const id of [...state.generatingIds, ...state.erasingIds]) {
    if (id === group.id || partOfGroupId(id) === group.partNum) return true;
  }
  return false;
}

/** Editing a prompt waits for loading, prompt saves and any write of the card's part. */
export function mayEditCardPrompt(state: CardBusyState, group: { partNum: number }): boolean {
  return !state.loading && !state.savingPrompt && !writingParts(state).has(group.partNum);
}
