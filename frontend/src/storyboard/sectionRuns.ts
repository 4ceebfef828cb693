// The storyboard section's long work on the window's run store: one kind per flow, so each start
// control is busy while its own run has not returned and each Stop reaches only its own runs.
import type { StoryboardRecord } from "@/lib/storyboard";
import { useRuns, type RunInfo } from "@/lib/workspace/runs";

export const RUN_KIND = {
  generate: "generate",
  import: "import",
  srt: "srt",
  target: "target",
  optimise: "optimise",
  newAssets: "new-assets",
  wardrobe: "wardrobe",
} as const;

export type StoryboardRunKind = (typeof RUN_KIND)[keyof typeof RUN_KIND];

/** What a generation or import reports as it goes (shown by whichever view is mounted). */
export interface RunProgress {
  message: string;
  detail: string;
  percent: number;
}

/** The stop flag the flows poll, read from the run's own token. */
export const stopFlagOf = (run: { stopped: () => boolean }): { readonly stopped: boolean } => ({
  get stopped() {
    return run.stopped();
  },
});

export interface SectionRunState {
  runs: RunInfo<RunProgress>[];
  /** A run of that kind has not returned (running or stopping). */
  has(kind: StoryboardRunKind): boolean;
  stopping(kind: StoryboardRunKind): boolean;
  any: boolean;
}

export function useSectionRuns(projectId: string, sectionId: string): SectionRunState {
  const runs = useRuns<RunProgress>(projectId, sectionId);
  return {
    runs,
    has: (kind) => runs.some((run) => run.kind === kind),
    stopping: (kind) => runs.some((run) => run.kind === kind && run.status === "stopping"),
    any: runs.length > 0,
  };
}

// A part's records written by a run, for whichever view of the section is mounted to show at once.
type PartListener = (fileName: string, records: StoryboardRecord[]) => void;
const partListeners = new Map<string, Set<PartListener>>();
const partKey = (projectId: string, sectionId: string) => `${projectId}\u0000${sectionId}`;

export function publishPartRecords(projectId: string, sectionId: string, fileName: string, records: StoryboardRecord[]): void {
  for (const listener of [...(partListeners.get(partKey(projectId, sectionId)) ?? [])]) listener(fileName, records);
}

export function onPartRecords(projectId: string, sectionId: string, listener: PartListener): () => void {
  const key = partKey(projectId, sectionId);
  let set = partListeners.get(key);
  if (!set) partListeners.set(key, (set = new Set()));
  set.add(listener);
  return () => {
    set.delete(listener);
    if (!set.size) partListeners.delete(key);
  };
}
