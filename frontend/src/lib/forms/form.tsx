import { zodResolver } from "@hookform/resolvers/zod";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  Controller,
  useForm,
  type Control,
  type ControllerRenderProps,
  type FieldPath,
  type FieldValues,
  type UseFormProps,
  type UseFormReturn,
} from "react-hook-form";
import type { z } from "zod";
import { Field } from "./field";

/**
 * A form checked by a zod schema. Schema messages are translation keys, so the
 * errors follow the UI language when it changes.
 */
export function useZodForm<Schema extends z.ZodType<FieldValues, FieldValues>>(
  schema: Schema,
  options: Omit<UseFormProps<z.input<Schema>, unknown, z.output<Schema>>, "resolver"> = {},
): UseFormReturn<z.input<Schema>, unknown, z.output<Schema>> {
  return useForm<z.input<Schema>, unknown, z.output<Schema>>({ mode: "onTouched", ...options, resolver: zodResolver(schema) as never });
}

export interface FormFieldProps<V extends FieldValues, N extends FieldPath<V>> {
  control: Control<V, unknown, never> | Control<V>;
  name: N;
  label: ReactNode;
  hint?: ReactNode;
  required?: boolean;
  disabled?: boolean;
  inline?: boolean;
  className?: string;
  render: (field: ControllerRenderProps<V, N>) => ReactNode;
}

/** A Field bound to one value of a react-hook-form form; its error is the schema's translated message. */
export function FormField<V extends FieldValues, N extends FieldPath<V>>({ control, name, render, ...field }: FormFieldProps<V, N>) {
  const { t } = useTranslation();
  return (
    <Controller
      control={control as Control<V>}
      name={name}
      render={({ field: bound, fieldState }) => (
        <Field {...field} error={fieldState.error?.message ? t(fieldState.error.message) : undefined}>
          {render(bound)}
        </Field>
      )}
    />
  );
}
