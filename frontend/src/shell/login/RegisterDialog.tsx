import "@/shell/i18n";
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { distributionProfile } from "@/lib/profile";
import { LanguageSwitcher } from "@/i18n/LanguageSwitcher";
import { authApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { Checkbox, Field, Input, RadioGroup } from "@/lib/forms";
import { Button, FullScreenPanel, Spinner, toast } from "@/lib/ui";
import { LegalDocumentViewer, type LegalDocType } from "./LegalDocumentViewer";
import { isValidPhone } from "./patterns";
import {
  emptyEmailForm,
  emptyPhoneForm,
  fieldLabelKey,
  phoneRegisterBody,
  validateEmailForm,
  validatePhoneForm,
  type EmailRegisterForm,
  type PhoneRegisterForm,
  type SubjectType,
} from "./registerValidation";
import { SMS_RESEND_SECONDS, useSmsCountdown } from "./useSmsCountdown";

export interface RegisterDialogProps {
  open: boolean;
  onClose: () => void;
  onPhoneRegistered: (username: string, password: string) => void | Promise<void>;
}

type Feedback = { kind: "validation"; field: string; key: string } | { kind: "request"; error: string } | null;

export function RegisterDialog({ open, onClose, onPhoneRegistered }: RegisterDialogProps) {
  const { t } = useTranslation();
  const auth = useLumetraAuth();
  const phoneMode = auth.region === "CN";
  const [phoneForm, setPhoneForm] = useState<PhoneRegisterForm>(emptyPhoneForm);
  const [emailForm, setEmailForm] = useState<EmailRegisterForm>(emptyEmailForm);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [feedback, setFeedback] = useState<Feedback>(null);
  const [submitting, setSubmitting] = useState(false);
  const [sending, setSending] = useState(false);
  const [countdown, setCountdown] = useSmsCountdown();
  const [activationEmail, setActivationEmail] = useState<string | null>(null);
  const [legalDoc, setLegalDoc] = useState<LegalDocType | null>(null);
  const generation = useRef(0);
  const sendSeq = useRef(0);
  const phoneRef = useRef("");
  phoneRef.current = phoneForm.phone;
  const submitRef = useRef(false);

  const reset = () => {
    generation.current += 1;
    submitRef.current = false;
    setSubmitting(false);
    setSending(false);
    setCountdown(0);
    setActivationEmail(null);
    setLegalDoc(null);
    setPhoneForm(emptyPhoneForm());
    setEmailForm(emptyEmailForm());
    setErrors({});
    setFeedback(null);
  };

  const resetOnClose = useEffectEvent(reset);
  useEffect(() => {
    if (!open) resetOnClose();
  }, [open]);

  const close = () => {
    if (submitRef.current) return;
    onClose();
  };

  const rules = () => (phoneMode ? validatePhoneForm(phoneForm) : validateEmailForm(emailForm));

  // Messages under the fields follow the UI language.
  const retranslate = useEffectEvent(() => {
    setErrors((current) => {
      if (Object.keys(current).length === 0) return current;
      const next: Record<string, string> = {};
      for (const [field, key] of rules()) if (key && current[field] !== undefined) next[field] = t(key);
      return next;
    });
    setFeedback((f) => (f?.kind === "validation" ? null : f));
  });
  useEffect(() => retranslate(), [auth.uiLanguage]);

  const edit = (field: string, value: unknown) => {
    if (phoneMode) {
      setPhoneForm((form) => {
        const next = { ...form, [field]: value } as PhoneRegisterForm;
        if (field === "phone" && value !== form.phone) {
          next.smsCode = "";
          setCountdown(0);
          sendSeq.current += 1;
          setSending(false);
        }
        return next;
      });
    } else setEmailForm((form) => ({ ...form, [field]: value }) as EmailRegisterForm);
    setErrors(({ [field]: _, ...rest }) => rest);
    setFeedback((f) => (f?.kind === "validation" && f.field === field ? null : f));
  };

  const chooseSubject = (subject: SubjectType) => {
    setPhoneForm((form) => ({ ...form, subjectType: subject, teamSize: subject === "personal" ? "" : form.teamSize }));
    setErrors(({ organizationName: _o, teamSize: _t, nickname: _n, ...rest }) =>
      subject === "personal" ? { ...rest, ...(_n ? { nickname: _n } : {}) } : { ...rest, ...(_o ? { organizationName: _o } : {}), ...(_t ? { teamSize: _t } : {}) },
    );
  };

  const sendCode = async () => {
    if (sending || countdown > 0 || submitRef.current) return;
    if (!isValidPhone(phoneForm.phone)) {
      setErrors((e) => ({ ...e, phone: t("register.validation.phone") }));
      return;
    }
    const gen = generation.current;
    const seq = ++sendSeq.current;
    const phone = phoneForm.phone;
    const stale = () => gen !== generation.current || seq !== sendSeq.current || phoneRef.current !== phone;
    setSending(true);
    try {
      await authApi.sendRegisterSmsCode(phone.trim());
      if (stale()) return;
      setPhoneForm((form) => ({ ...form, smsCode: "" }));
      setCountdown(SMS_RESEND_SECONDS);
      toast.success(t("register.codeSent"));
    } catch (error) {
      if (stale()) return;
      toast.error(t("register.codeFailed", { error: errorText(error) }));
    } finally {
      if (!stale()) setSending(false);
    }
  };

  const submit = async () => {
    if (submitRef.current) return;
    const results = rules();
    const failed = results.filter(([, key]) => key !== null) as Array<[string, string]>;
    if (failed.length > 0) {
      setErrors(Object.fromEntries(failed.map(([field, key]) => [field, t(key)])));
      setFeedback({ kind: "validation", field: failed[0][0], key: failed[0][1] });
      return;
    }
    const gen = generation.current;
    submitRef.current = true;
    setSubmitting(true);
    setFeedback(null);
    try {
      if (phoneMode) {
        await authApi.registerPhone(phoneRegisterBody(phoneForm));
        if (gen !== generation.current) return;
        submitRef.current = false;
        setSubmitting(false);
        await onPhoneRegistered(phoneForm.username.trim(), phoneForm.password);
      } else {
        const email = emailForm.email.trim();
        await authApi.registerEmail({ email, password: emailForm.password, appUrl: distributionProfile.registerUrl });
        if (gen !== generation.current) return;
        setActivationEmail(email);
      }
    } catch (error) {
      if (gen !== generation.current) return;
      const text = errorText(error);
      setFeedback({ kind: "request", error: text });
      toast.error(t("register.registerFailed", { error: text }));
    } finally {
      if (gen === generation.current) {
        submitRef.current = false;
        setSubmitting(false);
      }
    }
  };

  const consent = phoneMode ? phoneForm.acceptedLegal : emailForm.acceptedLegal;
  const feedbackText =
    feedback?.kind === "validation"
      ? t("register.feedback.validationFailed", { field: t(fieldLabelKey(feedback.field)), error: t(feedback.key) })
      : feedback?.kind === "request"
        ? t("register.feedback.requestFailed", { error: feedback.error })
        : "";
  const codeText = sending ? t("register.sendingCode") : countdown > 0 ? t("register.retryCode", { seconds: countdown }) : t("register.getCode");
  const text = (field: keyof PhoneRegisterForm & keyof EmailRegisterForm | keyof PhoneRegisterForm | keyof EmailRegisterForm) =>
    String((phoneMode ? (phoneForm as unknown as Record<string, unknown>) : (emailForm as unknown as Record<string, unknown>))[field] ?? "");

  return (
    <FullScreenPanel isOpen={open} title={t("register.title")} onClose={close} backLabel={t("common.back")} autoFocusBack captureEscape trapFocus inactive={!!legalDoc}>
      <div className="mx-auto flex max-w-lg flex-col gap-4 p-6" data-register-dialog aria-hidden={legalDoc ? true : undefined} inert={legalDoc ? true : undefined}>
        <div className="flex items-center justify-between gap-3">
          <p className="min-w-0 text-sm text-muted-foreground">{phoneMode ? t("register.phoneSubtitle") : t("register.emailSubtitle")}</p>
          <div className="shrink-0">
            <LanguageSwitcher compact />
          </div>
        </div>
        {activationEmail !== null ? (
          <div className="flex flex-col gap-3" role="status">
            <h2 className="text-lg font-semibold">{t("register.activationTitle")}</h2>
            <p className="text-sm">{t("register.activationMessage", { email: activationEmail })}</p>
            <Button onClick={onClose}>{t("common.close")}</Button>
          </div>
        ) : (
          <>
            {phoneMode && (
              <RadioGroup
                aria-label={t("register.subjectType")}
                value={phoneForm.subjectType}
                onValueChange={(value) => chooseSubject(value as SubjectType)}
                options={(["personal", "organization"] as SubjectType[]).map((value) => ({ value, label: t(`register.${value}`) }))}
              />
            )}
            {phoneMode ? (
              <>
                <Field label={t("register.username")} error={errors.username}>
                  <Input value={phoneForm.username} onChange={(e) => edit("username", e.target.value)} />
                </Field>
                <Field label={t("register.phone")} error={errors.phone}>
                  <Input value={phoneForm.phone} onChange={(e) => edit("phone", e.target.value)} />
                </Field>
                <Field label={t("register.smsCode")} error={errors.smsCode}>
                  <div className="flex gap-2">
                    <Input value={phoneForm.smsCode} maxLength={6} inputMode="numeric" onChange={(e) => edit("smsCode", e.target.value)} />
                    <Button type="button" variant="outline" disabled={sending || countdown > 0 || submitting} onClick={() => void sendCode()}>
                      {codeText}
                    </Button>
                  </div>
                </Field>
                {phoneForm.subjectType === "personal" ? (
                  <Field label={t("register.nickname")} error={errors.nickname}>
                    <Input value={phoneForm.nickname} onChange={(e) => edit("nickname", e.target.value)} />
                  </Field>
                ) : (
                  <>
                    <Field label={t("register.organizationName")} error={errors.organizationName}>
                      <Input value={phoneForm.organizationName} onChange={(e) => edit("organizationName", e.target.value)} />
                    </Field>
                    <Field label={t("register.teamSize")} error={errors.teamSize}>
                      <Input type="number" min={1} value={phoneForm.teamSize} onChange={(e) => edit("teamSize", e.target.value)} />
                    </Field>
                  </>
                )}
              </>
            ) : (
              <Field label={t("register.email")} error={errors.email}>
                <Input type="email" value={emailForm.email} onChange={(e) => edit("email", e.target.value)} />
              </Field>
            )}
            <Field label={t("register.password")} error={errors.password}>
              <Input type="password" value={text("password")} onChange={(e) => edit("password", e.target.value)} />
            </Field>
            <Field label={t("register.confirmPassword")} error={errors.confirmPassword}>
              <Input type="password" value={text("confirmPassword")} onChange={(e) => edit("confirmPassword", e.target.value)} />
            </Field>
            <div className="flex flex-col gap-1 text-xs">
              <div className="flex flex-wrap items-center gap-1">
                <Checkbox aria-label={t("register.legalConsent")} checked={consent} onCheckedChange={(checked) => edit("acceptedLegal", checked)} />
                <span>{t("register.legalPrefix")}</span>
                <button type="button" className="text-primary underline" onClick={() => setLegalDoc("user_agreement")}>
                  {t("register.userAgreementQuoted")}
                </button>
                <span>{t("register.legalAnd")}</span>
                <span data-consent-end>
                  <button type="button" className="text-primary underline" onClick={() => setLegalDoc("privacy")}>
                    {t("register.privacyPolicyQuoted")}
                  </button>
                  {t("register.legalSuffix")}
                </span>
              </div>
              {errors.acceptedLegal && <span className="text-red-600">{errors.acceptedLegal}</span>}
            </div>
            {feedbackText && (
              <p role="alert" className="text-sm text-red-600">
                {feedbackText}
              </p>
            )}
            <div className="flex justify-end gap-2">
              <Button variant="outline" onClick={close}>
                {t("common.cancel")}
              </Button>
              <Button disabled={submitting || !consent} onClick={() => void submit()}>
                {submitting && <Spinner />}
                {submitting ? t("register.submitting") : t("register.submit")}
              </Button>
            </div>
          </>
        )}
      </div>
      <LegalDocumentViewer docType={legalDoc} region={auth.region} uiLanguage={auth.uiLanguage} onClose={() => setLegalDoc(null)} />
    </FullScreenPanel>
  );
}
