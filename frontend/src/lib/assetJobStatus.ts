// Whether an asset section of a project runs picture jobs. The asset library registers its job
// store here; until it does, every section answers idle and nothing ever changes.
export interface AssetJobStatus {
  isSectionBusy(projectId: string, sectionId: string): boolean;
  /** Calls the listener on every change of the job store; answers the remover. */
  subscribe(listener: () => void): () => void;
}

const idle: AssetJobStatus = { isSectionBusy: () => false, subscribe: () => () => undefined };
let current: AssetJobStatus = idle;

export function registerAssetJobStatus(status: AssetJobStatus | null): void {
  current = status ?? idle;
}

export function assetJobStatus(): AssetJobStatus {
  return current;
}
