// The announcement and notification queues as context, apart from the providers
// that fill them, so the notification center can read them without importing its host.
import { createContext, useContext } from "react";
import type { NoticeRow } from "@/lib/api";

export type Status = "idle" | "loading" | "error";

export interface QueueValue {
  queue: NoticeRow[];
  status: Status;
  unreadCount: number;
  newArrivalToken: number;
  bootstrap(lang: string): Promise<{ unread: NoticeRow[]; newItems: NoticeRow[] }>;
  refreshUnreadSilently(lang: string): Promise<{ unread: NoticeRow[]; newItems: NoticeRow[] }>;
  markReadFromHistory(row: NoticeRow): Promise<void>;
  reset(): void;
}

export interface NotificationValue extends QueueValue {
  isHistoryOpen: boolean;
  historyTab: "announcements" | "notifications";
  openHistory(tab?: "announcements" | "notifications"): void;
  closeHistory(): void;
}

export const AnnouncementContext = createContext<QueueValue | null>(null);
export const NotificationContext = createContext<NotificationValue | null>(null);

const inert: NotificationValue = {
  queue: [],
  status: "idle",
  unreadCount: 0,
  newArrivalToken: 0,
  bootstrap: async () => ({ unread: [], newItems: [] }),
  refreshUnreadSilently: async () => ({ unread: [], newItems: [] }),
  markReadFromHistory: async () => undefined,
  reset: () => undefined,
  isHistoryOpen: false,
  historyTab: "announcements",
  openHistory: () => undefined,
  closeHistory: () => undefined,
};

export const useAnnouncement = () => useContext(AnnouncementContext) ?? inert;
export const useNotification = () => useContext(NotificationContext) ?? inert;

