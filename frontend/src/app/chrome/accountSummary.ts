// The account summary of the header: display name, credits and the parent account's credits.
import { useEffect, useEffectEvent, useState } from "react";
import { useTranslation } from "react-i18next";
import { authApi, memberApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { isSessionExpiredError } from "@/lib/auth/session";
import { toast } from "@/lib/ui";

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

const firstText = (record: Record<string, unknown>, keys: string[]) => {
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

export function useAccountSummary() {
  const { t } = useTranslation();
  const auth = useLumetraAuth();
  const [summary, setSummary] = useState<AccountSummary>(EMPTY_SUMMARY);
  const [loading, setLoading] = useState(true);
  // Once per page start; the event reads the session and language of the moment.
  const load = useEffectEvent(async (isCurrent: () => boolean) => {
    let username: string | null = null;
    try {
      const state = await authApi.getState();
      const info = (state?.userInfo ?? {}) as Record<string, unknown>;
      username = firstText(info, ["username", "userName", "nickname", "nickName"]);
      if (!state?.token) {
        if (isCurrent()) setSummary({ ...EMPTY_SUMMARY, username });
        return;
      }
      const balance = await memberApi.getBalance();
      if (isCurrent()) setSummary(summaryFromBalance(username, balance));
    } catch (error) {
      if (!isCurrent()) return;
      if (isSessionExpiredError(error)) {
        setSummary(EMPTY_SUMMARY);
        await auth.logout().catch(() => undefined);
        toast.error(t("projects.accountSessionExpired"));
      } else {
        setSummary({ ...EMPTY_SUMMARY, username });
        toast.error(t("projects.accountLoadFailed", { error: errorText(error) }));
      }
    } finally {
      if (isCurrent()) setLoading(false);
    }
  });
  useEffect(() => {
    let current = true;
    void load(() => current);
    return () => {
      current = false;
    };
  }, []);
  return { summary, loading };
}
