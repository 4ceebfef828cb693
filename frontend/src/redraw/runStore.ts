// The running redraw work of every project, kept for the life of the window so that an import or an
// analysis goes on while the section is left and shows as running when it is opened again.
import { useCallback, useSyncExternalStore } from "react";
import type { RunState } from "./redrawModel";

type Patch = { [K in keyof RunState]?: RunState[K] | ((previous: RunState[K]) => RunState[K]) };

const EMPTY: RunState = Object.freeze({
  runningAsrFileNames: [],
  runningAnalysisFileNames: [],
  isAnalyzing: false,
  isImporting: false,
  isPreparingImport: false,
  isGeneratingStylePrompt: false,
  taskErrors: {},
  updatedAt: 0,
}) as RunState;

class RedrawRunStoreImpl {
  private states = new Map<string, RunState>();
  private listeners = new Map<string, Set<() => void>>();

  get(projectId: string): RunState {
    return this.states.get(projectId) ?? EMPTY;
  }

  update(projectId: string, patch: Patch): RunState {
    const previous = this.get(projectId);
    const next = { ...previous } as Record<string, unknown>;
    for (const [key, value] of Object.entries(patch)) {
      const old = previous[key as keyof RunState];
      next[key] = typeof value === "function" ? (value as (p: unknown) => unknown)(old) : value;
    }
    next.updatedAt = Date.now();
    const state = next as unknown as RunState;
    this.states.set(projectId, state);
    for (const listener of this.listeners.get(projectId) ?? []) listener();
    return state;
  }

  subscribe(projectId: string, listener: () => void): () => void {
    const set = this.listeners.get(projectId) ?? new Set();
    set.add(listener);
    this.listeners.set(projectId, set);
    return () => set.delete(listener);
  }

  /** Adds or removes one episode of a running list. */
  mark(projectId: string, key: "runningAsrFileNames" | "runningAnalysisFileNames", fileName: string, on: boolean): void {
    this.update(projectId, { [key]: (list: string[]) => (on ? (list.includes(fileName) ? list : [...list, fileName]) : list.filter((n) => n !== fileName)) });
  }

  /** Carries each episode's recorded errors over to its new name after the order was saved. */
  renameEpisodes(projectId: string, renamed: ReadonlyMap<string, string>): void {
    const map = (name: string) => renamed.get(name) ?? name;
    this.update(projectId, {
      taskErrors: (errors: Record<string, string>) =>
        Object.fromEntries(
          Object.entries(errors).map(([key, value]) => {
            const [kind, ...rest] = key.split(":");
            return [`${kind}:${map(rest.join(":"))}`, value];
          }),
        ),
    });
  }

  /** Forgets a deleted episode's running stages and errors. */
  forgetEpisode(projectId: string, fileName: string): void {
    this.update(projectId, {
      runningAsrFileNames: (l: string[]) => l.filter((n) => n !== fileName),
      runningAnalysisFileNames: (l: string[]) => l.filter((n) => n !== fileName),
      taskErrors: (e: Record<string, string>) => Object.fromEntries(Object.entries(e).filter(([k]) => k !== `asr:${fileName}` && k !== `analysis:${fileName}`)),
    });
  }

  setError(projectId: string, key: string, message: string | null): void {
    this.update(projectId, {
      taskErrors: (errors: Record<string, string>) => {
        const next = { ...errors };
        if (message === null) delete next[key];
        else next[key] = message;
        return next;
      },
    });
  }
}

export const RedrawRunStore = new RedrawRunStoreImpl();
export type RedrawRunStoreType = RedrawRunStoreImpl;

export function useRedrawRun(projectId: string): RunState {
  const subscribe = useCallback((listener: () => void) => RedrawRunStore.subscribe(projectId, listener), [projectId]);
  return useSyncExternalStore(subscribe, () => RedrawRunStore.get(projectId));
}
