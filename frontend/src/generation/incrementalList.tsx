// Long task histories render a page of cards at a time; the next page follows when the end of the
// shown part scrolls into view.
import { useEffect, useRef, useState } from "react";

const PAGE = 48;

export function useIncrementalList<T>(items: readonly T[]): { shown: readonly T[]; sentinel: (el: HTMLElement | null) => void } {
  const [count, setCount] = useState(PAGE);
  const observer = useRef<IntersectionObserver | null>(null);
  useEffect(() => () => observer.current?.disconnect(), []);
  const sentinel = (el: HTMLElement | null) => {
    observer.current?.disconnect();
    if (!el || typeof IntersectionObserver === "undefined") return;
    observer.current = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setCount((c) => c + PAGE);
    });
    observer.current.observe(el);
  };
  return { shown: items.length > count ? items.slice(0, count) : items, sentinel };
}
