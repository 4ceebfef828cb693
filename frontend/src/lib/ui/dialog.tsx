import * as DialogPrimitive from "@radix-ui/react-dialog";
import type { ComponentPropsWithoutRef, ReactNode } from "react";
import { cn } from "./cn";

/** Stacking layers of modal surfaces, low to high; the full-window panel uses `alert`. */
export const DIALOG_LAYERS = { base: 50, nested: 60, alert: 70, top: 80 } as const;
export type DialogLayer = keyof typeof DIALOG_LAYERS;

export const Dialog = DialogPrimitive.Root;
export const DialogTitle = DialogPrimitive.Title;
export const DialogDescription = DialogPrimitive.Description;
export const DialogClose = DialogPrimitive.Close;

interface DialogContentProps extends ComponentPropsWithoutRef<typeof DialogPrimitive.Content> {
  layer?: DialogLayer;
  zIndex?: number;
  children: ReactNode;
}

/** A modal surface that never closes on a click outside it. */
export function DialogContent({ layer = "base", zIndex, className, children, style, ...props }: DialogContentProps) {
  const z = zIndex ?? DIALOG_LAYERS[layer];
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay className="fixed inset-0 bg-black/50" style={{ zIndex: z }} />
      <DialogPrimitive.Content
        {...props}
        onPointerDownOutside={(event) => event.preventDefault()}
        onInteractOutside={(event) => event.preventDefault()}
        style={{ ...style, zIndex: z }}
        className={cn(
          "fixed left-1/2 top-1/2 grid w-full max-w-lg -translate-x-1/2 -translate-y-1/2 gap-4 rounded-lg border border-border bg-background p-6 text-foreground shadow-lg",
          className,
        )}
      >
        {children}
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}
