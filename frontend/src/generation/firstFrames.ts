// First-frame previews and durations of videos, fetched in the background. One extraction per
// video and target runs at a time in the window; a failed one may be tried again.
import { useEffect, useState } from "react";
import { mediaApi } from "@/lib/api";
import { besideThumbnailPath, videoThumbnailPath } from "./referenceMedia";

const running = new Map<string, Promise<string>>();

function extractOnce(video: string, target: string): Promise<string> {
  const key = `${video}\u0000${target}`;
  const pending = running.get(key);
  if (pending) return pending;
  const work = mediaApi.extractFirstFrame(video, target).finally(() => running.delete(key));
  running.set(key, work);
  return work;
}

/** The first frame of a video written to a given absolute path. */
export const extractFrameTo = (video: string, target: string) => extractOnce(video, target);

/** The written preview's absolute path: under the project's thumbnails, else beside the video. */
export async function extractFirstFrame(video: string, projectFolder: string, folder = "thumbnails/free-video", stemLength = 40): Promise<string> {
  const root = projectFolder.replace(/[\\/]+$/, "");
  try {
    if (!root) throw new Error("no project folder");
    return await extractOnce(video, `${root}/${videoThumbnailPath(video, folder, stemLength)}`);
  } catch {
    return extractOnce(video, besideThumbnailPath(video));
  }
}

export async function videoDuration(path: string): Promise<number | undefined> {
  try {
    const seconds = Number((await mediaApi.getDuration(path))?.duration);
    return Number.isFinite(seconds) && seconds > 0 ? seconds : undefined;
  } catch {
    return undefined;
  }
}

/** The preview of a local video; `version` changes when the video was rewritten. */
export function useFirstFrame(video: string, projectFolder: string, version = 0, folder = "thumbnails/free-video", stemLength = 40): { path: string; failed: boolean } {
  const [state, setState] = useState<{ key: string; path: string; failed: boolean }>({ key: "", path: "", failed: false });
  const key = `${video}|${projectFolder}|${version}|${folder}|${stemLength}`;
  useEffect(() => {
    if (!video || /^https?:\/\//i.test(video)) return;
    let live = true;
    extractFirstFrame(video, projectFolder, folder, stemLength).then(
      (path) => live && setState({ key, path, failed: false }),
      () => live && setState({ key, path: "", failed: true }),
    );
    return () => {
      live = false;
    };
  }, [key, video, projectFolder, folder, stemLength]);
  if (!video || /^https?:\/\//i.test(video)) return { path: "", failed: true };
  return state.key === key ? { path: state.path, failed: state.failed } : { path: "", failed: false };
}
