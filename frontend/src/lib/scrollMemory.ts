// Scroll offsets of a container and of the scrollable elements inside it, kept per scope key for the
// life of the page, so that a view shown again comes back where it was.
import { useCallback, useEffect, useRef } from "react";

type Offsets = { left: number; top: number };

const MAX_SCOPES = 80;
const MAX_ENTRIES = 80;
const MAX_RESTORE_ATTEMPTS = 10;
const CANDIDATES =
  "[data-scroll-preserve-id], [data-testid], [aria-label], textarea, .scroll-overlay, .overflow-y-auto, .overflow-y-scroll, .overflow-x-auto, .overflow-x-scroll";

// Map order is use order for scopes (least recent first) and insertion order for entries.
const scopes = new Map<string, Map<string, Offsets>>();

function touchScope(key: string): Map<string, Offsets> {
  let scope = scopes.get(key);
  if (scope) scopes.delete(key);
  else scope = new Map();
  scopes.set(key, scope);
  while (scopes.size > MAX_SCOPES) scopes.delete(scopes.keys().next().value as string);
  return scope;
}

/** Forgets every scope (tests). */
export function resetScrollMemory(): void {
  scopes.clear();
}

/** The saved offsets of a scope, for inspection. */
export function scrollMemoryEntries(key: string): ReadonlyMap<string, Offsets> | undefined {
  return scopes.get(key);
}

export function candidateElements(container: HTMLElement): HTMLElement[] {
  const out: HTMLElement[] = [container];
  const seen = new Set<Element>(out);
  for (const el of container.querySelectorAll<HTMLElement>(CANDIDATES)) {
    if (!seen.has(el)) {
      seen.add(el);
      out.push(el);
    }
  }
  return out;
}

export function elementKey(container: HTMLElement, el: HTMLElement): string {
  if (el === container) return "root";
  const preserve = el.getAttribute("data-scroll-preserve-id");
  if (preserve !== null) return `id:${preserve}`;
  const test = el.getAttribute("data-testid");
  if (test !== null) return `test:${test}`;
  const aria = el.getAttribute("aria-label");
  if (aria !== null) return `aria:${aria}`;
  const steps: string[] = [];
  let node: Element | null = el;
  while (node && node !== container) {
    const tag = node.tagName.toLowerCase();
    let index = 0;
    for (let sib = node.previousElementSibling; sib; sib = sib.previousElementSibling) if (sib.tagName === node.tagName) index++;
    steps.unshift(`${tag}:${index}`);
    node = node.parentElement;
  }
  return `path:${steps.join(">")}`;
}

function isScrollable(el: HTMLElement): boolean {
  if (el.scrollTop > 0 || el.scrollLeft > 0) return true;
  const style = typeof getComputedStyle === "function" ? getComputedStyle(el) : null;
  const scrolls = (value: string | undefined) => value === "auto" || value === "scroll" || value === "overlay";
  if (scrolls(style?.overflowY) && el.scrollHeight - el.clientHeight > 1) return true;
  return scrolls(style?.overflowX) && el.scrollWidth - el.clientWidth > 1;
}

function save(scope: Map<string, Offsets>, container: HTMLElement, el: HTMLElement, preserveExistingZero: boolean): void {
  if (!container.contains(el) || !isScrollable(el)) return;
  const key = elementKey(container, el);
  const offsets = { left: el.scrollLeft, top: el.scrollTop };
  if (preserveExistingZero && offsets.left === 0 && offsets.top === 0 && scope.has(key)) return;
  scope.set(key, offsets);
  while (scope.size > MAX_ENTRIES) scope.delete(scope.keys().next().value as string);
}

function clampSaved(value: number, max: number): number {
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.min(value, Math.max(0, max));
}

/** Writes the saved offsets back; true when anything changed. */
export function restoreScrollPositions(key: string, container: HTMLElement): boolean {
  const scope = scopes.get(key);
  if (!scope || scope.size === 0) return false;
  let changed = false;
  for (const el of candidateElements(container)) {
    const saved = scope.get(elementKey(container, el));
    if (!saved) continue;
    const top = clampSaved(saved.top, el.scrollHeight - el.clientHeight);
    const left = clampSaved(saved.left, el.scrollWidth - el.clientWidth);
    if (el.scrollTop !== top) {
      el.scrollTop = top;
      changed = true;
    }
    if (el.scrollLeft !== left) {
      el.scrollLeft = left;
      changed = true;
    }
  }
  return changed;
}

function nextFrame(job: () => void): () => void {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(job);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(job, 0);
  return () => clearTimeout(id);
}

function attach(key: string, container: HTMLElement): () => void {
  let restoring = false;
  let attempts = 0;
  let pending: (() => void) | null = null;
  let settle: (() => void) | null = null;
  const schedule = (job: () => void) => {
    if (pending) return;
    pending = nextFrame(() => {
      pending = null;
      job();
    });
  };
  const attempt = (retry: boolean) => {
    attempts++;
    if (restoreScrollPositions(key, container)) {
      restoring = true;
      settle?.();
      settle = nextFrame(() => {
        settle = null;
        restoring = false;
      });
      return;
    }
    if (retry && attempts < MAX_RESTORE_ATTEMPTS) schedule(() => attempt(true));
  };
  attempt(true);
  const observer = typeof MutationObserver === "function" ? new MutationObserver(() => schedule(() => attempt(false))) : null;
  observer?.observe(container, { childList: true, subtree: true });
  const onScroll = (event: Event) => {
    if (restoring) return;
    const target = event.target === document ? document.scrollingElement : event.target;
    if (target instanceof HTMLElement) save(touchScope(key), container, target, false);
  };
  container.addEventListener("scroll", onScroll, true);
  return () => {
    observer?.disconnect();
    container.removeEventListener("scroll", onScroll, true);
    pending?.();
    pending = null;
    settle?.();
    settle = null;
    const scope = touchScope(key);
    for (const el of candidateElements(container)) save(scope, container, el, true);
  };
}

/** A ref setter for a scroll container whose offsets are kept under `scopeKey`; nothing without a key. */
export function useScrollPositionKeeper(scopeKey: string | null | undefined): (element: HTMLElement | null) => void {
  const detach = useRef<(() => void) | null>(null);
  const key = scopeKey || null;
  const setRef = useCallback(
    (el: HTMLElement | null) => {
      detach.current?.();
      detach.current = null;
      if (el && key) detach.current = attach(key, el);
    },
    [key],
  );
  useEffect(
    () => () => {
      detach.current?.();
      detach.current = null;
    },
    [],
  );
  return setRef;
}
