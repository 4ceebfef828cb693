// A thin sideways bar of our own under a scrolling row, for places where the system's bar is too
// faint or too thin to grab; the row hides its own bar (`hideNativeScrollbar`).
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent, type RefObject } from "react";
import { cn } from "./cn";

export interface ScrollMetrics {
  clientWidth: number;
  scrollWidth: number;
  scrollLeft: number;
}

/** The thumb as fractions of the track; hidden when nothing overflows. */
export interface ThumbModel {
  hidden: boolean;
  width: number;
  left: number;
}

export const MIN_THUMB_FRACTION = 0.16;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function thumbModel({ clientWidth, scrollWidth, scrollLeft }: ScrollMetrics, minFraction = MIN_THUMB_FRACTION): ThumbModel {
  const overflow = scrollWidth - clientWidth;
  if (!(clientWidth > 0) || !(overflow > 0)) return { hidden: true, width: 1, left: 0 };
  const width = clamp(Math.max(minFraction, clientWidth / scrollWidth), 0, 1);
  const progress = clamp(scrollLeft / overflow, 0, 1);
  return { hidden: false, width, left: progress * (1 - width) };
}

/** The scroll offset that puts the thumb's left edge at `thumbLeft` (a fraction of the track). */
export function scrollLeftForThumb(metrics: ScrollMetrics, thumbLeft: number, minFraction = MIN_THUMB_FRACTION): number {
  const { hidden, width } = thumbModel(metrics, minFraction);
  const overflow = metrics.scrollWidth - metrics.clientWidth;
  if (hidden || width >= 1) return 0;
  return clamp(thumbLeft / (1 - width), 0, 1) * overflow;
}

/** Classes for the scrolling row: no system bar, ours stands in for it. */
export const hideNativeScrollbar = "[scrollbar-width:none] [&::-webkit-scrollbar]:hidden";

export interface HorizontalScrollbarProps {
  /** The element that scrolls sideways. */
  target: RefObject<HTMLElement | null>;
  className?: string;
  minThumbFraction?: number;
  "data-testid"?: string;
}

const metricsOf = (element: HTMLElement): ScrollMetrics => ({ clientWidth: element.clientWidth, scrollWidth: element.scrollWidth, scrollLeft: element.scrollLeft });

export function HorizontalScrollbar({ target, className, minThumbFraction = MIN_THUMB_FRACTION, ...rest }: HorizontalScrollbarProps) {
  const [metrics, setMetrics] = useState<ScrollMetrics>({ clientWidth: 0, scrollWidth: 0, scrollLeft: 0 });
  const track = useRef<HTMLDivElement>(null);
  const drag = useRef<{ pointerX: number; thumbLeft: number } | null>(null);

  const measure = useCallback(() => {
    const element = target.current;
    if (!element) return;
    const next = metricsOf(element);
    setMetrics((old) => (old.clientWidth === next.clientWidth && old.scrollWidth === next.scrollWidth && old.scrollLeft === next.scrollLeft ? old : next));
  }, [target]);

  // The row's content changes with its parent's renders; measure after each.
  useLayoutEffect(measure);

  useEffect(() => {
    const element = target.current;
    if (!element) return;
    element.addEventListener("scroll", measure, { passive: true });
    let observer: ResizeObserver | undefined;
    if (typeof ResizeObserver !== "undefined") {
      observer = new ResizeObserver(measure);
      observer.observe(element);
      for (const child of element.children) observer.observe(child);
    }
    return () => {
      element.removeEventListener("scroll", measure);
      observer?.disconnect();
    };
  }, [target, measure]);

  const model = thumbModel(metrics, minThumbFraction);
  if (model.hidden) return null;

  const scrollTo = (thumbLeft: number) => {
    const element = target.current;
    if (!element) return;
    element.scrollLeft = scrollLeftForThumb(metricsOf(element), thumbLeft, minThumbFraction);
    measure();
  };
  const trackWidth = () => track.current?.getBoundingClientRect().width || 0;

  const onTrackDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    const rect = event.currentTarget.getBoundingClientRect();
    if (!rect.width) return;
    // The thumb centres on the point clicked.
    scrollTo((event.clientX - rect.left) / rect.width - model.width / 2);
  };
  const onThumbDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { pointerX: event.clientX, thumbLeft: model.left };
  };
  const onThumbMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    const width = trackWidth();
    if (!start || !width) return;
    scrollTo(start.thumbLeft + (event.clientX - start.pointerX) / width);
  };
  const onThumbUp = (event: PointerEvent<HTMLDivElement>) => {
    drag.current = null;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
  };

  return (
    <div ref={track} className={cn("relative h-1.5 w-full cursor-pointer rounded-full bg-muted", className)} onPointerDown={onTrackDown} aria-hidden="true" data-testid={rest["data-testid"]}>
      <div
        className="absolute inset-y-0 cursor-grab rounded-full bg-muted-foreground/50 hover:bg-muted-foreground/70 active:cursor-grabbing"
        style={{ left: `${model.left * 100}%`, width: `${model.width * 100}%` }}
        onPointerDown={onThumbDown}
        onPointerMove={onThumbMove}
        onPointerUp={onThumbUp}
        onPointerCancel={onThumbUp}
        data-scrollbar-thumb=""
      />
    </div>
  );
}
