import "@/shell/i18n";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Check, CheckCircle2, Crown, Gem, Sparkles, Star } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { subscriptionApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Button, cn, FullScreenPanel, Spinner, TabList, toast } from "@/lib/ui";
import { formatCountdown } from "./fuelPacks";
import { svgDataUrl } from "./qr";
import {
  formatDateTime,
  formatMoney,
  monthlyProducts,
  orderStatusLabel,
  parsePrivileges,
  PERIOD_BONUS_PERCENT,
  periodLabel,
  planAction,
  SUBSCRIPTION_PAY_SECONDS,
  SUCCESS_RETURN_SECONDS,
  type Product,
  type SubscriptionOrder,
} from "./subscriptions";
import { subscriptionKeys } from "@/shell/queryKeys";

export interface SubscriptionPanelProps {
  isEnglishMode: boolean;
  onFulfilled: () => void;
  orderHistoryOpen: boolean;
  onOrderHistoryOpenChange: (open: boolean) => void;
}

const ORDER_POLL_MS = 3_000;

function TierIcon({ rank }: { rank: number }) {
  if (rank >= 4) return <Crown className="size-5 text-amber-500" aria-hidden />;
  if (rank === 3) return <Gem className="size-5 text-violet-500" aria-hidden />;
  if (rank === 2) return <Star className="size-5 text-sky-500" aria-hidden />;
  return <Sparkles className="size-5 text-slate-500" aria-hidden />;
}

