// The account menu's button and its credit figure, shared by the header (before the menu's code has
// loaded) and the menu itself.
import { Coins } from "lucide-react";
import type { ButtonHTMLAttributes, Ref } from "react";
import { formatCredits, LOW_CREDIT_THRESHOLD } from "@/lib/accountBalance";
import { cn } from "@/lib/ui";
import type { useWorkspaceT } from "./useWorkspaceT";

type T = ReturnType<typeof useWorkspaceT>["t"];

export interface AccountMenuProps {
  username: string | null;
  own: number | null;
  parentName: string | null;
  parent: number | null;
  loading: boolean;
  t: T;
}

export function CreditsValue({ value, loading, t }: { value: number | null; loading: boolean; t: T }) {
  const low = !loading && value !== null && value <= LOW_CREDIT_THRESHOLD;
  return (
    <span className={cn("tabular-nums", low && "text-amber-600")} data-low-credits={low || undefined}>
      {loading ? t("common.loading") : formatCredits(value)}
    </span>
  );
}

/** What the menu shows of the account: names, the figure on the button and its spoken label. */
export function accountMenuModel({ username, own, parentName, parent, loading, t }: AccountMenuProps) {
  const isChild = parentName !== null || parent !== null;
  const name = username?.trim() || "";
  const shownName = isChild ? parentName || t("projects.workspace.mainAccount") : name || t("projects.workspace.notSignedIn");
  const shownCredits = isChild ? parent : own;
  const creditsWord = isChild ? t("projects.workspace.mainCreditsWord") : t("projects.workspace.creditsWord");
  const valueText = loading ? t("common.loading") : shownCredits === null ? t("projects.workspace.creditsUnavailable") : formatCredits(shownCredits);
  const accessible = [t("projects.workspace.account"), name || t("projects.workspace.notSignedIn"), `${creditsWord} ${valueText}`].join(t("projects.workspace.labelSeparator"));
  return { isChild, name, shownName, shownCredits, accessible };
}

type ButtonProps = AccountMenuProps & Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type" | "className"> & { ref?: Ref<HTMLButtonElement> };

export function AccountMenuButton({ username, own, parentName, parent, loading, t, ...button }: ButtonProps) {
  const { isChild, name, shownName, shownCredits, accessible } = accountMenuModel({ username, own, parentName, parent, loading, t });
  return (
    <button type="button" aria-label={accessible} data-testid="account-menu" className="flex items-center gap-2 rounded-md px-2 py-1 text-left hover:bg-muted" {...button}>
      <span className="flex size-8 items-center justify-center rounded-full bg-primary text-sm font-semibold text-primary-foreground" aria-hidden>
        {name ? name.charAt(0).toUpperCase() : "?"}
      </span>
      <span className="flex flex-col leading-tight">
        <span className="flex items-center gap-1 text-sm font-medium">
          {name || t("projects.workspace.notSignedIn")}
          {isChild && <span className="rounded bg-muted px-1 text-[10px]">{t("projects.workspace.subAccount")}</span>}
        </span>
        <span className="flex items-center gap-1 text-xs text-muted-foreground" data-testid="account-credits">
          <Coins className="size-3" aria-hidden />
          {isChild && <span>{shownName}</span>}
          <CreditsValue value={shownCredits} loading={loading} t={t} />
        </span>
      </span>
    </button>
  );
}
