// Grey placeholders while lists load; each block's pulse starts a little later than the one before.
import { useRef } from "react";
import { cn } from "@/lib/ui";
import { useGridLayoutAhead } from "./CardGrid";

const delay = (index: number) => ({ animationDelay: `${index * 80}ms` });

/** The library's grid while it loads; it stands where the grid will, and measures its place for it. */
export function AssetGridSkeleton({ count = 8, projectId, sectionId }: { count?: number; projectId: string; sectionId: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useGridLayoutAhead(ref, projectId, sectionId);
  return (
    <div ref={ref} className="grid grid-cols-[repeat(auto-fill,minmax(264px,1fr))] gap-3" aria-busy="true">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="h-[290px] animate-pulse rounded-lg bg-muted" style={delay(i)} data-testid="asset-skeleton" />
      ))}
    </div>
  );
}

export function ListSkeleton({ rows = 6 }: { rows?: number }) {
  return (
    <div className="flex flex-col gap-2" aria-busy="true">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="h-12 animate-pulse rounded-md bg-muted" style={delay(i)} />
      ))}
    </div>
  );
}

export function TreeSkeleton({ rows = 6, nested = false }: { rows?: number; nested?: boolean }) {
  return (
    <div className="flex flex-col gap-2" aria-busy="true">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className={cn("h-8 animate-pulse rounded bg-muted", nested && i > 0 && i % 3 !== 0 && "ml-6")} style={delay(i)} />
      ))}
    </div>
  );
}
