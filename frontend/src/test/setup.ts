import "@testing-library/jest-dom/vitest";
import { cleanup, configure, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach } from "vitest";

const shownToast = () => (typeof document === "undefined" ? null : document.querySelector("[data-sonner-toast]"));

afterEach(async () => {
  // A toast still shown has timers that outlive the view; ended here they run while the test window
  // exists, not after the file has torn it down ("window is not defined").
  if (shownToast()) {
    toast.dismiss();
    await waitFor(() => {
      if (shownToast()) throw new Error("a toast is still shown");
    });
  }
  cleanup();
});

// Window views load lazily; the first import of a view's modules can be slow on a busy machine.
configure({ asyncUtilTimeout: 15_000 });

// jsdom has no media queries; the page reads the colour-scheme preference.
if (typeof window !== "undefined" && typeof window.matchMedia !== "function") {
  Object.defineProperty(window, "matchMedia", {
    configurable: true,
    writable: true,
    value: (query: string) => ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
      addListener: () => undefined,
      removeListener: () => undefined,
      dispatchEvent: () => false,
    }),
  });
}

// jsdom lays nothing out and has no ResizeObserver; Radix controls measure themselves with it.
if (typeof globalThis.ResizeObserver !== "function") {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
}
