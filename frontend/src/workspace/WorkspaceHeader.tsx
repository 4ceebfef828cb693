// The workspace window's header: the product, the way back, the project's name and chips, and the
// window's buttons. A memo of its own, so that choosing a section does not redraw it.
import { ArrowLeft, Coins, FolderOpen, RefreshCw, Settings2 } from "lucide-react";
import { memo, useEffect, useRef, useState, type ComponentType } from "react";
import { errorText } from "@/lib/errors";
import { distributionProfile } from "@/lib/profile";
import { Button, cn, toast } from "@/lib/ui";
import { deferredModule, menuStandInProps, useDeferredTrigger } from "@/lib/ui/deferred";
import { openRechargeWindow } from "@/lib/windows/openers";
import { AccountMenuButton, type AccountMenuProps } from "./accountMenuButton";
import { useFittingChips } from "./useFittingChips";
import type { WorkspaceUpdateButtonProps } from "./workspaceParts";
import type { useWorkspaceT } from "./useWorkspaceT";

type T = ReturnType<typeof useWorkspaceT>["t"];

/** The window's handlers behind the header's buttons; the same object for the window's life. */
export interface WorkspaceHeaderActions {
  refresh(): void;
  openFolder(): void;
  backToList(): void;
  editConfig(): void;
}

interface WorkspaceHeaderProps {
  t: T;
  version: string;
  projectName: string;
  chips: string[];
  refreshing: boolean;
  actions: WorkspaceHeaderActions;
  UpdateButton?: ComponentType<WorkspaceUpdateButtonProps>;
  hasUpdate: boolean;
  availableVersion?: string;
  isInstallingUpdate: boolean;
  onInstallUpdate?: () => void;
  username: string | null;
  own: number | null;
  parentName: string | null;
  parent: number | null;
  creditsLoading: boolean;
}

const NO_UPDATE_ACTION = () => undefined;

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => (typeof window === "undefined" ? 1440 : window.innerWidth));
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return width;
}

/** How many chips show beside the type at a window width. */
export function visibleChipCount(width: number, total: number): number {
  if (width >= 1440) return total;
  if (width >= 1050) return Math.min(total, 2);
  return Math.min(total, 1);
}

// The header's account menu: its button shows at once, the menu's code loads at the member's first
// input in the window (and a press made before it arrives opens the menu once it has).
const accountDropdown = deferredModule(() => import("./AccountMenuDropdown"));

function AccountMenu(props: AccountMenuProps) {
  const trigger = useDeferredTrigger(accountDropdown, { opens: true });
  if (trigger.loaded) return <trigger.loaded.AccountMenuDropdown {...props} defaultOpen={trigger.pressed} />;
  return <AccountMenuButton {...props} {...menuStandInProps(trigger)} />;
}

export const WorkspaceHeader = memo(function WorkspaceHeader({
  t,
  version,
  projectName,
  chips,
  refreshing,
  actions,
  UpdateButton,
  hasUpdate,
  availableVersion,
  isInstallingUpdate,
  onInstallUpdate,
  username,
  own,
  parentName,
  parent,
  creditsLoading,
}: WorkspaceHeaderProps) {
  const width = useWindowWidth();
  const chipList = useRef<HTMLUListElement>(null);
  const visible = useFittingChips(chipList, visibleChipCount(width, chips.length), `${width}\u0000${chips.join("\u0000")}`);
  const hidden = chips.slice(visible);
  return (
    <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-border bg-card pr-4">
      <div className="flex w-[184px] shrink-0 items-center gap-2 px-4">
        <img src="/icon.png" alt="" className="size-7 rounded" onError={(e) => ((e.target as HTMLImageElement).style.display = "none")} />
        <div className="flex min-w-0 flex-col leading-tight">
          <span className="truncate text-sm font-semibold">{distributionProfile.productName}</span>
          <span className="text-[11px] text-muted-foreground" data-testid="app-version">
            v{version || "--"}
          </span>
        </div>
      </div>
      <Button size="sm" variant="ghost" title={t("projects.workspace.backToList")} onClick={actions.backToList}>
        <ArrowLeft className="size-4" aria-hidden />
        {t("projects.workspace.backToList")}
      </Button>
      {/* Name and chips give way to the buttons and never run under them: the name keeps its width up to 40 % and then truncates (full text in the tooltip); chips keep their whole label and wrap to a second line rather than cut it. */}
      <div className="flex min-w-0 flex-1 items-center gap-2 overflow-hidden">
        <h1 className="min-w-[4rem] max-w-[40%] shrink-0 truncate text-base font-semibold" title={projectName} data-testid="workspace-project-name" data-member-content>
          {projectName}
        </h1>
        <ul ref={chipList} className="flex max-h-[52px] min-w-0 flex-wrap items-center gap-1 overflow-hidden text-xs" data-testid="project-chips">
          {chips.slice(0, visible).map((chip, index) => (
            <li
              key={`${index}-${chip}`}
              title={chip}
              className={cn("shrink-0 whitespace-nowrap rounded-full border border-border px-2 py-0.5", index === 0 && "border-primary/40 bg-primary/10 text-primary")}
            >
              {chip}
            </li>
          ))}
          {hidden.length > 0 && (
            <li className="shrink-0">
              <button
                type="button"
                className="whitespace-nowrap rounded-full border border-border px-2 py-0.5"
                title={hidden.join(" · ")}
                aria-label={`${t("projects.workspace.moreAttributes")}${t("projects.workspace.labelColon")}${hidden.join(t("projects.workspace.listSeparator"))}`}
              >
                +{hidden.length}
              </button>
            </li>
          )}
        </ul>
      </div>
      <div className="flex shrink-0 items-center gap-2">
        <Button size="sm" variant="outline" disabled={refreshing} onClick={actions.refresh} aria-label={t("projects.workspace.refresh")}>
          <RefreshCw className={cn("size-4", refreshing && "animate-spin")} aria-hidden />
          {t("projects.workspace.refresh")}
        </Button>
        <Button size="sm" variant="outline" onClick={actions.openFolder}>
          <FolderOpen className="size-4" aria-hidden />
          {t("projects.workspace.openFolder")}
        </Button>
        <Button size="sm" variant="outline" onClick={actions.editConfig}>
          <Settings2 className="size-4" aria-hidden />
          {t("projects.workspace.editConfig")}
        </Button>
        {UpdateButton && <UpdateButton hasUpdate={hasUpdate} availableVersion={availableVersion} isInstalling={isInstallingUpdate} onInstallUpdate={onInstallUpdate ?? NO_UPDATE_ACTION} />}
        <span className="h-6 w-px bg-border" aria-hidden />
        <Button size="sm" onClick={() => void openRechargeWindow().catch((error) => toast.error(errorText(error)))}>
          <Coins className="size-4" aria-hidden />
          {t("projects.workspace.recharge")}
        </Button>
        <AccountMenu username={username} own={own} parentName={parentName} parent={parent} loading={creditsLoading} t={t} />
      </div>
    </header>
  );
});
