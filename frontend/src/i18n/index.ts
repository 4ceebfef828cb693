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

void i18n.use(initReactI18next).init({
  resources: { zh: { translation: zh }, en: { translation: en } },
  lng: translationLanguageOf(initialUiLanguage),
  fallbackLng: translationLanguageOf(distributionProfile.uiLanguage),
  supportedLngs: ["zh", "en"],
  interpolation: { escapeValue: false },
  initAsync: false,
});

export { i18n };
export * from "./language";
export * from "@/lib/profile";
export { translateStatusText } from "./statusText";
