// Per-project state of a workspace module, one JSON value per module key.
import { invoke } from "@/host";

export const moduleStateApi = {
  /** The stored value, or null when the module has saved nothing yet. */
  read: <T = unknown>(projectId: string, moduleKey: string) => invoke<T | null>("read_project_module_state", { projectId, moduleKey }),
  write: (projectId: string, moduleKey: string, payload: unknown) =>
    invoke<true>("write_project_module_state", { projectId, moduleKey, payload }),
};
