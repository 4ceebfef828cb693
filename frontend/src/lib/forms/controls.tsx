// Text and number fields. Each kind of radix control is its own module, so a view that shows a
// checkbox does not load the select list.
import { useEffect, useState, type InputHTMLAttributes, type ReactNode, type Ref, type TextareaHTMLAttributes } from "react";
import { cn } from "../ui/cn";
import { fieldAttributes, useFieldControl } from "./field";

export const controlClass =
  "w-full rounded-md border border-border bg-background px-3 text-sm text-foreground outline-none transition-shadow placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-60 aria-[invalid=true]:border-destructive";

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  ref?: Ref<HTMLInputElement>;
}

export function Input({ className, ...props }: InputProps) {
  const control = useFieldControl();
  return <input {...props} {...fieldAttributes(control, props)} className={cn(controlClass, "h-10", className)} />;
}

export interface TextareaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  ref?: Ref<HTMLTextAreaElement>;
}

export function Textarea({ className, ...props }: TextareaProps) {
  const control = useFieldControl();
  return <textarea {...props} {...fieldAttributes(control, props)} className={cn(controlClass, "min-h-20 py-2", className)} />;
}

export interface NumberInputProps extends Omit<InputProps, "value" | "defaultValue" | "onChange" | "type" | "min" | "max"> {
  value: number | null;
  onChange: (value: number | null) => void;
  min?: number;
  max?: number;
  /** Whole numbers only. */
  integer?: boolean;
}

function parseNumber(text: string, integer: boolean): number | null | undefined {
  const cleaned = text.trim();
  if (cleaned === "") return null;
  if (!(integer ? /^-?\d+$/ : /^-?(\d+\.?\d*|\.\d+)$/).test(cleaned)) return undefined;
  const n = Number(cleaned);
  return Number.isFinite(n) ? n : undefined;
}

/** A number field that reports numbers (or null when empty) and keeps the value within min and max once left. */
export function NumberInput({ value, onChange, min, max, integer = false, onBlur, className, ...props }: NumberInputProps) {
  const [text, setText] = useState(value === null ? "" : String(value));
  useEffect(() => {
    setText((current) => (parseNumber(current, integer) === value ? current : value === null ? "" : String(value)));
  }, [value, integer]);
  const clamp = (n: number) => Math.min(max ?? Infinity, Math.max(min ?? -Infinity, n));
  return (
    <Input
      {...props}
      type="text"
      inputMode={integer ? "numeric" : "decimal"}
      value={text}
      className={className}
      onChange={(event) => {
        const next = event.target.value;
        setText(next);
        const parsed = parseNumber(next, integer);
        if (parsed !== undefined) onChange(parsed);
      }}
      onBlur={(event) => {
        const parsed = parseNumber(text, integer);
        if (parsed === undefined) setText(value === null ? "" : String(value));
        else if (parsed !== null && clamp(parsed) !== parsed) {
          setText(String(clamp(parsed)));
          onChange(clamp(parsed));
        }
        onBlur?.(event);
      }}
    />
  );
}

export interface SelectOption {
  value: string;
  label: ReactNode;
  disabled?: boolean;
}
