import "@/shell/i18n";
import { Eye, EyeOff } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { getVersion } from "@/host";
import { distributionProfile } from "@/lib/profile";
import { LanguageSwitcher } from "@/i18n/LanguageSwitcher";
import { authApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { Checkbox, Field, Input } from "@/lib/forms";
import { Button, cn, Spinner, TabList, toast } from "@/lib/ui";
import { LegalDocumentViewer, type LegalDocType } from "./LegalDocumentViewer";
import { isValidPhone, isValidSmsCode } from "./patterns";
import { RegisterDialog } from "./RegisterDialog";
import { SMS_RESEND_SECONDS, useSmsCountdown } from "./useSmsCountdown";

type Mode = "password" | "phone";

export function LoginPage() {
  const { t } = useTranslation();
  const auth = useLumetraAuth();
  const cn_ = auth.region === "CN";
  const [mode, setMode] = useState<Mode>("password");
  const [account, setAccount] = useState(auth.rememberedUsername);
  const [password, setPassword] = useState("");
  const [phone, setPhone] = useState(auth.rememberedPhone);
  const [code, setCode] = useState("");
  const [rememberAccount, setRememberAccount] = useState(!!auth.rememberedUsername);
  const [rememberPhone, setRememberPhone] = useState(!!auth.rememberedPhone);
  const [consent, setConsent] = useState(!cn_);
  const [sending, setSending] = useState(false);
  const [countdown, startCountdown] = useSmsCountdown();
  const [submitting, setSubmitting] = useState(false);
  const [registerOpen, setRegisterOpen] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [version, setVersion] = useState<string | null>(null);
  const [legalDoc, setLegalDoc] = useState<LegalDocType | null>(null);
  const phoneRef = useRef(phone);
  phoneRef.current = phone;

  useEffect(() => {
    setAccount(auth.rememberedUsername);
    setRememberAccount(!!auth.rememberedUsername);
  }, [auth.rememberedUsername]);
  useEffect(() => {
    setPhone(auth.rememberedPhone);
    setRememberPhone(!!auth.rememberedPhone);
  }, [auth.rememberedPhone]);
  useEffect(() => {
    getVersion().then(setVersion, () => undefined);
  }, []);

  const phoneMode = cn_ && mode === "phone";
  const complete = phoneMode ? isValidPhone(phone) && isValidSmsCode(code) : account.trim() !== "" && password.trim() !== "";
  const consentOk = !cn_ || consent;
  const canSubmit = complete && consentOk && !submitting;

  const changePhone = (value: string) => {
    setPhone(value);
    setCode("");
  };

  const sendCode = async () => {
    if (!isValidPhone(phone)) {
      toast.error(t("login.phoneInvalid"));
      return;
    }
    if (sending || countdown > 0) return;
    const sentFor = phone;
    setSending(true);
    try {
      await authApi.sendLoginSmsCode(phone.trim());
      if (phoneRef.current !== sentFor) return;
      startCountdown(SMS_RESEND_SECONDS);
      toast.success(t("login.codeSent"));
    } catch (error) {
      if (phoneRef.current !== sentFor) return;
      toast.error(errorText(error));
    } finally {
      setSending(false);
    }
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!canSubmit) return;
    setSubmitting(true);
    try {
      if (phoneMode) {
        await auth.loginWithPhone(phone, code, { rememberPhone });
        setCode("");
      } else {
        await auth.login(account, password, { rememberUsername: rememberAccount });
        setPassword("");
      }
      toast.success(t("login.loginSuccess"));
    } catch (error) {
      toast.error(t("login.loginFailed", { error: errorText(error) }));
    } finally {
      setSubmitting(false);
    }
  };

  const onPhoneRegistered = async (username: string, newPassword: string) => {
    try {
      await auth.login(username, newPassword, { rememberUsername: rememberAccount });
      setPassword("");
      toast.success(t("login.loginSuccess"));
    } catch {
      setAccount(username);
      setPassword("");
      toast.error(t("login.registrationAutoLoginFailed"));
    }
    setRegisterOpen(false);
  };

  const codeButtonText = sending ? t("login.sendingCode") : countdown > 0 ? t("login.retryCode", { seconds: countdown }) : t("login.getCode");
  const remember = phoneMode ? rememberPhone : rememberAccount;
  const setRemember = phoneMode ? setRememberPhone : setRememberAccount;
  const flows = [
    { key: "premiumFlow", upcoming: false },
    { key: "referenceToImage", upcoming: true },
    { key: "textToImage", upcoming: true },
  ];

  return (
    <main data-view="sign-in" className="relative flex min-h-screen items-center justify-center bg-muted/30 p-6">
      <div data-tauri-drag-region className="absolute inset-x-0 top-0 h-12 lg:h-14" />
      <div
        className="grid w-full max-w-4xl overflow-hidden rounded-2xl border border-border bg-background shadow-xl md:grid-cols-2"
        aria-hidden={registerOpen || undefined}
        inert={registerOpen || undefined}
      >
        <section className="flex flex-col gap-4 bg-primary/5 p-8">
          <div className="flex items-center gap-3">
            <img src="/icon.svg" alt={`${distributionProfile.productName} logo`} className="size-10 rounded-lg" />
            <span className="text-lg font-semibold">{distributionProfile.productName}</span>
          </div>
          <p className="text-sm text-muted-foreground">{t("login.heroParagraph1")}</p>
          <h2 className="mt-4 text-sm font-semibold">{t("login.productionFlow.title")}</h2>
          <ul className="flex flex-col gap-2">
            {flows.map((flow) => (
              <li key={flow.key} className={cn("rounded-lg border p-3 text-sm", flow.upcoming ? "border-dashed opacity-80" : "border-primary")}>
                <div className="flex items-center gap-2 font-medium">
                  {t(`login.productionFlow.${flow.key}.title`)}
                  {flow.upcoming && (
                    <span className="rounded bg-muted px-1.5 py-0.5 text-xs text-muted-foreground">{t("login.productionFlow.upcomingBadge")}</span>
                  )}
                </div>
                <p className="text-xs text-muted-foreground">{t(`login.productionFlow.${flow.key}.description`)}</p>
              </li>
            ))}
          </ul>
        </section>
        <section className="flex flex-col gap-4 p-8">
          <div className="flex items-center justify-between">
            <h1 className="text-xl font-semibold">{t("login.title")}</h1>
            <div className="shrink-0">
              <LanguageSwitcher compact />
            </div>
          </div>
          {cn_ && (
            <TabList<Mode>
              look="segmented"
              tabs={[
                { value: "password", label: t("login.passwordTab") },
                { value: "phone", label: t("login.phoneTab") },
              ]}
              value={mode}
              onChange={setMode}
            />
          )}
          <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
            {phoneMode ? (
              <>
                <Field label={t("login.phone")} error={phone !== "" && !isValidPhone(phone) ? t("login.phoneInvalid") : undefined}>
                  <Input value={phone} placeholder={t("login.phonePlaceholder")} onChange={(e) => changePhone(e.target.value)} />
                </Field>
                <Field label={t("login.smsCode")} error={code !== "" && !isValidSmsCode(code) ? t("login.smsCodeInvalid") : undefined}>
                  <div className="flex gap-2">
                    <Input
                      value={code}
                      maxLength={6}
                      inputMode="numeric"
                      placeholder={t("login.smsCodePlaceholder")}
                      onChange={(e) => setCode(e.target.value.slice(0, 6))}
                    />
                    <Button type="button" variant="outline" disabled={!isValidPhone(phone) || sending || countdown > 0} onClick={() => void sendCode()}>
                      {codeButtonText}
                    </Button>
                  </div>
                </Field>
              </>
            ) : (
              <>
                <Field label={t("login.account")}>
                  <Input value={account} placeholder={t("login.accountPlaceholder")} onChange={(e) => setAccount(e.target.value)} autoComplete="username" />
                </Field>
                <Field label={t("login.password")}>
                  <div className="relative">
                    <Input
                      className="pr-9"
                      type={showPassword ? "text" : "password"}
                      value={password}
                      placeholder={t("login.passwordPlaceholder")}
                      onChange={(e) => setPassword(e.target.value)}
                      autoComplete="current-password"
                    />
                    <button
                      type="button"
                      className="absolute inset-y-0 right-2 text-muted-foreground"
                      aria-label={showPassword ? t("login.hidePassword") : t("login.showPassword")}
                      onClick={() => setShowPassword((v) => !v)}
                    >
                      {showPassword ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
                    </button>
                  </div>
                </Field>
              </>
            )}
            <Field label={t("login.rememberAccount")} inline>
              <Checkbox checked={remember} onCheckedChange={setRemember} />
            </Field>
            {/* The hint's two lines are kept free, so the card does not move when it appears. */}
            <p className="min-h-8 text-xs text-amber-600" data-consent-hint>
              {complete && !consentOk ? t("login.acceptLegalRequiredHint") : null}
            </p>
            <Button type="submit" disabled={!canSubmit}>
              {submitting && <Spinner />}
              {submitting ? t("login.loggingIn") : t("login.submit")}
            </Button>
            <Button type="button" variant="outline" onClick={() => setRegisterOpen(true)}>
              {t("login.registerAccount")}
            </Button>
          </form>
          <div className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground">
            <Checkbox aria-label={t("login.acceptLegalLabel")} checked={consent} onCheckedChange={setConsent} />
            <span>{t("login.noticePrefix")}</span>
            <button type="button" className="text-primary underline" onClick={() => setLegalDoc("user_agreement")}>
              {t("login.userAgreementQuoted")}
            </button>
            <span>{t("login.noticeAnd")}</span>
            {/* The closing stop follows the link without a gap. */}
            <span data-consent-end>
              <button type="button" className="text-primary underline" onClick={() => setLegalDoc("privacy")}>
                {t("login.privacyPolicyQuoted")}
              </button>
              {t("login.noticeSuffix")}
            </span>
          </div>
          <p className="text-xs text-muted-foreground">
            {t("login.currentVersion", { version: version === null ? t("login.fetchingVersion") : `v${version}` })}
          </p>
        </section>
      </div>
      <RegisterDialog open={registerOpen} onClose={() => setRegisterOpen(false)} onPhoneRegistered={onPhoneRegistered} />
      <LegalDocumentViewer docType={legalDoc} region={auth.region} uiLanguage={auth.uiLanguage} onClose={() => setLegalDoc(null)} />
    </main>
  );
}
