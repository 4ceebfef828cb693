import * as CheckboxPrimitive from "@radix-ui/react-checkbox";
import * as RadioGroupPrimitive from "@radix-ui/react-radio-group";
import * as SelectPrimitive from "@radix-ui/react-select";
import * as SwitchPrimitive from "@radix-ui/react-switch";
import { Check, ChevronDown } from "lucide-react";
import { useEffect, useState, type ComponentPropsWithoutRef, type InputHTMLAttributes, type ReactNode, type Ref, type TextareaHTMLAttributes } from "react";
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

export interface SelectProps {
  value: string;
  onValueChange: (value: string) => void;
  options: readonly SelectOption[];
  placeholder?: ReactNode;
  disabled?: boolean;
  className?: string;
  "aria-label"?: string;
}

export function Select({ value, onValueChange, options, placeholder, disabled, className, ...aria }: SelectProps) {
  const control = useFieldControl();
  return (
    <SelectPrimitive.Root value={value || undefined} onValueChange={onValueChange} disabled={disabled ?? control?.disabled}>
      <SelectPrimitive.Trigger
        id={control?.id}
        aria-label={aria["aria-label"]}
        aria-describedby={control?.describedBy}
        aria-invalid={control?.invalid || undefined}
        className={cn(controlClass, "flex h-10 items-center justify-between gap-2 text-left", className)}
      >
        <SelectPrimitive.Value placeholder={placeholder} />
        <SelectPrimitive.Icon>
          <ChevronDown className="size-4 opacity-60" aria-hidden />
        </SelectPrimitive.Icon>
      </SelectPrimitive.Trigger>
      <SelectPrimitive.Portal>
        <SelectPrimitive.Content
          position="popper"
          sideOffset={4}
          data-floating-surface=""
          style={{ zIndex: 90 }}
          className="max-h-72 min-w-[var(--radix-select-trigger-width)] overflow-hidden rounded-lg border border-border bg-popover text-popover-foreground shadow-lg"
        >
          <SelectPrimitive.Viewport className="p-1">
            {options.map((option) => (
              <SelectPrimitive.Item
                key={option.value}
                value={option.value}
                disabled={option.disabled}
                className="relative flex cursor-default select-none items-center rounded-md py-1.5 pl-7 pr-2 text-sm outline-none data-[disabled]:opacity-50 data-[highlighted]:bg-accent"
              >
                <SelectPrimitive.ItemIndicator className="absolute left-2">
                  <Check className="size-4" aria-hidden />
                </SelectPrimitive.ItemIndicator>
                <SelectPrimitive.ItemText>{option.label}</SelectPrimitive.ItemText>
              </SelectPrimitive.Item>
            ))}
          </SelectPrimitive.Viewport>
        </SelectPrimitive.Content>
      </SelectPrimitive.Portal>
    </SelectPrimitive.Root>
  );
}

type CheckboxProps = Omit<ComponentPropsWithoutRef<typeof CheckboxPrimitive.Root>, "checked" | "onCheckedChange"> & {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
};

export function Checkbox({ className, checked, onCheckedChange, ...props }: CheckboxProps) {
  const control = useFieldControl();
  return (
    <CheckboxPrimitive.Root
      {...props}
      {...fieldAttributes(control, props)}
      checked={checked}
      onCheckedChange={(state) => onCheckedChange(state === true)}
      className={cn(
        "peer inline-flex size-4 shrink-0 items-center justify-center rounded-sm border border-primary bg-background focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:bg-primary data-[state=checked]:text-primary-foreground",
        className,
      )}
    >
      <CheckboxPrimitive.Indicator>
        <Check className="size-3" aria-hidden />
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  );
}

type SwitchProps = Omit<ComponentPropsWithoutRef<typeof SwitchPrimitive.Root>, "checked" | "onCheckedChange"> & {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
};

export function Switch({ className, ...props }: SwitchProps) {
  const control = useFieldControl();
  return (
    <SwitchPrimitive.Root
      {...props}
      {...fieldAttributes(control, props)}
      className={cn(
        "inline-flex h-5 w-9 shrink-0 cursor-pointer items-center rounded-full border-2 border-transparent bg-muted-foreground/40 transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:bg-primary",
        className,
      )}
    >
      <SwitchPrimitive.Thumb className="pointer-events-none block size-4 rounded-full bg-background shadow transition-transform data-[state=checked]:translate-x-4" />
    </SwitchPrimitive.Root>
  );
}

export interface RadioGroupProps {
  value: string;
  onValueChange: (value: string) => void;
  options: readonly SelectOption[];
  disabled?: boolean;
  orientation?: "horizontal" | "vertical";
  className?: string;
  "aria-label"?: string;
}

export function RadioGroup({ value, onValueChange, options, disabled, orientation = "horizontal", className, ...aria }: RadioGroupProps) {
  const control = useFieldControl();
  return (
    <RadioGroupPrimitive.Root
      value={value}
      onValueChange={onValueChange}
      disabled={disabled ?? control?.disabled}
      orientation={orientation}
      aria-label={aria["aria-label"]}
      aria-describedby={control?.describedBy}
      className={cn("flex gap-3", orientation === "vertical" && "flex-col", className)}
    >
      {options.map((option) => (
        <label key={option.value} className="flex cursor-pointer items-center gap-2 text-sm">
          <RadioGroupPrimitive.Item
            value={option.value}
            disabled={option.disabled}
            className="flex size-4 items-center justify-center rounded-full border border-primary bg-background focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
          >
            <RadioGroupPrimitive.Indicator className="block size-2 rounded-full bg-primary" />
          </RadioGroupPrimitive.Item>
          {option.label}
        </label>
      ))}
    </RadioGroupPrimitive.Root>
  );
}
