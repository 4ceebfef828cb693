import { AlertCircle, Inbox, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "./button";
import { cn } from "./cn";

export interface EmptyStateProps {
  title: ReactNode;
  description?: ReactNode;
  icon?: LucideIcon;
  action?: ReactNode;
  className?: string;
}

export function EmptyState({ title, description, icon: Icon = Inbox, action, className }: EmptyStateProps) {
  return (
    <div data-empty-state="" className={cn("flex flex-col items-center gap-2 p-8 text-center text-sm", className)}>
      <Icon className="size-8 text-muted-foreground" aria-hidden />
      <p className="font-medium">{title}</p>
      {description && <p className="text-muted-foreground">{description}</p>}
      {action}
    </div>
  );
}

export interface ErrorStateProps {
  title?: ReactNode;
  error: ReactNode;
  retryLabel?: string;
  onRetry?: () => void;
  className?: string;
}

export function ErrorState({ title, error, retryLabel, onRetry, className }: ErrorStateProps) {
  return (
    <div role="alert" data-error-state="" className={cn("flex flex-col items-center gap-2 p-8 text-center text-sm", className)}>
      <AlertCircle className="size-8 text-destructive" aria-hidden />
      {title && <p className="font-medium">{title}</p>}
      <p className="text-destructive">{error}</p>
      {onRetry && retryLabel && (
        <Button variant="outline" size="sm" onClick={onRetry}>
          {retryLabel}
        </Button>
      )}
    </div>
  );
}
