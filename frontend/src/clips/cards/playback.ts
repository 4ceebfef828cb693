// Where a card's clip lies and the playlist of a part.
import { buildAbsoluteProjectPath, toProjectRelativePath, type ProjectFolderHolder } from "@/lib/paths";
import { episodeLabel, rebaseClipPath } from "@/lib/storyboard";

const isAbsolute = (path: string) => path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path);

/** The absolute clip of a stored path: kept when it lies outside the project, else re-rooted under output/videos. */
export function clipPlayPath(project: ProjectFolderHolder | null | undefined, stored: string): string {
  const path = String(stored ?? "").trim().replace(/\\/g, "/");
  if (!path) return "";
  const folder = String(project?.projectPath ?? "").trim().replace(/\\/g, "/").replace(/\/+$/, "");
  if (isAbsolute(path) && !(folder && path.startsWith(`${folder}/`)) && !toProjectRelativePath(project, path)) return path;
  const relative = toProjectRelativePath(project, path) || path.replace(/^\/+/, "");
  const rebased = rebaseClipPath(relative);
  // A path with no videos folder in it lies under output/videos as a whole.
  return buildAbsoluteProjectPath(project, /^output\/videos\//i.test(rebased) ? rebased : `output/videos/${rebased}`);
}

export interface PlayableGroup {
  id: string;
  partNum: number;
  order: number;
  title?: string;
  scenes: { sceneId?: string; videoPath?: string }[];
  failureMessage?: string;
}

/** The first shot clip of the group, absolute; "" when it has none. */
export function groupClipPath(project: ProjectFolderHolder | null | undefined, group: PlayableGroup): string {
  const stored = group.scenes.map((shot) => String(shot.videoPath ?? "").trim()).find(Boolean) ?? "";
  return stored ? clipPlayPath(project, stored) : "";
}

/** A group can be played when it has a clip and no failure. */
export const canPlayGroup = (project: ProjectFolderHolder | null | undefined, group: PlayableGroup) => !String(group.failureMessage ?? "").trim() && Boolean(groupClipPath(project, group));

export interface PlaylistItem {
  groupId: string;
  source: string;
  title: string;
}

/** The part's groups in order, each with its clip. */
export function partPlaylist(project: ProjectFolderHolder | null | undefined, groups: readonly PlayableGroup[], part: number): PlaylistItem[] {
  return groups
    .filter((group) => group.partNum === part)
    .sort((a, b) => a.order - b.order)
    .map((group) => ({ groupId: group.id, source: groupClipPath(project, group), title: group.title || `${episodeLabel(part)} ${group.order}` }))
    .filter((item) => item.source);
}
