// The asset library's texts, in assets/locales, picked by the current interface language.
import { i18n, registerNamespace } from "@/i18n";
import en from "./locales/en.json";
import zh from "./locales/zh.json";

registerNamespace("assets", { zh, en });

/** The text of a dotted key of the assets tables with its {{values}} filled in. */
export function ta(key: string, values: Record<string, string | number> = {}): string {
  return i18n.t(key, { ns: "assets", ...values });
}

export const isEnglishUi = () => i18n.language?.startsWith("en") ?? false;
