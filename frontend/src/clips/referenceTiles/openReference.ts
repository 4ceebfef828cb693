// Opening a reference from its tile: videos and pictures in our own windows, anything else with
// the system.
import { ProjectsApi } from "@/lib/api";
import { isHttpUrl } from "@/lib/paths";
import type { PickText } from "@/lib/storyboard";
import { describeError } from "@/lib/tasks/taskRecords";
import { toast } from "@/lib/ui";
import { openImagePreviewWindow, openVideoPlayerWindow } from "@/lib/windows/openers";
import type { PlanDisplayItem } from "./displayItem";

export interface ReferenceOpeners {
  openVideo: typeof openVideoPlayerWindow;
  openImage: typeof openImagePreviewWindow;
  openLocalPath(path: string): Promise<unknown>;
  error(text: string): void;
}

const realOpeners: ReferenceOpeners = {
  openVideo: openVideoPlayerWindow,
  openImage: openImagePreviewWindow,
  openLocalPath: (path) => ProjectsApi.openLocalPath(path),
  error: (text) => toast.error(text),
};

/** Whether clicking the tile opens something: a planned board or the runtime tail frame has nothing to open yet. */
export const opensOnClick = (item: PlanDisplayItem) => !item.isPlannedComposite && !item.isRuntimeTailFrame;

export async function openReference(item: PlanDisplayItem, pick: PickText, openers: ReferenceOpeners = realOpeners): Promise<void> {
  const path = item.openPath ?? "";
  if (!path) {
    openers.error(pick("参考文件路径未就绪", "Reference path is not ready"));
    return;
  }
  const media = { source: path, isLocalFile: !isHttpUrl(path), title: item.name || null, localPath: isHttpUrl(path) ? null : path, resourceUrl: isHttpUrl(path) ? path : null };
  try {
    if (item.mediaType === "video") await openers.openVideo(media);
    else if (item.mediaType === "image") await openers.openImage(media);
    else await openers.openLocalPath(path);
  } catch (error) {
    const text = describeError(error);
    openers.error(pick(`打开参考文件失败：${text}`, `Failed to open reference: ${text}`));
  }
}

/** The folder that holds a reference's file, absolute; empty for an address or no path. */
export function referenceFolderOf(absolutePath: string): string {
  if (!absolutePath || isHttpUrl(absolutePath)) return "";
  return absolutePath.replace(/[\\/]+[^\\/]*$/, "");
}

/** Opens the folder of a reference's file with the system. */
export async function openReferenceFolder(absolutePath: string, pick: PickText, openers: Pick<ReferenceOpeners, "openLocalPath" | "error"> = realOpeners): Promise<void> {
  const folder = referenceFolderOf(absolutePath);
  if (!folder) {
    openers.error(pick("参考文件夹路径未就绪", "Reference folder path is not ready"));
    return;
  }
  try {
    await openers.openLocalPath(folder);
  } catch (error) {
    const text = describeError(error);
    openers.error(pick(`打开参考文件夹失败：${text}`, `Failed to open reference folder: ${text}`));
  }
}
