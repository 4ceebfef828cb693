// First-frame thumbnails of merged videos: one request per (video, thumbnail) pair for every card;
// a failed request is forgotten so that the next card tries again.
import { mediaApi } from "@/lib/api";

const requests = new Map<string, Promise<string>>();

export function requestMergedThumbnail(videoPath: string, thumbnailPath: string, extract = mediaApi.extractFirstFrame): Promise<string> {
  const key = `${videoPath}\n${thumbnailPath}`;
  let request = requests.get(key);
  if (!request) {
    request = extract(videoPath, thumbnailPath);
    requests.set(key, request);
    request.catch(() => {
      if (requests.get(key) === request) requests.delete(key);
    });
  }
  return request;
}

/** Forgets the requests of a video that was written again, so its thumbnail is taken anew. */
export function forgetMergedThumbnails(videoPath: string): void {
  for (const key of [...requests.keys()]) if (key.startsWith(`${videoPath}\n`)) requests.delete(key);
}
