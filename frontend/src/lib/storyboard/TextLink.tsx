// The small links of the storyboard's reference lists: a text button and the dot between two.
import type { ButtonHTMLAttributes } from "react";
import { cn } from "@/lib/ui";

export type TextLinkTone = "default" | "primary" | "danger";

const TONES: Record<TextLinkTone, string> = {
  default: "text-blue-600 dark:text-blue-400",
  primary: "text-green-600 dark:text-green-400",
  danger: "text-red-600 dark:text-red-400",
};

export interface TextLinkButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  tone?: TextLinkTone;
}

export function TextLinkButton({ tone = "default", className, type, disabled, ...props }: TextLinkButtonProps) {
  return (
    <button
      type={type ?? "button"}
      disabled={disabled}
      data-tone={tone}
      className={cn(
        "inline p-0 text-xs underline-offset-2 hover:underline focus-visible:underline focus-visible:outline-none",
        "disabled:cursor-not-allowed disabled:text-muted-foreground disabled:no-underline",
        TONES[tone],
        className,
      )}
      {...props}
    />
  );
}

export function LinkSeparator({ className }: { className?: string }) {
  return (
    <span aria-hidden="true" className={cn("mx-1 select-none text-xs text-muted-foreground", className)}>
      ·
    </span>
  );
}
