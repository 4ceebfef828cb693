import "@/workspace/i18n";
import { AlertTriangle, CheckCircle2, ClipboardCopy, Loader2, MessageSquareWarning, PanelBottomOpen, Trash2, X, XCircle, Circle } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { copyTextToClipboard } from "@/lib/clipboard";
import { Button, cn, FeedbackDialog, toast } from "@/lib/ui";
import { DEFAULT_STATUS_SOURCE, WORKSPACE_STATUS_EVENT } from "@/lib/workspaceStatus";
import { submitWorkspaceFeedback } from "@/lib/feedback";
import {
  applySectionTitle,
  applyStatusEvent,
  clearHistory,
  formatHistoryLine,
  hasUsableProgress,
  initialStatusBarState,
  initialStatusEntry,
  isForProject,
  localizeStatusEntry,
  progressPercent,
  ROTATION_INTERVAL_MS,
  shownStatusEntry,
  stateLabelKey,
  type IncomingStatus,
  type StatusBarState,
} from "./statusModel";
import { useWorkspaceT } from "./useWorkspaceT";

export interface WorkspaceStatusBarProps {
  projectId: string;
  sectionId?: string;
  sectionTitle?: string;
  isDetailOpen?: boolean;
  onDetailOpenChange?: (open: boolean) => void;
  /** Sends a problem report; the task client's upload by default. */
  submitFeedback?: (text: string) => Promise<unknown>;
}

function StateIcon({ state, className }: { state: string; className?: string }) {
  const key = stateLabelKey(state);
  if (key === "running") return <Loader2 className={cn("size-3.5 animate-spin", className)} aria-hidden />;
  if (key === "completed") return <CheckCircle2 className={cn("size-3.5 text-emerald-600", className)} aria-hidden />;
  if (key === "warning") return <AlertTriangle className={cn("size-3.5 text-amber-600", className)} aria-hidden />;
  if (key === "failed") return <XCircle className={cn("size-3.5 text-red-600", className)} aria-hidden />;
  return <Circle className={cn("size-3.5 text-muted-foreground", className)} aria-hidden />;
}

const DOT: Record<string, string> = {
  running: "bg-sky-500 animate-pulse",
  completed: "bg-emerald-500",
  warning: "bg-amber-500",
  failed: "bg-red-500",
  idle: "bg-muted-foreground/50",
};

/**
 * The strip at the foot of the workspace: what the sections report, in turn while several run.
 * It draws again only when its own props or state change, not with every redraw of the window.
 */
