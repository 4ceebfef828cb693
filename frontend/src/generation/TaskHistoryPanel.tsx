// The task history of the free image and free video sections: a heading with the refresh button,
// then the cards, a page at a time.
import type { ReactNode } from "react";
import { RefreshCw } from "lucide-react";
import { Button, cn, EmptyState, Spinner } from "@/lib/ui";
import { useIncrementalList } from "./incrementalList";
import { displayTime, isCancelledLike, isRunningLike } from "./taskRecords";

type Pick2 = (zh: string, en: string) => string;

export function TaskHistoryPanel<T extends { taskId: string }>(props: {
  tasks: readonly T[];
  loading: boolean;
  heading: ReactNode;
  emptyTitle: string;
  pick: Pick2;
  onRefresh: () => void;
  renderCard: (task: T) => ReactNode;
}) {
  const { tasks, loading, pick } = props;
  const { shown, sentinel } = useIncrementalList(tasks);
  return (
    <div className="rounded-xl border border-border bg-card p-4">
      <div className="flex items-center gap-2">
        {props.heading}
        <Button className="ml-auto" size="sm" variant="outline" onClick={props.onRefresh} disabled={loading}>
          <RefreshCw className={cn("size-4", loading && "animate-spin")} />
          {pick("刷新任务", "Refresh tasks")}
        </Button>
      </div>
      {loading && tasks.length === 0 ? (
        <Spinner />
      ) : tasks.length === 0 ? (
        <EmptyState title={props.emptyTitle} />
      ) : (
        <div className="mt-3 grid gap-3 [grid-template-columns:repeat(auto-fill,minmax(260px,1fr))]">{shown.map(props.renderCard)}</div>
      )}
      {shown.length < tasks.length && <div ref={sentinel} className="h-8" aria-hidden />}
    </div>
  );
}

/** The status badge of a card: its text and colours. */
export function statusBadge(status: string, pick: Pick2): [string, string] {
  if (status === "success") return [pick("已完成", "Done"), "bg-emerald-500/15 text-emerald-600"];
  if (status === "failed") return [pick("生成失败", "Failed"), "bg-destructive/15 text-destructive"];
  if (isCancelledLike(status)) return [pick("已取消", "Cancelled"), "bg-muted text-muted-foreground"];
  if (isRunningLike(status)) return [pick("生成中", "Generating"), "bg-sky-500/15 text-sky-600"];
  return [pick("待处理", "Pending"), "bg-muted text-muted-foreground"];
}

/** The first row of a card: its time, its mode and its status badge. */
export function TaskCardHeader(props: { createdAt: string; taskId: string; status: string; modeLabel: string; pick: Pick2; statusTestId: string }) {
  const [badge, badgeClass] = statusBadge(props.status, props.pick);
  return (
    <div className="flex items-center gap-2 text-xs">
      <span className="font-mono text-muted-foreground">{displayTime(props.createdAt, props.taskId)}</span>
      <span className="rounded bg-secondary px-1.5 py-0.5">{props.modeLabel}</span>
      <span className={cn("ml-auto rounded px-1.5 py-0.5", badgeClass)} data-testid={props.statusTestId}>
        {badge}
      </span>
    </div>
  );
}

/** A card's prompt, three lines until expanded; a long one has the toggle. */
export function TaskPrompt(props: { prompt: string; expanded: boolean; onToggle: () => void; pick: Pick2 }) {
  const { pick, expanded } = props;
  const prompt = props.prompt || pick("未填写提示词", "No prompt entered");
  return (
    <>
      <p className={cn("whitespace-pre-wrap text-sm", !expanded && "line-clamp-3")} data-member-content={props.prompt ? "" : undefined}>
        {prompt}
      </p>
      {prompt.length > 80 && (
        <button type="button" className="self-start text-xs text-primary" onClick={props.onToggle}>
          {expanded ? pick("收起", "Collapse") : pick("展开", "Expand")}
        </button>
      )}
    </>
  );
}
