// What the storyboard section keeps between mounts within one workspace session.

const selectedParts = new Map<string, unknown>();

function selectedPartKey(projectId: string, sectionId: string, flowVariant: string): string {
  return `${projectId}:${sectionId}:${flowVariant}:storyboard-selected-part`;
}

export function readSelectedPart<T>(projectId: string, sectionId: string, flowVariant: string): T | undefined {
  return selectedParts.get(selectedPartKey(projectId, sectionId, flowVariant)) as T | undefined;
}

export function rememberSelectedPart(projectId: string, sectionId: string, flowVariant: string, value: unknown): void {
  selectedParts.set(selectedPartKey(projectId, sectionId, flowVariant), value);
}

/**
 * The last loaded state of each section, valid only for the cache scope it was loaded in: the
 * workspace hands out a new scope text when it reloads. Keeping one entry per section (rather
 * than one per scope) lets older scopes go, as a weak map would for object scopes.
 */
const loadedStates = new Map<string, { scope: string; state: unknown }>();

export function readLoadedState<T>(scope: string, sectionKey: string): T | undefined {
  const entry = loadedStates.get(sectionKey);
  return entry && entry.scope === scope ? (entry.state as T) : undefined;
}

export function rememberLoadedState(scope: string, sectionKey: string, state: unknown): void {
  loadedStates.set(sectionKey, { scope, state });
}
