import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import { cn } from "./cn";
import { FLOATING_Z, surface } from "./floating";
import type { TooltipProps } from "./tooltip";


/** A hint shown on hover and keyboard focus; the child must accept a ref (a button, a span). */
export function Tooltip({ content, children, side = "top", disabled }: TooltipProps) {
  if (disabled || content === null || content === undefined || content === "") return <>{children}</>;
  return (
    <TooltipPrimitive.Provider delayDuration={300}>
      <TooltipPrimitive.Root>
        <TooltipPrimitive.Trigger asChild>{children}</TooltipPrimitive.Trigger>
        <TooltipPrimitive.Portal>
          <TooltipPrimitive.Content
            side={side}
            sideOffset={4}
            data-floating-surface=""
            style={{ zIndex: FLOATING_Z }}
            className={cn(surface, "max-w-xs px-2 py-1 text-xs")}
          >
            {content}
          </TooltipPrimitive.Content>
        </TooltipPrimitive.Portal>
      </TooltipPrimitive.Root>
    </TooltipPrimitive.Provider>
  );
}
