// The grouping controls: the episode choice, "AI 帮我分组" with the wait for running clips,
// "跳过已分组" and "编辑分组".
import { useMemo, useState } from "react";
import { Loader2, Sparkles, SquarePen } from "lucide-react";
import { episodeLabel } from "@/lib/storyboard/shotIds";
import type { PickText } from "@/lib/storyboard/values";
import { useRunBusy } from "@/lib/workspace/runs";
import { Button, ConfirmDialog, toast } from "@/lib/ui";
import { AI_GROUPING_ACTION, aiGroupingPlan } from "./aiGrouping";
import { chosenEpisodes, EpisodeChoice } from "./EpisodeChoice";

export interface AiGroupingControlsProps {
  projectId: string;
  sectionId: string;
  pick: PickText;
  /** Parts that have shots, ascending. */
  parts: readonly number[];
  groupedParts: readonly number[];
  /** Parts with a clip generation running. */
  generatingParts: readonly number[];
  modelLoaded: boolean;
  busy: boolean;
  highlightEdit: boolean;
  note?: string;
  onRun(parts: number[], skipGrouped: boolean): void;
  onEditGroups(): void;
}

export function AiGroupingControls(props: AiGroupingControlsProps) {
  const { pick, parts } = props;
  const [chosen, setChosen] = useState<number[] | null>(null);
  const [skipGrouped, setSkipGrouped] = useState(true);
  const [asking, setAsking] = useState(false);
  const running = useRunBusy(props.projectId, props.sectionId, AI_GROUPING_ACTION);
  const targets = useMemo(() => chosenEpisodes(parts, chosen), [chosen, parts]);
  const plan = aiGroupingPlan(targets, skipGrouped, new Set(props.groupedParts), new Set(props.generatingParts));

  const start = () => {
    if (!props.modelLoaded) {
      toast.warning(pick("视频生成模型配置未加载，请稍后重试", "Video model configuration is not loaded. Try again later."));
      return;
    }
    if (plan.blocked.length) setAsking(true);
    else props.onRun(plan.runnable, skipGrouped);
  };

  const blockedEps = plan.blocked.map(episodeLabel).join(pick("、", ", "));
  const dialogMessage = !plan.blocked.length
    ? pick("视频生成任务已结束，所选分片均可继续分组。", "Video generation has finished. All selected episodes can now be grouped.")
    : plan.runnable.length
      ? pick(`${blockedEps} 有视频在生成中，其余分片可以继续分组。`, `${blockedEps} have videos being generated. You can continue grouping the remaining episodes.`)
      : pick(`${blockedEps} 有视频在生成中，当前没有可继续分组的分片。`, `${blockedEps} have videos being generated. There are currently no other episodes available to group.`);

  return (
    <div className="flex flex-wrap items-center gap-3 text-xs" data-testid="video-clip-grouping">
      <EpisodeChoice pick={pick} parts={parts} chosen={chosen} onChange={setChosen} testId="video-clip-grouping-parts" />
      <Button size="sm" disabled={props.busy || running || !targets.length} onClick={start} data-testid="video-clip-ai-grouping">
        {running ? <Loader2 className="size-3.5 animate-spin" /> : <Sparkles className="size-3.5" />}
        {running ? pick("AI 分组中请稍候", "AI grouping in progress") : pick("AI 帮我分组", "Let AI group shots")}
      </Button>
      <label className="flex items-center gap-1">
        <input type="checkbox" checked={skipGrouped} onChange={(event) => setSkipGrouped(event.target.checked)} data-testid="video-clip-skip-grouped" />
        {pick("跳过已分组", "Skip grouped")}
      </label>
      <Button size="sm" variant={props.highlightEdit ? "default" : "outline"} disabled={props.busy || running} onClick={props.onEditGroups} data-testid="video-clip-edit-groups">
        <SquarePen className="size-3.5" />
        {pick("编辑分组", "Edit groups")}
      </Button>
      {props.note ? <span className="text-muted-foreground" data-testid="video-clip-grouping-note">{props.note}</span> : null}
      <ConfirmDialog
        isOpen={asking}
        title={pick("部分分片正在生成视频", "Some episodes are generating video")}
        message={dialogMessage}
        confirmText={pick("继续分组", "Continue grouping")}
        cancelText={pick("取消", "Cancel")}
        confirmDisabled={!plan.runnable.length}
        onConfirm={() => {
          setAsking(false);
          props.onRun(plan.runnable, skipGrouped);
        }}
        onCancel={() => setAsking(false)}
      />
    </div>
  );
}
