// The state of the clip runs of one section, kept per window so that a run outlives the section
// and a reopened section follows it.
import { useSyncExternalStore } from "react";

export const VIDEO_CLIP_RUNTIME_EVENT = "lumetra:premium-pipeline-video-clip-generation-runtime";

export type ActiveTaskType = "video" | "smart-erase";

export interface ActiveGroupTask {
  groupId: string;
  type: ActiveTaskType;
  startedAt: number;
}

export interface VideoClipGenerationRuntime {
  isGenerating: boolean;
  stopRequested: boolean;
  stopPendingRequested: boolean;
  pendingGroupCount: number;
  activeGroupTasks: ActiveGroupTask[];
  activeGroupTask: ActiveGroupTask | null;
  updatedAt: number;
}

export interface RuntimeEventDetail {
  key: string;
  snapshot: VideoClipGenerationRuntime | null;
}

const snapshots = new Map<string, VideoClipGenerationRuntime>();

export const runtimeKey = (projectId: string, sectionId: string) => `${projectId}:${sectionId}`;

export function readRuntime(key: string): VideoClipGenerationRuntime | null {
  return snapshots.get(key) ?? null;
}

/** Stores the snapshot (null clears it) and tells every listener of the window. */
export function setRuntime(key: string, snapshot: Omit<VideoClipGenerationRuntime, "activeGroupTask" | "updatedAt"> | null): void {
  let stored: VideoClipGenerationRuntime | null = null;
  if (snapshot) {
    const tasks = [...snapshot.activeGroupTasks].sort((a, b) => a.startedAt - b.startedAt);
    stored = { ...snapshot, activeGroupTasks: tasks, activeGroupTask: tasks[0] ?? null, updatedAt: Date.now() };
    snapshots.set(key, stored);
  } else {
    snapshots.delete(key);
  }
  if (typeof window !== "undefined") {
    window.dispatchEvent(new CustomEvent<RuntimeEventDetail>(VIDEO_CLIP_RUNTIME_EVENT, { detail: { key, snapshot: stored } }));
  }
}

export function subscribeRuntime(key: string, listener: (snapshot: VideoClipGenerationRuntime | null) => void): () => void {
  if (typeof window === "undefined") return () => undefined;
  const handler = (event: Event) => {
    const detail = (event as CustomEvent<RuntimeEventDetail>).detail;
    if (detail?.key === key) listener(detail.snapshot);
  };
  window.addEventListener(VIDEO_CLIP_RUNTIME_EVENT, handler);
  return () => window.removeEventListener(VIDEO_CLIP_RUNTIME_EVENT, handler);
}

/** The section's runtime snapshot, following every change of the window's runs. */
export function useGenerationRuntime(projectId: string, sectionId: string): VideoClipGenerationRuntime | null {
  const key = runtimeKey(projectId, sectionId);
  return useSyncExternalStore(
    (notify) => subscribeRuntime(key, notify),
    () => readRuntime(key),
    () => null,
  );
}

/** Group ids of the snapshot's running tasks of one type. */
export function activeGroupIds(snapshot: VideoClipGenerationRuntime | null, type: ActiveTaskType = "video"): Set<string> {
  return new Set((snapshot?.activeGroupTasks ?? []).filter((task) => task.type === type).map((task) => task.groupId));
}

/** The part of a group id ("EP03-2" gives 3); 0 when it has none. */
export function partOfGroupId(groupId: string): number {
  const match = /^EP(\d+)-/i.exec(String(groupId ?? ""));
  return match ? Number.parseInt(match[1], 10) : 0;
}

/** Parts with a clip task running in the snapshot. */
export function generatingParts(snapshot: VideoClipGenerationRuntime | null): number[] {
  const parts = new Set<number>();
  for (const id of activeGroupIds(snapshot)) {
    const part = partOfGroupId(id);
    if (part > 0) parts.add(part);
  }
  return [...parts].sort((a, b) => a - b);
}
