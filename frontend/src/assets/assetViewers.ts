// Opening an asset's picture in the preview window and a reference video in the player, each with
// the library's others to page through.
import type { ProjectRecord } from "@/lib/api/projects";
import type { AssetItem, AssetItemLists } from "@/lib/assets/items";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import { toast } from "@/lib/ui";
import { openImagePreviewWindow, openVideoPlayerWindow } from "@/lib/windows/openers";
import { ta } from "./texts";

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Shows one picture, with every picture of the library in the preview's list. */
export function openAssetPreview(items: AssetItemLists, project: ProjectRecord | null, path: string, label: string, name: string): void {
  const all: Array<{ path: string; title: string }> = [];
  for (const c of items.characters) {
    if (c.imagePath) all.push({ path: c.imagePath, title: `${c.name} - ${ta("tile.portrait")}` });
    if (c.threeViewImagePath) all.push({ path: c.threeViewImagePath, title: `${c.name} - ${ta("tile.turnaround")}` });
  }
  for (const s of [...items.scenes, ...items.props]) if (s.imagePath) all.push({ path: s.imagePath, title: `${s.name} - ${ta("tile.asset")}` });
  for (const w of items.wardrobes) if (w.imagePath) all.push({ path: w.imagePath, title: `${w.name} - ${ta("tile.wardrobeTurnaround")}` });
  const toItem = (p: { path: string; title: string }) => ({ source: buildAbsoluteProjectPath(project, p.path), isLocalFile: true, title: p.title, localPath: buildAbsoluteProjectPath(project, p.path), resourceUrl: p.path });
  const index = Math.max(0, all.findIndex((p) => p.path === path));
  void openImagePreviewWindow({ ...toItem({ path, title: `${name} - ${label}` }), previewItems: all.map(toItem), currentIndex: index }).catch((error: unknown) => toast.error(errorText(error)));
}

/** Plays an asset's reference video, with every reference video of the library as the playlist. */
export function playReferenceVideo(items: AssetItemLists, project: ProjectRecord | null, item: AssetItem): void {
  if (!project?.projectPath) return void toast.error(ta("play.noProject"));
  const withVideo = [...items.characters, ...items.wardrobes].filter((i) => i.referenceVideoPath);
  const titleOf = (i: AssetItem) => (i.referenceVideoIsLocal ? ta("play.localTitle", { name: i.name }) : ta("play.title", { name: i.name }));
  const toItem = (i: AssetItem) => {
    const path = buildAbsoluteProjectPath(project, i.referenceVideoPath!);
    return { source: path, isLocalFile: true, title: titleOf(i), localPath: path, resourceUrl: i.referenceVideoPath! };
  };
  const index = Math.max(0, withVideo.findIndex((i) => i.id === item.id));
  void openVideoPlayerWindow({ ...toItem(item), playlistItems: withVideo.map(toItem), currentIndex: index }).catch((error: unknown) => toast.error(ta("play.failed", { error: errorText(error) })));
}
