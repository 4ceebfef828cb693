import { invoke } from "./bridge";
import { listen } from "./event";

export const UPDATE_PROGRESS_EVENT = "lumetra://update-progress";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: Record<string, never> };

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
}

/** An available update, as the host's updater reported it. */
export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date ?? null;
    this.body = metadata.body ?? null;
  }

  /** Downloads, verifies and installs the update; progress arrives through `onEvent`. */
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const unlisten = onEvent
      ? await listen<DownloadEvent>(UPDATE_PROGRESS_EVENT, (e) => onEvent(e.payload))
      : undefined;
    try {
      await invoke("plugin:updater|download_and_install", { rid: this.rid });
    } finally {
      unlisten?.();
    }
  }
}

/** Asks the update endpoint; null when the running version is current. */
export async function check(): Promise<Update | null> {
  const answer = await invoke<UpdateMetadata | null>("plugin:updater|check");
  return answer ? new Update(answer) : null;
}
