// The reference rules handed to the group loader and the prompt files, over one load context.
import { mediaApi, ProjectsApi } from "@/lib/api";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import type { GroupReferenceResolver } from "../prompts/promptFiles";
import type { ModifiedTimeReader } from "./assetFileIndex";
import { chosenReferences, loadReferenceContext, systemReferences, type ContextStore, type ReferenceContext, type ReferenceGroup, type ReferenceProject, type SavedPromptEntry } from "./groupReferences";
import { isObject } from "@/lib/storyboard";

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

export interface ContextResolver extends GroupReferenceResolver {
  context: ReferenceContext;
}

export function resolverOf(project: ReferenceProject, context: ReferenceContext): ContextResolver {
  return {
    context,
    systemReferences: (group) => systemReferences(project, group as unknown as ReferenceGroup, context),
    chosenReferences: (group, entry) => chosenReferences(project, group as unknown as ReferenceGroup, isObject(entry) ? (entry as SavedPromptEntry) : null, context),
  };
}

/** For the group loader: reads the load context of the project, then answers the resolver. */
export function referenceResolverFor(projectId: string, project: ReferenceProject, store: ContextStore = ProjectsApi): () => Promise<ContextResolver> {
  return async () => resolverOf(project, await loadReferenceContext(projectId, store, projectModifiedTimeReader(project)));
}
