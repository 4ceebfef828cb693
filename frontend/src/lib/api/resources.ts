// The media tools' download and readiness.
import { invoke } from "@/host";
import { defined } from "./json";

export interface ResourceStatus {
  ready: boolean;
  ffmpeg?: unknown;
  ffprobe?: unknown;
  message?: string;
}

export interface ResourceProgressEvent {
  name?: string;
  phase: "checking" | "downloading" | "extracting" | "verifying" | "done" | "error";
  progress: number;
  message?: string;
}

export const RESOURCE_PROGRESS_EVENT = "resource://progress";

export const resourceApi = {
  getStatus: (uiLanguage?: string) => invoke<ResourceStatus>("resource_get_status", defined({ uiLanguage })),
  startBootstrap: (uiLanguage?: string) => invoke<ResourceStatus>("resource_start_bootstrap", defined({ uiLanguage })),
};
