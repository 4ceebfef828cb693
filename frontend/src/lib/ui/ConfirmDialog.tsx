import { AlertTriangle, Info } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "./button";
import { Dialog, DialogContent, DialogDescription, DialogTitle, DIALOG_LAYERS } from "./dialog";

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  showCancel?: boolean;
  variant?: "danger" | "info" | string;
  zIndex?: number;
  disabled?: boolean;
  confirmDisabled?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({
  isOpen,
  title,
  message,
  confirmText,
  cancelText,
  showCancel = true,
  variant,
  zIndex,
  disabled = false,
  confirmDisabled = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const { t } = useTranslation();
  const info = variant === "info";
  const Icon = info ? Info : AlertTriangle;
  return (
    <Dialog
      open={isOpen}
      onOpenChange={(open) => {
        if (!open && !disabled) onCancel();
      }}
    >
      <DialogContent
        zIndex={zIndex ?? DIALOG_LAYERS.alert}
        className="max-w-md"
        onEscapeKeyDown={(event) => {
          if (disabled) event.preventDefault();
        }}
      >
        <div className="flex items-start gap-3">
          <Icon aria-hidden className={info ? "mt-0.5 size-5 shrink-0 text-blue-500" : "mt-0.5 size-5 shrink-0 text-amber-500"} />
          <div className="grid gap-2">
            <DialogTitle className="text-base font-semibold">{title}</DialogTitle>
            <DialogDescription className="whitespace-pre-line text-sm text-muted-foreground">{message}</DialogDescription>
          </div>
        </div>
        <div className="flex justify-end gap-2">
          {showCancel && (
            <Button variant="outline" disabled={disabled} onClick={onCancel}>
              {cancelText ?? t("common.cancel", "取消")}
            </Button>
          )}
          <Button variant={info ? "default" : "destructive"} disabled={disabled || confirmDisabled} onClick={onConfirm}>
            {confirmText ?? t("common.confirm", "确定")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
