import { ChevronDown, Coins, UserRound } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { translationLanguageOf } from "@/i18n";
import { errorText } from "@/lib/errors";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { Button, cn, toast } from "@/lib/ui";
import { openCreditsDetailWindow, openRechargeWindow } from "@/lib/windows/openers";
import { formatCredits, LOW_CREDIT_THRESHOLD } from "./accountSummary";

export interface AccountMenuProps {
  onOpenSettings: () => void;
  username: string | null;
  credits: number | null;
  parentUsername: string | null;
  parentCredits: number | null;
  creditsLoading: boolean;
  onCheckUpdate: () => void;
  onInstallUpdate?: () => void;
  isCheckingUpdate: boolean;
  isInstallingUpdate: boolean;
  hasUpdate: boolean;
  availableVersion?: string;
  updateNotes?: string;
  onOpenProjectsRoot: () => void;
  onOpenUserAgreement: () => void;
  onOpenPrivacyPolicy: () => void;
}

function Credits({ value, loading, label }: { value: number | null; loading: boolean; label: string }) {
  const low = value !== null && value <= LOW_CREDIT_THRESHOLD;
  return (
    <span className={cn("inline-flex items-center gap-1", low && "text-amber-600")} data-low-credits={low || undefined} aria-label={label}>
      <Coins className="size-3.5" aria-hidden />
      {loading ? label : formatCredits(value)}
    </span>
  );
}

export function AccountMenu(props: AccountMenuProps) {
  const { i18n } = useTranslation();
  const auth = useLumetraAuth();
  const t = i18n.getFixedT(translationLanguageOf(auth.uiLanguage));
  const [open, setOpen] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);
  const info = (auth.userInfo ?? {}) as Record<string, unknown>;
  const fromInfo = ["nickName", "nickname", "username", "userName"].map((k) => info[k]).find((v) => typeof v === "string" && v.trim()) as string | undefined;
  const name = props.username?.trim() || fromInfo?.trim() || t("common.user");
  const creditsText = (value: number | null) => (props.creditsLoading ? t("common.loading") : formatCredits(value));
  const updateLabel =
    props.hasUpdate && props.availableVersion
      ? t("settings.updateTo", { version: props.availableVersion })
      : props.hasUpdate
        ? t("settings.updateBadge")
        : props.isCheckingUpdate || props.isInstallingUpdate
          ? t("app.checkingUpdates")
          : t("app.checkUpdates");
  const choose = (fn: () => void) => () => {
    setOpen(false);
    fn();
  };
  const logout = async () => {
    if (loggingOut) return;
    setLoggingOut(true);
    try {
      await auth.logout();
    } catch (error) {
      toast.error(errorText(error));
    } finally {
      setLoggingOut(false);
    }
  };
  // The openers report their own failures.
  const windowOpener = (fn: () => Promise<void>) => choose(() => void fn().catch(() => undefined));
  return (
    <div className="relative" ref={ref}>
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        className="flex max-w-[186px] items-center gap-2 rounded-full border border-border px-2 py-1 text-sm"
      >
        <UserRound className="size-5 shrink-0" aria-hidden />
        <span className="truncate">{name}</span>
        <ChevronDown className="size-4 shrink-0" aria-hidden />
      </button>
      {open && (
        <div role="menu" className="absolute left-0 top-full z-40 mt-2 flex w-[252px] flex-col gap-2 rounded-xl border border-border bg-popover p-3 shadow-lg">
          <div className="flex items-center gap-2">
            <UserRound className="size-8" aria-hidden />
            <div className="flex min-w-0 flex-col text-sm">
              <div className="flex items-center gap-2">
                <span className="truncate font-medium">{name}</span>
                {props.parentUsername && <Credits value={props.credits} loading={props.creditsLoading} label={creditsText(props.credits)} />}
              </div>
              {props.parentUsername ? (
                <div className="flex items-center gap-1 text-xs">
                  <span className="truncate">{props.parentUsername}</span>
                  <span className="rounded bg-muted px-1">{t("projects.workspace.parentAccount")}</span>
                  <Credits value={props.parentCredits} loading={props.creditsLoading} label={creditsText(props.parentCredits)} />
                </div>
              ) : (
                <div className="flex items-center gap-1 text-xs">
                  {t("projects.accountCredits")}
                  <Credits value={props.credits} loading={props.creditsLoading} label={creditsText(props.credits)} />
                </div>
              )}
            </div>
          </div>
          <div className="grid grid-cols-2 gap-2">
            <Button size="sm" onClick={windowOpener(openRechargeWindow)}>
              {t("projects.workspace.recharge")}
            </Button>
            <Button size="sm" variant="outline" onClick={windowOpener(openCreditsDetailWindow)}>
              {t("projects.creditTransactions")}
            </Button>
          </div>
          <MenuItem onClick={choose(props.onOpenSettings)}>{t("common.settings")}</MenuItem>
          <MenuItem
            disabled={props.isCheckingUpdate || props.isInstallingUpdate}
            onClick={choose(() => (props.hasUpdate && props.onInstallUpdate ? props.onInstallUpdate() : props.onCheckUpdate()))}
          >
            {updateLabel}
          </MenuItem>
          <MenuItem onClick={choose(props.onOpenProjectsRoot)}>{t("app.openDirectory")}</MenuItem>
          <MenuItem onClick={choose(props.onOpenUserAgreement)}>{t("login.userAgreement")}</MenuItem>
          <MenuItem onClick={choose(props.onOpenPrivacyPolicy)}>{t("login.privacyPolicy")}</MenuItem>
          <MenuItem className="text-red-600" onClick={() => void logout()}>
            {loggingOut ? t("app.loggingOut") : t("app.logout")}
          </MenuItem>
        </div>
      )}
    </div>
  );
}

function MenuItem({ children, onClick, disabled, className }: { children: React.ReactNode; onClick: () => void; disabled?: boolean; className?: string }) {
  return (
    <button type="button" role="menuitem" disabled={disabled} onClick={onClick} className={cn("rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent disabled:opacity-50", className)}>
      {children}
    </button>
  );
}
