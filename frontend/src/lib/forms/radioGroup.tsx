import * as RadioGroupPrimitive from "@radix-ui/react-radio-group";
import { cn } from "../ui/cn";
import type { SelectOption } from "./controls";
import { useFieldControl } from "./field";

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
