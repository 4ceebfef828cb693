// Code a view shows only on the member's hover, focus or press (tooltips, menus) loads at the
// member's first pointer movement or key press in the window, not with the view: the first view
// carries none of it, and it is there before a hover or press can ask for it.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type PointerEvent, type RefObject } from "react";

const FIRST_INPUT = ["pointermove", "pointerdown", "keydown", "touchstart"] as const;

export interface DeferredModule<T> {
  /** Starts the load (once; a failed load may be started again). */
  start(): void;
  /** Starts the load at the member's first pointer movement, press or key in the window. */
  arm(): void;
  get(): T | null;
  subscribe(listener: () => void): () => void;
}

export function deferredModule<T>(load: () => Promise<T>): DeferredModule<T> {
  let loaded: T | null = null;
  let pending: Promise<void> | null = null;
  const listeners = new Set<() => void>();
  let armed = false;
  const module: DeferredModule<T> = {
    arm() {
      if (armed || loaded) return;
      armed = true;
      const fire = () => {
        FIRST_INPUT.forEach((type) => window.removeEventListener(type, fire, true));
        armed = false;
        module.start();
      };
      FIRST_INPUT.forEach((type) => window.addEventListener(type, fire, { capture: true, passive: true }));
    },
    start() {
      pending ??= load().then(
        (value) => {
          loaded = value;
          listeners.forEach((listener) => listener());
        },
        () => {
          pending = null;
        },
      );
    },
    get: () => loaded,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return module;
}

/** The module once loaded, else null; the load starts at the member's first input. */
export function useDeferredModule<T>(module: DeferredModule<T>): T | null {
  const loaded = useSyncExternalStore(module.subscribe, module.get, module.get);
  useEffect(() => {
    if (!loaded) module.arm();
  }, [loaded, module]);
  return loaded;
}

/** Whether the member is on an element now (pointer over it, or focus inside it). */
function inUse(element: Element | null): boolean {
  if (!element) return false;
  return element.matches(":hover") || element.contains(document.activeElement);
}

export interface DeferredTrigger<T> {
  /** The loaded module once the full part may take the trigger over, else null. */
  loaded: T | null;
  /** Whether the member pressed the stand-in trigger: the full part then opens at once. */
  pressed: boolean;
  /** For the stand-in trigger (an element that the full part renders the same way). */
  ref: RefObject<HTMLElement | null>;
  onPointerDown(event: PointerEvent): void;
  onKeyDown(event: KeyboardEvent): void;
}

/** The props of a menu's stand-in button: closed, as the menu's own trigger renders, answering a press. */
export function menuStandInProps<T>(trigger: DeferredTrigger<T>) {
  return {
    ref: trigger.ref as RefObject<HTMLButtonElement | null>,
    "aria-haspopup": "menu" as const,
    "aria-expanded": false,
    "data-state": "closed",
    onPointerDown: trigger.onPointerDown,
    onKeyDown: trigger.onKeyDown,
  };
}

/**
 * A stand-in trigger until the part's code has loaded. The full part takes over when the member is
 * not on the trigger (so a focus or an open list is not lost) or at once after a press on it, which
 * it then answers by opening.
 */
export function useDeferredTrigger<T>(module: DeferredModule<T>, { opens = false }: { opens?: boolean } = {}): DeferredTrigger<T> {
  const loaded = useDeferredModule(module);
  const ref = useRef<HTMLElement | null>(null);
  // A part mounted after the load starts whole; one mounted before it waits for the load.
  const [ready, setReady] = useState(() => module.get() !== null);
  const [pressed, setPressed] = useState(false);
  useEffect(() => {
    if (!loaded || ready) return;
    const element = ref.current;
    if (pressed || !element || !inUse(element)) {
      setReady(true);
      return;
    }
    const settle = () => setTimeout(() => !inUse(element) && setReady(true));
    element.addEventListener("pointerleave", settle);
    element.addEventListener("focusout", settle);
    return () => {
      element.removeEventListener("pointerleave", settle);
      element.removeEventListener("focusout", settle);
    };
  }, [loaded, ready, pressed]);
  const press = () => {
    setPressed(true);
    module.start();
  };
  return {
    loaded: ready ? loaded : null,
    pressed,
    ref,
    onPointerDown(event) {
      if (opens && event.button === 0 && !event.ctrlKey) {
        event.preventDefault();
        press();
      }
    },
    onKeyDown(event) {
      if (opens && (event.key === "Enter" || event.key === " " || event.key === "ArrowDown")) {
        event.preventDefault();
        press();
      }
    },
  };
}