export const WorkspaceStatusBar = memo(function WorkspaceStatusBar({ projectId, sectionTitle, isDetailOpen, onDetailOpenChange, submitFeedback = submitWorkspaceFeedback }: WorkspaceStatusBarProps) {
  const { t, uiLanguage } = useWorkspaceT();
  const [state, setState] = useState<StatusBarState>(() =>
    initialStatusBarState(initialStatusEntry(t("projects.status.ready"), t("projects.status.waitingTasks"))),
  );
  const [rotation, setRotation] = useState(0);
  const [ownDetailOpen, setOwnDetailOpen] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const detailOpen = isDetailOpen ?? ownDetailOpen;
  const setDetailOpen = (open: boolean) => {
    if (isDetailOpen === undefined) setOwnDetailOpen(open);
    onDetailOpenChange?.(open);
  };

  useEffect(() => {
    const onStatus = (event: Event) => {
      const detail = (event as CustomEvent<IncomingStatus>).detail;
      if (!isForProject(detail, projectId)) return;
      setState((s) => applyStatusEvent(s, detail));
    };
    window.addEventListener(WORKSPACE_STATUS_EVENT, onStatus);
    return () => window.removeEventListener(WORKSPACE_STATUS_EVENT, onStatus);
  }, [projectId]);

  const firstProject = useRef(projectId);
  useEffect(() => {
    if (firstProject.current === projectId) return;
    firstProject.current = projectId;
    setState((s) => ({ ...s, active: new Map() }));
    setRotation(0);
  }, [projectId]);

  // The chosen section's name is taken as the bar renders for it: taken in an effect, it drew the
  // bar a second time before the section's first frame.
  const [titled, setTitled] = useState<string | undefined>(undefined);
  if (sectionTitle && titled !== sectionTitle) {
    setTitled(sectionTitle);
    setState((s) => applySectionTitle(s, sectionTitle, t("projects.status.currentSection", { section: sectionTitle })));
  }

  const activeCount = state.active.size;
  useEffect(() => {
    if (activeCount < 2) return;
    const timer = setInterval(() => setRotation((r) => r + 1), ROTATION_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [activeCount]);

  const shownEntry = shownStatusEntry(state, rotation);
  const shown = useMemo(() => localizeStatusEntry(shownEntry, uiLanguage), [shownEntry, uiLanguage]);
  const label = stateLabelKey(shown.state);
  const stateText = t(`projects.status.${label}`);
  const percent = progressPercent(shown.progress);
  const progressText = hasUsableProgress(shown.progress)
    ? `${percent}%`
    : shown.state === "running"
      ? t("projects.status.running")
      : t("projects.status.noTask");
  const highlighted = activeCount > 0 && (shown.state === "running" || !!shown.progress?.total);
  const lines = useMemo(() => state.history.map((entry) => formatHistoryLine(localizeStatusEntry(entry, uiLanguage), uiLanguage)), [state.history, uiLanguage]);

  const copy = async () => {
    try {
      await copyTextToClipboard(lines.join("\n"));
      toast.success(t("projects.status.copySuccess"));
    } catch (error) {
      console.error("[WorkspaceStatusBar] Failed to copy status history", error);
      toast.error(t("projects.status.copyFailed"));
    }
  };

  const onKey = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      setDetailOpen(!detailOpen);
    }
  };

  return (
    // The last row of the window's column rather than a fixed layer: the content above ends where it begins.
    <div className="shrink-0" data-testid="workspace-status-bar">
      {detailOpen && (
        <div className="flex h-80 flex-col border-t border-border bg-card shadow-lg" role="region" aria-label={t("projects.status.detailTitle")}>
          <div className="flex items-center justify-between gap-3 border-b border-border px-4 py-2">
            <div>
              <h3 className="text-sm font-semibold">{t("projects.status.detailTitle")}</h3>
              <p className="text-xs text-muted-foreground">{t("projects.status.detailSubtitle", { count: state.history.length })}</p>
            </div>
            <div className="flex gap-2">
              <Button size="sm" variant="outline" onClick={() => void copy()}>
                <ClipboardCopy className="size-4" aria-hidden />
                {t("common.copy")}
              </Button>
              <Button size="sm" variant="outline" onClick={() => setState((s) => clearHistory(s, shown))}>
                <Trash2 className="size-4" aria-hidden />
                {t("common.clear")}
              </Button>
              <Button size="sm" variant="ghost" onClick={() => setDetailOpen(false)} aria-label={t("common.close")}>
                <X className="size-4" aria-hidden />
                {t("common.close")}
              </Button>
            </div>
          </div>
          <ol className="flex-1 overflow-y-auto px-4 py-2 font-mono text-xs" data-testid="status-history">
            {state.history.map((entry, index) => (
              <li key={entry.id} className="flex items-start gap-2 py-0.5">
                <StateIcon state={entry.state} className="mt-0.5 shrink-0" />
                <span className="break-all">{lines[index]}</span>
              </li>
            ))}
          </ol>
        </div>
      )}
      <div
        role="button"
        tabIndex={0}
        aria-label={t("projects.status.viewDetail")}
        aria-expanded={detailOpen}
        title={t("projects.status.viewDetail")}
        onClick={() => setDetailOpen(!detailOpen)}
        onKeyDown={onKey}
        className="flex h-9 cursor-pointer items-center gap-3 border-t border-border bg-card px-4 text-xs"
        data-state={shown.state}
      >
        <span className={cn("size-2 shrink-0 rounded-full", DOT[label])} aria-hidden />
        <span className="flex shrink-0 items-center gap-1 font-medium" data-testid="status-state">
          <StateIcon state={shown.state} />
          {stateText}
        </span>
        <span className="min-w-0 truncate" data-testid="status-message">
          {shown.message}
        </span>
        {shown.detail && (
          <span className="hidden min-w-0 truncate text-muted-foreground lg:inline" data-testid="status-detail">
            {shown.detail}
          </span>
        )}
        <span className="ml-auto flex shrink-0 items-center gap-2">
          <span className={cn("flex items-center gap-2 rounded px-1.5", highlighted && "bg-sky-500/10")}>
            <span className="h-1.5 w-24 overflow-hidden rounded bg-muted">
              <span className="block h-full bg-sky-500 transition-all" style={{ width: `${percent}%` }} />
            </span>
            <span data-testid="status-progress">{progressText}</span>
          </span>
          <span className="max-w-60 truncate text-muted-foreground" data-testid="status-source">
            {shown.source === DEFAULT_STATUS_SOURCE ? t("projects.status.defaultSource") : shown.source}
          </span>
          <Button
            size="sm"
            variant="ghost"
            className="h-7"
            onClick={(e) => {
              e.stopPropagation();
              setFeedbackOpen(true);
            }}
            onKeyDown={(e) => e.stopPropagation()}
          >
            <MessageSquareWarning className="size-4" aria-hidden />
            {t("projects.status.feedbackButton")}
          </Button>
          <Button
            size="sm"
            variant="ghost"
            className="h-7"
            onClick={(e) => {
              e.stopPropagation();
              setDetailOpen(!detailOpen);
            }}
            onKeyDown={(e) => e.stopPropagation()}
          >
            <PanelBottomOpen className="size-4" aria-hidden />
            {t("projects.status.detailButton")}
          </Button>
        </span>
      </div>
      <FeedbackDialog open={feedbackOpen} onOpenChange={setFeedbackOpen} onSubmit={submitFeedback} />
    </div>
  );
});
