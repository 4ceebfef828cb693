import "@/shell/i18n";
import { Download } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { relaunch } from "@/host";
import { isEnglish, translationLanguageOf } from "@/i18n";
import { activeRemoteTaskRegistry, isAgedOut, isOtherMembersTask, isTerminalStatus, type RemoteTaskRecord } from "@/lib/tasks/activeTasks";
import { memberIdOf } from "../recharge/fuelPacks";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, Spinner, toast } from "@/lib/ui";
import { pickReleaseNotes } from "./releaseNotes";
import { useUpdate } from "./UpdateProvider";

export interface UpdateSafety {
  canUpdate: boolean;
  blockReason: null | "active-remote-task" | "status-check-failed";
  activeTasks: RemoteTaskRecord[];
}

const MISSING_TASK_TEXT = "任务不存在";

/**
 * Whether the registered remote tasks allow an update. Only the signed-in member's tasks count
 * (entries without a member count for everyone); a task the service no longer knows has ended, and
 * one that cannot be queried holds the update only until it ages out.
 */
export async function checkUpdateSafety(memberId = ""): Promise<UpdateSafety> {
  const tasks = activeRemoteTaskRegistry.list().filter((task) => !isOtherMembersTask(task, memberId));
  if (tasks.length === 0) return { canUpdate: true, blockReason: null, activeTasks: [] };
  // Only with tasks open does the check need the task client.
  const { getTaskService } = await import("@/lib/tasks/taskServices");
  const client = await getTaskService({ timeout: 15 });
  let failed = false;
  const remaining = (
    await Promise.all(
      tasks.map(async (task) => {
        try {
          const status = await client.get_task_status(task.taskNo);
          if (isTerminalStatus(status.status)) {
            activeRemoteTaskRegistry.remove(task.taskNo);
            return null;
          }
          return task;
        } catch (error) {
          if (String(error instanceof Error ? error.message : error).includes(MISSING_TASK_TEXT) || isAgedOut(task)) {
            activeRemoteTaskRegistry.remove(task.taskNo);
            return null;
          }
          failed = true;
          return task;
        }
      }),
    )
  ).filter((t): t is RemoteTaskRecord => t !== null);
  if (remaining.length === 0) return { canUpdate: true, blockReason: null, activeTasks: [] };
  return { canUpdate: false, blockReason: failed ? "status-check-failed" : "active-remote-task", activeTasks: remaining };
}

/** The main window's update actions: check with toast, install, and the guarded confirmation. */
export function useUpdateFlows() {
  const { t } = useTranslation();
  const update = useUpdate();
  const { userInfo } = useLumetraAuth();
  const memberId = memberIdOf(userInfo);
  const running = useRef(false);
  const [flowInstalling, setFlowInstalling] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);

  const checkWithToast = async () => {
    try {
      toast(await update.checkUpdate() ? t("app.updateAvailable") : t("app.upToDate"));
    } catch {
      toast.error(t("settings.checkUpdateFailed"));
    }
  };

  const blocked = (safety: UpdateSafety) => {
    if (safety.canUpdate) return false;
    toast.warning(t("settings.updateBlockedByActiveGenerationTasks"), { duration: 5_000 });
    return true;
  };

  const install = async () => {
    if (!update.updateHandle) {
      toast.error(t("settings.checkUpdateFailed"));
      return;
    }
    if (update.isInstalling || running.current) return;
    running.current = true;
    setFlowInstalling(true);
    try {
      if (blocked(await checkUpdateSafety(memberId))) return;
      if (!(await update.installLatestUpdate())) {
        toast(t("app.upToDate"));
        return;
      }
      toast.success(t("settings.updateInstalledRestarting"));
      await relaunch();
    } catch {
      toast.error(t("settings.updateFailed"));
    } finally {
      running.current = false;
      setFlowInstalling(false);
    }
  };

  const confirmThenInstall = async () => {
    if (!update.updateHandle) {
      toast.error(t("settings.checkUpdateFailed"));
      return;
    }
    if (update.isInstalling || running.current) return;
    running.current = true;
    try {
      if (blocked(await checkUpdateSafety(memberId))) return;
      setConfirmOpen(true);
    } catch {
      toast.error(t("settings.updateFailed"));
    } finally {
      running.current = false;
    }
  };

  return { update, checkWithToast, install, confirmThenInstall, confirmOpen, setConfirmOpen, isInstalling: update.isInstalling || flowInstalling };
}

export interface UpdateConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  availableVersion?: string;
  updateNotes?: string;
  isInstalling?: boolean;
  onConfirmUpdate: () => void;
}

export function UpdateConfirmDialog({ open, onOpenChange, availableVersion = "", updateNotes = "", isInstalling = false, onConfirmUpdate }: UpdateConfirmDialogProps) {
  const { i18n } = useTranslation();
  const { uiLanguage } = useLumetraAuth();
  const t = i18n.getFixedT(translationLanguageOf(uiLanguage));
  const notes = pickReleaseNotes(updateNotes, isEnglish(uiLanguage) ? "en" : "zh");
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent layer="alert">
        <DialogTitle>{t("settings.updateConfirmTitle")}</DialogTitle>
        <DialogDescription>{t("settings.updateConfirmDescription", { version: availableVersion })}</DialogDescription>
        <h3 className="text-sm font-medium">{t("settings.updateNotes")}</h3>
        <div className="max-h-[42vh] overflow-y-auto whitespace-pre-wrap rounded-md bg-muted p-3 text-sm">{notes || t("settings.updateNotesEmpty")}</div>
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            {t("common.cancel")}
          </Button>
          <Button
            disabled={isInstalling}
            onClick={() => {
              onOpenChange(false);
              onConfirmUpdate();
            }}
          >
            {isInstalling ? t("settings.updating") : t("settings.installUpdate")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

export interface UpdateBadgeProps {
  hasUpdate: boolean;
  availableVersion?: string;
  isInstalling?: boolean;
  onInstallUpdate: () => void;
}

export function UpdateBadge({ hasUpdate, availableVersion, isInstalling = false, onInstallUpdate }: UpdateBadgeProps) {
  const { t } = useTranslation();
  if (!hasUpdate) return null;
  const label = isInstalling ? t("settings.updating") : availableVersion ? t("app.downloadUpdateTo", { version: availableVersion }) : t("app.downloadUpdate");
  return (
    <span className="group relative">
      <button
        type="button"
        aria-label={label}
        disabled={isInstalling}
        onClick={onInstallUpdate}
        className="flex size-7 items-center justify-center rounded-full bg-blue-600 text-white disabled:opacity-60"
      >
        {isInstalling ? <Spinner /> : <Download className="size-4" aria-hidden />}
      </button>
      <span role="tooltip" className="pointer-events-none absolute left-1/2 top-full mt-1 -translate-x-1/2 whitespace-nowrap rounded bg-foreground px-2 py-0.5 text-xs text-background opacity-0 transition-opacity delay-[180ms] group-hover:opacity-100">
        {isInstalling ? t("settings.updating") : t("app.downloadUpdate")}
      </span>
    </span>
  );
}
