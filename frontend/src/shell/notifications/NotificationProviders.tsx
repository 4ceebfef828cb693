import "@/shell/i18n";
import { Bell } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { announcementApi, notificationApi, type NoticeRow } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { useHostEvent } from "@/lib/query/useHostEvent";
import { frontendLogger } from "@/lib/logger";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { cn, toast } from "@/lib/ui";
import { NotificationRefreshDebouncer, parseNotificationId } from "./debouncer";
import { AnnouncementContext, NotificationContext, useAnnouncement, useNotification, type NotificationValue, type QueueValue, type Status } from "./context";
import { NotificationCenter } from "./NotificationCenter";
import { announcementDelay, notificationDelay, requestLanguage } from "./schedule";

type Api = typeof announcementApi | typeof notificationApi;

function useQueue(api: Api, shareBootstrap: boolean): QueueValue {
  const [queue, setQueue] = useState<NoticeRow[]>([]);
  const [status, setStatus] = useState<Status>("idle");
  const [token, setToken] = useState(0);
  const known = useRef(new Set<string>());
  const filled = useRef(false);
  const running = useRef<Promise<{ unread: NoticeRow[]; newItems: NoticeRow[] }> | null>(null);

  const track = useCallback((rows: NoticeRow[], raise: boolean) => {
    const newItems = filled.current ? rows.filter((r) => !known.current.has(r.announcementId)) : [];
    known.current = new Set(rows.map((r) => r.announcementId));
    filled.current = true;
    setQueue(rows);
    if (raise && newItems.length > 0) setToken((n) => n + 1);
    return { unread: rows, newItems };
  }, []);

  const bootstrap = useCallback(
    (lang: string) => {
      if (running.current) return shareBootstrap ? running.current : Promise.resolve({ unread: [], newItems: [] });
      setStatus("loading");
      const request = api
        .listUnread(lang)
        .then((rows) => {
          setStatus("idle");
          return track(rows, false);
        })
        .catch((error) => {
          void frontendLogger.warn("[notices] bootstrap failed", { error: errorText(error) });
          setStatus("error");
          return { unread: [] as NoticeRow[], newItems: [] as NoticeRow[] };
        })
        .finally(() => {
          running.current = null;
        });
      running.current = request;
      return request;
    },
    [api, shareBootstrap, track],
  );

  const refreshUnreadSilently = useCallback(async (lang: string) => track(await api.listUnread(lang), true), [api, track]);

  const markReadFromHistory = useCallback(
    async (row: NoticeRow) => {
      await api.markRead(row.announcementId, String(row.lang ?? ""));
      setQueue((rows) => {
        const rest = rows.filter((r) => r.announcementId !== row.announcementId);
        if (shareBootstrap) known.current = new Set(rest.map((r) => r.announcementId));
        return rest;
      });
    },
    [api, shareBootstrap],
  );

  const reset = useCallback(() => {
    setQueue([]);
    setStatus("idle");
    setToken(0);
    known.current = new Set();
    filled.current = false;
  }, []);

  return { queue, status, unreadCount: queue.length, newArrivalToken: token, bootstrap, refreshUnreadSilently, markReadFromHistory, reset };
}

export function NotificationProviders({ children }: { children: ReactNode }) {
  const announcements = useQueue(announcementApi, false);
  const notificationQueue = useQueue(notificationApi, true);
  const [isHistoryOpen, setHistoryOpen] = useState(false);
  const [historyTab, setHistoryTab] = useState<"announcements" | "notifications">("announcements");
  const queueReset = notificationQueue.reset;
  const reset = useCallback(() => {
    queueReset();
    setHistoryOpen(false);
    setHistoryTab("announcements");
  }, [queueReset]);
  const openHistory = useCallback((tab: "announcements" | "notifications" = "announcements") => {
    setHistoryTab(tab);
    setHistoryOpen(true);
  }, []);
  const closeHistory = useCallback(() => setHistoryOpen(false), []);
  const notifications = useMemo<NotificationValue>(
    () => ({ ...notificationQueue, reset, isHistoryOpen, historyTab, openHistory, closeHistory }),
    [notificationQueue, reset, isHistoryOpen, historyTab, openHistory, closeHistory],
  );
  return (
    <AnnouncementContext.Provider value={announcements}>
      <NotificationContext.Provider value={notifications}>
        <AnnouncementScheduler />
        <NotificationScheduler />
        {children}
      </NotificationContext.Provider>
    </AnnouncementContext.Provider>
  );
}

