import "@/shell/i18n";
import { lazy, Suspense, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { errorText } from "@/lib/errors";
import { FullScreenPanel, Spinner } from "@/lib/ui";

const LegalMarkdown = lazy(() => import("./LegalMarkdown"));

export type LegalDocType = "user_agreement" | "privacy";

export interface LegalDocumentViewerProps {
  docType: LegalDocType | null | "";
  region: string;
  uiLanguage: string;
  onClose: () => void;
  portalContainer?: HTMLElement | null;
  autoFocusBack?: boolean;
  backLabel?: string;
  captureEscape?: boolean;
  trapFocus?: boolean;
}

type DocState = { status: "loading" } | { status: "error"; error: string } | { status: "ready"; title: string; content: string };

export function LegalDocumentViewer({ docType, region, uiLanguage, onClose, ...panel }: LegalDocumentViewerProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<DocState>({ status: "loading" });
  const defaultTitle = docType === "privacy" ? t("login.privacyPolicy") : t("login.userAgreement");

  useEffect(() => {
    if (!docType) return;
    let current = true;
    setState({ status: "loading" });
    const key = docType === "privacy" ? "privacy_policy" : "user_agreement";
    remoteConfigClient
      .getTextContents({ region, language: uiLanguage, keys: [key] })
      .then((entries) => {
        const entry = entries[0];
        if (!entry) throw new Error("region text content missing");
        const title = typeof entry.title === "string" && entry.title.trim() ? entry.title.trim() : "";
        if (current) setState({ status: "ready", title, content: String(entry.contentMarkdown ?? "").trim() });
      })
      .catch((error) => {
        if (current) setState({ status: "error", error: errorText(error) });
      });
    return () => {
      current = false;
    };
  }, [docType, region, uiLanguage]);

  if (!docType) return null;
  const title = state.status === "ready" && state.title ? state.title : defaultTitle;
  return (
    <FullScreenPanel isOpen title={title} onClose={onClose} {...panel}>
      <div className="mx-auto max-w-3xl p-6" data-legal-document={docType}>
        {state.status === "loading" && (
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <Spinner />
            {t("login.loadingAgreement")}
          </div>
        )}
        {state.status === "error" && (
          <div role="alert" className="rounded-md border border-red-300 bg-red-50 p-3 text-sm text-red-700">
            {state.error || t("login.loadFailedRetry")}
          </div>
        )}
        {state.status === "ready" &&
          (state.content ? (
            <article className="prose prose-sm max-w-none dark:prose-invert">
              <Suspense fallback={<Spinner />}>
                <LegalMarkdown content={state.content} />
              </Suspense>
            </article>
          ) : (
            <p className="text-sm text-muted-foreground">{t("login.noContent")}</p>
          ))}
      </div>
    </FullScreenPanel>
  );
}
