import "@/shell/i18n";
import { useEffect, useEffectEvent, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { currentWindowLabel, emit, getCurrentWindow, mediaSrcOf } from "@/host";
import { useHostEvent } from "@/lib/query/useHostEvent";
import { mediaApi, ProjectsApi, settingsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { frontendLogger } from "@/lib/logger";
import { Button, toast } from "@/lib/ui";
import { GALLERY_REQUEST_EVENT, GALLERY_RESPONSE_EVENT } from "@/lib/windows/openers";
import { parseMediaItems, type MediaItem } from "@/lib/windows/mediaItems";
import { fitPreviewWindow, isAbsoluteLocalPath } from "./fitWindow";
import { formatFileSize, formatFrameRate, formatPlayerDuration, formatPlayerTime, formatResolution, mediaFileName } from "./formats";

const TARGET = "frontend.video-player";

function itemsOf(list: MediaItem[] | undefined, single: MediaItem): MediaItem[] {
  const kept = (list ?? []).filter((i) => i.source && i.source.trim() !== "");
  return kept.length > 0 ? kept : [single];
}

const clamp = (index: number, length: number) => Math.min(Math.max(0, Math.floor(index) || 0), Math.max(0, length - 1));

function setTitles(title: string) {
  document.title = title;
  void getCurrentWindow()
    .setTitle(title)
    .catch(() => undefined);
}

function mediaErrorMessage(video: HTMLVideoElement | null): string {
  const error = video?.error;
  if (!error) return "";
  if (error.message) return error.message;
  return (
    { 1: "media loading aborted", 2: "network error while loading media", 3: "media decode error", 4: "media source is not supported" }[error.code] ?? "unknown media error"
  );
}

// What the player tells the user when the element gives up on a file, by media error code.
const MEDIA_ERROR_REASONS: Record<number, string> = {
  1: "projects.referenceVideo.mediaErrorAborted",
  2: "projects.referenceVideo.mediaErrorNetwork",
  3: "projects.referenceVideo.mediaErrorDecode",
  4: "projects.referenceVideo.mediaErrorUnsupported",
};

export interface VideoPlayerViewProps {
  source: string;
  title?: string | null;
  localPath?: string | null;
  resourceUrl?: string | null;
  playlistItems?: MediaItem[];
  initialIndex?: number;
  autoAdvance?: boolean;
}

export function VideoPlayerView({ source, title, localPath, resourceUrl, playlistItems, initialIndex = 0, autoAdvance = true }: VideoPlayerViewProps) {
  const { t } = useTranslation();
  const items = useMemo(
    () => itemsOf(playlistItems, { source, title: title ?? null, localPath: localPath ?? null, resourceUrl: resourceUrl ?? null }),
    [playlistItems, source, title, localPath, resourceUrl],
  );
  const [index, setIndex] = useState(() => clamp(initialIndex, items.length));
  useEffect(() => setIndex(clamp(initialIndex, items.length)), [initialIndex, items.length]);
  const item = items[clamp(index, items.length)];
  const video = useRef<HTMLVideoElement>(null);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [mediaError, setMediaError] = useState<number | null>(null);
  const [meta, setMeta] = useState<{ status: "loading" | "failed" | "ready" | "none"; size?: number; duration?: number; width?: number; height?: number; fps?: number }>({ status: "none" });

  const diagnostics = () => {
    const v = video.current;
    return {
      source: item.source,
      localPath: item.localPath,
      resourceUrl: item.resourceUrl,
      currentSrc: v?.currentSrc ?? "",
      networkState: v?.networkState,
      readyState: v?.readyState,
      mediaErrorCode: v?.error?.code ?? null,
      mediaErrorMessage: mediaErrorMessage(v),
    };
  };

  const heading = item.title?.trim() || mediaFileName(item) || t("projects.referenceVideo.playerWindowTitle");
  useEffect(() => setTitles(heading), [heading]);

  // Log lines read the element of the moment, not the one of the first render.
  const diagnosticsNow = useEffectEvent(diagnostics);
  // The element starts loading as soon as it is built, which can be well before React shows it (a
  // revealed lazy view is held back for a moment) and React drops events of elements it has not shown
  // yet: a file that fails fast never gets its "error" event to us. So read what the element already
  // knows when it is shown, before the first paint, instead of resetting to "nothing yet".
  useLayoutEffect(() => {
    const v = video.current;
    setTime(v?.currentTime ?? 0);
    setDuration(v && v.readyState >= HTMLMediaElement.HAVE_METADATA && Number.isFinite(v.duration) ? v.duration : 0);
    setPlaying(v ? !v.paused : false);
    setMediaError(v?.error ? v.error.code : null);
    if (v?.error) void frontendLogger.error("[VideoPlayer] media render failed before the player was shown", diagnosticsNow(), TARGET);
  }, [item.source]);

  useEffect(() => {
    void frontendLogger.info("[VideoPlayer] preview source selected", diagnosticsNow(), TARGET);
    let started = false;
    const start = () => {
      if (started) return;
      started = true;
      video.current?.play().catch((error) => void frontendLogger.warn("[VideoPlayer] playback request failed", { ...diagnosticsNow(), error: errorText(error) }, TARGET));
    };
    const timer = setTimeout(start, 80);
    const v = video.current;
    v?.addEventListener("canplay", start, { once: true });
    return () => {
      clearTimeout(timer);
      v?.removeEventListener("canplay", start);
    };
  }, [item.source]);

  useEffect(() => {
    if (!item.localPath) {
      setMeta({ status: "none" });
      return;
    }
    let current = true;
    setMeta({ status: "loading" });
    void frontendLogger.info("[VideoPlayer] local video metadata check start", { localPath: item.localPath }, TARGET);
    mediaApi
      .getVideoMetadata(item.localPath)
      .then((m) => {
        if (!current) return;
        void frontendLogger.info("[VideoPlayer] local video metadata check succeeded", { localPath: item.localPath, metadata: m }, TARGET);
        const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
        setMeta({ status: "ready", size: n(m?.fileSizeBytes), duration: n(m?.duration), width: n(m?.width), height: n(m?.height), fps: n(m?.frameRate) });
      })
      .catch((error) => {
        if (!current) return;
        void frontendLogger.error("[VideoPlayer] local video metadata check failed", { localPath: item.localPath, error: errorText(error) }, TARGET);
        setMeta({ status: "failed" });
      });
    return () => {
      current = false;
    };
  }, [item.localPath]);

  const play = () =>
    video.current?.play().catch((error) => {
      void frontendLogger.error("[VideoPlayer] play failed", { ...diagnostics(), error: errorText(error) }, TARGET);
      toast.error(t("projects.referenceVideo.playFailed", { error: errorText(error) }));
    });
  const loadingText = t("projects.referenceVideo.metadataLoading");
  const value = (ready: string) => (meta.status === "loading" ? loadingText : meta.status === "failed" ? "--" : ready);
  const shownDuration = meta.duration ?? duration;
  return (
    <main data-view="video-player" className="flex h-screen flex-col bg-black text-white">
      <div className="relative flex min-h-0 flex-1 flex-col">
        <video
          ref={video}
          key={item.source}
          src={mediaSrcOf(item.source)}
          className="min-h-0 flex-1"
          onTimeUpdate={(e) => setTime(e.currentTarget.currentTime)}
          onLoadedMetadata={(e) => {
            setDuration(Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : 0);
            void frontendLogger.info("[VideoPlayer] media metadata loaded", diagnostics(), TARGET);
          }}
          onCanPlay={() => void frontendLogger.info("[VideoPlayer] media can play", diagnostics(), TARGET)}
          onError={(e) => {
            setMediaError(e.currentTarget.error?.code ?? 0);
            void frontendLogger.error("[VideoPlayer] media render failed", diagnostics(), TARGET);
          }}
          onPlay={() => setPlaying(true)}
          onPause={() => setPlaying(false)}
          onEnded={() => {
            if (autoAdvance && index < items.length - 1) setIndex(index + 1);
            else setPlaying(false);
          }}
        >
          {t("projects.referenceVideo.videoTagUnsupported")}
        </video>
        {mediaError !== null && (
          <div role="alert" className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-black p-6 text-center">
            <p className="text-base font-medium">{t("projects.referenceVideo.mediaErrorTitle")}</p>
            <p className="text-sm text-white/70">{t(MEDIA_ERROR_REASONS[mediaError] ?? "projects.referenceVideo.mediaErrorUnknown")}</p>
            <p className="text-xs break-all text-white/50">{mediaFileName(item)}</p>
          </div>
        )}
      </div>
      <div className="flex flex-col gap-2 p-3 text-xs">
        <div className="flex items-center gap-2">
          <span>{formatPlayerTime(time)}</span>
          <input
            type="range"
            aria-label={t("projects.referenceVideo.playbackProgress")}
            min={0}
            max={duration}
            step={0.01}
            value={Math.min(time, duration)}
            disabled={duration === 0}
            onChange={(e) => {
              if (video.current) video.current.currentTime = Math.min(Math.max(0, Number(e.target.value)), duration);
            }}
            className="flex-1"
          />
          <span>{formatPlayerTime(duration)}</span>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Button size="sm" variant="secondary" disabled={index <= 0} onClick={() => setIndex(index - 1)}>
            {t("projects.referenceVideo.previousGroup")}
          </Button>
          <Button size="sm" variant="secondary" onClick={() => (playing ? video.current?.pause() : void play())}>
            {playing ? t("projects.referenceVideo.pause") : t("projects.referenceVideo.play")}
          </Button>
          <Button
            size="sm"
            variant="secondary"
            onClick={() => {
              if (video.current) video.current.currentTime = 0;
              void play();
            }}
          >
            {t("projects.referenceVideo.restart")}
          </Button>
          <Button
            size="sm"
            variant="secondary"
            onClick={() => {
              video.current?.pause();
              if (video.current) video.current.currentTime = 0;
            }}
          >
            {t("projects.referenceVideo.stop")}
          </Button>
          <Button size="sm" variant="secondary" disabled={index >= items.length - 1} onClick={() => setIndex(index + 1)}>
            {t("projects.referenceVideo.nextGroup")}
          </Button>
          <span aria-label={t("projects.referenceVideo.metadataAriaLabel")} className="ml-auto flex gap-2" data-metadata-row>
            <span>
              {t("projects.referenceVideo.metadataSize")} {value(formatFileSize(meta.size))}
            </span>
            |
            <span>
              {t("projects.referenceVideo.metadataDuration")} {meta.status === "loading" ? loadingText : formatPlayerDuration(shownDuration)}
            </span>
            |
            <span>
              {t("projects.referenceVideo.metadataResolution")} {value(meta.width && meta.height ? formatResolution(meta.width, meta.height) : "--")}
            </span>
            |
            <span>
              {t("projects.referenceVideo.metadataFrameRate")} {value(formatFrameRate(meta.fps))}
            </span>
          </span>
        </div>
      </div>
    </main>
  );
}

export interface ImagePreviewViewProps {
  source: string;
  title?: string | null;
  localPath?: string | null;
  resourceUrl?: string | null;
  previewItems?: MediaItem[];
  initialIndex?: number;
  galleryKey?: string | null;
}

export function ImagePreviewView({ source, title, localPath, resourceUrl, previewItems, initialIndex = 0, galleryKey }: ImagePreviewViewProps) {
  const { t } = useTranslation();
  const [gallery, setGallery] = useState<MediaItem[] | null>(null);
  const given = previewItems?.length ?? 0;
  // A large gallery stays with the opening window, which answers this window's request for it.
  const askGallery = !!galleryKey && given <= 1;
  const listening = useHostEvent<{ galleryKey?: string; items?: unknown }>(askGallery ? GALLERY_RESPONSE_EVENT : null, ({ payload }) => {
    if (payload?.galleryKey !== galleryKey) return;
    const received = parseMediaItems(JSON.stringify(payload.items ?? []));
    if (received.length > 0) setGallery(received);
  });
  useEffect(() => {
    if (askGallery && listening) void emit(GALLERY_REQUEST_EVENT, { galleryKey, targetLabel: currentWindowLabel() }).catch(() => undefined);
  }, [askGallery, listening, galleryKey]);
  const items = useMemo(
    () => itemsOf(gallery ?? previewItems, { source, title: title ?? null, localPath: localPath ?? null, resourceUrl: resourceUrl ?? null }),
    [gallery, previewItems, source, title, localPath, resourceUrl],
  );
  const [index, setIndex] = useState(() => clamp(initialIndex, items.length));
  useEffect(() => setIndex(clamp(initialIndex, items.length)), [initialIndex, items.length, source]);
  const item = items[clamp(index, items.length)];
  const heading = item.title?.trim() || title?.trim() || t("projects.imagePreview.previewImage");
  useEffect(() => setTitles(heading), [heading]);

  const fit = async (img: HTMLImageElement) => {
    try {
      const win = getCurrentWindow();
      let available = { width: 1080, height: 760 };
      try {
        const monitor = await win.currentMonitor();
        if (monitor?.workArea?.size) available = monitor.workArea.size;
        else available = await win.innerSize();
      } catch {
        available = await win.innerSize().catch(() => available);
      }
      await win.setSize(fitPreviewWindow({ width: img.naturalWidth, height: img.naturalHeight }, available));
      await win.center();
    } catch {
      // sizing is a convenience
    }
  };

  // A cached picture can finish loading while React still holds the view back, and its load event is
  // then dropped: fit to it as soon as the view is shown.
  const imageRef = useRef<HTMLImageElement>(null);
  const fitShown = useEffectEvent((img: HTMLImageElement) => void fit(img));
  useLayoutEffect(() => {
    const img = imageRef.current;
    if (img?.complete && img.naturalWidth > 0) fitShown(img);
  }, [item.source]);

  const viewOriginal = async () => {
    try {
      const local = (item.localPath || item.source || "").trim();
      if (local && isAbsoluteLocalPath(local)) {
        await ProjectsApi.openLocalPath(local);
        return;
      }
      const remote = [item.resourceUrl, item.source].map((v) => (v ?? "").trim()).find((v) => /^https?:\/\//i.test(v));
      if (!remote) throw new Error("未找到可打开的原图路径");
      await settingsApi.openExternal(remote);
    } catch (error) {
      toast.error(t("projects.imagePreview.openOriginalFailed", { error: errorText(error) }));
    }
  };

  const close = async () => {
    const win = getCurrentWindow();
    try {
      await win.close();
    } catch {
      try {
        await win.destroy();
      } catch (error) {
        toast.error(t("projects.imagePreview.closeFailed", { error: errorText(error) }));
      }
    }
  };

  return (
    <main data-view="image-preview" className="flex h-screen flex-col bg-neutral-900 text-white">
      <div className="flex min-h-0 flex-1 items-center justify-center p-2">
        <img ref={imageRef} src={item.source} alt={mediaFileName(item)} className="max-h-full max-w-full object-contain" onLoad={(e) => void fit(e.currentTarget)} />
      </div>
      <div className="flex justify-center gap-2 p-3">
        <Button size="sm" variant="secondary" disabled={index <= 0} onClick={() => setIndex(index - 1)}>
          {t("projects.imagePreview.previous")}
        </Button>
        <Button size="sm" variant="secondary" disabled={index >= items.length - 1} onClick={() => setIndex(index + 1)}>
          {t("projects.imagePreview.next")}
        </Button>
        <Button size="sm" variant="secondary" onClick={() => void viewOriginal()}>
          {t("projects.imagePreview.viewOriginal")}
        </Button>
        <Button size="sm" onClick={() => void close()}>
          {t("projects.imagePreview.close")}
        </Button>
      </div>
    </main>
  );
}
