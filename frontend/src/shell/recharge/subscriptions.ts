// Plans, current subscription and orders of the membership tab.
type Json = Record<string, unknown>;

export interface Product extends Json {
  productCode: string;
  tierCode?: string;
  tierName?: string;
  tierRank?: number;
  description?: string;
  periodUnit?: string;
  periodValue?: number;
  priceAmount?: number;
  originalPriceAmount?: number;
  currency?: string;
  bonusCredits?: number;
  badgeText?: string;
  discountText?: string;
  privilegesJson?: string;
}

export interface SubscriptionOrder extends Json {
  subscriptionOrderNo?: string;
  status?: string;
  currency?: string;
  priceAmount?: number;
  purchaseType?: string;
  periodStatus?: string;
  periodStart?: string;
  tierName?: string;
  paidTime?: string;
  fulfilledTime?: string;
}

export const SUBSCRIPTION_PAY_SECONDS = 180;
export const SUCCESS_RETURN_SECONDS = 5;

const num = (value: unknown) => {
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
};

/** Monthly products sorted by period, then tier rank. */
export function monthlyProducts(list: unknown): Product[] {
  const records = Array.isArray(list) ? list : [];
  return records
    .filter((p): p is Product => !!p && typeof p === "object" && (p as Json).periodUnit === "MONTH")
    .sort((a, b) => num(a.periodValue) - num(b.periodValue) || num(a.tierRank) - num(b.tierRank));
}

export function periodLabel(period: number, english: boolean): string {
  const labels: Record<number, [string, string]> = { 1: ["月付", "Monthly"], 3: ["季付", "Quarterly"], 12: ["年付", "Annual"] };
  const label = labels[period];
  return label ? label[english ? 1 : 0] : String(period);
}

export const PERIOD_BONUS_PERCENT: Record<number, number> = { 3: 40, 12: 80 };

export function orderStatusLabel(status: string | undefined, english: boolean): string {
  const labels: Record<string, [string, string]> = {
    WAIT_PAY: ["待支付", "Awaiting payment"],
    PAID: ["已支付", "Paid"],
    FULFILLED: ["已完成", "Completed"],
    CLOSED: ["已关闭", "Closed"],
  };
  const label = status ? labels[status] : undefined;
  return label ? label[english ? 1 : 0] : (status ?? "");
}

export function parsePrivileges(text: unknown): { highlights: string[]; limits: Array<{ label: string; value: string }> } {
  if (typeof text !== "string") return { highlights: [], limits: [] };
  try {
    const parsed = JSON.parse(text) as Json;
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return { highlights: [], limits: [] };
    const highlights = Array.isArray(parsed.highlights) ? parsed.highlights.filter((h): h is string => typeof h === "string") : [];
    const limits = Array.isArray(parsed.limits)
      ? parsed.limits.filter(
          (l): l is { label: string; value: string } =>
            !!l && typeof l === "object" && typeof (l as Json).label === "string" && typeof (l as Json).value === "string",
        )
      : [];
    return { highlights, limits };
  } catch {
    return { highlights: [], limits: [] };
  }
}

export function isActiveSubscription(current: unknown, now = Date.now()): boolean {
  if (!current || typeof current !== "object") return false;
  const record = current as Json;
  if (record.status !== "ACTIVE") return false;
  if (record.periodEnd === undefined || record.periodEnd === null || record.periodEnd === "") return true;
  const end = Date.parse(String(record.periodEnd));
  return Number.isNaN(end) || end > now;
}

export type PlanAction = "current" | "downgrade" | "renew" | "upgrade" | "subscribe";

export function planAction(product: Product, current: unknown, now = Date.now()): PlanAction {
  if (!isActiveSubscription(current, now)) return "subscribe";
  const record = current as Json;
  if (record.currentProductCode === product.productCode) return "current";
  const rank = num(product.tierRank);
  const currentRank = num(record.tierRank);
  if (rank < currentRank) return "downgrade";
  if (rank === currentRank) return "renew";
  return "upgrade";
}

export function formatMoney(amount: unknown, currency: string | undefined, english: boolean, minimumFractionDigits?: number): string {
  return new Intl.NumberFormat(english ? "en-US" : "zh-CN", {
    style: "currency",
    currency: currency || "CNY",
    maximumFractionDigits: 2,
    ...(minimumFractionDigits !== undefined ? { minimumFractionDigits } : {}),
  }).format(num(amount));
}

export function formatDateTime(value: unknown, english: boolean, withTime: boolean): string {
  if (value === undefined || value === null || value === "") return "-";
  const date = new Date(String(value));
  if (Number.isNaN(date.getTime())) return String(value);
  return new Intl.DateTimeFormat(english ? "en-US" : "zh-CN", withTime ? { dateStyle: "medium", timeStyle: "short" } : { dateStyle: "medium" }).format(date);
}
