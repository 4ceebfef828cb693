// The picture of a reference tile: the picture itself (the next candidate when one fails), a
// video's poster or a frame taken from it on demand, a planned board's members, or a word.
import { useEffect, useRef, useState, type RefObject } from "react";
import { convertFileSrc } from "@/host";
import { mediaApi } from "@/lib/api";
import { isHttpUrl } from "@/lib/paths";
import { ensureThumbnail, referenceVideoThumbnailPath, type PickText, type ThumbnailMedia } from "@/lib/storyboard";
import { cn, MediaThumbnail } from "@/lib/ui";
import type { PlanDisplayItem } from "./displayItem";

const srcOf = (path: string) => (!path ? "" : isHttpUrl(path) ? path : convertFileSrc(path));

function Word({ text, className }: { text: string; className?: string }) {
  return <span className={cn("m-auto px-0.5 text-center text-[10px] leading-tight text-muted-foreground", className)}>{text}</span>;
}

/** The first of the paths that loads; `onExhausted` once none does. */
function CandidatePicture({ paths, name, onExhausted }: { paths: readonly string[]; name: string; onExhausted?(): void }) {
  const [at, setAt] = useState(0);
  const key = paths.join("\n");
  useEffect(() => setAt(0), [key]);
  const exhausted = at >= paths.length;
  useEffect(() => {
    if (exhausted) onExhausted?.();
    // Only the change of state counts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [exhausted, key]);
  if (exhausted) return <MediaThumbnail name={name} className="text-base" />;
  return <img className="size-full object-cover" src={srcOf(paths[at])} alt="" onError={() => setAt((value) => value + 1)} data-testid="reference-thumbnail-image" />;
}

/** True once the element has come near the view (at once where the browser cannot tell). */
function useNearView<T extends Element>(): [RefObject<T | null>, boolean] {
  const holder = useRef<T>(null);
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const element = holder.current;
    if (near || !element) return undefined;
    const observer = new IntersectionObserver((entries) => entries.some((entry) => entry.isIntersecting) && setNear(true), { rootMargin: "200px" });
    observer.observe(element);
    return () => observer.disconnect();
  }, [near]);
  return [holder, near];
}

type FrameState = { status: "idle" | "loading" | "failed" } | { status: "ready"; src: string };

/** A video without a poster that loads: its first frame, written beside it in ".thumbnails". */
function VideoFrame({ item, pick, media }: { item: PlanDisplayItem; pick: PickText; media: ThumbnailMedia }) {
  const [holder, near] = useNearView<HTMLSpanElement>();
  const [posterFailed, setPosterFailed] = useState(item.previewPaths.length === 0);
  const [frame, setFrame] = useState<FrameState>({ status: "idle" });
  const local = item.path && !isHttpUrl(item.path) ? item.path : "";
  useEffect(() => setPosterFailed(item.previewPaths.length === 0), [item.previewPaths]);
  useEffect(() => {
    if (!posterFailed || !near || !local) return undefined;
    let live = true;
    setFrame({ status: "loading" });
    const thumbnail = referenceVideoThumbnailPath(local);
    ensureThumbnail(media, local, thumbnail).then(
      async (written) => {
        // The time keeps the web view from showing an older frame of a replaced video.
        const time = await media.getFileModifiedTimeMs(written).catch(() => null);
        if (live) setFrame({ status: "ready", src: `${convertFileSrc(written)}?t=${time ?? Date.now()}` });
      },
      () => live && setFrame({ status: "failed" }),
    );
    return () => {
      live = false;
    };
  }, [posterFailed, near, local, media]);
  return (
    <span ref={holder} className="flex size-full">
      {!posterFailed ? (
        <CandidatePicture paths={item.previewPaths} name={item.name} onExhausted={() => setPosterFailed(true)} />
      ) : frame.status === "ready" ? (
        <img className="size-full object-cover" src={frame.src} alt="" onError={() => setFrame({ status: "failed" })} data-testid="reference-thumbnail-frame" />
      ) : local && frame.status !== "failed" ? (
        <Word text={pick("加载缩略图", "Loading thumbnail")} />
      ) : (
        <Word text={pick("视频", "Video")} />
      )}
    </span>
  );
}

export interface ReferenceThumbnailProps {
  item: PlanDisplayItem;
  pick: PickText;
  className?: string;
  /** The media commands; the real ones unless a test gives others. */
  media?: ThumbnailMedia;
}

/** The square picture of a reference; its size comes from `className`. */
export function ReferenceThumbnail({ item, pick, className, media = mediaApi }: ReferenceThumbnailProps) {
  let content;
  if (item.missing) content = <Word text={pick("缺少参考图", "Missing image")} className="font-medium text-destructive" />;
  else if (item.isRuntimeTailFrame && !item.path) content = <Word text={pick("运行时获取", "Runtime")} />;
  else if (item.isPlannedComposite)
    content = item.previewPaths.length ? (
      <span className="grid size-full grid-cols-2">
        {item.previewPaths.slice(0, 4).map((path) => (
          <MediaThumbnail key={path} src={srcOf(path)} name={item.name} className="text-[10px]" />
        ))}
      </span>
    ) : (
      <Word text={pick("道具合图", "Prop composite")} />
    );
  else if (item.mediaType === "video") content = <VideoFrame item={item} pick={pick} media={media} />;
  else if (item.mediaType === "audio") content = <Word text={pick("音频", "Audio")} />;
  else content = <CandidatePicture paths={item.previewPaths} name={item.name} />;
  return (
    <span className={cn("relative flex shrink-0 overflow-hidden rounded border border-border bg-muted", className)} data-testid="reference-thumbnail" data-media-type={item.mediaType}>
      {content}
    </span>
  );
}
