// The account summary of the header: display name, credits and the parent account's credits.
import { useEffect, useEffectEvent, useState } from "react";
import { useTranslation } from "react-i18next";
import { authApi, memberApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { isSessionExpiredError } from "@/lib/auth/session";
import { toast } from "@/lib/ui";

import { EMPTY_SUMMARY, firstText, summaryFromBalance, type AccountSummary } from "@/lib/accountBalance";

export { EMPTY_SUMMARY, formatCredits, LOW_CREDIT_THRESHOLD, readNumber, summaryFromBalance, type AccountSummary } from "@/lib/accountBalance";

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
