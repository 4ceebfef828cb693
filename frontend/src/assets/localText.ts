// Texts of an asset sub-feature kept in its own zh/en tables, picked by the current UI language.
import { i18n, translationLanguageOf } from "@/i18n";

type Table = Record<string, string>;

export function localTexts<T extends Table>(zh: T, en: Table) {
  return (key: keyof T & string, values: Record<string, string | number> = {}): string => {
    const table = translationLanguageOf(i18n.language) === "en" ? en : zh;
    const template = table[key] ?? zh[key] ?? key;
    return template.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
  };
}
