// The header's chips that would fall past the list's rows fold into its "+N" chip: the width rule
// counts chips, and longer (English) labels can need a third row that the list's height cuts off.
import { useLayoutEffect, useState, type RefObject } from "react";

export function useFittingChips(list: RefObject<HTMLElement | null>, wanted: number, layoutKey: string): number {
  const [fit, setFit] = useState({ layoutKey, count: wanted });
  const count = fit.layoutKey === layoutKey ? Math.min(fit.count, wanted) : wanted;
  useLayoutEffect(() => {
    const element = list.current;
    if (!element || count <= 1) return;
    const bottom = element.getBoundingClientRect().bottom;
    const cut = [...element.children].some((item) => item.getBoundingClientRect().bottom > bottom + 0.5);
    // One chip fewer each pass, before the frame is painted, until the "+N" chip and the rest fit.
    if (cut) setFit({ layoutKey, count: count - 1 });
  }, [list, count, layoutKey]);
  return count;
}
