import "@/shell/i18n";
import { Download, FolderOpen, Info, MonitorDown, RefreshCw } from "lucide-react";
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { getName, getVersion } from "@/host";
import { distributionProfile } from "@/lib/profile";
import { LanguageSection } from "@/i18n/LanguageSwitcher";
import { settingsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { frontendLogger } from "@/lib/logger";
import { ThemeSection } from "@/lib/theme/ThemeSection";
import { Switch } from "@/lib/forms";
import { Button, cn, Spinner, TabList, toast } from "@/lib/ui";
import { pickReleaseNotes } from "@/shell/update/releaseNotes";
import { projectsDirFor } from "./projectsDir";
import { useSettings } from "./useSettings";

// The default folder's text names the platform the member is on.
const onLinux = () => /linux/i.test(`${navigator.platform ?? ""} ${navigator.userAgent ?? ""}`) && !/android/i.test(navigator.userAgent ?? "");

export interface UpdateInfoLike {
  availableVersion?: string;
  notes?: string;
}

export interface AboutProps {
  isCheckingUpdate?: boolean;
  isInstallingUpdate?: boolean;
  updateInfo?: UpdateInfoLike | null;
  canInstallUpdate?: boolean;
  onCheckUpdate?: () => void;
  onInstallUpdate?: () => void;
}

export interface SettingsPageProps extends AboutProps {
  open: boolean;
  onOpenChange?: (open: boolean) => void;
  defaultTab?: "general" | "about";
}

const logFailure = (error: unknown) => void frontendLogger.warn("[Settings] save failed", { error: errorText(error) });

export function SettingsPage({ open, defaultTab = "general", ...about }: SettingsPageProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState(defaultTab);
  const trayId = useId();
  const { settings, isLoading, autoSaveSettings } = useSettings();
  const [choosing, setChoosing] = useState(false);
  useEffect(() => {
    if (open) setTab(defaultTab);
  }, [open, defaultTab]);
  if (!open) return null;
  if (isLoading && !settings) {
    return (
      <div className="flex flex-1 items-center justify-center">
        <Spinner />
      </div>
    );
  }
  const folder = typeof settings?.projectStorageDir === "string" ? settings.projectStorageDir.trim() : "";
  const browse = async () => {
    setChoosing(true);
    try {
      const chosen = await settingsApi.pickDirectory(folder || undefined);
      if (chosen) await autoSaveSettings({ projectStorageDir: chosen }).catch(logFailure);
    } catch (error) {
      toast.error(t("settings.projectStorageSelectFailed", { error: errorText(error) }));
    } finally {
      setChoosing(false);
    }
  };
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-6 p-6" data-view-page="settings">
      <TabList
        tabs={[
          { value: "general" as const, label: t("settings.tabGeneral") },
          { value: "about" as const, label: t("common.about") },
        ]}
        value={tab}
        onChange={setTab}
      />
      {tab === "general" ? (
        <div className="flex animate-in flex-col gap-6 fade-in duration-300">
          <LanguageSection />
          <ThemeSection />
          <section className="flex flex-col gap-2">
            <h2 className="font-semibold">{t("settings.windowBehavior")}</h2>
            <p className="text-xs text-muted-foreground">{t("settings.windowBehaviorHint")}</p>
            <label htmlFor={trayId} className="flex cursor-pointer items-center gap-3 rounded-lg border border-border p-3">
              <MonitorDown className="size-5" aria-hidden />
              <span className="flex flex-1 flex-col">
                <span className="text-sm">{t("settings.minimizeToTray")}</span>
                <span className="text-xs text-muted-foreground">{t("settings.minimizeToTrayDescription")}</span>
              </span>
              <Switch
                id={trayId}
                checked={settings?.minimizeToTrayOnClose === true}
                onCheckedChange={(checked) => void autoSaveSettings({ minimizeToTrayOnClose: checked }).catch(logFailure)}
              />
            </label>
          </section>
          <section className="flex flex-col gap-2">
            <h2 className="font-semibold">{t("settings.projectStorage")}</h2>
            <p className="text-xs text-muted-foreground">{t("settings.projectStorageHint")}</p>
            <div className="flex gap-2">
              <input
                readOnly
                aria-label={t("settings.projectStorage")}
                className="h-9 flex-1 rounded-md border border-border bg-muted/40 px-3 text-sm"
                value={folder}
                placeholder={t("settings.projectStorageDefault")}
              />
              <Button variant="outline" disabled={choosing} onClick={() => void browse()}>
                {choosing ? <Spinner /> : <FolderOpen className="size-4" aria-hidden />}
                {t("settings.browseDirectory")}
              </Button>
              <Button variant="ghost" disabled={!folder || choosing} onClick={() => void autoSaveSettings({ projectStorageDir: null }).catch(logFailure)}>
                {t("settings.projectStorageResetDefault")}
              </Button>
            </div>
            <p className="text-xs text-muted-foreground" data-projects-dir-line>
              {folder ? t("settings.projectStorageProjectsDir", { path: projectsDirFor(folder) }) : t(onLinux() ? "settings.projectStorageDefaultProjectsDirLinux" : "settings.projectStorageDefaultProjectsDir")}
            </p>
          </section>
        </div>
      ) : (
        <AboutSection {...about} />
      )}
    </div>
  );
}

