import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { currentWindowLabel, getVersion, updater } from "@/host";
import { distributionProfile } from "@/lib/profile";
import { frontendLogger } from "@/lib/logger";

export interface UpdateInfo {
  currentVersion: string;
  availableVersion: string;
  notes: string;
  pubDate: string | null;
}

export interface UpdateValue {
  hasUpdate: boolean;
  updateInfo: UpdateInfo | null;
  updateHandle: updater.Update | null;
  isChecking: boolean;
  isInstalling: boolean;
  error: string | null;
  isDismissed: boolean;
  dismissUpdate(): void;
  checkUpdate(): Promise<boolean>;
  checkLatestUpdate(): Promise<updater.Update | null>;
  installLatestUpdate(): Promise<boolean>;
  resetDismiss(): void;
}

const LEGACY_DISMISSED_KEY = "dismissedUpdateVersion";
const FIRST_CHECK_MS = 1_000;
const CHECK_INTERVAL_MS = 720 * 60_000;
const FOCUS_CHECK_AFTER_MS = 360 * 60_000;
const CHECK_TIMEOUT_MS = 30_000;

/** Only these windows may use the updater; others never schedule a check. */
export function windowMayUpdate(label: string = currentWindowLabel()): boolean {
  return label === "main" || label.startsWith("project-workspace-");
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readDismissedVersion(): string {
  const store = storage();
  if (!store) return "";
  const current = store.getItem(distributionProfile.updateDismissedKey) ?? "";
  if (current) return current;
  const legacy = store.getItem(LEGACY_DISMISSED_KEY) ?? "";
  if (legacy) {
    store.setItem(distributionProfile.updateDismissedKey, legacy);
    store.removeItem(LEGACY_DISMISSED_KEY);
  }
  return legacy;
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("检查更新超时")), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

const UpdateContext = createContext<UpdateValue | null>(null);

export function UpdateProvider({ children, scheduled = windowMayUpdate() }: { children: ReactNode; scheduled?: boolean }) {
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [updateHandle, setUpdateHandle] = useState<updater.Update | null>(null);
  const [isChecking, setIsChecking] = useState(false);
  const [isInstalling, setIsInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [isDismissed, setIsDismissed] = useState(false);
  const checking = useRef(false);
  const installing = useRef(false);
  const handleRef = useRef<updater.Update | null>(null);
  const lastCheckAt = useRef(0);

  const clear = () => {
    handleRef.current = null;
    setUpdateHandle(null);
    setUpdateInfo(null);
    setIsDismissed(false);
  };

  const checkLatestUpdate = useCallback(async (): Promise<updater.Update | null> => {
    if (checking.current) return handleRef.current;
    checking.current = true;
    setIsChecking(true);
    setError(null);
    lastCheckAt.current = Date.now();
    try {
      const currentVersion = await getVersion().catch(() => "");
      const update = await withTimeout(updater.check(), CHECK_TIMEOUT_MS);
      if (!update) {
        clear();
        return null;
      }
      handleRef.current = update;
      setUpdateHandle(update);
      setUpdateInfo({ currentVersion, availableVersion: update.version ?? "", notes: update.body ?? "", pubDate: update.date });
      setIsDismissed(readDismissedVersion() === update.version);
      return update;
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
      setError(message || "检查更新失败");
      clear();
      throw failure;
    } finally {
      checking.current = false;
      setIsChecking(false);
    }
  }, []);

  const checkUpdate = useCallback(async () => (await checkLatestUpdate()) !== null, [checkLatestUpdate]);

  const installLatestUpdate = useCallback(async () => {
    if (installing.current) return false;
    installing.current = true;
    setIsInstalling(true);
    try {
      const handle = await checkLatestUpdate();
      if (!handle) return false;
      await handle.downloadAndInstall();
      return true;
    } finally {
      installing.current = false;
      setIsInstalling(false);
    }
  }, [checkLatestUpdate]);

  const dismissUpdate = useCallback(() => {
    setIsDismissed(true);
    const store = storage();
    if (updateInfo?.availableVersion) store?.setItem(distributionProfile.updateDismissedKey, updateInfo.availableVersion);
    store?.removeItem(LEGACY_DISMISSED_KEY);
  }, [updateInfo]);

  const resetDismiss = useCallback(() => {
    setIsDismissed(false);
    storage()?.removeItem(distributionProfile.updateDismissedKey);
    storage()?.removeItem(LEGACY_DISMISSED_KEY);
  }, []);

  useEffect(() => {
    if (!scheduled) return;
    lastCheckAt.current = Date.now();
    const run = () =>
      void checkLatestUpdate().catch((failure) => void frontendLogger.warn("[update] scheduled check failed", { error: String(failure) }));
    const first = setTimeout(run, FIRST_CHECK_MS);
    const every = setInterval(run, CHECK_INTERVAL_MS);
    const onFocus = () => {
      if (Date.now() - lastCheckAt.current >= FOCUS_CHECK_AFTER_MS) run();
    };
    window.addEventListener("focus", onFocus);
    return () => {
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener("focus", onFocus);
    };
  }, [scheduled, checkLatestUpdate]);

  const value = useMemo<UpdateValue>(
    () => ({
      hasUpdate: updateHandle !== null,
      updateInfo,
      updateHandle,
      isChecking,
      isInstalling,
      error,
      isDismissed,
      dismissUpdate,
      checkUpdate,
      checkLatestUpdate,
      installLatestUpdate,
      resetDismiss,
    }),
    [updateHandle, updateInfo, isChecking, isInstalling, error, isDismissed, dismissUpdate, checkUpdate, checkLatestUpdate, installLatestUpdate, resetDismiss],
  );
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>;
}

export function useUpdate(): UpdateValue {
  const value = useContext(UpdateContext);
  if (!value) throw new Error("useUpdate must be used within UpdateProvider");
  return value;
}
