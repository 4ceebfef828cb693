// Defensive reading of the credit transaction pages, whose shapes vary.
type Json = Record<string, unknown>;

export const PAGE_SIZE = 30;

export interface TransactionRow {
  id: string;
  transactionNo: string;
  rawType: string;
  type: string;
  description: string;
  amount?: number;
  subscriptionConsumed?: number;
  topUpConsumed?: number;
  balance?: number;
  createdAt: string;
  status: string;
  direction: "debit" | "credit";
}

export interface TransactionPage {
  rows: TransactionRow[];
  total?: number;
  pages?: number;
  pageNum: number;
  pageSize: number;
}

export function readNumber(record: Json, keys: string[]): number | undefined {
  for (const k of keys) {
    const v = record[k];
    if (typeof v === "number" && Number.isFinite(v)) return v;
    if (typeof v === "string" && v.trim() !== "") {
      const n = Number(v.replace(/,/g, ""));
      if (Number.isFinite(n)) return n;
    }
  }
  return undefined;
}

export function readText(record: Json, keys: string[]): string | undefined {
  for (const k of keys) {
    const v = record[k];
    if (typeof v === "string" && v.trim() !== "") return v.trim();
    if (typeof v === "number" && Number.isFinite(v)) return String(v);
  }
  return undefined;
}

const TYPES: Array<[string[], string, string]> = [
  [["RECHARGE", "充值"], "充值", "Recharge"],
  [["CONSUME", "消费"], "消费", "Consume"],
  [["FREEZE", "冻结"], "冻结", "Freeze"],
  [["REFUND", "退款"], "退款", "Refund"],
  [["UNFREEZE", "解冻"], "解冻", "Unfreeze"],
  [["ADJUST", "调整"], "调整", "Adjustment"],
  [["COMMITMENT", "承诺"], "承诺", "Commitment"],
  [["COMMITMENT_CANCEL", "取消承诺"], "取消承诺", "Cancel commitment"],
  [["COMMITMENT_SETTLE", "承诺结算"], "承诺结算", "Commitment settlement"],
];
const STATUSES: Array<[string[], string, string]> = [
  [["0", "PENDING", "待处理"], "待处理", "Pending"],
  [["1", "SUCCESS", "成功"], "成功", "Success"],
  [["2", "FAILED", "失败"], "失败", "Failed"],
  [["3", "REFUNDED", "已退款"], "已退款", "Refunded"],
  [["4", "CANCELLED", "CANCELED", "已取消"], "已取消", "Cancelled"],
];

function lookup(table: Array<[string[], string, string]>, value: string | undefined, english: boolean): string | undefined {
  if (!value) return undefined;
  const trimmed = value.trim();
  for (const candidate of [trimmed, trimmed.toUpperCase()]) {
    const hit = table.find(([keys]) => keys.includes(candidate));
    if (hit) return english ? hit[2] : hit[1];
  }
  return undefined;
}

export function normalizeTransaction(record: Json, index: number, english: boolean): TransactionRow {
  const rawType = readText(record, ["transactionType", "changeType", "type", "bizType"]) ?? "";
  const typeLabel = lookup(TYPES, rawType, english);
  const amount = readNumber(record, ["amount", "changeAmount", "credits", "credit", "integral", "num"]);
  const statusRaw = readText(record, ["status", "statusCode", "statusEnum"]);
  const statusName = readText(record, ["statusName"]);
  const direction: "debit" | "credit" =
    rawType === "CONSUME" || rawType === "FREEZE"
      ? "debit"
      : rawType === "RECHARGE" || rawType === "REFUND" || rawType === "UNFREEZE"
        ? "credit"
        : amount !== undefined && amount < 0
          ? "debit"
          : "credit";
  return {
    id: readText(record, ["id", "transactionId", "transactionNo", "orderNo", "serialNo"]) ?? `row-${index}`,
    transactionNo: readText(record, ["transactionNo", "transaction_no", "transactionId", "orderNo", "serialNo"]) ?? "-",
    rawType,
    type: typeLabel ?? (rawType || "-"),
    description:
      readText(record, ["description"]) ??
      readText(record, ["remark", "title", "source", "memo", "bizTypeName", "typeName", "businessType"]) ??
      ((rawType === "RECHARGE" || rawType === "充值") && typeLabel ? typeLabel : "-"),
    amount,
    subscriptionConsumed: readNumber(record, ["subscriptionConsumed"]),
    topUpConsumed: readNumber(record, ["topUpConsumed"]),
    balance: readNumber(record, ["afterBalance", "balance", "surplusCredits", "remainCredits"]),
    createdAt: readText(record, ["createTime", "createdAt", "gmtCreate", "time", "transactionTime"]) ?? "",
    status: lookup(STATUSES, statusRaw, english) ?? lookup(STATUSES, statusName, english) ?? statusName ?? statusRaw ?? "-",
    direction,
  };
}

const whole = (n: number | undefined) => (n !== undefined && Number.isFinite(n) ? Math.max(1, Math.floor(n)) : undefined);

export function normalizePage(answer: unknown, requestedPage: number, english: boolean): TransactionPage {
  let records: unknown[] = [];
  let root: Json = {};
  if (Array.isArray(answer)) records = answer;
  else if (answer && typeof answer === "object") {
    root = answer as Json;
    const keys = ["records", "rows", "list", "items", "data"];
    const direct = keys.map((k) => root[k]).find(Array.isArray);
    if (direct) records = direct as unknown[];
    else {
      for (const k of keys) {
        const inner = root[k];
        if (inner && typeof inner === "object" && !Array.isArray(inner)) {
          const found = ["records", "rows", "list", "items"].map((ik) => (inner as Json)[ik]).find(Array.isArray);
          if (found) {
            records = found as unknown[];
            break;
          }
        }
      }
    }
  }
  const page = root.page && typeof root.page === "object" ? (root.page as Json) : {};
  const num = (keys: string[]) => readNumber(root, keys) ?? readNumber(page, keys);
  const rows = records
    .map((r, i) => (r && typeof r === "object" && !Array.isArray(r) ? normalizeTransaction(r as Json, i, english) : null))
    .filter((r): r is TransactionRow => r !== null);
  return {
    rows,
    total: num(["total", "totalCount", "count"]),
    pages: whole(num(["pages", "totalPages", "pageCount"])),
    pageNum: whole(num(["pageNum", "current", "page"])) ?? requestedPage,
    pageSize: whole(num(["pageSize", "size", "limit"])) ?? PAGE_SIZE,
  };
}

export function pageCount(page: TransactionPage): number | undefined {
  if (page.pages && page.pages > 0) return page.pages;
  if (page.total !== undefined && page.total > 0) return Math.max(1, Math.ceil(page.total / page.pageSize));
  return undefined;
}

export function formatAmount(value: number | undefined): string {
  if (value === undefined) return "--";
  return new Intl.NumberFormat("zh-CN", { maximumFractionDigits: 2 }).format(value);
}
