// The library's card grid. A library holds hundreds of cards; mounting and laying out all of them
// kept the page busy for seconds after each open, so only the rows near the view are rendered. The
// rows use the grid's own column template, so they look as one grid does; a row's height is what
// it measured when last shown (kept for the window), else an estimate by kind.
import { measureElement, useVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { readWindowMemory, sectionStateKey, writeWindowMemory } from "@/lib/windowMemory";
import type { ListEntry } from "./librarySectionState";

const MIN_COLUMN = 264;
const GAP = 12;
const GRID = "grid grid-cols-[repeat(auto-fill,minmax(264px,1fr))] gap-3";
// A row's height before it was ever shown (a card's content is mostly fixed lines and a picture).
const ROW_ESTIMATE: Record<ListEntry["item"]["kind"], number> = { character: 320, scene: 330, prop: 310, wardrobe: 310 };

/** The columns `repeat(auto-fill, minmax(264px, 1fr))` with a 12 px gap makes of a width. */
export const gridColumns = (width: number) => Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP)));

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? null;
}

interface Layout {
  columns: number;
  /** The grid's top within the scrolling content. */
  top: number;
  scroller: HTMLElement | null;
  /** False where nothing is laid out (no view height): then every row is rendered. */
  laidOut: boolean;
}

export function CardGrid({ entries, projectId, sectionId, renderCard }: { entries: readonly ListEntry[]; projectId: string; sectionId: string; renderCard: (entry: ListEntry) => ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [layout, setLayout] = useState<Layout | null>(null);
  const heightsKey = sectionStateKey(projectId, sectionId, "cardRowHeights");
  const heights = useRef<Map<string, number>>(null as unknown as Map<string, number>);
  if (!heights.current) {
    heights.current = readWindowMemory<Map<string, number>>(heightsKey) ?? new Map();
    writeWindowMemory(heightsKey, heights.current);
  }

  // Measured before the first paint, after each render (what is above the grid may have moved it)
  // and whenever the grid's or the view's size changes.
  const measure = useRef(() => {});
  measure.current = () => {
    const element = ref.current;
    if (!element) return;
    const scroller = scrollParent(element);
    const columns = gridColumns(element.clientWidth);
    const top = scroller ? element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop : 0;
    const laidOut = !!scroller && scroller.clientHeight > 0;
    setLayout((old) => (old && old.columns === columns && Math.abs(old.top - top) < 1 && old.scroller === scroller && old.laidOut === laidOut ? old : { columns, top, scroller, laidOut }));
  };
  useLayoutEffect(() => measure.current());
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => measure.current());
    observer.observe(element);
    const scroller = scrollParent(element);
    if (scroller) observer.observe(scroller);
    return () => observer.disconnect();
  }, []);

  const columns = layout?.columns ?? 1;
  const rows = layout ? Math.ceil(entries.length / columns) : 0;
  const rowKey = (index: number) => `${columns}:${entries[index * columns]?.item.id ?? index}`;
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => layout?.scroller ?? null,
    estimateSize: (index) => heights.current.get(rowKey(index)) ?? ROW_ESTIMATE[entries[index * columns]?.item.kind ?? "character"],
    getItemKey: rowKey,
    measureElement: (element, entry, instance) => {
      const size = measureElement(element, entry, instance);
      const key = element.getAttribute("data-row-key");
      if (key && size > 0) heights.current.set(key, size);
      return size;
    },
    overscan: 2,
    gap: GAP,
    scrollMargin: layout?.top ?? 0,
    initialRect: { width: 0, height: typeof window === "undefined" ? 1000 : window.innerHeight },
    enabled: !!layout?.laidOut,
  });

  const row = (index: number) => entries.slice(index * columns, (index + 1) * columns);
  if (layout && !layout.laidOut) {
    return (
      <div ref={ref} className={GRID}>
        {entries.map(renderCard)}
      </div>
    );
  }
  return (
    <div ref={ref} style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
      {virtualizer.getVirtualItems().map((item) => (
        <div
          key={item.key}
          ref={virtualizer.measureElement}
          data-index={item.index}
          data-row-key={String(item.key)}
          className={GRID}
          style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${item.start - virtualizer.options.scrollMargin}px)` }}
        >
          {row(item.index).map(renderCard)}
        </div>
      ))}
    </div>
  );
}
