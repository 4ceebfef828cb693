import { distributionProfile, type Region, type TranslationLanguage, type UiLanguage } from "@/lib/profile";

export function normalizeRegion(value: unknown): Region {
  return typeof value === "string" && value.trim().toUpperCase() === "EN" ? "EN" : "CN";
}

export function regionLanguage(region: Region): UiLanguage {
  return region === "EN" ? "en-US" : "zh-CN";
}

export function normalizeUiLanguage(value: unknown, region: Region = distributionProfile.region): UiLanguage {
  const trimmed = typeof value === "string" ? value.trim() : "";
  if (trimmed === "en-US" || trimmed === "zh-CN") return trimmed;
  return regionLanguage(region);
}

export function isEnglish(language: string | null | undefined): boolean {
  return (language ?? "").toLowerCase().startsWith("en");
}

export function translationLanguageOf(language: string | null | undefined): TranslationLanguage {
  return isEnglish(language) ? "en" : "zh";
}

/** The English text for an English language, else the Chinese one. */
export function pickByUiLanguage(language: string | null | undefined, chinese: string, english: string): string {
  return isEnglish(language) ? english : chinese;
}

/** The stored UI language, or the region's when storage is unreadable. */
export function readInitialUiLanguage(): UiLanguage {
  const region = distributionProfile.region;
  try {
    return normalizeUiLanguage(window.localStorage.getItem(distributionProfile.uiLanguageStorageKey), region);
  } catch {
    console.warn("[region] Failed to read stored UI language");
    return regionLanguage(region);
  }
}
