import "@/shell/i18n";
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { isEnglish, normalizeRegion } from "@/i18n";
import { authApi, settingsApi, subscriptionApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { frontendLogger } from "@/lib/logger";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { Button, cn, Spinner, TabList } from "@/lib/ui";
import { FuelPackPanel } from "./FuelPackPanel";
import { buildRechargeHandoffUrl, RECHARGE_PAGE_URL } from "./fuelPacks";
import { SubscriptionPanel } from "./SubscriptionPanel";
import { formatDateTime } from "./subscriptions";
import { subscriptionKeys } from "@/shell/queryKeys";

type Tab = "subscription" | "fuel-pack";

export function RechargePage() {
  const { t, i18n } = useTranslation();
  const auth = useLumetraAuth();
  const english = isEnglish(i18n.language);
  const saas = normalizeRegion(auth.region) === "EN";
  const [tab, setTab] = useState<Tab>("subscription");
  const [historyOpen, setHistoryOpen] = useState(false);
  const { refreshSession } = auth;

  useEffect(() => {
    document.title = t("projects.recharge.title");
  }, [t]);

  // A silent refresh keeps this window's view mounted while the balance updates.
  const refreshAfterPayment = useCallback(() => {
    void refreshSession({ silent: true }).catch((error) => {
      void frontendLogger.warn("[Recharge] session refresh after payment failed", { error: errorText(error) });
    });
  }, [refreshSession]);

  const current = useQuery({ queryKey: subscriptionKeys.current(), queryFn: () => subscriptionApi.getCurrent(), enabled: !saas });
  const subscription = (current.data ?? null) as Record<string, unknown> | null;

  const changeTab = (next: Tab) => {
    setTab(next);
    setHistoryOpen(false);
  };

  return (
    <main data-view="recharge" className="flex min-h-screen flex-col gap-5 p-6">
      <header className="flex flex-col gap-3">
        <h1 className="text-xl font-semibold">
          {saas ? t("projects.recharge.externalHeaderTitle") : t("projects.recharge.billingHeaderTitle")}
        </h1>
        <p className="text-sm text-muted-foreground">
          {saas ? t("projects.recharge.externalHeaderDescription") : t("projects.recharge.billingHeaderDescription")}
        </p>
        {!saas && (
          <>
            <div className="flex flex-wrap items-center gap-4 rounded-lg border border-border p-3 text-sm" data-membership-summary>
              <span>
                {t("projects.recharge.currentMembership")}:{" "}
                {current.isLoading ? <Spinner /> : String(subscription?.tierName ?? "") || t("projects.recharge.noActiveMembership")}
              </span>
              <span>
                {t("projects.recharge.membershipExpiresAt")}:{" "}
                {subscription?.periodEnd ? formatDateTime(subscription.periodEnd, english, false) : "—"}
              </span>
              <span>
                {t("projects.recharge.standardCreditRateLabel")}
                {english ? ": " : "："}
                {t("projects.recharge.standardCreditRate")}
              </span>
              {tab === "subscription" && (
                <Button variant="outline" size="sm" onClick={() => setHistoryOpen(true)}>
                  {t("projects.recharge.subscriptionOrderHistory")}
                </Button>
              )}
            </div>
            <TabList<Tab>
              tabs={[
                { value: "subscription", label: t("projects.recharge.subscriptionTab") },
                { value: "fuel-pack", label: t("projects.recharge.fuelPackTab") },
              ]}
              value={tab}
              onChange={changeTab}
            />
          </>
        )}
      </header>
      {saas ? (
        <BrowserTopUp />
      ) : (
        <>
          {tab === "subscription" && (
            <SubscriptionPanel
              isEnglishMode={english}
              onFulfilled={refreshAfterPayment}
              orderHistoryOpen={historyOpen}
              onOrderHistoryOpenChange={setHistoryOpen}
            />
          )}
          <div hidden={tab !== "fuel-pack"}>
            <FuelPackPanel active={tab === "fuel-pack"} english={english} userInfo={auth.userInfo} onPaid={refreshAfterPayment} />
          </div>
        </>
      )}
    </main>
  );
}

function BrowserTopUp() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<"idle" | "creating" | "waiting" | "error">("idle");
  const [message, setMessage] = useState("");
  const [opened, setOpened] = useState(false);
  const open = async () => {
    setStatus("creating");
    let token = "";
    try {
      token = String((await authApi.createRechargeHandoff())?.token ?? "");
    } catch {
      token = "";
    }
    try {
      await settingsApi.openExternal(buildRechargeHandoffUrl(RECHARGE_PAGE_URL, token));
      setOpened(true);
      setStatus("waiting");
      setMessage(t("projects.recharge.externalOpened"));
    } catch (error) {
      setStatus("error");
      setMessage(errorText(error));
    }
  };
  return (
    <section className="flex flex-col items-start gap-3">
      <Button disabled={status === "creating"} onClick={() => void open()}>
        {status === "creating" && <Spinner />}
        {opened ? t("projects.recharge.openExternalAgain") : t("projects.recharge.openExternal")}
      </Button>
      {message && <p className={cn("text-sm", status === "error" && "text-red-600")}>{message}</p>}
    </section>
  );
}
