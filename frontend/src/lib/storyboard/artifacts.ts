// The window event that tells the sections which storyboard or video-group files changed.
export const ARTIFACT_UPDATED_EVENT = "premium-pipeline-artifact-updated";

export interface ArtifactUpdate {
  projectId: string;
  artifact: "storyboard" | "video-groups" | "source-shot";
  changedFiles: string[];
  videoResult?: { profileId: string; sceneIds: string[]; videoPath: string };
  timestamp?: number;
}

export function sendArtifactUpdate(update: ArtifactUpdate): void {
  if (typeof window === "undefined") return;
  window.dispatchEvent(new CustomEvent(ARTIFACT_UPDATED_EVENT, { detail: { ...update, timestamp: update.timestamp ?? Date.now() } }));
}

export function onArtifactUpdate(projectId: string, handler: (update: ArtifactUpdate) => void): () => void {
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<ArtifactUpdate>).detail;
    if (detail && detail.projectId === projectId) handler(detail);
  };
  window.addEventListener(ARTIFACT_UPDATED_EVENT, listener);
  return () => window.removeEventListener(ARTIFACT_UPDATED_EVENT, listener);
}
