import { Globe } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/ui/cn";
import { useUiLanguage } from "./UiLanguageProvider";
import type { UiLanguage } from "@/lib/profile";

const LANGUAGES: Array<{ value: UiLanguage; key: string }> = [
  { value: "zh-CN", key: "settings.languageChinese" },
  { value: "en-US", key: "settings.languageEnglish" },
];

export function LanguageSwitcher({ compact = false }: { compact?: boolean }) {
  const { t } = useTranslation();
  const { uiLanguage, changeUiLanguage } = useUiLanguage();
  return (
    <div role="group" aria-label={t("settings.language")} className="inline-flex items-center gap-1 rounded-md border border-border p-0.5">
      {!compact && <Globe className="ml-1 size-4 text-muted-foreground" aria-hidden />}
      {LANGUAGES.map(({ value, key }) => {
        const active = uiLanguage === value;
        return (
          <button
            key={value}
            type="button"
            aria-pressed={active}
            data-language={value}
            className={cn(
              "rounded px-2 py-1 text-xs transition-colors",
              compact ? "min-w-12" : "min-w-20",
              active ? "bg-primary text-primary-foreground" : "hover:bg-accent",
            )}
            onClick={() => {
              changeUiLanguage(value).catch((error) => console.error("[language] switch failed", error));
            }}
          >
            {t(key)}
          </button>
        );
      })}
    </div>
  );
}

export function LanguageSection() {
  const { t } = useTranslation();
  return (
    <section className="grid gap-2">
      <h3 className="text-sm font-semibold">{t("settings.language")}</h3>
      <p className="text-xs text-muted-foreground">{t("settings.languageHint")}</p>
      <LanguageSwitcher />
    </section>
  );
}
