// Fuel-pack amounts, custom amounts and the order request of the recharge window.
export const DEFAULT_FUEL_PACK_AMOUNTS = [500, 2000, 10000];
export const CREDITS_PER_YUAN = 250;
export const MIN_CUSTOM_AMOUNT = 20;
export const ORDER_RENEW_SECONDS = 180;
export const ORDER_POLL_MS = 3_000;

/** The amounts of the "pay_order_prices" value: finite numbers above 0, else the defaults. */
export function parseFuelPackAmounts(value: unknown): number[] {
  const amounts = value && typeof value === "object" ? (value as { amounts?: unknown }).amounts : undefined;
  const list = Array.isArray(amounts)
    ? amounts
        .map((entry) => (typeof entry === "number" ? entry : typeof entry === "string" && entry.trim() !== "" ? Number(entry) : NaN))
        .filter((n) => Number.isFinite(n) && n > 0)
    : [];
  return list.length > 0 ? list : [...DEFAULT_FUEL_PACK_AMOUNTS];
}

/** A custom amount in whole yuan (thousands commas allowed), or null when refused. */
export function parseCustomAmount(text: string): number | null {
  const cleaned = text.replace(/,/g, "").trim();
  if (!/^\d+$/.test(cleaned)) return null;
  const amount = Number(cleaned);
  // Beyond the safe range the yuan-to-fen conversion is no longer exact.
  if (!Number.isSafeInteger(amount) || !Number.isSafeInteger(amount * 100)) return null;
  return amount >= MIN_CUSTOM_AMOUNT ? amount : null;
}

/**
 * The member id sent with an order, read in the same order as the back end
 * reads the signed-in member's id, so its member check matches.
 */
export function memberIdOf(userInfo: Record<string, unknown> | null | undefined): string {
  if (!userInfo) return "";
  for (const key of ["memberId", "member_id", "id", "userId", "user_id"]) {
    const value = userInfo[key];
    if (typeof value === "number" && Number.isFinite(value)) return String(value);
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return "";
}

/** Whole-yuan currency text in the UI language's format. */
export function formatYuan(amount: number, english: boolean): string {
  return new Intl.NumberFormat(english ? "en-US" : "zh-CN", {
    style: "currency",
    currency: "CNY",
    minimumFractionDigits: 0,
    maximumFractionDigits: 0,
  }).format(amount);
}

export function formatCredits(amount: number, english: boolean): string {
  return new Intl.NumberFormat(english ? "en-US" : "zh-CN").format(amount * CREDITS_PER_YUAN);
}

/** Two-digit minutes ":" two-digit seconds. */
export function formatCountdown(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
}

export const RECHARGE_PAGE_URL = "https://www.lumetra.cn/billing/recharge?handoff={token}";

/** The browser top-up address for a hand-off token. */
export function buildRechargeHandoffUrl(template: string, token: string | null | undefined): string {
  const trimmed = (token ?? "").trim();
  if (template.includes("{token}")) {
    if (!trimmed) {
      const url = new URL(template.replace("{token}", ""));
      url.searchParams.delete("handoff");
      return url.toString();
    }
    return template.split("{token}").join(encodeURIComponent(trimmed));
  }
  const url = new URL(template);
  if (trimmed) url.searchParams.set("handoff", trimmed);
  return url.toString();
}

/** Order status of a WeChat Pay query: "10" paid, "30" closed, else open. */
export function wechatOrderStatus(answer: unknown): "paid" | "closed" | "open" {
  const status = answer && typeof answer === "object" ? (answer as { status?: unknown }).status : undefined;
  const text = status === undefined || status === null ? "" : String(status).trim();
  if (text === "10") return "paid";
  if (text === "30") return "closed";
  return "open";
}
