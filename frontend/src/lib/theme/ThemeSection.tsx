import { Monitor, Moon, Sun } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button, cn } from "@/lib/ui";
import { useTheme, type Theme } from "./ThemeProvider";

const OPTIONS: Array<{ theme: Theme; key: string; icon: typeof Sun }> = [
  { theme: "light", key: "settings.themeLight", icon: Sun },
  { theme: "dark", key: "settings.themeDark", icon: Moon },
  { theme: "system", key: "settings.themeSystem", icon: Monitor },
];

export function ThemeSection() {
  const { t } = useTranslation();
  const { theme, setTheme } = useTheme();
  return (
    <section className="grid gap-2">
      <h3 className="text-sm font-semibold">{t("settings.theme")}</h3>
      <p className="text-xs text-muted-foreground">{t("settings.themeHint")}</p>
      <div className="flex gap-2">
        {OPTIONS.map(({ theme: option, key, icon: Icon }) => (
          <Button
            key={option}
            size="sm"
            variant={theme === option ? "default" : "ghost"}
            className={cn(theme === option && "shadow")}
            aria-pressed={theme === option}
            data-theme-option={option}
            onClick={(event) => setTheme(option, { x: event.clientX, y: event.clientY })}
          >
            <Icon className="size-4" aria-hidden />
            {t(key)}
          </Button>
        ))}
      </div>
    </section>
  );
}
