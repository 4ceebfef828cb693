import "@/workspace/i18n";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { translationLanguageOf } from "@/i18n";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";

/** The translation function of the signed-in session's UI language, and that language. */
export function useWorkspaceT() {
  const { i18n } = useTranslation();
  const { uiLanguage } = useLumetraAuth();
  const t = useMemo(() => i18n.getFixedT(translationLanguageOf(uiLanguage)), [i18n, uiLanguage]);
  return { t, uiLanguage: uiLanguage ?? "zh-CN" };
}
