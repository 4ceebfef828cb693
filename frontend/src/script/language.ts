// The section's languages: texts follow the user's interface language, the language code sent
// with a script follows the edition's.
import { useCallback } from "react";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import type { UiMode } from "./scriptText";

export type Pick = (zh: string, en: string) => string;

export function useScriptLanguage(): { ui: UiMode; p: Pick; languageCode: "en-US" | "zh-CN"; numberFormat: (n: number) => string } {
  const { uiLanguage, distributionLanguage } = useLumetraAuth();
  const ui: UiMode = String(uiLanguage ?? "").startsWith("en") ? "en" : "zh";
  const p = useCallback<Pick>((zh, en) => (ui === "en" ? en : zh), [ui]);
  const numberFormat = useCallback((n: number) => new Intl.NumberFormat(ui === "en" ? "en-US" : "zh-CN").format(n), [ui]);
  return { ui, p, languageCode: String(distributionLanguage ?? "").startsWith("en") ? "en-US" : "zh-CN", numberFormat };
}

export const TRANSLATION_LANGUAGES = [
  { value: "中文", zh: "中文", en: "Chinese" },
  { value: "英文", zh: "英文", en: "English" },
  { value: "西班牙语", zh: "西班牙语", en: "Spanish" },
  { value: "法语", zh: "法语", en: "French" },
  { value: "阿拉伯语", zh: "阿拉伯语", en: "Arabic" },
  { value: "葡萄牙语", zh: "葡萄牙语", en: "Portuguese" },
] as const;

export const translationLanguageOf = (value: string) => TRANSLATION_LANGUAGES.find((row) => row.value === value) ?? TRANSLATION_LANGUAGES[0];
