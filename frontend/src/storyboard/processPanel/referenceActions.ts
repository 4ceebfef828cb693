// The picture actions of the shot references run on the processing panel's jobs of the project,
// so a picture asked for from the editor shares the section's pool and states.
import { useSyncExternalStore } from "react";
import type { ReferenceAction } from "@/lib/storyboard";
import type { NewAssetJobs } from "../newAssets/jobs";
import { pictureKey, type NewAssetItem, type PictureStatus } from "../newAssets/model";
import type { WardrobeJobs } from "../wardrobe/flows";

interface ProjectJobs {
  newAssets: NewAssetJobs;
  wardrobe: WardrobeJobs;
}

const registry = new Map<string, ProjectJobs>();
const listeners = new Set<() => void>();
let version = 0;
const changed = () => {
  version += 1;
  listeners.forEach((listener) => listener());
};

/** Registers the panel's jobs of a project; answers the unregister function. */
export function registerProcessingJobs(projectId: string, jobs: ProjectJobs): () => void {
  registry.set(projectId, jobs);
  const stops = [jobs.newAssets.subscribe(changed), jobs.wardrobe.subscribe(changed)];
  changed();
  return () => {
    stops.forEach((stop) => stop());
    if (registry.get(projectId) === jobs) registry.delete(projectId);
    changed();
  };
}

/** Starts the picture an action asks for; false when the section's jobs are not there. */
export async function runReferenceAction(projectId: string, action: ReferenceAction): Promise<boolean> {
  const jobs = registry.get(projectId);
  if (!jobs) return false;
  if (action.type === "asset-image") await jobs.newAssets.generatePictures(action.imageKind, [action.item as NewAssetItem]);
  else await jobs.wardrobe.turnarounds(action.partNumbers);
  return true;
}

/** The state of an action's picture: the asset's picture state, or "running" while one of its parts runs. */
export function referenceActionStatus(projectId: string, action: ReferenceAction): PictureStatus | undefined {
  const jobs = registry.get(projectId);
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