const visible = () => typeof document === "undefined" || document.visibilityState !== "hidden";

/** Timed silent refreshes with back-off, re-armed on visibility changes and run on focus when stale. */
function usePolling(enabled: boolean, refresh: () => Promise<void>, delayOf: (failures: number, visible: boolean) => number, focusStaleMs: number) {
  const failures = useRef(0);
  const lastSuccess = useRef(Date.now());
  const running = useRef(false);
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  useEffect(() => {
    if (!enabled) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stopped = false;
    const run = async () => {
      if (running.current) return;
      running.current = true;
      try {
        await refreshRef.current();
        failures.current = 0;
        lastSuccess.current = Date.now();
      } catch {
        failures.current += 1;
      } finally {
        running.current = false;
      }
    };
    const arm = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(async () => {
        await run();
        if (!stopped) arm();
      }, delayOf(failures.current, visible()));
    };
    const onFocus = () => {
      if (Date.now() - lastSuccess.current >= focusStaleMs) void run();
    };
    const onVisibility = () => {
      if (visible()) onFocus();
      arm();
    };
    arm();
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [enabled, delayOf, focusStaleMs]);
}

function AnnouncementScheduler() {
  const auth = useLumetraAuth();
  const queue = useAnnouncement();
  const lang = requestLanguage(auth.uiLanguage);
  const { bootstrap, reset, refreshUnreadSilently } = queue;
  useEffect(() => {
    if (!auth.isAuthenticated) reset();
    else void bootstrap(lang);
  }, [auth.isAuthenticated, lang, bootstrap, reset]);
  const refresh = useCallback(async () => void (await refreshUnreadSilently(lang)), [refreshUnreadSilently, lang]);
  usePolling(auth.isAuthenticated, refresh, announcementDelay, 45_000);
  return null;
}

interface StreamHandlers {
  onStatus(payload: { generation?: unknown; connected?: unknown } | null | undefined): void;
  onNotification(payload: { notificationId?: unknown } | null | undefined): void;
}

export const NOTIFICATION_EVENT = "lumetra:notification";
export const NOTIFICATION_STATUS_EVENT = "lumetra:notification-status";

