import "@/shell/i18n";
import { Copy, Mail } from "lucide-react";
import { useTranslation } from "react-i18next";
import { copyTextToClipboard } from "@/lib/clipboard";
import { Button, toast } from "@/lib/ui";

/** The customer-service QR picture shipped with the application. */
export const SUPPORT_QR_SRC = "/support-qr.png";

export function CustomerServicePage() {
  const { t, i18n } = useTranslation();
  const english = i18n.language.toLowerCase().startsWith("en");
  const email = t("projects.contactSupportEmail");
  const copy = async () => {
    try {
      await copyTextToClipboard(email);
      toast.success(t("projects.contactSupportCopySuccess"));
    } catch {
      toast.error(t("projects.contactSupportCopyFailed"));
    }
  };
  return (
    <main data-view="customer-service" className="flex min-h-screen items-center justify-center p-6">
      {english ? (
        <section className="flex max-w-md flex-col gap-3 rounded-xl border border-border p-6">
          <Mail className="size-10 text-primary" aria-hidden />
          <p className="text-xs uppercase tracking-wide text-muted-foreground">{t("projects.contactSupportEyebrow")}</p>
          <h1 className="text-xl font-semibold">{t("projects.contactSupport")}</h1>
          <p className="text-sm text-muted-foreground">{t("projects.contactSupportIntro")}</p>
          <div className="flex items-center justify-between gap-2 rounded-lg bg-muted p-3">
            <div className="flex flex-col">
              <span className="text-xs text-muted-foreground">{t("projects.contactSupportEmailLabel")}</span>
              <a href={`mailto:${email}`} aria-label={t("projects.contactSupportEmailAria")} className="font-medium text-primary">
                {email}
              </a>
            </div>
            <Button variant="outline" size="icon" aria-label={t("projects.contactSupportCopyAria")} onClick={() => void copy()}>
              <Copy className="size-4" />
            </Button>
          </div>
        </section>
      ) : (
        <section className="flex flex-col items-center gap-3 text-center">
          <h1 className="text-xl font-semibold">{t("projects.contactSupport")}</h1>
          <p className="text-sm text-muted-foreground">{t("projects.scanSupportQr")}</p>
          <img src={SUPPORT_QR_SRC} alt={t("projects.contactSupportQrAlt")} className="max-h-[300px]" />
        </section>
      )}
    </main>
  );
}
