// The generation controls of a redraw project: the source-shot options to rewrite and "生成目标分镜".
import { useCallback, useEffect, useState } from "react";
import { countOf } from "@/i18n";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Checkbox } from "@/lib/forms";
import { episodeLabel, onArtifactUpdate, partSelectionText, type SourceShotOption } from "@/lib/storyboard";
import { frontendLogger } from "@/lib/logger";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import { Button, ConfirmDialog, Popover, PopoverContent, PopoverTrigger, toast } from "@/lib/ui";
import { isStopError, startRun, type RunContext } from "@/lib/workspace/runs";
import { afterStoryboardWrite, type StoryboardFlowProps } from "../flowContext";
import { RUN_KIND, stopFlagOf, useSectionRuns } from "../sectionRuns";
import { existingTargetParts, generateTargetStoryboards, listSourceShotOptions } from "./targetStoryboard";

type Option = SourceShotOption & { partNum: number };

export function TargetStoryboardControls(props: StoryboardFlowProps) {
  const { pick, status, projectId, sectionId } = props;
  const [options, setOptions] = useState<Option[]>([]);
  // null until the user changes it: every option is chosen.
  const [chosen, setChosen] = useState<string[] | null>(null);
  const [asking, setAsking] = useState<number[] | null>(null);
  const running = useSectionRuns(projectId, sectionId).has(RUN_KIND.target);

  // A listing that fails keeps the options shown and says why; it never ends as an unhandled rejection.
  const refresh = useCallback(async () => {
    try {
      setOptions(await listSourceShotOptions(ProjectsApi, projectId));
    } catch (error) {
      const message = errorText(error);
      void frontendLogger.warn("[StoryboardSection] source-shot listing failed", { projectId, error: message }, "frontend.storyboard");
      status.warning(pick("读取源镜头文件失败", "Failed to list source shot files"), message);
    }
  }, [pick, projectId, status]);
  useEffect(() => {
    void refresh();
  }, [refresh, props.data.storyboardFiles]);
  // The video analysis writes new source-shot files while the section is shown.
  useEffect(
    () =>
      onArtifactUpdate(projectId, (update) => {
        if (update.artifact === "source-shot") void refresh();
      }),
    [projectId, refresh],
  );

  const selected = chosen === null ? options.map((option) => option.value) : chosen.filter((value) => options.some((option) => option.value === value));
  const toggle = (value: string) => setChosen(selected.includes(value) ? selected.filter((v) => v !== value) : [...selected, value]);

  const run = async () => {
    const started = startRun({ projectId, sectionId, kind: RUN_KIND.target }, (own) => targetRun(own, selected));
    if (!started) toast.error(pick("当前已有分镜脚本任务在执行", "A storyboard script task is already running"));
    else await started;
  };

  const targetRun = async (own: RunContext, chosenValues: string[]) => {
    const stop = stopFlagOf(own);
    try {
      const outcome = await generateTargetStoryboards({
        store: ProjectsApi,
        service: await getTaskReferenceService(),
        projectId,
        chosen: chosenValues,
        pick,
        stop,
        onStatus: (message, detail, percent) => status.running(message, detail, status.createPercentProgress({ percent })),
      });
      if (outcome.written.length) await afterStoryboardWrite(props, outcome.written);
      if (outcome.stopped) {
        toast.info(pick("目标分镜生成已停止", "Target storyboard generation stopped"));
        status.idle(pick("目标分镜生成已停止", "Target storyboard generation stopped"));
      } else if (outcome.failed.length) {
        toast.error(pick(`目标分镜生成失败 ${outcome.failed.length} 个分片`, `Target storyboard generation failed for ${countOf(outcome.failed.length, "episode")}`));
        status.error(pick("目标分镜生成失败", "Target storyboard generation failed"), outcome.failed.join("\n"));
      } else if (!outcome.written.length) {
        toast.error(pick("目标分镜生成失败，未生成分镜文件", "Target storyboard generation failed: no storyboard files were written"));
        status.error(pick("目标分镜生成失败", "Target storyboard generation failed"), pick("未生成分镜文件", "No storyboard files were written"));
      } else {
        toast.success(pick("目标分镜生成完成", "Target storyboard generation complete"));
        status.success(
          pick("目标分镜生成完成", "Target storyboard generation complete"),
          pick(`已生成 ${outcome.written.length} 个分镜文件`, `Generated ${countOf(outcome.written.length, "storyboard file")}`),
          status.createPercentProgress({ percent: 100 }),
        );
      }
    } catch (error) {
      if (isStopError(error, own.signal)) {
        toast.info(pick("目标分镜生成已停止", "Target storyboard generation stopped"));
        status.idle(pick("目标分镜生成已停止", "Target storyboard generation stopped"));
        return;
      }
      const message = errorText(error);
      toast.error(pick(`目标分镜生成失败：${message}`, `Target storyboard generation failed: ${message}`));
      status.error(pick("目标分镜生成失败", "Target storyboard generation failed"), message);
    }
  };

  const start = async () => {
    if (props.generating || running) {
      toast.error(pick("当前已有分镜脚本任务在执行", "A storyboard script task is already running"));
      return;
    }
    if (props.busy) {
      toast.error(pick("当前页面还有任务在执行", "Another task is already running on this page"));
      return;
    }
    if (!selected.length) {
      toast.error(pick("请先选择至少一个分片", "Select at least one episode first"));
      return;
    }
    try {
      const fresh = await listSourceShotOptions(ProjectsApi, projectId);
      setOptions(fresh);
      if (!fresh.some((option) => selected.includes(option.value))) {
        toast.error(pick("当前选择的源镜头文件不存在，请重新选择分片", "The chosen source shot files no longer exist. Choose the episodes again."));
        return;
      }
      const existing = await existingTargetParts(ProjectsApi, projectId, selected);
      if (existing.length) {
        setAsking(existing);
        return;
      }
    } catch (error) {
      toast.error(errorText(error));
      return;
    }
    await run();
  };

  const partOptions = options.map((option) => ({ value: option.value, label: option.label }));
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-lg border border-border bg-card px-3 py-2" data-testid="target-storyboard-controls">
      <Popover>
        <PopoverTrigger asChild>
          <Button size="sm" variant="outline" disabled={props.busy} aria-label={pick("选择分片", "Choose episode")} data-testid="source-shot-choice">
            {partSelectionText(partOptions, selected, pick)}
          </Button>
        </PopoverTrigger>
        <PopoverContent className="flex max-h-80 w-56 flex-col gap-1 overflow-y-auto p-2">
          <label className="flex items-center gap-2 text-sm">
            <Checkbox checked={options.length > 0 && selected.length === options.length} onCheckedChange={(value) => setChosen(value === true ? options.map((o) => o.value) : [])} />
            {pick("全部分片", "All Episodes")}
          </label>
          {options.map((option) => (
            <label key={option.value} className="flex items-center gap-2 text-sm">
              <Checkbox checked={selected.includes(option.value)} onCheckedChange={() => toggle(option.value)} />
              <span className="truncate">{option.label}</span>
              <span className="ml-auto text-xs text-muted-foreground">{episodeLabel(option.partNum)}</span>
            </label>
          ))}
        </PopoverContent>
      </Popover>
      <Button size="sm" disabled={props.busy || running} onClick={() => void start()} data-testid="generate-target-storyboard">
        {pick("生成目标分镜", "Generate target storyboard")}
      </Button>
      <ConfirmDialog
        isOpen={asking !== null}
        title={pick("已有分镜内容", "Storyboard already exists")}
        message={pick(`以下分片已生成过分镜：${(asking ?? []).map(episodeLabel).join("、")}。是否重新生成？`, `Storyboard already exists for: ${(asking ?? []).map(episodeLabel).join(", ")}. Regenerate?`)}
        confirmText={pick("重新生成", "Regenerate")}
        onConfirm={() => {
          setAsking(null);
          void run();
        }}
        onCancel={() => setAsking(null)}
      />
    </div>
  );
}
