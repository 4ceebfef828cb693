// The processing panel's jobs (new-asset designs and pictures, wardrobe) live for the window, one
// set per project and section, so running designs and pictures and their states survive leaving
// the section. Each start is a run of the window's store with its own stop; the picture actions of
// the shot references run on the same jobs and share their pool and states.
import { useSyncExternalStore } from "react";
import type { ReferenceAction } from "@/lib/storyboard";
import { startRun } from "@/lib/workspace/runs";
import { NewAssetJobs, type AssetJobDeps } from "../newAssets/jobs";
import { pictureKey, type NewAssetItem, type PictureStatus } from "../newAssets/model";
import { RUN_KIND } from "../sectionRuns";
import { WardrobeJobs, type WardrobeDeps } from "../wardrobe/flows";

export type ProcessPageTask = "missing-assets" | "wardrobe";

interface ProjectJobs {
  newAssets: NewAssetJobs;
  wardrobe: WardrobeJobs;
  /** What the mounted view gives the jobs (its language, status, reload); the last one stays after it leaves. */
  deps: { current: WardrobeDeps };
  sectionId: string;
}

const registry = new Map<string, ProjectJobs>();
const listeners = new Set<() => void>();
let version = 0;
let nextTarget = 1;
const changed = () => {
  version += 1;
  listeners.forEach((listener) => listener());
};

/** The jobs of a project's section, made once; `deps` replaces what the jobs read from the view. */
export function processingJobsFor(projectId: string, sectionId: string, deps: WardrobeDeps): ProjectJobs {
  const key = `${projectId}\u0000${sectionId}`;
  let jobs = registry.get(key);
  if (!jobs) {
    const holder = { current: deps };
    const live = <T extends object>() => new Proxy({} as T, { get: (_target, name) => holder.current[name as keyof WardrobeDeps] });
    const newAssets = new NewAssetJobs(live<AssetJobDeps>());
    const wardrobe = new WardrobeJobs(live<WardrobeDeps>());
    newAssets.subscribe(changed);
    wardrobe.subscribe(changed);
    jobs = { newAssets, wardrobe, deps: holder, sectionId };
    registry.set(key, jobs);
  }
  jobs.deps.current = deps;
  return jobs;
}

function jobsOf(projectId: string): ProjectJobs | undefined {
  for (const [key, jobs] of registry) if (key.startsWith(`${projectId}\u0000`)) return jobs;
  return undefined;
}

/** Runs a panel task as a run of the section; several may go at once (the jobs keep their own limits). */
export function runProcessingTask(projectId: string, sectionId: string, task: ProcessPageTask, work: (stopped: () => boolean) => Promise<unknown>): Promise<unknown> | null {
  const kind = task === "wardrobe" ? RUN_KIND.wardrobe : RUN_KIND.newAssets;
  return startRun({ projectId, sectionId, kind }, (run) => work(run.stopped), { parallel: true, target: `${kind}#${nextTarget++}` });
}

/** Starts the picture an action asks for; false when the section's jobs are not there. */
export async function runReferenceAction(projectId: string, action: ReferenceAction): Promise<boolean> {
  const jobs = jobsOf(projectId);
  if (!jobs) return false;
  const asset = action.type === "asset-image";
  await runProcessingTask(projectId, jobs.sectionId, asset ? "missing-assets" : "wardrobe", (stopped) =>
    asset ? jobs.newAssets.generatePictures(action.imageKind, [action.item as NewAssetItem], { stopped }) : jobs.wardrobe.turnarounds(action.partNumbers, true, stopped),
  );
  return true;
}

/** The state of an action's picture: the asset's picture state, or "running" while one of its parts runs. */
export function referenceActionStatus(projectId: string, action: ReferenceAction): PictureStatus | undefined {
  const jobs = jobsOf(projectId);
  if (!jobs) return undefined;
  if (action.type === "asset-image") return jobs.newAssets.pictures.get(pictureKey(action.item, action.imageKind));
  return action.partNumbers.some((part) => jobs.wardrobe.runningParts.has(part)) ? "running" : undefined;
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

/** Re-renders the caller whenever a registered job changes state. */
export function useReferenceActionVersion(): number {
  return useSyncExternalStore(subscribe, () => version, () => version);
}
