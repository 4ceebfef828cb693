// The library's card grid. A library holds hundreds of cards; mounting and laying out all of them
// kept the page busy for seconds after each open, so only the rows near the view are rendered: the
// first frame paints the rows in the view, the rows just past it come after that frame. The rows
// use the grid's own column template, so they look as one grid does; a row's height is what it
// measured when last shown (kept for the window), else an estimate by kind. The grid's layout is
// kept for the window too, so a grid shown again renders its rows in its first pass.
import { measureElement, useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { afterNextPaint } from "@/lib/afterPaint";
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
  /** The scrolling view's height, for the rows of a first pass before the view is observed. */
  viewHeight: number;
  /** False where nothing is laid out (no view height): then every row is rendered. */
  laidOut: boolean;
}

// Rows rendered past the view once the first frame is in.
const OVERSCAN = 2;

const layoutKeyOf = (projectId: string, sectionId: string) => sectionStateKey(projectId, sectionId, "cardGridLayout");

function measureLayout(element: HTMLElement): { layout: Layout; view: HTMLElement | null } {
  const view = scrollParent(element);
  const columns = gridColumns(element.clientWidth);
  const top = view ? element.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop : 0;
  const viewHeight = view?.clientHeight ?? 0;
  return { view, layout: { columns, top, viewHeight, laidOut: viewHeight > 0 } };
}

const sameLayout = (a: Layout, b: Layout) => a.columns === b.columns && Math.abs(a.top - b.top) < 1 && a.viewHeight === b.viewHeight && a.laidOut === b.laidOut;

/**
 * Measures, before its first paint, an element standing where the section's grid will stand (its
 * placeholder while the lists load), so that the grid's first pass already renders its rows.
 */
export function useGridLayoutAhead(ref: RefObject<HTMLElement | null>, projectId: string, sectionId: string): void {
  useLayoutEffect(() => {
    const key = layoutKeyOf(projectId, sectionId);
    if (!ref.current || readWindowMemory<Layout>(key)) return;
    const { layout } = measureLayout(ref.current);
    if (layout.laidOut) writeWindowMemory(key, layout);
  }, [ref, projectId, sectionId]);
}

export function CardGrid({ entries, projectId, sectionId, renderCard }: { entries: readonly ListEntry[]; projectId: string; sectionId: string; renderCard: (entry: ListEntry) => ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const layoutKey = layoutKeyOf(projectId, sectionId);
  const [layout, setLayout] = useState<Layout | null>(() => readWindowMemory<Layout>(layoutKey) ?? null);
  const scroller = useRef<HTMLElement | null>(null);
  const [overscan, setOverscan] = useState(0);
  useEffect(() => afterNextPaint(() => setOverscan(OVERSCAN), 500), []);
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
    const { layout: next, view } = measureLayout(element);
    scroller.current = view;
    setLayout((old) => {
      if (old && sameLayout(old, next)) return old;
      // Only a laid-out grid is worth a first pass from memory; one that is not renders every card.
      if (next.laidOut) writeWindowMemory(layoutKey, next);
      return next;
    });
  };
  useLayoutEffect(() => measure.current());
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => measure.current());
    observer.observe(element);
    const view = scrollParent(element);
    if (view) observer.observe(view);
    return () => observer.disconnect();
  }, []);

  const columns = layout?.columns ?? 1;
  const rows = layout ? Math.ceil(entries.length / columns) : 0;
  const rowKey = (index: number) => `${columns}:${entries[index * columns]?.item.id ?? index}`;
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => heights.current.get(rowKey(index)) ?? ROW_ESTIMATE[entries[index * columns]?.item.kind ?? "character"],
    getItemKey: rowKey,
    measureElement: (element, entry, instance) => {
      const size = measureElement(element, entry, instance);
      const key = element.getAttribute("data-row-key");
      if (key && size > 0) heights.current.set(key, size);
      return size;
    },
    overscan,
    gap: GAP,
    scrollMargin: layout?.top ?? 0,
    initialRect: { width: 0, height: layout?.viewHeight || (typeof window === "undefined" ? 1000 : window.innerHeight) },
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
