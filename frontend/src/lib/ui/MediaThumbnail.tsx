import { useEffect, useState, type CSSProperties } from "react";
import { cn } from "./cn";

export interface MediaThumbnailProps {
  src?: string | null;
  /** The name the fallback letter is taken from. */
  name: string;
  alt?: string;
  className?: string;
  style?: CSSProperties;
}

/** The first letter of a name, upper-cased; surrogate pairs and combined letters stay whole. */
export function fallbackLetter(name: string): string {
  const first = Array.from(name.trim())[0];
  return first ? first.toLocaleUpperCase() : "?";
}

/** A picture that shows the name's first letter when it is missing or fails to load. */
export function MediaThumbnail({ src, name, alt = "", className, style }: MediaThumbnailProps) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src]);
  if (!src || failed) {
    return (
      <span
        data-thumbnail-fallback=""
        aria-hidden={alt ? undefined : true}
        aria-label={alt || undefined}
        role={alt ? "img" : undefined}
        className={cn("flex size-full select-none items-center justify-center bg-muted text-2xl font-semibold text-muted-foreground", className)}
        style={style}
      >
        {fallbackLetter(name)}
      </span>
    );
  }
  return <img src={src} alt={alt} className={cn("size-full object-cover", className)} style={style} onError={() => setFailed(true)} />;
}
