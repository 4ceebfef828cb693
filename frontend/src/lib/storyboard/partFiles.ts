// A part's storyboard file is the one listed for its number, whatever its zero-fill
// ("voice_scenes_out_part3.json" is part 3's); only a part without one gets the written name.
import { SCRIPT_FOLDER, storyboardFileName } from "./files";
import { storyboardPartOf } from "./storyboard";

export interface StoryboardListingStore {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
}

/** The storyboard file names of the project's script folder, as listed. */
export async function listStoryboardFiles(store: StoryboardListingStore, projectId: string): Promise<string[]> {
  const names = await store.listProjectFiles(projectId, SCRIPT_FOLDER, "json");
  return names.filter((name) => /^voice_scenes_out_part\d+\.json$/i.test(name));
}

/** The part's listed file, else the name written for a new one. */
export function partStoryboardFile(listed: readonly string[], part: number): string {
  return listed.find((name) => /^voice_scenes_out_part\d+\.json$/i.test(name) && storyboardPartOf(name) === part) ?? storyboardFileName(part);
}

/** The part's file in the project as it is now. */
export async function resolveStoryboardFile(store: StoryboardListingStore, projectId: string, part: number): Promise<string> {
  return partStoryboardFile(await listStoryboardFiles(store, projectId), part);
}
