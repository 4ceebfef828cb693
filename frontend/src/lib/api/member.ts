// The member service, reached through the back end: sign-in, account, payment,
// subscriptions, remote configuration, styles, announcements and notifications.
// The service's answers are passed on as they come, so most results are `unknown`
// or loose records that the caller narrows.
import { invoke } from "@/host";
import { defined, type Json } from "./json";

export interface LumetraAuthState {
  token: string | null;
  userInfo: Json | null;
}

export interface LumetraAuthSession {
  memberId?: unknown;
  userInfo: Json | null;
  region?: string;
  uiLanguage?: string;
  token: string;
  expiresIn?: number;
}

export type LumetraPasswordLoginRequest = { username: string; password: string } | { email: string; password: string };
export interface LumetraPhoneLoginRequest {
  phone: string;
  smsCode: string;
}

export const authApi = {
  loginPassword: (payload: LumetraPasswordLoginRequest) => invoke<LumetraAuthSession>("lumetra_auth_login", { payload }),
  sendLoginSmsCode: (phone: string) => invoke<unknown>("lumetra_auth_send_login_sms_code", { phone }),
  loginPhone: (payload: LumetraPhoneLoginRequest) => invoke<LumetraAuthSession>("lumetra_auth_login_phone", { payload }),
  sendRegisterSmsCode: (phone: string) => invoke<unknown>("lumetra_auth_send_register_sms_code", { phone }),
  registerPhone: (payload: Json) => invoke<unknown>("lumetra_auth_register_phone", { payload }),
  registerEmail: (payload: Json) => invoke<unknown>("lumetra_auth_register_email", { payload }),
  createRechargeHandoff: () => invoke<{ token?: string }>("lumetra_auth_create_recharge_handoff"),
  getState: () => invoke<LumetraAuthState | null>("lumetra_auth_get_state"),
  refreshSession: () => invoke<LumetraAuthState>("lumetra_auth_refresh_session"),
  validateToken: () => invoke<boolean>("lumetra_auth_validate_token"),
  logout: () => invoke<null>("lumetra_auth_logout"),
  getBaseUrl: () => invoke<string>("lumetra_get_base_url"),
};

export interface TransactionFilters {
  keyword?: string;
  type?: string;
  startTime?: string;
  endTime?: string;
  includeRecharge?: boolean;
}

export const memberApi = {
  getBalance: () => invoke<unknown>("lumetra_member_get_balance"),
  getTransactions: (pageNum = 1, pageSize = 10, filters: TransactionFilters = {}) =>
    invoke<unknown>(
      "lumetra_member_get_transactions",
      defined({
        pageNum,
        pageSize,
        keyword: filters.keyword,
        type: filters.type,
        startTime: filters.startTime,
        endTime: filters.endTime,
        includeRecharge: filters.includeRecharge,
      }),
    ),
  getVoices: (languageCode = "zh-CN") => invoke<unknown>("lumetra_member_get_voices", { languageCode }),
  createVoice: (payload: Json) => invoke<unknown>("lumetra_member_create_voice", { payload }),
};

export const payApi = {
  createWechatQrCode: (args: Json) => invoke<Json>("lumetra_pay_create_wechat_qrcode", args),
  queryWechatOrder: (orderNo: string) => invoke<Json>("lumetra_pay_query_wechat_order", { orderNo }),
};

export const subscriptionApi = {
  listProducts: () => invoke<unknown>("lumetra_subscription_list_products"),
  getCurrent: () => invoke<unknown>("lumetra_subscription_get_current"),
  createOrder: (payload: Json) => invoke<Json>("lumetra_subscription_create_order", { payload }),
  getOrder: (orderNo: string) => invoke<Json>("lumetra_subscription_get_order", { orderNo }),
  listOrders: (pageNum = 1, pageSize = 10) => invoke<Json>("lumetra_subscription_list_orders", { pageNum, pageSize }),
  closeOrder: (orderNo: string) => invoke<unknown>("lumetra_subscription_close_order", { orderNo }),
};

export const configApi = {
  get: (configKey: string, options: { useCache?: boolean; forceRefresh?: boolean } = {}) =>
    invoke<unknown>("lumetra_config_get", defined({ configKey, useCache: options.useCache, forceRefresh: options.forceRefresh })),
  getSelectStyle: (options: { forceRefresh?: boolean; region?: string } = {}) =>
    invoke<Json>("lumetra_config_get_select_style", defined({ forceRefresh: options.forceRefresh, region: options.region })),
};

export const styleApi = {
  saveCustom: (args: Json) => invoke<Json>("lumetra_style_save_custom", args),
  deleteCustom: (args: Json) => invoke<unknown>("lumetra_style_delete_custom", args),
};

/** The client kind sent with every announcement and notification call. */
export const CLIENT_KIND = "desktop";

export interface NoticeRow extends Json {
  announcementId: string;
  title: string;
}

// Both kinds of rows carry `announcementId`; a notification row without it still has its `notificationId`.
function noticeId(row: Json): string {
  for (const key of ["announcementId", "notificationId"]) {
    const value = row[key];
    if (value !== undefined && value !== null && String(value).trim() !== "") return String(value);
  }
  return "";
}

function normalizeRows(rows: unknown): NoticeRow[] {
  if (!Array.isArray(rows)) return [];
  return rows
    .filter((row): row is Json => !!row && typeof row === "object" && typeof row.title === "string" && row.title.trim() !== "")
    .map((row) => ({ ...row, announcementId: noticeId(row) }) as NoticeRow);
}

function rowsOf(answer: unknown): unknown {
  if (Array.isArray(answer)) return answer;
  return answer && typeof answer === "object" ? (answer as Json).rows : undefined;
}

function noticeApi(kind: "announcement" | "notification", historyPageSize: number) {
  const listUnread = async (lang: string, pageNum = 1, pageSize = 50) =>
    normalizeRows(rowsOf(await invoke(`lumetra_${kind}_list_unread`, { client: CLIENT_KIND, lang, pageNum, pageSize })));
  const markRead = (id: unknown, lang: string) => invoke<unknown>(`lumetra_${kind}_mark_read`, { id, client: CLIENT_KIND, lang });
  const fetchHistory = (lang: string, pageNum: number, pageSize: number) =>
    invoke<unknown>(`lumetra_${kind}_list_history`, { client: CLIENT_KIND, lang, pageNum, pageSize });
  return { listUnread, markRead, fetchHistory, historyPageSize };
}

const announcements = noticeApi("announcement", 20);
const notifications = noticeApi("notification", 50);

export const announcementApi = {
  listUnread: announcements.listUnread,
  markRead: announcements.markRead,
  async listHistory(lang: string, pageNum = 1, pageSize = 20): Promise<Json & { rows: NoticeRow[] }> {
    const answer = await announcements.fetchHistory(lang, pageNum, pageSize);
    const record = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as Json) : {};
    return { ...record, rows: normalizeRows(rowsOf(answer)) };
  },
};

export const notificationApi = {
  listUnread: notifications.listUnread,
  markRead: notifications.markRead,
  async listHistory(lang: string, pageNum = 1, pageSize = 50): Promise<{ rows: NoticeRow[]; total: number }> {
    const answer = await notifications.fetchHistory(lang, pageNum, pageSize);
    const record = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as Json) : {};
    return { rows: normalizeRows(record.rows), total: typeof record.total === "number" ? record.total : Number(record.total ?? 0) || 0 };
  },
  startStream: () => invoke<number>("lumetra_notification_stream_start"),
  stopStream: (generation: number) => invoke<null>("lumetra_notification_stream_stop", { generation }),
};
