import "@/shell/i18n";
import { Coins } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { getCurrentWindow } from "@/host";
import { isEnglish } from "@/i18n";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { memberApi, subscriptionApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { Button, cn, Popover, PopoverContent, PopoverTrigger, toast } from "@/lib/ui";
import { formatAmount, normalizePage, PAGE_SIZE, pageCount, readNumber, type TransactionPage } from "./transactions";

type Note = { status: "loading" } | { status: "error"; error: string } | { status: "ready"; text: string };

export function CreditsDetailPage() {
  const { t } = useTranslation();
  const auth = useLumetraAuth();
  const english = isEnglish(auth.uiLanguage);
  const [page, setPage] = useState(1);
  const [data, setData] = useState<TransactionPage | null>(null);
  const [loading, setLoading] = useState(true);
  const [subscriptionCredits, setSubscriptionCredits] = useState<number | undefined>(undefined);
  const [note, setNote] = useState<Note>({ status: "loading" });

  useEffect(() => {
    const title = t("projects.creditTransactionsWindowTitle");
    document.title = title;
    void getCurrentWindow()
      .setTitle(title)
      .catch(() => undefined);
  }, [t]);

  useEffect(() => {
    let current = true;
    setLoading(true);
    memberApi
      .getTransactions(page, PAGE_SIZE, { includeRecharge: true })
      .then((answer) => current && setData(normalizePage(answer, page, english)))
      .catch((error) => {
        if (!current) return;
        toast.error(t("projects.creditTransactionsLoadFailed", { error: errorText(error) }));
        setData({ rows: [], pageNum: page, pageSize: PAGE_SIZE });
      })
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [page, english, t]);

  useEffect(() => {
    subscriptionApi.getCurrent().then(
      (current) => setSubscriptionCredits(current && typeof current === "object" ? (readNumber(current as Record<string, unknown>, ["subscriptionAvailableCredits"]) ?? 0) : 0),
      () => setSubscriptionCredits(undefined),
    );
  }, []);

  useEffect(() => {
    let current = true;
    setNote({ status: "loading" });
    remoteConfigClient
      .getTextContents({ region: auth.region, language: auth.uiLanguage, keys: ["credit_note"] })
      .then((entries) => {
        const entry = entries.find((e) => e.key === "credit_note") ?? entries[0];
        if (!entry) throw new Error("credit_note missing");
        if (current) setNote({ status: "ready", text: String(entry.contentMarkdown ?? "").trim() });
      })
      .catch((error) => current && setNote({ status: "error", error: errorText(error) }));
    return () => {
      current = false;
    };
  }, [auth.region, auth.uiLanguage]);

  const rows = data?.rows ?? [];
  const pages = data ? pageCount(data) : undefined;
  const canNext = !loading && (pages !== undefined ? page < pages : rows.length === PAGE_SIZE);
  const noteText =
    note.status === "loading"
      ? t("projects.creditPricingTipsLoading")
      : note.status === "error"
        ? t("projects.creditPricingTipsLoadFailed", { error: note.error })
        : note.text || t("projects.creditPricingTipsEmpty");
  const close = () => {
    getCurrentWindow()
      .close()
      .catch((error) => toast.error(t("projects.creditTransactionsCloseFailed", { error: errorText(error) })));
  };

  return (
    // The table scrolls inside the window, so the pager and Close stay in view.
    <main data-view="credits-detail" className="flex h-screen flex-col gap-3 px-2.5 py-4">
      <h1 className="text-lg font-semibold">{t("projects.creditTransactionsWindowTitle")}</h1>
      <div className="min-h-0 flex-1 overflow-auto rounded-lg border border-border" data-credits-table>
        <table className="w-full min-w-[956px] text-sm">
          <thead className="sticky top-0 bg-muted text-left">
            <tr>
              <th className="p-2">
                {t("common.description")}{" "}
                <Popover>
                  <PopoverTrigger asChild>
                    <button type="button" className="text-xs text-primary">
                      {t("projects.creditPricingTips")}
                    </button>
                  </PopoverTrigger>
                  <PopoverContent data-credit-note className="w-[430px] max-w-[calc(100vw-24px)] whitespace-pre-wrap text-xs font-normal">
                    {noteText}
                  </PopoverContent>
                </Popover>
              </th>
              <th className="p-2">{t("projects.creditTransactionsTransactionNo")}</th>
              <th className="p-2">{t("projects.credits")}</th>
              <th className="p-2">{t("projects.creditTransactionsSubscriptionConsumed")}</th>
              <th className="p-2">{t("projects.creditTransactionsTopUpConsumed")}</th>
              <th className="p-2">{t("projects.creditTransactionsSubscriptionBalance")}</th>
              <th className="p-2">{t("projects.creditBalance")}</th>
            </tr>
          </thead>
          <tbody>
            {loading ? (
              <tr>
                <td colSpan={7} className="p-6 text-center text-muted-foreground">
                  {t("common.loading")}
                </td>
              </tr>
            ) : rows.length === 0 ? (
              <tr>
                <td colSpan={7} className="p-6 text-center text-muted-foreground">
                  {t("projects.creditTransactionsEmpty")}
                </td>
              </tr>
            ) : (
              rows.map((row) => (
                <tr key={row.id} className="border-t border-border" data-transaction={row.id}>
                  <td className="p-2">
                    <div className="flex items-center gap-2">
                      <Coins className="size-4 text-amber-500" aria-hidden />
                      <div>
                        <div>{row.description}</div>
                        <div className="text-xs text-muted-foreground">{[row.createdAt, row.type, row.status].filter((p) => p && p !== "-").join(" · ")}</div>
                      </div>
                    </div>
                  </td>
                  <td className="max-w-40 truncate p-2" title={row.transactionNo}>
                    {row.transactionNo}
                  </td>
                  <td className={cn("p-2 font-medium", row.direction === "debit" ? "text-red-600" : "text-green-600")}>
                    {row.amount === undefined ? "--" : `${row.direction === "debit" ? "-" : "+"}${formatAmount(Math.abs(row.amount))}`}
                  </td>
                  <td className="p-2">{formatAmount(row.subscriptionConsumed)}</td>
                  <td className="p-2">{formatAmount(row.topUpConsumed)}</td>
                  <td className="p-2">{formatAmount(subscriptionCredits)}</td>
                  <td className="p-2">{formatAmount(row.balance)}</td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
      <footer className="flex shrink-0 items-center justify-between text-sm">
        <span>
          {loading
            ? t("projects.creditTransactionsLoading")
            : data?.total !== undefined
              ? t("projects.creditTransactionsTotal", { count: data.total })
              : t("projects.creditTransactionsCount", { count: rows.length })}{" "}
          {t("projects.creditTransactionsDialogPageInfo", { page, totalPages: pages ?? 1 })}
        </span>
        <div className="flex gap-2">
          <Button variant="outline" size="sm" disabled={loading || page <= 1} onClick={() => setPage((p) => p - 1)}>
            {t("common.previous")}
          </Button>
          <Button variant="outline" size="sm" disabled={!canNext} onClick={() => setPage((p) => p + 1)}>
            {t("common.next")}
          </Button>
          <Button size="sm" onClick={close}>
            {t("common.close")}
          </Button>
        </div>
      </footer>
    </main>
  );
}
