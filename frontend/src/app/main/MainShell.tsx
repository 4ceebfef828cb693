import { ArrowLeft, Plus, Wallet } from "lucide-react";
import { lazy, Suspense, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { getCurrentWindow } from "@/host";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { LegalDocumentViewer, type LegalDocType } from "@/shell/login/LegalDocumentViewer";
import { NotificationBell, NotificationCenterHost, NotificationProviders } from "@/shell/notifications/NotificationProviders";
import { ProjectManager, useProjectManagerController } from "@/shell/projects/ProjectManager";
import { useLoadAfterPaint } from "@/lib/afterPaint";
import { Button, Spinner } from "@/lib/ui";
import { UpdateBadge, UpdateConfirmDialog, useUpdateFlows } from "@/shell/update/updateFlows";
import { openRechargeWindow } from "@/lib/windows/openers";
import { AccountMenu } from "@/app/chrome/AccountMenu";
import { useAccountSummary } from "@/app/chrome/accountSummary";

type Page = "projects" | "settings";

// The settings page is not part of the first view: its code loads right after that view has painted.
const loadSettingsPage = () => import("@/shell/settings/SettingsPage");
const SettingsPage = lazy(() => loadSettingsPage().then((m) => ({ default: m.SettingsPage })));

export function MainShell() {
  return (
    <NotificationProviders>
      <MainShellContent />
    </NotificationProviders>
  );
}

function MainShellContent() {
  const { t } = useTranslation();
  const auth = useLumetraAuth();
  const [page, setPage] = useState<Page>("projects");
  const [legalDoc, setLegalDoc] = useState<LegalDocType | null>(null);
  const controller = useProjectManagerController();
  const { summary, loading } = useAccountSummary();
  const flows = useUpdateFlows();
  const { update } = flows;
  const shownUpdate = update.hasUpdate && !update.isDismissed;

  useLoadAfterPaint(loadSettingsPage);

  useEffect(() => {
    const title = page === "settings" ? t("settings.title") : t("projects.managerTitle");
    document.title = title;
    void getCurrentWindow()
      .setTitle(title)
      .catch(() => undefined);
  }, [page, t]);

  return (
    <div data-view="main" className="flex min-h-screen flex-col">
      <header className="sticky top-0 z-30 flex h-14 items-center gap-3 border-b border-border bg-background/95 px-4">
        {page === "settings" ? (
          <>
            <Button variant="ghost" size="icon" aria-label={t("common.back")} onClick={() => setPage("projects")}>
              <ArrowLeft className="size-4" />
            </Button>
            <h1 className="font-semibold">{t("settings.title")}</h1>
          </>
        ) : (
          <>
            <AccountMenu
              onOpenSettings={() => setPage("settings")}
              username={summary.username}
              credits={summary.credits}
              parentUsername={summary.parentUsername}
              parentCredits={summary.parentCredits}
              creditsLoading={loading}
              onCheckUpdate={() => void flows.checkWithToast()}
              onInstallUpdate={() => flows.setConfirmOpen(true)}
              isCheckingUpdate={update.isChecking}
              isInstallingUpdate={flows.isInstalling}
              hasUpdate={shownUpdate}
              availableVersion={update.updateInfo?.availableVersion}
              updateNotes={update.updateInfo?.notes}
              onOpenProjectsRoot={controller.handleOpenProjectsRoot}
              onOpenUserAgreement={() => setLegalDoc("user_agreement")}
              onOpenPrivacyPolicy={() => setLegalDoc("privacy")}
            />
            <span className="h-5 w-px bg-border" aria-hidden />
            <Button variant="outline" size="sm" title={t("projects.recharge.title")} onClick={() => void openRechargeWindow().catch(() => undefined)}>
              <Wallet className="size-4" aria-hidden />
              <span className="max-[999px]:sr-only">{t("projects.recharge.title")}</span>
            </Button>
            <NotificationBell />
            <UpdateBadge
              hasUpdate={update.hasUpdate}
              availableVersion={update.updateInfo?.availableVersion}
              isInstalling={flows.isInstalling}
              onInstallUpdate={() => void flows.confirmThenInstall()}
            />
            <h1 className="flex-1 text-center font-semibold">{t("projects.managerTitle")}</h1>
            <Button onClick={() => controller.setIsCreateOpen(true)}>
              <Plus className="size-4" aria-hidden />
              {t("app.createProject")}
            </Button>
          </>
        )}
      </header>
      {page === "settings" ? (
        <Suspense
          fallback={
            <div className="flex flex-1 items-center justify-center">
              <Spinner />
            </div>
          }
        >
          <SettingsPage
            open
            defaultTab="general"
            isCheckingUpdate={update.isChecking}
            isInstallingUpdate={flows.isInstalling}
            updateInfo={update.updateInfo}
            canInstallUpdate={!!update.updateHandle}
            onCheckUpdate={() => void flows.checkWithToast()}
            onInstallUpdate={() => void flows.install()}
          />
        </Suspense>
      ) : (
        <ProjectManager controller={controller} />
      )}
      <NotificationCenterHost />
      <LegalDocumentViewer docType={legalDoc} region={auth.region} uiLanguage={auth.uiLanguage} onClose={() => setLegalDoc(null)} />
      <UpdateConfirmDialog
        open={flows.confirmOpen}
        onOpenChange={flows.setConfirmOpen}
        availableVersion={update.updateInfo?.availableVersion}
        updateNotes={update.updateInfo?.notes}
        isInstalling={flows.isInstalling}
        onConfirmUpdate={() => void flows.install()}
      />
    </div>
  );
}
