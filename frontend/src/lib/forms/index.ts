export { Field, fieldAttributes, useFieldControl, type FieldProps } from "./field";
export { controlClass, Input, NumberInput, Textarea, type InputProps, type NumberInputProps, type SelectOption, type TextareaProps } from "./controls";
export { Select, type SelectProps } from "./select";
export { Checkbox } from "./checkbox";
export { Switch } from "./switch";
export { RadioGroup, type RadioGroupProps } from "./radioGroup";
export { FormField, useZodForm, type FormFieldProps } from "./form";
