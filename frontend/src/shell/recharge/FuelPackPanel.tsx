import "@/shell/i18n";
import { CheckCircle2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { configApi, payApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { frontendLogger } from "@/lib/logger";
import { Button, cn, Spinner, toast } from "@/lib/ui";
import { getCurrentWindow } from "@/host";
import {
  formatCountdown,
  formatCredits,
  formatYuan,
  memberIdOf,
  ORDER_POLL_MS,
  ORDER_RENEW_SECONDS,
  parseCustomAmount,
  parseFuelPackAmounts,
  wechatOrderStatus,
} from "./fuelPacks";
import { svgDataUrl } from "./qr";

export type FuelPackStatus = "idle" | "creating" | "waiting" | "success" | "failed" | "error";

interface FuelPackOrder {
  orderNo: string;
  amountFen: number;
  qrSvg: string;
  requestId: number;
  /** When the QR code stops being payable (ms since the epoch). */
  expiresAt: number;
}

export interface FuelPackPanelProps {
  active: boolean;
  english: boolean;
  userInfo: Record<string, unknown> | null;
  onPaid: () => void;
}

export function FuelPackPanel({ active, english, userInfo, onPaid }: FuelPackPanelProps) {
  const { t } = useTranslation();
  const [amounts, setAmounts] = useState<number[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [custom, setCustom] = useState("");
  const [order, setOrder] = useState<FuelPackOrder | null>(null);
  const [status, setStatus] = useState<FuelPackStatus>("idle");
  const [message, setMessage] = useState("");
  const [countdown, setCountdown] = useState(ORDER_RENEW_SECONDS);
  const requestSeq = useRef(0);
  const orderRef = useRef<FuelPackOrder | null>(null);
  orderRef.current = order;
  // Orders whose QR code was replaced stay payable until their code expires: while
  // this tab is shown they are followed until then, plus one last query, so that a
  // late payment still counts and nothing is followed for ever.
  const superseded = useRef(new Map<string, FuelPackOrder>());
  const settled = useRef(new Set<string>());

  useEffect(() => {
    let current = true;
    configApi
      .get("pay_order_prices")
      .then((value) => current && setAmounts(parseFuelPackAmounts(value)))
      .catch(() => current && setAmounts(parseFuelPackAmounts(null)));
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    if (amounts.length > 0 && selected === null) setSelected(amounts[0]);
  }, [amounts, selected]);

  const retire = (previous: FuelPackOrder | null) => {
    if (previous && !settled.current.has(previous.orderNo)) superseded.current.set(previous.orderNo, previous);
  };

  const createOrder = useCallback(
    async (amountYuan: number) => {
      const requestId = ++requestSeq.current;
      retire(orderRef.current);
      setOrder(null);
      setStatus("creating");
      setMessage(t("projects.recharge.generating"));
      setCountdown(ORDER_RENEW_SECONDS);
      try {
        const answer = (await payApi.createWechatQrCode({
          memberId: memberIdOf(userInfo),
          amountYuan,
          subject: t("projects.recharge.fuelPackSubject"),
          body: t("projects.recharge.fuelPackBody", { amount: amountYuan }),
          orderType: "fuel_pack",
        })) as Record<string, unknown> | null;
        if (requestId !== requestSeq.current) return;
        const orderNo = answer?.orderNo;
        const qrSvg = answer?.qrSvg;
        if (typeof orderNo !== "string" || !orderNo || typeof qrSvg !== "string" || !qrSvg) {
          throw new Error(t("projects.recharge.invalidQrResponse"));
        }
        const fen = Number(answer?.amount);
        setOrder({
          orderNo,
          qrSvg,
          requestId,
          amountFen: Number.isFinite(fen) && fen > 0 ? fen : amountYuan * 100,
          expiresAt: Date.now() + ORDER_RENEW_SECONDS * 1_000,
        });
        setStatus("waiting");
        setMessage(t("projects.recharge.scanToPay"));
      } catch (error) {
        if (requestId !== requestSeq.current) return;
        setStatus("error");
        setMessage(errorText(error));
      }
    },
    [t, userInfo],
  );

  // Leaving the tab voids the running request and the order.
  useEffect(() => {
    if (active) return;
    requestSeq.current += 1;
    retire(orderRef.current);
    setOrder(null);
    setStatus("idle");
    setMessage("");
  }, [active]);

  const paid = useCallback(
    (paidOrder: FuelPackOrder) => {
      settled.current.add(paidOrder.orderNo);
      superseded.current.delete(paidOrder.orderNo);
      if (orderRef.current && orderRef.current.orderNo !== paidOrder.orderNo) {
        // The member paid an older code: the newer one must not be paid as well.
        retire(orderRef.current);
        setOrder(null);
      }
      requestSeq.current += 1;
      setStatus("success");
      setMessage(t("projects.recharge.success"));
      toast.success(t("projects.recharge.fuelPackSuccess", { amount: paidOrder.amountFen / 100 }));
      onPaid();
    },
    [onPaid, t],
  );

  // Following the current order.
  useEffect(() => {
    if (!active || status !== "waiting" || !order) return;
    const followed = order;
    let stopped = false;
    const query = async () => {
      try {
        const answer = await payApi.queryWechatOrder(followed.orderNo);
        if (stopped || orderRef.current?.orderNo !== followed.orderNo) return;
        const state = wechatOrderStatus(answer);
        if (state === "paid") {
          stopped = true;
          paid(followed);
        } else if (state === "closed") {
          stopped = true;
          settled.current.add(followed.orderNo);
          setStatus("failed");
          setMessage(t("projects.recharge.closed"));
        }
      } catch (error) {
        if (!stopped && orderRef.current?.orderNo === followed.orderNo) setMessage(errorText(error));
      }
    };
    const timer = setInterval(() => void query(), ORDER_POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [active, status, order, paid, t]);

  // Following superseded orders while the tab is shown.
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => {
      const now = Date.now();
      for (const old of [...superseded.current.values()]) {
        // Past its validity, this query is the last one.
        if (now >= old.expiresAt) superseded.current.delete(old.orderNo);
        payApi
          .queryWechatOrder(old.orderNo)
          .then((answer) => {
            if (settled.current.has(old.orderNo)) return;
            const state = wechatOrderStatus(answer);
            if (state === "paid") paid(old);
            else if (state === "closed") {
              superseded.current.delete(old.orderNo);
              settled.current.add(old.orderNo);
            }
          })
          .catch((error) => {
            void frontendLogger.warn("[Recharge] superseded order query failed", { orderNo: old.orderNo, error: errorText(error) });
          });
      }
    }, ORDER_POLL_MS);
    return () => clearInterval(timer);
  }, [active, paid]);

  // Renewing an unpaid code after 180 seconds.
  useEffect(() => {
    if (!active || status !== "waiting" || !order) return;
    const timer = setTimeout(() => {
      if (countdown <= 1) void createOrder(order.amountFen / 100);
      else setCountdown(countdown - 1);
    }, 1_000);
    return () => clearTimeout(timer);
  }, [active, status, order, countdown, createOrder]);

  const choose = (amount: number) => {
    setSelected(amount);
    void createOrder(amount);
  };

  const checkCustom = () => {
    const amount = parseCustomAmount(custom);
    if (amount === null) {
      requestSeq.current += 1;
      retire(orderRef.current);
      setOrder(null);
      setStatus("error");
      setMessage(t("projects.recharge.customAmountInvalid"));
      return;
    }
    setSelected(amount);
    void createOrder(amount);
  };

  const closeWindow = () => {
    getCurrentWindow()
      .close()
      .catch(() => undefined);
  };

  return (
    <section className="grid gap-6 md:grid-cols-[1fr_auto]" data-fuel-pack-status={status}>
      <div className="flex flex-col gap-3">
        <h2 className="font-semibold">{t("projects.recharge.chooseFuelPack")}</h2>
        <p className="text-sm text-muted-foreground">{t("projects.recharge.fuelPackHint")}</p>
        <div className="grid grid-cols-3 gap-3">
          {amounts.map((amount) => (
            <button
              key={amount}
              type="button"
              aria-pressed={selected === amount}
              onClick={() => choose(amount)}
              className={cn("flex flex-col items-center rounded-lg border p-3", selected === amount && "border-primary bg-primary/10")}
            >
              <span className="text-lg font-semibold">{formatYuan(amount, english)}</span>
              <span className="text-xs text-muted-foreground">{t("projects.recharge.creditsPreview", { credits: formatCredits(amount, english) })}</span>
            </button>
          ))}
        </div>
        <label className="flex flex-col gap-1 text-sm">
          {t("projects.recharge.customAmount")}
          <input
            className="h-9 rounded-md border border-border bg-background px-3"
            inputMode="numeric"
            placeholder="100"
            value={custom}
            onChange={(e) => setCustom(e.target.value)}
            onBlur={checkCustom}
          />
        </label>
      </div>
      <div className="flex w-64 flex-col items-center gap-2">
        <div className="flex size-56 items-center justify-center rounded-lg border border-border bg-white">
          {status === "creating" ? (
            <Spinner />
          ) : status === "success" ? (
            <CheckCircle2 className="size-16 text-green-600" aria-hidden />
          ) : order ? (
            <img src={svgDataUrl(order.qrSvg)} alt={t("projects.recharge.qrAlt")} className="size-56" />
          ) : (
            <span className="text-sm text-muted-foreground">{t("projects.recharge.selectHint")}</span>
          )}
        </div>
        {message && (
          <p
            role="status"
            className={cn("text-center text-sm", status === "success" && "text-green-600", (status === "error" || status === "failed") && "text-red-600")}
          >
            {message}
          </p>
        )}
        {status === "waiting" && order && <p className="text-xs text-muted-foreground">{t("projects.recharge.remaining", { time: formatCountdown(countdown) })}</p>}
        {order && status !== "success" && (
          <Button variant="outline" size="sm" onClick={() => void createOrder(order.amountFen / 100)}>
            {t("projects.recharge.refreshQr")}
          </Button>
        )}
        {status === "success" && (
          <Button size="sm" onClick={closeWindow}>
            {t("common.close")}
          </Button>
        )}
      </div>
    </section>
  );
}
