import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "@/lib/errors";
import { Button } from "./button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "./dialog";
import { toast } from "./toaster";

export interface FeedbackDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Sends the trimmed description with the zipped logs. */
  onSubmit: (text: string) => Promise<unknown>;
}

/** The member's problem report: a description sent together with the application's logs. */
export function FeedbackDialog({ open, onOpenChange, onSubmit }: FeedbackDialogProps) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const close = (value: boolean) => {
    if (submitting) return;
    if (!value) {
      setText("");
      setError("");
    }
    onOpenChange(value);
  };
  const submit = async () => {
    const trimmed = text.trim();
    if (!trimmed) {
      setError(t("projects.status.feedbackRequired"));
      return;
    }
    setSubmitting(true);
    try {
      await onSubmit(trimmed);
      toast.success(t("projects.status.feedbackSubmitSuccess"));
      setSubmitting(false);
      setText("");
      setError("");
      onOpenChange(false);
    } catch (failure) {
      setError(errorText(failure) || t("projects.status.feedbackSubmitFailed"));
      setSubmitting(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent data-testid="feedback-dialog">
        <DialogTitle>{t("projects.status.feedbackTitle")}</DialogTitle>
        <DialogDescription>{t("projects.status.feedbackDescription")}</DialogDescription>
        <textarea
          className="min-h-32 rounded-md border border-border bg-background p-2 text-sm"
          placeholder={t("projects.status.feedbackPlaceholder")}
          aria-label={t("projects.status.feedbackDescription")}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setError("");
          }}
        />
        {error && (
          <p className="text-xs text-red-600" role="alert">
            {error}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={submitting} onClick={() => close(false)}>
            {t("common.cancel")}
          </Button>
          <Button disabled={submitting} onClick={() => void submit()}>
            {submitting ? t("projects.status.feedbackSubmitting") : t("projects.status.feedbackSubmit")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
