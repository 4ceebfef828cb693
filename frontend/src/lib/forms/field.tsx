import * as LabelPrimitive from "@radix-ui/react-label";
import { createContext, useContext, useId, type ReactNode } from "react";
import { cn } from "../ui/cn";

interface FieldControl {
  id: string;
  describedBy: string | undefined;
  invalid: boolean;
  disabled: boolean;
}

const FieldContext = createContext<FieldControl | null>(null);

/** The id, description and validity a control inside a Field takes. */
export function useFieldControl(): FieldControl | null {
  return useContext(FieldContext);
}

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  required?: boolean;
  disabled?: boolean;
  /** Labels beside the control (checkbox, switch) instead of above it. */
  inline?: boolean;
  className?: string;
  children: ReactNode;
}

/** A labelled control with a hint and an error line; the error replaces the hint. */
export function Field({ label, hint, error, required, disabled = false, inline = false, className, children }: FieldProps) {
  const id = useId();
  const hasError = error !== undefined && error !== null && error !== false && error !== "";
  const messageId = `${id}-message`;
  const hasMessage = hasError || (hint !== undefined && hint !== null && hint !== "");
  const control: FieldControl = { id, describedBy: hasMessage ? messageId : undefined, invalid: hasError, disabled };
  const labelNode = (
    <LabelPrimitive.Root htmlFor={id} className={cn("text-sm", inline ? "cursor-pointer" : "font-medium", disabled && "opacity-60")}>
      {label}
      {required && <span aria-hidden className="ml-0.5 text-destructive">*</span>}
    </LabelPrimitive.Root>
  );
  return (
    <FieldContext.Provider value={control}>
      <div className={cn("flex flex-col gap-1.5", className)} data-field="">
        {inline ? (
          <div className="flex items-center gap-2">
            {children}
            {labelNode}
          </div>
        ) : (
          <>
            {labelNode}
            {children}
          </>
        )}
        {hasMessage && (
          <p id={messageId} role={hasError ? "alert" : undefined} className={cn("text-xs", hasError ? "text-destructive" : "text-muted-foreground")}>
            {hasError ? error : hint}
          </p>
        )}
      </div>
    </FieldContext.Provider>
  );
}

/** The attributes a native control inside a Field gets; its own props win. */
export function fieldAttributes(control: FieldControl | null, own: { id?: string; disabled?: boolean; "aria-describedby"?: string; "aria-invalid"?: unknown }) {
  if (!control) return {};
  return {
    id: own.id ?? control.id,
    disabled: own.disabled ?? (control.disabled || undefined),
    "aria-describedby": own["aria-describedby"] ?? control.describedBy,
    "aria-invalid": (own["aria-invalid"] as boolean | undefined) ?? (control.invalid || undefined),
  };
}
