// Which asset pictures of a section are being made, kept for the life of the window and shared by
// every view of the section; and the version numbers views append to pictures' addresses. A pending
// stop is not kept here: it is the image runs' own stopping state in the run store.
import { registerAssetJobStatus } from "@/lib/assetJobStatus";

export const ASSET_SECTION_IDS = ["premium-pipeline-assets", "reference-image-new-assets"] as const;

export interface SectionImageState {
  runningActions: ReadonlySet<string>;
  generatingSlots: ReadonlySet<string>;
  singleSlots: ReadonlySet<string>;
}

interface MutableState {
  runningActions: Set<string>;
  generatingSlots: Set<string>;
  singleSlots: Set<string>;
}

const states = new Map<string, MutableState>();
const listeners = new Set<() => void>();
const EMPTY: SectionImageState = Object.freeze({ runningActions: new Set<string>(), generatingSlots: new Set<string>(), singleSlots: new Set<string>() });
const snapshots = new Map<string, SectionImageState>();

const keyOf = (projectId: string, sectionId: string) => `${projectId}:${sectionId}`;

function emit() {
  for (const listener of listeners) listener();
}

/** Changes one section's state; an entry left empty is removed. */
export function updateSectionImageState(projectId: string, sectionId: string, change: (state: MutableState) => void): void {
  const key = keyOf(projectId, sectionId);
  const state = states.get(key) ?? { runningActions: new Set(), generatingSlots: new Set(), singleSlots: new Set() };
  change(state);
  if (!state.runningActions.size && !state.generatingSlots.size && !state.singleSlots.size) states.delete(key);
  else states.set(key, state);
  snapshots.delete(key);
  emit();
}

/** A stable snapshot (the same object until the state changes), for React's external stores. */
export function getSectionImageState(projectId: string, sectionId: string): SectionImageState {
  const key = keyOf(projectId, sectionId);
  const state = states.get(key);
  if (!state) return EMPTY;
  let snapshot = snapshots.get(key);
  if (!snapshot) {
    snapshot = { runningActions: new Set(state.runningActions), generatingSlots: new Set(state.generatingSlots), singleSlots: new Set(state.singleSlots) };
    snapshots.set(key, snapshot);
  }
  return snapshot;
}

export function subscribeSectionImageState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function isSectionImageBusy(projectId: string, sectionId: string): boolean {
  const state = states.get(keyOf(projectId, sectionId));
  return !!state && (state.runningActions.size > 0 || state.generatingSlots.size > 0 || state.singleSlots.size > 0);
}

registerAssetJobStatus({
  isSectionBusy: (projectId, sectionId) => (ASSET_SECTION_IDS as readonly string[]).includes(sectionId) && isSectionImageBusy(projectId, sectionId),
  subscribe: subscribeSectionImageState,
});

// ---- picture versions ---------------------------------------------------------------------------

const versions = new Map<string, number>();
const versionListeners = new Set<() => void>();
let lastVersion = 0;

const versionKey = (projectId: string, projectPath: string, relativePath: string) => `${projectId}\n${projectPath}\n${relativePath}`;

/** Raises the version of a written picture so views load the new file. */
export function bumpPictureVersion(projectId: string, projectPath: string, relativePath: string, now = Date.now()): number {
  const key = versionKey(projectId, projectPath, relativePath);
  const next = Math.max(now, lastVersion + 1, (versions.get(key) ?? 0) + 1);
  versions.set(key, next);
  lastVersion = next;
  for (const listener of versionListeners) listener();
  return next;
}

export function pictureVersion(projectId: string, projectPath: string, relativePath: string): number {
  return versions.get(versionKey(projectId, projectPath, relativePath)) ?? 0;
}

export function subscribePictureVersions(listener: () => void): () => void {
  versionListeners.add(listener);
  return () => versionListeners.delete(listener);
}

/** The address with "?v=<version>" when the picture has a version. */
export function versionedAddress(address: string, version: number): string {
  if (!address || !version) return address;
  return `${address}${address.includes("?") ? "&" : "?"}v=${version}`;
}
