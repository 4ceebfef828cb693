// Model choices of the workspace sections, read from the service's option groups.
import { useCallback } from "react";
import { pickByUiLanguage as pickForLanguage } from "@/i18n";
import { useUiLanguage } from "@/i18n/UiLanguageProvider";

export interface ModelOption {
  name: string;
  subtitle: string;
  description: string;
  service: string;
  task_code: string;
}

export const UNNAMED_MODEL = "未命名模型";

/** A switch of a model item: true, false, or undefined when it says neither. */
export function readSwitch(value: unknown): boolean | undefined {
  if (value === true || value === 1) return true;
  if (value === false || value === 0) return false;
  const text = typeof value === "string" ? value.trim().toLowerCase() : "";
  if (["true", "1", "yes", "y"].includes(text)) return true;
  if (["false", "0", "no", "n"].includes(text)) return false;
  return undefined;
}

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);

// The first field that is present and not empty; a text of blanks is chosen and then trims to "".
function firstOf(...values: unknown[]): string | undefined {
  for (const value of values) {
    if (value === undefined || value === null) continue;
    const textValue = typeof value === "string" ? value : typeof value === "number" || typeof value === "boolean" ? String(value) : "";
    if (textValue !== "") return textValue.trim();
  }
  return undefined;
}

function toModelOption(item: Record<string, unknown>): ModelOption | null {
  const value = isObject(item.value) ? item.value : {};
  const subtitle = firstOf(item.subtitle, value.subtitle, item.desc, item.service_desc, item.note, item.annotation) ?? "";
  const option: ModelOption = {
    name: firstOf(item.name, item.title, value.title, item.service) ?? UNNAMED_MODEL,
    subtitle,
    description: subtitle,
    service: firstOf(value.service, item.service, item.key, item.model_key) ?? "",
    task_code: firstOf(value.taskCode, value.task_code, item.task_code, item.taskCode) ?? "",
  };
  return option.service && option.task_code ? option : null;
}

export function readModelOptions(answer: unknown, group: string): ModelOption[] {
  let items: unknown[] = [];
  if (Array.isArray(answer)) items = answer;
  else if (isObject(answer)) {
    for (const key of [group, "t2i_character_dropdown", "i2i_character_dropdown"]) {
      if (Array.isArray(answer[key])) {
        items = answer[key] as unknown[];
        break;
      }
    }
  }
  return items.filter(isObject).map(toModelOption).filter((o): o is ModelOption => o !== null);
}

export const modelOptionKey = (option: Pick<ModelOption, "service" | "task_code" | "name">) =>
  [option.service, option.task_code, option.name].map((part) => String(part ?? "").trim()).join("::");

// Per window, in memory only.
const remembered = new Map<string, string>();

export function rememberedModelOptionKey(projectId: string): string {
  return remembered.get(String(projectId ?? "").trim()) ?? "";
}

export function rememberModelOptionKey(projectId: string, key: string): void {
  const id = String(projectId ?? "").trim();
  if (!id) return;
  const value = String(key ?? "").trim();
  if (value) remembered.set(id, value);
  else remembered.delete(id);
}

export interface ResolveModelOptions {
  projectId?: string | null;
  options: ModelOption[];
  preferredValue?: string | null;
}

export function resolveModelOptionKey({ projectId, options, preferredValue }: ResolveModelOptions): string {
  const keys = new Set(options.map(modelOptionKey));
  for (const candidate of [rememberedModelOptionKey(projectId ?? ""), String(preferredValue ?? "").trim()]) {
    if (candidate && keys.has(candidate)) return candidate;
  }
  return options.length ? modelOptionKey(options[0]) : "";
}

export function resolveModelOption(input: ResolveModelOptions): ModelOption | undefined {
  const key = resolveModelOptionKey(input);
  return input.options.find((option) => modelOptionKey(option) === key) ?? input.options[0];
}

const I2I_PROJECT_TYPES = new Set(["参考生图", "参考生图-new", "精品流程-流水线模式", "精品流程--流水线模式", "精品流程-流水线模式V2"]);

export function characterImageDropdownKey(projectType: string | null | undefined): "i2i_character_dropdown" | "t2i_character_dropdown" {
  return I2I_PROJECT_TYPES.has(String(projectType ?? "").trim()) ? "i2i_character_dropdown" : "t2i_character_dropdown";
}

export function coverImageDropdownGroup(sectionId: string | null | undefined): string {
  switch (sectionId) {
    case "text-image-cover":
      return "t2i_cover_image_model_dropdown";
    case "reference-image-cover":
      return "ref_cover_image_model_dropdown";
    case "reference-image-new-cover":
      return "ref_new_cover_image_model_dropdown";
    default:
      return "premium_pipeline_cover_image_model_dropdown";
  }
}

export type LanguageMode = "zh" | "en";

/** "en" only for a text that begins with lower-case "en". */
export const toLanguageMode = (language: string | null | undefined): LanguageMode => (typeof language === "string" && language.startsWith("en") ? "en" : "zh");

export function getLanguageModes(uiLanguage: string | null | undefined, distributionLanguage: string | null | undefined) {
  return { uiLanguageMode: toLanguageMode(uiLanguage), taskLanguageMode: toLanguageMode(distributionLanguage) };
}

export const pickByLanguageMode = (mode: LanguageMode, chinese: string, english: string) => (mode === "en" ? english : chinese);

/** The text of a Chinese/English pair for the user's current display language. */
export function usePickByUiLanguage(): (chinese: string, english: string) => string {
  const { uiLanguage } = useUiLanguage();
  return useCallback((chinese: string, english: string) => pickForLanguage(uiLanguage, chinese, english), [uiLanguage]);
}
