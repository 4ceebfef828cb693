import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import en from "./locales/en.json";
import zh from "./locales/zh.json";
import { readInitialUiLanguage, translationLanguageOf } from "./language";
import { distributionProfile } from "@/lib/profile";

export const initialUiLanguage = readInitialUiLanguage();

if (typeof document !== "undefined") {
  document.documentElement.lang = initialUiLanguage;
}

/** The shared texts; each feature adds its own namespace when its first view loads. */
export const COMMON_NAMESPACE = "common";
export const FEATURE_NAMESPACES = ["shell", "workspace", "assets", "storyboard", "redraw"] as const;
export type FeatureNamespace = (typeof FEATURE_NAMESPACES)[number];

void i18n.use(initReactI18next).init({
  resources: { zh: { [COMMON_NAMESPACE]: zh }, en: { [COMMON_NAMESPACE]: en } },
  ns: [COMMON_NAMESPACE],
  defaultNS: COMMON_NAMESPACE,
  // Keys keep their full path, so a feature's key is found in its namespace once loaded.
  fallbackNS: [...FEATURE_NAMESPACES],
  lng: translationLanguageOf(initialUiLanguage),
  fallbackLng: translationLanguageOf(distributionProfile.uiLanguage),
  supportedLngs: ["zh", "en"],
  interpolation: { escapeValue: false },
  initAsync: false,
});

/** Adds a feature's tables (zh and en hold the same keys); a second call changes nothing. */
export function registerNamespace(namespace: FeatureNamespace, tables: { zh: object; en: object }): void {
  if (i18n.hasResourceBundle("zh", namespace)) return;
  i18n.addResourceBundle("zh", namespace, tables.zh);
  i18n.addResourceBundle("en", namespace, tables.en);
}

/** The text of an inline zh/en pair in the current UI language. */
export function pair(zh: string, en: string): string {
  return translationLanguageOf(i18n.language) === "en" ? en : zh;
}

/** An English count that agrees with its number: "1 shot", "3 shots". */
export function countOf(n: number, one: string, other = `${one}s`): string {
  return `${n} ${n === 1 ? one : other}`;
}

export { i18n };
export * from "./language";
export * from "@/lib/profile";
export { translateStatusText } from "./statusText";
