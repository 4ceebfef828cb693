// A plain textarea over a mirrored layer that paints the marks: typing, the caret, selection and
// scrolling stay the browser's own.
import { useLayoutEffect, useMemo, useRef, type CSSProperties, type TextareaHTMLAttributes } from "react";
import { cn } from "@/lib/ui";
import { highlightPieces } from "./promptHighlight";

export interface HighlightedTextareaProps extends Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "value" | "style"> {
  value: string;
  /** Shared by the textarea and the layer, so both wrap the same way. */
  textClassName?: string;
  style?: CSSProperties;
  layerTestId?: string;
}

export function HighlightedTextarea({ value, className, textClassName, style, layerTestId, onScroll, ...rest }: HighlightedTextareaProps) {
  const layer = useRef<HTMLDivElement>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const pieces = useMemo(() => highlightPieces(value), [value]);
  const follow = () => {
    if (!layer.current || !area.current) return;
    layer.current.scrollTop = area.current.scrollTop;
    layer.current.scrollLeft = area.current.scrollLeft;
  };
  // A new value can move the textarea's scroll position (typing at the end, a resize).
  useLayoutEffect(follow, [value]);
  const shared = cn("m-0 whitespace-pre-wrap break-words overflow-y-scroll", textClassName);
  return (
    <div className={cn("relative overflow-hidden rounded-md border border-border bg-background", className)}>
      <div ref={layer} aria-hidden className={cn(shared, "pointer-events-none absolute inset-0 select-none text-transparent")} data-testid={layerTestId}>
        {pieces.map((piece, index) =>
          piece.marked ? (
            <mark key={index} className="rounded-sm bg-amber-300/60 text-transparent dark:bg-amber-400/40">
              {piece.text}
            </mark>
          ) : (
            <span key={index}>{piece.text}</span>
          ),
        )}
        {/* A last empty line still takes its height. */}
        {"\n "}
      </div>
      <textarea
        ref={area}
        {...rest}
        value={value}
        onScroll={(event) => {
          follow();
          onScroll?.(event);
        }}
        className={cn(shared, "relative block w-full resize-y bg-transparent caret-foreground outline-none")}
        style={style}
      />
    </div>
  );
}
