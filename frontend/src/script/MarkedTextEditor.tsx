// A plain text area over a mirror of its text that colours the split markers.
import { useRef, type ReactNode } from "react";
import { cn } from "@/lib/ui";

const MARKERS = /(---分割标记\d+---)|(---\d+(?:字分割|[ \t]+words?[ \t]+split)---)/g;

function highlighted(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  let last = 0;
  for (const m of text.matchAll(MARKERS)) {
    const at = m.index ?? 0;
    if (at > last) out.push(text.slice(last, at));
    out.push(
      <mark key={at} data-marker={m[1] ? "episode" : "length"} className={m[1] ? "rounded bg-amber-200/80 text-transparent dark:bg-amber-500/40" : "rounded bg-sky-200/80 text-transparent dark:bg-sky-500/40"}>
        {m[0]}
      </mark>,
    );
    last = at + m[0].length;
  }
  out.push(text.slice(last));
  // A trailing line feed needs a character after it to take up its line.
  out.push(" ");
  return out;
}

const SHARED = "whitespace-pre-wrap break-words px-3 py-2 font-mono text-sm leading-6";

export function MarkedTextEditor({
  value,
  onChange,
  placeholder,
  disabled,
  label,
  className,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  label: string;
  className?: string;
}) {
  const mirror = useRef<HTMLDivElement>(null);
  return (
    <div className={cn("relative min-h-0 overflow-hidden rounded-md border border-border bg-background", className)}>
      <div ref={mirror} aria-hidden className={cn(SHARED, "pointer-events-none absolute inset-0 overflow-hidden text-transparent")}>
        {highlighted(value)}
      </div>
      <textarea
        aria-label={label}
        data-testid="script-import-text"
        value={value}
        disabled={disabled}
        placeholder={placeholder}
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
        onScroll={(event) => {
          if (mirror.current) mirror.current.scrollTop = event.currentTarget.scrollTop;
        }}
        className={cn(SHARED, "relative h-full w-full resize-none bg-transparent text-foreground outline-none placeholder:text-muted-foreground disabled:opacity-60")}
      />
    </div>
  );
}
