// Query keys of the shared layer's data, one factory per kind of data.
import { normalizePath } from "../paths";

export const projectKeys = {
  list: () => ["projects"] as const,
  detail: (projectId: string | null | undefined) => ["project", projectId ?? null] as const,
};

export const projectFileKeys = {
  /** Everything read from one project's folder. */
  project: (projectId: string) => ["project-file", projectId] as const,
  text: (projectId: string, relativePath: string) => ["project-file", projectId, "text", normalizePath(relativePath)] as const,
  moduleState: (projectId: string, moduleKey: string) => ["project-file", projectId, "module-state", moduleKey.trim()] as const,
};
