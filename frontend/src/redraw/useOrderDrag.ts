// Reordering episodes by a long press and drag: where the dragged card would drop, and the new
// draft order when it is let go.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { moveName } from "./redrawModel";

export interface OrderDrag {
  name: string;
  x: number;
  y: number;
  drop: number | null;
}

// A press this long starts a drag; a shorter one is a click.
const PRESS_MS = 200;

export function useOrderDrag(options: { enabled: boolean; draftOrder: string[]; setDraftOrder(update: (order: string[]) => string[]): void }) {
  const { enabled, draftOrder, setDraftOrder } = options;
  const [drag, setDrag] = useState<OrderDrag | null>(null);
  const pressTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cardRefs = useRef(new Map<string, HTMLElement>());

  const dropPosition = (clientY: number, dragged: string): number => {
    const rest = draftOrder.filter((n) => n !== dragged);
    for (let i = 0; i < rest.length; i++) {
      const el = cardRefs.current.get(rest[i]);
      if (!el) continue;
      const box = el.getBoundingClientRect();
      if (clientY < box.top + box.height / 2) return i;
    }
    return rest.length;
  };

  const cardRef = (name: string) => (el: HTMLElement | null) => {
    if (el) cardRefs.current.set(name, el);
    else cardRefs.current.delete(name);
  };

  const onCardPointerDown = (event: ReactPointerEvent<HTMLElement>, name: string) => {
    if (!enabled || event.button !== 0) return;
    const target = event.currentTarget;
    target.setPointerCapture?.(event.pointerId);
    const { clientX, clientY } = event;
    pressTimer.current = setTimeout(() => setDrag({ name, x: clientX, y: clientY, drop: dropPosition(clientY, name) }), PRESS_MS);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLElement>) => {
    if (!drag) return;
    setDrag({ ...drag, x: event.clientX, y: event.clientY, drop: dropPosition(event.clientY, drag.name) });
  };
  const endPress = (commit: boolean) => {
    if (pressTimer.current) clearTimeout(pressTimer.current);
    pressTimer.current = null;
    if (drag && commit && drag.drop !== null) setDraftOrder((o) => moveName(o, drag.name, drag.drop as number));
    setDrag(null);
  };

  return { drag, cardRef, onCardPointerDown, onPointerMove, endPress, cancelDrag: () => setDrag(null) };
}
