import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { i18n, initialUiLanguage } from "./index";
import { normalizeUiLanguage, translationLanguageOf } from "./language";
import { distributionProfile, type UiLanguage } from "@/lib/profile";

interface UiLanguageValue {
  uiLanguage: UiLanguage;
  changeUiLanguage(value: string): Promise<void>;
}

const UiLanguageContext = createContext<UiLanguageValue | null>(null);

export function UiLanguageProvider({ children }: { children: ReactNode }) {
  const [uiLanguage, setUiLanguage] = useState<UiLanguage>(() => normalizeUiLanguage(initialUiLanguage));
  const changeUiLanguage = useCallback(async (value: string) => {
    const next = normalizeUiLanguage(value, distributionProfile.region);
    await i18n.changeLanguage(translationLanguageOf(next));
    document.documentElement.lang = next;
    try {
      window.localStorage.setItem(distributionProfile.uiLanguageStorageKey, next);
    } catch (error) {
      console.warn("[region] Failed to store UI language", error);
    }
    setUiLanguage(next);
  }, []);
  // The language is one setting for every window: a change stored by another window applies here
  // at once (storage events reach only the other windows of the origin).
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== distributionProfile.uiLanguageStorageKey || !event.newValue) return;
      const next = normalizeUiLanguage(event.newValue, distributionProfile.region);
      void i18n.changeLanguage(translationLanguageOf(next)).then(() => {
        document.documentElement.lang = next;
        setUiLanguage(next);
      });
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);
  const value = useMemo(() => ({ uiLanguage, changeUiLanguage }), [uiLanguage, changeUiLanguage]);
  return <UiLanguageContext.Provider value={value}>{children}</UiLanguageContext.Provider>;
}

export function useUiLanguage(): UiLanguageValue {
  const value = useContext(UiLanguageContext);
  if (!value) throw new Error("useUiLanguage must be used within UiLanguageProvider");
  return value;
}
