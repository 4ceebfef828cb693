import "@/shell/i18n";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { announcementApi, notificationApi, type NoticeRow } from "@/lib/api";
import { cn, FullScreenPanel, TabList, toast } from "@/lib/ui";
import { useAnnouncement, useNotification, type QueueValue } from "./context";

type Tab = "announcements" | "notifications";

export interface NotificationCenterProps {
  isOpen: boolean;
  onClose: () => void;
  lang: string;
  defaultTab?: Tab;
}

export function NotificationCenter({ isOpen, onClose, lang, defaultTab = "announcements" }: NotificationCenterProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>(defaultTab);
  const notifications = useNotification();
  useEffect(() => {
    if (isOpen) setTab(defaultTab);
  }, [isOpen, defaultTab]);
  return (
    <FullScreenPanel isOpen={isOpen} title={t("notification.center.title")} onClose={onClose}>
      <div className="mx-auto flex max-w-3xl flex-col gap-4 p-6">
        <TabList<Tab>
          tabs={[
            { value: "announcements", label: t("announcement.button") },
            {
              value: "notifications",
              label: (
                <>
                  {t("notification.button")}
                  {notifications.unreadCount > 0 && <span className="absolute right-1 top-1 size-2 rounded-full bg-red-600" />}
                </>
              ),
            },
          ]}
          value={tab}
          onChange={setTab}
        />
        {isOpen && tab === "announcements" && <HistoryList kind="announcement" lang={lang} />}
        {isOpen && tab === "notifications" && <HistoryList kind="notification" lang={lang} />}
      </div>
    </FullScreenPanel>
  );
}

function HistoryList({ kind, lang }: { kind: "announcement" | "notification"; lang: string }) {
  const { t } = useTranslation();
  const api = kind === "announcement" ? announcementApi : notificationApi;
  const announcementQueue = useAnnouncement();
  const notificationQueue = useNotification();
  const queue: QueueValue = kind === "announcement" ? announcementQueue : notificationQueue;
  const [rows, setRows] = useState<NoticeRow[]>([]);
  const [unread, setUnread] = useState<Set<string>>(new Set());
  const [loading, setLoading] = useState(false);
  const [marking, setMarking] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [opened, setOpened] = useState<NoticeRow | null>(null);
  const k = (key: string) => t(`${kind}.history.${key}`);

  // The queue as it is now, for when the unread list cannot be fetched.
  const queued = useRef(queue.queue);
  useEffect(() => {
    queued.current = queue.queue;
  });

  const load = useCallback(async () => {
    setLoading(true);
    const [history, unreadRows] = await Promise.all([
      api.listHistory(lang, 1, 50).then((r) => (Array.isArray(r.rows) ? (r.rows as NoticeRow[]) : []), () => [] as NoticeRow[]),
      api.listUnread(lang, 1, 50).catch(() => queued.current),
    ]);
    setRows(history);
    setUnread(new Set(unreadRows.map((r) => r.announcementId)));
    setLoading(false);
  }, [api, lang]);

  useEffect(() => {
    void load();
  }, [load]);

  const markRead = async (row: NoticeRow) => {
    try {
      await queue.markReadFromHistory(row);
      setUnread((set) => {
        const next = new Set(set);
        next.delete(row.announcementId);
        return next;
      });
    } catch {
      toast.error(k("markReadFailed"));
    }
  };

  const open = (row: NoticeRow) => {
    const isUnread = unread.has(row.announcementId);
    if (kind === "announcement") setOpened(row);
    else {
      const expanding = expanded !== row.announcementId;
      setExpanded(expanding ? row.announcementId : null);
      if (!expanding) return;
    }
    if (isUnread) void markRead(row);
  };

  const markAll = async () => {
    setMarking(true);
    try {
      for (;;) {
        const page = await api.listUnread(lang, 1, 50);
        if (page.length === 0) break;
        await Promise.all(page.map((row) => api.markRead(row.announcementId, String(row.lang ?? lang))));
        if (page.length < 50) break;
      }
      await load();
      await queue.refreshUnreadSilently(lang).catch(() => undefined);
    } catch {
      toast.error(k("markAllReadFailed"));
    } finally {
      setMarking(false);
    }
  };

  return (
    <section className="flex flex-col gap-3" data-history={kind}>
      <div className="flex justify-end gap-2">
        <button type="button" className="rounded-md border px-3 py-1 text-sm disabled:opacity-50" disabled={loading || marking || unread.size === 0} onClick={() => void markAll()}>
          {marking ? k("markingAllRead") : k("markAllRead")}
        </button>
        <button type="button" className="rounded-md border px-3 py-1 text-sm disabled:opacity-50" disabled={loading || marking} onClick={() => void load()}>
          {loading ? k("refreshing") : k("refresh")}
        </button>
      </div>
      {loading ? (
        <p className="text-sm text-muted-foreground">{k("loading")}</p>
      ) : rows.length === 0 ? (
        <p className="text-sm text-muted-foreground">{k("empty")}</p>
      ) : (
        <ul className="flex flex-col rounded-lg border border-border">
          {rows.map((row) => {
            const isUnread = unread.has(row.announcementId);
            return (
              <li key={row.announcementId} className="border-t border-border first:border-t-0">
                <button type="button" className="flex w-full items-center justify-between gap-3 p-3 text-left text-sm" onClick={() => open(row)}>
                  <span className="truncate">{row.title}</span>
                  <span className={cn("rounded px-1.5 text-xs", isUnread ? "bg-red-100 text-red-700" : "bg-muted text-muted-foreground")}>{isUnread ? k("unread") : k("read")}</span>
                </button>
                {kind === "notification" && expanded === row.announcementId && (
                  <p className="whitespace-pre-wrap px-3 pb-3 text-sm text-muted-foreground">{String(row.content ?? "")}</p>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <FullScreenPanel isOpen={opened !== null} title={opened?.title ?? ""} onClose={() => setOpened(null)}>
        <p className="mx-auto max-w-3xl whitespace-pre-wrap p-6 text-sm">{String(opened?.content ?? "")}</p>
      </FullScreenPanel>
    </section>
  );
}
