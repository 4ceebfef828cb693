// File modification times of a project's asset files, for the load context of the group references.
import { mediaApi } from "@/lib/api";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import type { ModifiedTimeReader } from "./assetFileIndex";
import type { ReferenceProject } from "./referenceTypes";

/** File modification times through the media engine; an unreadable one counts as 0. */
export function projectModifiedTimeReader(project: ReferenceProject): ModifiedTimeReader {
  return async (relativePath) => {
    const absolute = buildAbsoluteProjectPath(project, relativePath);
    if (!absolute) return 0;
    try {
      return Number(await mediaApi.getFileModifiedTimeMs(absolute)) || 0;
    } catch {
      return 0;
    }
  };
}
