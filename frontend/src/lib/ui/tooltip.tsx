import { Slot } from "@radix-ui/react-slot";
import type { ReactNode } from "react";
import { deferredModule, useDeferredTrigger } from "./deferred";

export interface TooltipProps {
  content: ReactNode;
  children: ReactNode;
  side?: "top" | "right" | "bottom" | "left";
  /** Without content the trigger is shown alone. */
  disabled?: boolean;
}

const parts = deferredModule(() => import("./tooltipParts"));

const hasContent = ({ content, disabled }: TooltipProps) => !disabled && content !== null && content !== undefined && content !== "";

/** A hint shown on hover and keyboard focus; the child must accept a ref (a button, a span). */
export function Tooltip(props: TooltipProps) {
  const { loaded, ref } = useDeferredTrigger(parts);
  if (!hasContent(props)) return <>{props.children}</>;
  if (loaded) return <loaded.Tooltip {...props} />;
  return <Slot ref={ref}>{props.children}</Slot>;
}