export function SubscriptionPanel({ isEnglishMode: english, onFulfilled, orderHistoryOpen, onOrderHistoryOpenChange }: SubscriptionPanelProps) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const products = useQuery({ queryKey: subscriptionKeys.products(), queryFn: () => subscriptionApi.listProducts() });
  const current = useQuery({ queryKey: subscriptionKeys.current(), queryFn: () => subscriptionApi.getCurrent() });
  const [period, setPeriod] = useState<number | null>(null);
  const [product, setProduct] = useState<Product | null>(null);
  const [creating, setCreating] = useState(false);
  const [order, setOrder] = useState<SubscriptionOrder | null>(null);
  const [qrSvg, setQrSvg] = useState("");
  const [message, setMessage] = useState("");
  const [closing, setClosing] = useState(false);
  const [payCountdown, setPayCountdown] = useState(SUBSCRIPTION_PAY_SECONDS);
  const [returnCountdown, setReturnCountdown] = useState<number | null>(null);
  const handledOrder = useRef<string | null>(null);
  const countdownOrder = useRef<string | null>(null);
  const creatingRef = useRef(false);
  const closingRef = useRef(false);
  const orderRef = useRef<SubscriptionOrder | null>(null);
  orderRef.current = order;

  const list = monthlyProducts(products.data);
  const periods = [...new Set(list.map((p) => Number(p.periodValue)))];
  const selectedPeriod = period !== null && periods.includes(period) ? period : periods.includes(1) ? 1 : periods[0];
  const orderNo = order?.subscriptionOrderNo ?? "";
  const status = order?.status;

  const backToPlans = useCallback(() => {
    setProduct(null);
    setOrder(null);
    setQrSvg("");
    setMessage("");
    setReturnCountdown(null);
  }, []);

  const create = async (chosen: Product) => {
    if (creatingRef.current) return;
    creatingRef.current = true;
    setProduct(chosen);
    setOrder(null);
    setQrSvg("");
    setReturnCountdown(null);
    handledOrder.current = null;
    setMessage(t("projects.recharge.generating"));
    setCreating(true);
    try {
      const answer = (await subscriptionApi.createOrder({ productCode: chosen.productCode, idempotencyKey: crypto.randomUUID() })) as {
        order?: SubscriptionOrder;
        qrSvg?: string;
      } | null;
      setOrder(answer?.order ?? null);
      setQrSvg(typeof answer?.qrSvg === "string" ? answer.qrSvg : "");
      setMessage(t("projects.recharge.scanToPay"));
    } catch (error) {
      setMessage(errorText(error));
    } finally {
      creatingRef.current = false;
      setCreating(false);
    }
  };

  const closeOrder = useCallback(async () => {
    const target = orderRef.current;
    if (!target?.subscriptionOrderNo || target.status !== "WAIT_PAY" || closingRef.current) return;
    closingRef.current = true;
    setClosing(true);
    setMessage(t("projects.recharge.closingSubscriptionOrder"));
    try {
      await subscriptionApi.closeOrder(target.subscriptionOrderNo);
      toast.info(t("projects.recharge.subscriptionOrderClosed"));
      backToPlans();
    } catch (error) {
      setMessage(errorText(error));
    } finally {
      closingRef.current = false;
      setClosing(false);
    }
  }, [backToPlans, t]);

  // Following the order until it is fulfilled.
  useEffect(() => {
    if (!orderNo || status === "FULFILLED") return;
    let stopped = false;
    const query = async () => {
      try {
        const answer = (await subscriptionApi.getOrder(orderNo)) as SubscriptionOrder | null;
        if (stopped || orderRef.current?.subscriptionOrderNo !== orderNo || !answer) return;
        if (answer.status !== orderRef.current?.status) setOrder({ ...orderRef.current, ...answer });
      } catch (error) {
        if (!stopped) setMessage(errorText(error));
      }
    };
    void query();
    const timer = setInterval(() => void query(), ORDER_POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [orderNo, status]);

  // Reacting to the order's status.
  useEffect(() => {
    if (!order) return;
    if (order.status === "CLOSED") {
      toast.info(t("projects.recharge.subscriptionOrderClosed"));
      backToPlans();
    } else if (order.status === "FULFILLED" && handledOrder.current !== orderNo) {
      handledOrder.current = orderNo;
      setMessage(
        order.periodStatus === "SCHEDULED"
          ? t("projects.recharge.subscriptionScheduled", { time: formatDateTime(order.periodStart, english, true) })
          : t("projects.recharge.subscriptionFulfilled"),
      );
      toast.success(t("projects.recharge.subscriptionFulfilled"));
      onFulfilled();
      void queryClient.invalidateQueries({ queryKey: subscriptionKeys.products() });
      void queryClient.invalidateQueries({ queryKey: subscriptionKeys.current() });
      setReturnCountdown(SUCCESS_RETURN_SECONDS);
    }
  }, [order, orderNo, backToPlans, onFulfilled, queryClient, t, english]);

  // The payment time limit starts once per order number.
  useEffect(() => {
    if (status === "WAIT_PAY" && orderNo && countdownOrder.current !== orderNo) {
      countdownOrder.current = orderNo;
      setPayCountdown(SUBSCRIPTION_PAY_SECONDS);
    }
  }, [status, orderNo]);

  useEffect(() => {
    if (status !== "WAIT_PAY") return;
    if (payCountdown <= 0) {
      void closeOrder();
      return;
    }
    const timer = setTimeout(() => setPayCountdown((s) => Math.max(0, s - 1)), 1_000);
    return () => clearTimeout(timer);
  }, [status, payCountdown, closeOrder]);

  useEffect(() => {
    if (returnCountdown === null) return;
    if (returnCountdown <= 0) {
      backToPlans();
      return;
    }
    const timer = setTimeout(() => setReturnCountdown((s) => (s === null ? null : s - 1)), 1_000);
    return () => clearTimeout(timer);
  }, [returnCountdown, backToPlans]);

  // Leaving the membership tab while an order waits closes it on the service.
  useEffect(
    () => () => {
      const waiting = orderRef.current;
      if (waiting?.subscriptionOrderNo && waiting.status === "WAIT_PAY") void subscriptionApi.closeOrder(waiting.subscriptionOrderNo).catch(() => undefined);
    },
    [],
  );

  const leavePanel = () => {
    if (orderRef.current?.status === "WAIT_PAY") void closeOrder();
    else backToPlans();
  };

  if (orderHistoryOpen) return <OrderHistory english={english} onBack={() => onOrderHistoryOpenChange(false)} />;

  if (products.isLoading || current.isLoading) {
    return (
      <div className="flex items-center justify-center gap-2 p-10 text-sm text-muted-foreground">
        <Spinner />
        {t("common.loading")}
      </div>
    );
  }
  if (products.isError) {
    return (
      <div className="flex flex-col items-center gap-3 p-10 text-sm">
        <p className="text-red-600">{errorText(products.error)}</p>
        <Button variant="outline" onClick={() => void products.refetch()}>
          {t("common.refresh")}
        </Button>
      </div>
    );
  }
  if (list.length === 0) return <p className="p-10 text-center text-sm text-muted-foreground">{t("projects.recharge.noSubscriptionProducts")}</p>;

  const price = Number(order?.priceAmount);
  const productPrice = Number(product?.priceAmount);
  return (
    <section className="flex flex-col gap-4" data-subscription-panel>
      <TabList<string>
        aria-label={t("projects.recharge.billingCycle")}
        tabs={periods.map((p) => ({
          value: String(p),
          label: (
            <>
              {periodLabel(p, english)}
              {PERIOD_BONUS_PERCENT[p] && <span className="text-xs text-amber-600">{t("projects.recharge.bonusCredits", { percent: PERIOD_BONUS_PERCENT[p] })}</span>}
            </>
          ),
        }))}
        value={String(selectedPeriod)}
        onChange={(p) => setPeriod(Number(p))}
      />
      <div className="grid gap-4 md:grid-cols-3">
        {list
          .filter((p) => Number(p.periodValue) === selectedPeriod)
          .map((p) => {
            const action = planAction(p, current.data);
            const privileges = parsePrivileges(p.privilegesJson);
            const label =
              action === "current"
                ? t("projects.recharge.currentPlanUnavailable")
                : action === "downgrade"
                  ? t("projects.recharge.downgradeUnavailable")
                  : t(`projects.recharge.${action}`);
            const original = Number(p.originalPriceAmount);
            return (
              <article key={p.productCode} className={cn("relative flex flex-col gap-2 rounded-xl border p-4", action === "current" && "border-primary ring-2 ring-primary/30")}>
                {p.badgeText && <span className="absolute right-2 top-2 rounded bg-amber-100 px-1.5 text-xs text-amber-700">{p.badgeText}</span>}
                <div className="flex items-center gap-2 font-semibold">
                  <TierIcon rank={Number(p.tierRank) || 0} />
                  {p.tierName}
                </div>
                {p.description && <p className="text-xs text-muted-foreground">{p.description}</p>}
                <div className="text-2xl font-bold">{formatMoney(p.priceAmount, p.currency, english, 0)}</div>
                {Number.isFinite(original) && original > Number(p.priceAmount) && (
                  <div className="text-xs text-muted-foreground line-through">
                    {t("projects.recharge.originalPrice", { amount: formatMoney(original, p.currency, english, 0) })}
                  </div>
                )}
                {p.discountText && <div className="text-xs text-red-600">{p.discountText}</div>}
                {Number(p.bonusCredits) > 0 && <div className="text-sm">{t("projects.recharge.subscriptionCredits", { credits: p.bonusCredits })}</div>}
                <ul className="flex flex-col gap-1 text-xs">
                  {privileges.highlights.map((h) => (
                    <li key={h} className="flex items-center gap-1">
                      <Check className="size-3 text-green-600" aria-hidden />
                      {h}
                    </li>
                  ))}
                  {privileges.limits.map((l) => (
                    <li key={l.label} className="flex justify-between">
                      <span>{l.label}</span>
                      <span>{l.value}</span>
                    </li>
                  ))}
                </ul>
                {action === "current" && (
                  <p className="text-xs text-muted-foreground">
                    {t("projects.recharge.currentPlanUntil", { time: formatDateTime((current.data as Record<string, unknown> | null)?.periodEnd, english, false) })}
                  </p>
                )}
                <Button
                  variant={action === "current" ? "outline" : "default"}
                  disabled={action === "current" || action === "downgrade" || creating}
                  aria-label={`${label} ${p.tierName ?? ""}`}
                  onClick={() => void create(p)}
                >
                  {creating && product?.productCode === p.productCode && <Spinner />}
                  {label}
                </Button>
              </article>
            );
          })}
      </div>
      <FullScreenPanel
        isOpen={product !== null}
        title={t("projects.recharge.subscriptionPaymentTitle")}
        onClose={leavePanel}
        backLabel={t("common.close")}
        autoFocusBack
        trapFocus
      >
        <div className="mx-auto flex max-w-sm flex-col items-center gap-3 p-6 text-center" data-subscription-status={status ?? ""}>
          <div className="flex size-56 items-center justify-center rounded-lg border border-border bg-white">
            {creating ? (
              <Spinner />
            ) : status === "FULFILLED" ? (
              <CheckCircle2 className="size-16 text-green-600" aria-label={t("projects.recharge.subscriptionFulfilled")} data-payment-success />
            ) : qrSvg ? (
              <img src={svgDataUrl(qrSvg)} alt={t("projects.recharge.qrAlt")} className="size-56" />
            ) : null}
          </div>
          <div className="font-semibold">{product?.tierName}</div>
          {order && <div className="text-sm">{t("projects.recharge.subscriptionPayable", { amount: formatMoney(order.priceAmount, order.currency, english) })}</div>}
          {order?.purchaseType === "UPGRADE" && Number.isFinite(productPrice) && productPrice > price && (
            <div className="text-xs text-muted-foreground">
              {t("projects.recharge.subscriptionUpgradeCredit", { amount: formatMoney(productPrice - price, order.currency, english) })}
            </div>
          )}
          {message && <p role="status" className="text-sm">{message}</p>}
          {orderNo && <p className="text-xs text-muted-foreground">{t("projects.recharge.orderNo", { orderNo })}</p>}
          {status === "WAIT_PAY" && <p className="text-xs">{t("projects.recharge.remaining", { time: formatCountdown(payCountdown) })}</p>}
          {returnCountdown !== null && (
            <p className="text-xs text-green-600">{t("projects.recharge.subscriptionCloseCountdown", { seconds: returnCountdown })}</p>
          )}
          {status === "WAIT_PAY" && (
            <Button variant="outline" disabled={closing} onClick={() => void closeOrder()}>
              {closing && <Spinner />}
              {t("projects.recharge.cancelSubscriptionOrder")}
            </Button>
          )}
          {status === "FULFILLED" && <Button onClick={backToPlans}>{t("common.close")}</Button>}
        </div>
      </FullScreenPanel>
    </section>
  );
}

function OrderHistory({ english, onBack }: { english: boolean; onBack: () => void }) {
  const { t } = useTranslation();
  const [page, setPage] = useState(1);
  const orders = useQuery({
    queryKey: subscriptionKeys.orders(page),
    queryFn: () => subscriptionApi.listOrders(page, 10) as Promise<{ records?: SubscriptionOrder[]; pages?: number } | null>,
  });
  const records = Array.isArray(orders.data?.records) ? orders.data.records : [];
  const pages = Math.max(1, Number(orders.data?.pages) || 1);
  return (
    <section className="flex flex-col gap-3" data-subscription-orders>
      <div className="flex items-center justify-between">
        <div>
          <h2 className="font-semibold">{t("projects.recharge.subscriptionOrderHistory")}</h2>
          <p className="text-xs text-muted-foreground">{t("projects.recharge.subscriptionOrderHistoryHint")}</p>
        </div>
        <Button variant="outline" size="sm" onClick={onBack}>
          {t("projects.recharge.backToSubscriptionPlans")}
        </Button>
      </div>
      {orders.isLoading ? (
        <div className="flex justify-center p-6">
          <Spinner />
        </div>
      ) : orders.isError ? (
        <div className="flex flex-col items-center gap-2 p-6 text-sm">
          <p className="text-red-600">{errorText(orders.error)}</p>
          <Button variant="outline" size="sm" onClick={() => void orders.refetch()}>
            {t("common.refresh")}
          </Button>
        </div>
      ) : records.length === 0 ? (
        <p className="p-6 text-center text-sm text-muted-foreground">{t("projects.recharge.noSubscriptionOrders")}</p>
      ) : (
        <ul className="flex flex-col rounded-lg border border-border">
          {records.map((o, i) => (
            <li key={o.subscriptionOrderNo ?? i} className="flex items-center justify-between gap-3 border-t border-border p-3 text-sm first:border-t-0">
              <div>
                <div className="font-medium">{o.tierName}</div>
                <div className="text-xs text-muted-foreground">{t("projects.recharge.orderNo", { orderNo: o.subscriptionOrderNo ?? "" })}</div>
                <div className="text-xs text-muted-foreground">{formatDateTime(o.fulfilledTime || o.paidTime, english, true)}</div>
              </div>
              <div className="text-right">
                <div>{formatMoney(o.priceAmount, o.currency, english)}</div>
                <div className="text-xs">{orderStatusLabel(o.status, english)}</div>
              </div>
            </li>
          ))}
        </ul>
      )}
      <div className="flex items-center justify-center gap-3 text-sm">
        <Button variant="outline" size="sm" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
          {t("common.previous")}
        </Button>
        <span>
          {page} / {pages}
        </span>
        <Button variant="outline" size="sm" disabled={page >= pages} onClick={() => setPage((p) => p + 1)}>
          {t("common.next")}
        </Button>
      </div>
    </section>
  );
}
