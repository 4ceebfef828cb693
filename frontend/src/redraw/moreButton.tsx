import { MoreHorizontal } from "lucide-react";
import { Button, type ButtonProps } from "@/lib/ui";
import { rt } from "./texts";

/** An episode card's "more" button, before and after its menu's code has loaded. */
export function MoreButton(props: Omit<ButtonProps, "size" | "variant" | "className" | "aria-label">) {
  return (
    <Button
      size="icon"
      variant="ghost"
      className="size-7"
      aria-label={rt("delete.more")}
      {...props}
      onClick={(e) => {
        e.stopPropagation();
        props.onClick?.(e);
      }}
    >
      <MoreHorizontal className="size-4" aria-hidden />
    </Button>
  );
}
