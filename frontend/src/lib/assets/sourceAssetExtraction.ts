// The source-asset extraction of redraw projects, per project for the life of the window: the asset
// library runs it, and its one-click run and the redraw import section wait while it runs.
import { useSyncExternalStore } from "react";
import type { AssetListKind } from "./records";

export type ExtractKindState = { state: "pending" | "running" } | { state: "success"; count: number } | { state: "error"; error: string };

export interface ExtractionState {
  running: boolean;
  kinds: Partial<Record<AssetListKind, ExtractKindState>>;
}

const extractions = new Map<string, ExtractionState>();
const listeners = new Set<() => void>();

export const getExtractionState = (projectId: string): ExtractionState | undefined => extractions.get(projectId);

export function subscribeExtractionState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function setExtractionState(projectId: string, state: ExtractionState): void {
  extractions.set(projectId, state);
  for (const listener of listeners) listener();
}

/** Whether the project's source assets are being extracted now. */
export function useSourceAssetExtractionRunning(projectId: string): boolean {
  return useSyncExternalStore(subscribeExtractionState, () => !!getExtractionState(projectId)?.running);
}