function NotificationScheduler() {
  const { t } = useTranslation();
  const auth = useLumetraAuth();
  const queue = useNotification();
  const lang = requestLanguage(auth.uiLanguage);
  const [connected, setConnected] = useState(false);
  const [filled, setFilled] = useState(false);
  const { bootstrap, reset, refreshUnreadSilently, openHistory } = queue;
  const openRef = useRef(openHistory);
  openRef.current = openHistory;

  const summaryToast = useCallback(
    (count: number) => {
      if (count <= 0) return;
      toast(t("notification.toast.summary", { count }), {
        id: "lumetra-notification-summary",
        duration: 10_000,
        position: "bottom-right",
        action: { label: t("notification.toast.view"), onClick: () => openRef.current("notifications") },
      });
    },
    [t],
  );

  useEffect(() => {
    setFilled(false);
    setConnected(false);
    if (!auth.isAuthenticated) {
      reset();
      return;
    }
    let current = true;
    void bootstrap(lang).then(({ unread }) => {
      if (!current) return;
      summaryToast(unread.length);
      setFilled(true);
    });
    return () => {
      current = false;
    };
  }, [auth.isAuthenticated, lang, bootstrap, reset, summaryToast]);

  // The live stream part: both listeners first, then the stream, so no event is missed.
  const live = auth.isAuthenticated && filled;
  const stream = useRef<StreamHandlers | null>(null);
  const statusHeard = useHostEvent<{ generation?: unknown; connected?: unknown }>(live ? NOTIFICATION_STATUS_EVENT : null, ({ payload }) =>
    stream.current?.onStatus(payload),
  );
  const noticeHeard = useHostEvent<{ notificationId?: unknown }>(live ? NOTIFICATION_EVENT : null, ({ payload }) =>
    stream.current?.onNotification(payload),
  );
  useEffect(() => {
    if (!live || !statusHeard || !noticeHeard) return;
    let stopped = false;
    let generation: number | null = null;
    let everConnected = false;
    let disconnected = false;
    const debouncer = new NotificationRefreshDebouncer(async () => (await refreshUnreadSilently(lang)).newItems.length, summaryToast);
    const handlers: StreamHandlers = {
      onStatus(payload) {
        const gen = payload?.generation;
        if (typeof gen !== "number" || !Number.isInteger(gen) || gen <= 0 || typeof payload?.connected !== "boolean") return;
        if (generation !== null && gen !== generation) return;
        setConnected(payload.connected);
        if (!payload.connected) disconnected = true;
        else {
          if (everConnected || disconnected) void refreshUnreadSilently(lang).then((r) => summaryToast(r.newItems.length), () => undefined);
          everConnected = true;
          disconnected = false;
        }
      },
      onNotification(payload) {
        const id = parseNotificationId(payload?.notificationId);
        if (id) debouncer.handle(id);
      },
    };
    stream.current = handlers;
    void (async () => {
      try {
        const started = await notificationApi.startStream();
        if (stopped) void notificationApi.stopStream(started).catch(() => undefined);
        else generation = started;
      } catch (error) {
        void frontendLogger.warn("[notifications] stream start failed", { error: errorText(error) });
      }
    })();
    return () => {
      stopped = true;
      if (stream.current === handlers) stream.current = null;
      debouncer.dispose();
      if (generation !== null) void notificationApi.stopStream(generation).catch(() => undefined);
      setConnected(false);
    };
  }, [live, statusHeard, noticeHeard, lang, refreshUnreadSilently, summaryToast]);

  const refresh = useCallback(async () => summaryToast((await refreshUnreadSilently(lang)).newItems.length), [refreshUnreadSilently, lang, summaryToast]);
  usePolling(auth.isAuthenticated && !connected, refresh, notificationDelay, 600_000);
  return null;
}

export function NotificationBell() {
  const { t } = useTranslation();
  const announcements = useAnnouncement();
  const notifications = useNotification();
  const [ringing, setRinging] = useState(false);
  const unread = announcements.unreadCount > 0 || notifications.unreadCount > 0;
  const tokens = `${announcements.newArrivalToken}:${notifications.newArrivalToken}`;
  useEffect(() => {
    if (tokens === "0:0") return;
    setRinging(true);
    const timer = setTimeout(() => setRinging(false), 900);
    return () => clearTimeout(timer);
  }, [tokens]);
  return (
    <button
      type="button"
      aria-label={t("notification.center.button")}
      title={t("notification.center.button")}
      onClick={() => {
        setRinging(false);
        notifications.openHistory("announcements");
      }}
      className={cn("relative flex size-8 items-center justify-center rounded-full border border-border", unread && "text-red-600", ringing && "lumetra-announcement-bell-ring")}
    >
      <Bell className="size-4" aria-hidden />
      {unread && <span data-unread-dot className={cn("absolute right-1 top-1 size-2 rounded-full bg-red-600", ringing && "lumetra-announcement-dot-pulse")} />}
    </button>
  );
}

export function NotificationCenterHost() {
  const auth = useLumetraAuth();
  const notifications = useNotification();
  return (
    <NotificationCenter
      isOpen={notifications.isHistoryOpen}
      onClose={notifications.closeHistory}
      lang={requestLanguage(auth.uiLanguage)}
      defaultTab={notifications.historyTab}
    />
  );
}
