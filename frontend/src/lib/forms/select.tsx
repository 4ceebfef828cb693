import * as SelectPrimitive from "@radix-ui/react-select";
import { Check, ChevronDown } from "lucide-react";
import { useState, type ReactNode } from "react";
import { cn } from "../ui/cn";
import { controlClass, type SelectOption } from "./controls";
import { useFieldControl } from "./field";

export interface SelectProps {
  value: string;
  onValueChange: (value: string) => void;
  options: readonly SelectOption[];
  placeholder?: ReactNode;
  disabled?: boolean;
  className?: string;
  "aria-label"?: string;
}

/**
 * A closed list is mounted only once the member reaches for the select (hover, focus or opening
 * it): the primitive renders a closed list into a detached fragment in two more commits, which a
 * view with selects would pay before its first frame. The shown text is the chosen option's label.
 */
export function Select({ value, onValueChange, options, placeholder, disabled, className, ...aria }: SelectProps) {
  const control = useFieldControl();
  const [open, setOpen] = useState(false);
  const [reached, setReached] = useState(false);
  const reach = () => setReached(true);
  return (
    <SelectPrimitive.Root value={value || undefined} onValueChange={onValueChange} open={open} onOpenChange={setOpen} disabled={disabled ?? control?.disabled}>
      <SelectPrimitive.Trigger
        onPointerEnter={reach}
        onFocus={reach}
        id={control?.id}
        aria-label={aria["aria-label"]}
        aria-describedby={control?.describedBy}
        aria-invalid={control?.invalid || undefined}
        className={cn(controlClass, "flex h-10 items-center justify-between gap-2 text-left", className)}
      >
        <SelectPrimitive.Value placeholder={placeholder}>{options.find((option) => option.value === value)?.label}</SelectPrimitive.Value>
        <SelectPrimitive.Icon>
          <ChevronDown className="size-4 opacity-60" aria-hidden />
        </SelectPrimitive.Icon>
      </SelectPrimitive.Trigger>
      {open || reached ? (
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
      ) : null}
    </SelectPrimitive.Root>
  );
}
