// The account menu itself, loaded at the member's first input in the workspace window.
import { Monitor, Moon, Sun } from "lucide-react";
import type { ReactNode } from "react";
import { LOW_CREDIT_THRESHOLD } from "@/lib/accountBalance";
import { errorText } from "@/lib/errors";
import { useTheme, type Theme } from "@/lib/theme/ThemeProvider";
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger, toast } from "@/lib/ui";
import { openCreditsDetailWindow, openRechargeWindow } from "@/lib/windows/openers";
import { accountMenuModel, AccountMenuButton, CreditsValue, type AccountMenuProps } from "./accountMenuButton";

export function AccountMenuDropdown({ defaultOpen, ...props }: AccountMenuProps & { defaultOpen?: boolean }) {
  const { own, parent, loading, t } = props;
  const { theme, setTheme } = useTheme();
  const { isChild, name, shownName } = accountMenuModel(props);
  const themes: Array<[Theme, string, ReactNode]> = [
    ["light", t("projects.workspace.themeLight"), <Sun key="l" className="size-4" aria-hidden />],
    ["dark", t("projects.workspace.themeDark"), <Moon key="d" className="size-4" aria-hidden />],
    ["system", t("projects.workspace.themeSystem"), <Monitor key="s" className="size-4" aria-hidden />],
  ];
  const ownLow = own !== null && own <= LOW_CREDIT_THRESHOLD;
  const opener = (open: () => Promise<void>) => () => void open().catch((error) => toast.error(errorText(error)));
  return (
    <DropdownMenu defaultOpen={defaultOpen}>
      <DropdownMenuTrigger asChild>
        <AccountMenuButton {...props} />
      </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="w-72 p-3 text-sm">
          <div className="flex items-center justify-between gap-2">
            <span className="flex items-center gap-2">
              <span className="rounded bg-muted px-1 text-[10px]">{isChild ? t("projects.workspace.subAccount") : t("projects.workspace.mainAccount")}</span>
              <span className="font-medium">{name || t("projects.workspace.notSignedIn")}</span>
            </span>
            <span>
              <CreditsValue value={own} loading={loading} t={t} />
              {ownLow && <span className="sr-only">{t("projects.workspace.lowCredits")}</span>}
            </span>
          </div>
          {isChild && (
            <div className="mt-2 flex items-center justify-between gap-2">
              <span className="flex items-center gap-2">
                <span className="rounded bg-muted px-1 text-[10px]">{t("projects.workspace.mainAccount")}</span>
                <span>{shownName}</span>
              </span>
              <CreditsValue value={parent} loading={loading} t={t} />
            </div>
          )}
          <DropdownMenuSeparator />
          <div className="text-xs text-muted-foreground">{t("projects.workspace.appearance")}</div>
          <div className="mt-1 grid grid-cols-3 gap-1">
            {themes.map(([value, label, icon]) => (
              <Button key={value} size="sm" variant={theme === value ? "default" : "outline"} aria-pressed={theme === value} onClick={() => setTheme(value)}>
                {icon}
                {label}
              </Button>
            ))}
          </div>
          <DropdownMenuSeparator />
          <div className="grid grid-cols-2 gap-2">
            <DropdownMenuItem asChild onSelect={opener(openRechargeWindow)}>
              <Button size="sm">{t("projects.workspace.recharge")}</Button>
            </DropdownMenuItem>
            <DropdownMenuItem asChild onSelect={opener(openCreditsDetailWindow)}>
              <Button size="sm" variant="outline">
                {t("projects.workspace.creditDetails")}
              </Button>
            </DropdownMenuItem>
          </div>
        </DropdownMenuContent>
    </DropdownMenu>
  );
}
