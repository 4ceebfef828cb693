// The window's own drag-and-drop of files: "over" highlights the area under the pointer, "drop"
// adds the paths to it (else to the last highlighted one), "leave" clears the highlight.
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { getCurrentWindow, isHosted, type DragDropEvent } from "@/host";

type Area = "whitelist" | "reference";

function inside(element: HTMLElement | null, x: number, y: number): boolean {
  if (!element) return false;
  const r = element.getBoundingClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

/** The area a position falls in; the position is tried as given and divided by the pixel ratio. */
export function areaAt(areas: Record<Area, HTMLElement | null>, position: { x: number; y: number }, whitelistUsable: boolean, ratio: number): Area | null {
  const points = [position, { x: position.x / (ratio || 1), y: position.y / (ratio || 1) }];
  for (const { x, y } of points) {
    if (inside(areas.reference, x, y)) return "reference";
    if (whitelistUsable && inside(areas.whitelist, x, y)) return "whitelist";
  }
  return null;
}

export function useWindowDrops(areas: MutableRefObject<Record<Area, HTMLElement | null>>, whitelistUsable: boolean, onDrop: (area: Area, paths: string[]) => void): Area | null {
  const [target, setTarget] = useState<Area | null>(null);
  const last = useRef<Area | null>(null);
  const latest = useRef({ whitelistUsable, onDrop });
  latest.current = { whitelistUsable, onDrop };
  useEffect(() => {
    if (!isHosted()) return;
    let remove: (() => void) | undefined;
    let live = true;
    const handle = (event: DragDropEvent) => {
      const ratio = typeof window !== "undefined" ? window.devicePixelRatio : 1;
      const area = areaAt(areas.current, event.position, latest.current.whitelistUsable, ratio);
      if (event.type === "leave") {
        setTarget(null);
        return;
      }
      if (event.type === "over") {
        if (area) last.current = area;
        setTarget(area);
        return;
      }
      const chosen = area ?? last.current;
      setTarget(null);
      if (chosen && event.paths.length) latest.current.onDrop(chosen, event.paths);
    };
    getCurrentWindow()
      .onDragDropEvent(handle)
      .then(
        (unlisten) => {
          if (live) remove = unlisten;
          else unlisten();
        },
        () => undefined,
      );
    return () => {
      live = false;
      remove?.();
    };
  }, [areas]);
  return target;
}