export function AboutSection({ isCheckingUpdate = false, isInstallingUpdate = false, updateInfo, canInstallUpdate = false, onCheckUpdate, onInstallUpdate }: AboutProps) {
  const { t, i18n } = useTranslation();
  const [identity, setIdentity] = useState<{ name: string; version: string } | null>(null);
  useEffect(() => {
    Promise.all([getName(), getVersion()]).then(
      ([name, version]) => setIdentity({ name, version }),
      () => setIdentity({ name: "", version: "" }),
    );
  }, []);
  const openNotes = () => {
    settingsApi.openExternal(distributionProfile.releaseNotesUrl).catch(() => toast.error(t("settings.openReleaseNotesFailed")));
  };
  const busy = isCheckingUpdate || isInstallingUpdate;
  return (
    <section className="flex animate-in flex-col gap-4 fade-in duration-300">
      <div>
        <h2 className="font-semibold">{t("common.about")}</h2>
        <p className="text-xs text-muted-foreground">{t("settings.aboutHint")}</p>
      </div>
      <div className="flex items-center gap-4 rounded-lg border border-border p-4">
        <Info className="size-8 text-primary" aria-hidden />
        {identity === null ? (
          <span className="flex items-center gap-2 text-sm">
            <Spinner />
            {t("common.loading")}
          </span>
        ) : (
          <div className="flex flex-col">
            <span className="font-medium">{identity.name || t("common.unknown")}</span>
            <span className="text-xs">
              {t("common.version")} {identity.version ? `v${identity.version}` : t("common.unknown")}
            </span>
          </div>
        )}
      </div>
      <div className="flex gap-2">
        <Button variant="outline" onClick={openNotes}>
          {t("settings.releaseNotes")}
        </Button>
        <Button variant="outline" disabled={busy || !onCheckUpdate} onClick={() => onCheckUpdate?.()}>
          <RefreshCw className={cn("size-4", isCheckingUpdate && "animate-spin")} aria-hidden />
          {isCheckingUpdate ? t("settings.checking") : t("app.checkUpdates")}
        </Button>
      </div>
      {updateInfo && (
        <div className="flex flex-col gap-2 rounded-lg border border-primary bg-primary/5 p-4">
          <p className="font-medium">{t("settings.updateAvailable", { version: updateInfo.availableVersion ?? "" })}</p>
          <h3 className="text-sm font-medium">{t("settings.updateNotes")}</h3>
          <p className="whitespace-pre-wrap text-sm">{pickReleaseNotes(updateInfo.notes ?? "", i18n.language)}</p>
          <Button disabled={!canInstallUpdate || busy || !onInstallUpdate} onClick={() => onInstallUpdate?.()}>
            {isInstallingUpdate ? <Spinner /> : <Download className="size-4" aria-hidden />}
            {isInstallingUpdate ? t("settings.updating") : t("settings.updateTo", { version: updateInfo.availableVersion ?? "" })}
          </Button>
        </div>
      )}
    </section>
  );
}
