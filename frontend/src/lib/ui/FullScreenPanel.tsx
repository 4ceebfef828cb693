import { ArrowLeft } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { Button } from "./button";
import { cn } from "./cn";
import { DIALOG_LAYERS } from "./dialog";

export interface FullScreenPanelProps {
  isOpen: boolean;
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  autoFocusBack?: boolean;
  backLabel?: string;
  captureEscape?: boolean;
  trapFocus?: boolean;
  footer?: ReactNode;
  contentClassName?: string;
  portalContainer?: HTMLElement | null;
  inactive?: boolean;
}

const FADE_MS = 200;
const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Open panels that answer Escape, oldest first: one Escape closes only the newest.
const escapeStack: symbol[] = [];

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

function isMac(): boolean {
  return typeof document !== "undefined" && document.body.classList.contains("is-mac");
}

export function FullScreenPanel({
  isOpen,
  title,
  onClose,
  children,
  autoFocusBack = false,
  backLabel,
  captureEscape = false,
  trapFocus = false,
  footer,
  contentClassName,
  portalContainer,
  inactive = false,
}: FullScreenPanelProps) {
  const { t } = useTranslation();
  const [rendered, setRendered] = useState(isOpen);
  const [shown, setShown] = useState(false);
  const backRef = useRef<HTMLButtonElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    if (isOpen) {
      setRendered(true);
      const frame = requestAnimationFrame(() => setShown(true));
      return () => cancelAnimationFrame(frame);
    }
    setShown(false);
    const timer = setTimeout(() => setRendered(false), FADE_MS);
    return () => clearTimeout(timer);
  }, [isOpen]);

  useEffect(() => {
    if (!isOpen) return;
    const previous = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    return () => {
      document.body.style.overflow = previous;
    };
  }, [isOpen]);

  useEffect(() => {
    if (isOpen && autoFocusBack && !inactive && rendered) backRef.current?.focus();
  }, [isOpen, autoFocusBack, inactive, rendered]);

  useEffect(() => {
    if (!isOpen || inactive) return;
    const me = Symbol("panel");
    escapeStack.push(me);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || isEditableTarget(event.target)) return;
      if (escapeStack[escapeStack.length - 1] !== me) return;
      event.preventDefault();
      event.stopPropagation();
      onCloseRef.current();
    };
    window.addEventListener("keydown", onKey, captureEscape);
    return () => {
      window.removeEventListener("keydown", onKey, captureEscape);
      escapeStack.splice(escapeStack.indexOf(me), 1);
    };
  }, [isOpen, inactive, captureEscape]);

  if (!rendered) return null;

  const focusEdge = (edge: "first" | "last") => {
    const items = Array.from(bodyRef.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? []);
    (edge === "first" ? items[0] : items[items.length - 1])?.focus();
  };

  const panel = (
    <div
      role="dialog"
      aria-modal="true"
      className="fixed inset-0 flex flex-col bg-background text-foreground transition-opacity duration-200"
      style={{ zIndex: DIALOG_LAYERS.alert, opacity: shown ? 1 : 0 }}
      data-state={isOpen ? "open" : "closed"}
    >
      {trapFocus && <span tabIndex={0} aria-hidden data-focus-guard onFocus={() => focusEdge("last")} />}
      <div ref={bodyRef} className="flex min-h-0 flex-1 flex-col">
        {isMac() && <div className="h-7 shrink-0" data-drag-region />}
        <header className="flex h-16 shrink-0 items-center gap-3 border-b border-border px-4">
          <Button ref={backRef} variant="outline" size="icon" aria-label={backLabel ?? t("common.back", "返回")} onClick={() => onClose()}>
            <ArrowLeft className="size-4" aria-hidden />
          </Button>
          <h2 className="truncate text-lg font-semibold">{title}</h2>
        </header>
        <div className={cn("min-h-0 flex-1 overflow-y-auto", contentClassName)}>{children}</div>
        {footer && <footer className="flex shrink-0 items-center justify-end gap-2 border-t border-border px-4 py-3">{footer}</footer>}
      </div>
      {trapFocus && <span tabIndex={0} aria-hidden data-focus-guard onFocus={() => focusEdge("first")} />}
    </div>
  );
  return createPortal(panel, portalContainer ?? document.body);
}
