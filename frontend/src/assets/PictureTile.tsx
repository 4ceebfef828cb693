// One asset picture: loads a versioned picture only near the view, and shows generating,
// refreshing, error and empty states.
import { useEffect, useRef, useState } from "react";
import { ImageOff, Loader2 } from "lucide-react";
import { convertFileSrc } from "@/host";
import { frontendLogger } from "@/lib/logger";
import { cn } from "@/lib/ui";
import { ta } from "./texts";

export interface PictureTileProps {
  /** The project folder and the picture's project-relative path. */
  projectPath: string;
  path?: string | null;
  label?: string;
  labelMode?: "footer" | "overlay" | "none";
  version?: number;
  generating?: boolean;
  error?: string | null;
  className?: string;
  onOpen?: () => void;
}

/** The web view address of a project picture, with its version. */
export function pictureAddress(projectPath: string, relativePath: string, version?: number): string {
  const folder = projectPath.replace(/[\\/]+$/, "");
  const address = convertFileSrc(`${folder}/${relativePath.replace(/^[\\/]+/, "")}`);
  if (!version) return address;
  return `${address}${address.includes("?") ? "&" : "?"}v=${version}`;
}

/** The error text as a tile shows it. */
export function tileErrorText(error: string): { text: string; timedOut: boolean } {
  if (/任务超时|timeout|timed out/i.test(error)) return { text: ta("tile.timedOut"), timedOut: true };
  return { text: error.trim() || ta("tile.failed"), timedOut: false };
}

function useNearView(ref: React.RefObject<HTMLElement | null>, enabled: boolean): boolean {
  const [near, setNear] = useState(false);
  useEffect(() => {
    if (!enabled) return;
    const element = ref.current;
    if (!element || typeof IntersectionObserver === "undefined") {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setNear(true);
    }, { rootMargin: "320px" });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, enabled]);
  return near;
}

function useVersionedPicture(address: string, version: number | undefined, near: boolean): string | null {
  const [loaded, setLoaded] = useState<{ key: string; src: string } | null>(null);
  const key = `${address}#${version ?? 0}`;
  useEffect(() => {
    if (!version || !near || !address) return;
    let cancelled = false;
    let objectUrl: string | null = null;
    fetch(address, { cache: "no-store" })
      .then(async (response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        const blob = await response.blob();
        if (cancelled) return;
        objectUrl = URL.createObjectURL(blob);
        setLoaded({ key, src: objectUrl });
      })
      .catch((error: unknown) => {
        if (cancelled) return;
        void frontendLogger.warn("[AssetPicture] versioned picture fetch failed", { address, error: String(error) }, "frontend.assets");
        setLoaded({ key, src: address });
      });
    return () => {
      cancelled = true;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [address, version, near, key]);
  if (!version) return address;
  return loaded?.key === key ? loaded.src : null;
}

export function PictureTile({ projectPath, path, label, labelMode = "footer", version, generating, error, className, onOpen }: PictureTileProps) {
  const ref = useRef<HTMLDivElement>(null);
  const address = path && projectPath ? pictureAddress(projectPath, path, version) : "";
  const near = useNearView(ref, !!version && !!address);
  const src = useVersionedPicture(address, version, near);
  const refreshing = !!address && !!version && !src;

  let body: React.ReactNode;
  if (generating || refreshing) {
    body = (
      <div className="flex size-full flex-col items-center justify-center gap-1 text-xs text-muted-foreground" role="status">
        <Loader2 className="size-5 animate-spin" aria-hidden />
        <span>{generating ? ta("tile.generating") : ta("tile.refreshing")}</span>
        <span>{ta("tile.wait")}</span>
      </div>
    );
  } else if (error) {
    const shown = tileErrorText(error);
    body = (
      <div className="flex size-full flex-col items-center justify-center gap-1 p-2 text-center text-xs text-destructive" role="alert">
        <span>{shown.text}</span>
        {shown.timedOut ? <span className="text-muted-foreground">{ta("tile.timeoutTip")}</span> : null}
      </div>
    );
  } else if (src) {
    body = (
      <button type="button" className="size-full" title={ta("tile.preview", { label: label ?? "" })} onClick={onOpen}>
        <img src={src} alt={label ?? ""} loading="lazy" className="size-full object-contain" />
      </button>
    );
  } else {
    body = (
      <div className="flex size-full flex-col items-center justify-center gap-1 text-xs text-muted-foreground">
        <ImageOff className="size-5" aria-hidden />
        <span>{ta("tile.empty")}</span>
      </div>
    );
  }
  return (
    <div ref={ref} className={cn("relative flex flex-col overflow-hidden rounded-md border bg-muted/40", className)} data-picture-path={path ?? ""}>
      <div className="relative min-h-0 flex-1">{body}</div>
      {label && labelMode === "footer" ? <div className="border-t px-2 py-1 text-center text-xs text-muted-foreground">{label}</div> : null}
      {label && labelMode === "overlay" ? (
        <span className="pointer-events-none absolute left-1 top-1 rounded bg-black/50 px-1.5 text-[11px] text-white">{label}</span>
      ) : null}
    </div>
  );
}
