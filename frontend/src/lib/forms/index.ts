export { Field, fieldAttributes, useFieldControl, type FieldProps } from "./field";
export {
  Checkbox,
  controlClass,
  Input,
  NumberInput,
  RadioGroup,
  Select,
  Switch,
  Textarea,
  type InputProps,
  type NumberInputProps,
  type RadioGroupProps,
  type SelectOption,
  type SelectProps,
  type TextareaProps,
} from "./controls";
export { FormField, useZodForm, type FormFieldProps } from "./form";
