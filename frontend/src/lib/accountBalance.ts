// The balance readers: own credits, the parent account and its credits from a balance reply.

export interface AccountSummary {
  username: string | null;
  credits: number | null;
  parentUsername: string | null;
  parentCredits: number | null;
}

export const EMPTY_SUMMARY: AccountSummary = { username: null, credits: null, parentUsername: null, parentCredits: null };

/** A number, or a text that is one once "," is removed. */
export function readNumber(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value.replace(/,/g, ""));
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

export const firstText = (record: Record<string, unknown>, keys: string[]) => {
  for (const k of keys) if (typeof record[k] === "string" && (record[k] as string).trim()) return (record[k] as string).trim();
  return null;
};
const firstNumber = (record: Record<string, unknown>, keys: string[]) => {
  for (const k of keys) {
    const n = readNumber(record[k]);
    if (n !== null) return n;
  }
  return null;
};

export function summaryFromBalance(username: string | null, answer: unknown): AccountSummary {
  const direct = readNumber(answer);
  const record = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  return {
    username,
    credits: typeof answer === "number" || typeof answer === "string" ? direct : firstNumber(record, ["totalAvailableCredits", "credits", "credit", "balance"]),
    parentUsername: firstText(record, ["parentUsername", "parentUserName", "parentName", "parentAccount", "parent_account"]),
    parentCredits: firstNumber(record, ["parentTotalAvailableCredits", "parentTotalBalance", "parentBalance", "parentCredits", "parentCredit"]),
  };
}

export const LOW_CREDIT_THRESHOLD = 5_000;

export function formatCredits(value: number | null): string {
  if (value === null) return "--";
  return new Intl.NumberFormat("zh-CN", { maximumFractionDigits: 2 }).format(value);
}

