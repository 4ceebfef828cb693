import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef, useState, type Key, type ReactNode } from "react";
import { cn } from "./cn";

export interface VirtualListProps<T> {
  items: readonly T[];
  /** Estimated row height in pixels; rows are measured once shown. */
  rowHeight: number;
  renderItem: (item: T, index: number) => ReactNode;
  getKey?: (item: T, index: number) => Key;
  overscan?: number;
  /** The view's height before it is measured, when the caller knows it; else ten rows. */
  initialHeight?: number;
  /** Rows rendered beyond the view until the list's first frame, so that frame holds only what is seen. */
  firstOverscan?: number;
  /** While true, rows beyond the view stay at `firstOverscan`; they follow one frame after it turns false. */
  holdOverscan?: boolean;
  /** Rows beyond the view added each frame until `overscan` is reached; all at once by default. */
  overscanStep?: number;
  className?: string;
  "aria-label"?: string;
}

/** A scrolling list that renders only the rows in view; give it a height through className. */
export function VirtualList<T>({
  items,
  rowHeight,
  renderItem,
  getKey,
  overscan = 8,
  initialHeight,
  firstOverscan,
  holdOverscan = false,
  overscanStep,
  className,
  ...aria
}: VirtualListProps<T>) {
  const scrollRef = useRef<HTMLDivElement>(null);
  // Rows of cards are costly to lay out: the rows beyond the view come a few a frame, so no frame
  // holds all of them.
  const [shownOverscan, setShownOverscan] = useState(() => Math.min(overscan, firstOverscan ?? overscan));
  const reached = shownOverscan >= overscan;
  useEffect(() => {
    if (reached || holdOverscan) return;
    const frame = requestAnimationFrame(() => setShownOverscan((shown) => Math.min(overscan, shown + Math.max(1, overscanStep ?? overscan))));
    return () => cancelAnimationFrame(frame);
  }, [reached, holdOverscan, shownOverscan, overscan, overscanStep]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    overscan: Math.min(overscan, shownOverscan),
    getItemKey: getKey ? (index) => getKey(items[index], index) : undefined,
    initialRect: { width: 0, height: initialHeight ?? rowHeight * 10 },
  });
  return (
    <div ref={scrollRef} role="list" aria-label={aria["aria-label"]} className={cn("overflow-auto", className)} data-virtual-list="">
      <div style={{ height: virtualizer.getTotalSize(), position: "relative", width: "100%" }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            role="listitem"
            data-index={row.index}
            ref={virtualizer.measureElement}
            style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${row.start}px)` }}
          >
            {renderItem(items[row.index], row.index)}
          </div>
        ))}
      </div>
    </div>
  );
}

export interface VirtualGridProps<T> extends Omit<VirtualListProps<T>, "rowHeight" | "initialHeight"> {
  /** Smallest cell width; as many columns fit as the width allows. */
  minColumnWidth: number;
  rowHeight: number;
  gap?: number;
}

/** A grid of equal cells that renders only the rows in view. */
export function VirtualGrid<T>({ items, minColumnWidth, rowHeight, gap = 12, renderItem, getKey, overscan = 4, className, ...aria }: VirtualGridProps<T>) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    setWidth(element.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const columns = Math.max(1, Math.floor((width + gap) / (minColumnWidth + gap)));
  const rows = Math.ceil(items.length / columns);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight + gap,
    overscan,
    initialRect: { width: 0, height: (rowHeight + gap) * 4 },
  });
  return (
    <div ref={scrollRef} role="grid" aria-label={aria["aria-label"]} aria-colcount={columns} className={cn("overflow-auto", className)} data-virtual-grid="">
      <div style={{ height: virtualizer.getTotalSize(), position: "relative", width: "100%" }}>
        {virtualizer.getVirtualItems().map((row) => {
          const start = row.index * columns;
          const cells = items.slice(start, start + columns);
          return (
            <div
              key={row.key}
              role="row"
              style={{
                position: "absolute",
                top: 0,
                left: 0,
                width: "100%",
                height: rowHeight,
                transform: `translateY(${row.start}px)`,
                display: "grid",
                gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
                gap,
              }}
            >
              {cells.map((item, i) => (
                <div key={getKey ? getKey(item, start + i) : start + i} role="gridcell" data-index={start + i}>
                  {renderItem(item, start + i)}
                </div>
              ))}
            </div>
          );
        })}
      </div>
    </div>
  );
}

/**
 * How many of `total` cells of unequal height to render now: the first `first` at once, then `step`
 * more each frame, so a long list shows its first cards without waiting for the rest.
 */
export function useProgressiveCount(total: number, first = 48, step = 48): number {
  const [count, setCount] = useState(() => Math.min(total, first));
  useEffect(() => {
    if (count >= total) return;
    const frame = requestAnimationFrame(() => setCount((c) => Math.min(total, Math.max(c, first) + step)));
    return () => cancelAnimationFrame(frame);
  }, [count, total, first, step]);
  return Math.min(total, Math.max(count, Math.min(total, first)));
}
