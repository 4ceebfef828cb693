// "优化分镜": the button, and the dialog that lists each part's optimisation result, runs the
// optimisation of the chosen parts and applies a result.
import { useState } from "react";
import { CircleHelp, FolderOpen } from "lucide-react";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Checkbox } from "@/lib/forms";
import { isRedrawType } from "@/lib/projectLabels";
import { SCRIPT_FOLDER, episodeLabel, scriptPartOf, type PickText } from "@/lib/storyboard";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, Tooltip, toast } from "@/lib/ui";
import { useSectionState } from "@/lib/windowMemory";
import { isStopError, startRun, type RunContext } from "@/lib/workspace/runs";
import { afterStoryboardWrite, type StoryboardFlowProps } from "../flowContext";
import { RUN_KIND, stopFlagOf, useSectionRuns } from "../sectionRuns";
import { applyOptimisationResult, loadOptimisationResults, optimisationRows, optimiseStoryboards, type OptimisationRow } from "./optimisation";

const isActive = (row: OptimisationRow) => row.taskState?.status === "queued" || row.taskState?.status === "running";

export function rowStateText(row: OptimisationRow, pick: PickText): string {
  const state = row.taskState;
  if (!state) return "";
  switch (state.status) {
    case "queued":
      return pick("等待提交", "Queued");
    case "running":
      return `${pick("正在优化", "Optimizing")}${state.progress > 0 ? ` ${state.progress}%` : ""}`;
    case "success":
      return row.result?.isApplied ? pick("优化完成并已采用", "Optimized and applied") : pick("优化完成", "Optimization complete");
    case "skipped":
      return pick("已跳过现有结果", "Existing result skipped");
    default:
      return state.message || pick("优化失败", "Optimization failed");
  }
}

export function OptimiseAction(props: StoryboardFlowProps) {
  const { pick, status, data, projectId, sectionId } = props;
  const redraw = isRedrawType(String(data.project?.projectType ?? ""));
  const [open, setOpen] = useState(false);
  // The rows (with the states of running parts) and the choices outlive the view, as the run does.
  const [rows, setRows] = useSectionState<OptimisationRow[]>(projectId, sectionId, "optimise-rows", []);
  const [selected, setSelected] = useSectionState<number[] | null>(projectId, sectionId, "optimise-selected", null);
  const [loading, setLoading] = useState(false);
  const running = useSectionRuns(projectId, sectionId).has(RUN_KIND.optimise);
  const [skipExisting, setSkipExisting] = useSectionState(projectId, sectionId, "optimise-skip-existing", true);
  const [autoApply, setAutoApply] = useSectionState(projectId, sectionId, "optimise-auto-apply", true);
  const chosenParts = selected ?? [];

  const selectable = (row: OptimisationRow) => !isActive(row) && (redraw || Boolean(row.sourceScriptFile));
  const updateRow = (part: number, change: Partial<OptimisationRow>) => setRows((current) => current.map((row) => (row.partNum === part ? { ...row, ...change } : row)));

  const loadResults = async (base: OptimisationRow[]) => {
    setLoading(true);
    try {
      const results = await loadOptimisationResults(ProjectsApi, projectId, base, pick);
      setRows((current) => {
        const byPart = new Map(current.map((row) => [row.partNum, row]));
        return base.map((row) => {
          const old = byPart.get(row.partNum);
          if (old && isActive(old)) return old;
          return { ...row, taskState: old?.taskState ?? null, result: results.get(row.partNum) ?? null };
        });
      });
    } catch (error) {
      toast.error(pick(`读取优化结果失败：${errorText(error)}`, `Failed to load optimization results: ${errorText(error)}`));
    } finally {
      setLoading(false);
    }
  };

  const openDialog = () => {
    if (!data.storyboardFiles.length) {
      toast.info(pick("当前没有 voice_scenes_out 分镜文件", "No voice_scenes_out storyboard files are available"));
      return;
    }
    const base = optimisationRows(data.storyboardFiles, data.scriptParts, scriptPartOf);
    setRows((current) => {
      const byPart = new Map(current.map((row) => [row.partNum, row]));
      return base.map((row) => ({ ...row, ...(byPart.has(row.partNum) ? { result: byPart.get(row.partNum)!.result, taskState: byPart.get(row.partNum)!.taskState } : {}) }));
    });
    const valid = base.filter((row) => redraw || row.sourceScriptFile).map((row) => row.partNum);
    // Filled once with every valid part; later openings keep what is still valid.
    setSelected((current) => (current === null ? valid : current.filter((part) => valid.includes(part))));
    setOpen(true);
    void loadResults(base);
  };

  const start = async () => {
    if (running) {
      toast.error(pick("优化任务正在执行", "Optimization is already running"));
      return;
    }
    if (props.busy) {
      toast.error(pick("当前页面还有任务在执行", "Another task is already running on this page"));
      return;
    }
    const chosen = rows.filter((row) => chosenParts.includes(row.partNum) && (redraw || row.sourceScriptFile));
    if (!chosen.length) {
      toast.error(pick("请先选择分片", "Select at least one episode"));
      return;
    }
    const started = startRun({ projectId, sectionId, kind: RUN_KIND.optimise }, (run) => optimiseRun(run, chosen, autoApply));
    if (!started) toast.error(pick("优化任务正在执行", "Optimization is already running"));
    else await started;
  };

  const optimiseRun = async (run: RunContext, chosen: OptimisationRow[], applying: boolean) => {
    try {
      const outcome = await optimiseStoryboards({
        store: ProjectsApi,
        service: await getTaskReferenceService(),
        projectId,
        rows: chosen,
        redraw,
        skipExisting,
        autoApply: applying,
        pick,
        stop: stopFlagOf(run),
        onRow: updateRow,
        onStatus: (message, detail, percent) => status.running(message, detail, status.createPercentProgress({ percent })),
      });
      if (outcome.allSkipped) {
        toast.info(pick("所选分片均已有优化结果，已全部跳过", "All selected episodes already have optimization results and were skipped"));
        return;
      }
      if (applying && outcome.succeeded.length) await afterStoryboardWrite(props, [], false);
      if (run.stopped()) {
        status.idle(pick("分镜脚本优化已停止", "Storyboard optimization stopped"));
        return;
      }
      const s = outcome.succeeded.length;
      const f = outcome.failed.length;
      if (f) {
        toast.warning(pick(`部分优化失败：${s} 个完成，${f} 个失败`, `Some optimizations failed: ${s} completed, ${f} failed`));
        status.warning(pick("部分分镜脚本优化失败", "Some storyboard optimizations failed"), pick(`${s} 个完成，${f} 个失败`, `${s} completed, ${f} failed`), status.createPercentProgress({ percent: 100 }));
      } else {
        const detail = applying ? pick(`${s} 个分片已优化并采用`, `${s} episodes optimized and applied`) : pick(`${s} 个分片优化完成`, `${s} episodes optimized`);
        toast.success(`${pick("分镜脚本优化完成", "Storyboard optimization completed")}${pick("：", ": ")}${detail}`);
        status.success(pick("分镜脚本优化完成", "Storyboard optimization completed"), detail, status.createPercentProgress({ percent: 100 }));
      }
    } catch (error) {
      if (isStopError(error, run.signal)) {
        status.idle(pick("分镜脚本优化已停止", "Storyboard optimization stopped"));
        return;
      }
      const message = errorText(error);
      setRows((current) => current.map((row) => (chosen.some((c) => c.partNum === row.partNum) ? { ...row, taskState: { status: "error", progress: 100, taskNo: "", message } } : row)));
      toast.error(pick(`优化分镜脚本失败：${message}`, `Failed to optimize storyboards: ${message}`));
      status.error(pick("优化分镜脚本失败", "Failed to optimize storyboards"), message);
    }
  };

  const apply = async (row: OptimisationRow) => {
    updateRow(row.partNum, { isAdopting: true });
    try {
      await applyOptimisationResult(ProjectsApi, projectId, row.partNum, row.result, pick);
      updateRow(row.partNum, { isAdopting: false, result: row.result ? { ...row.result, isApplied: true } : null });
      await afterStoryboardWrite(props, [], false);
      toast.success(pick(`${episodeLabel(row.partNum)} 已采用，原文件已备份到 script/history`, `${episodeLabel(row.partNum)} applied; the original file was backed up to script/history`));
    } catch (error) {
      updateRow(row.partNum, { isAdopting: false });
      toast.error(pick(`采用优化结果失败：${errorText(error)}`, `Failed to apply optimization result: ${errorText(error)}`));
    }
  };

  const openFolder = async (row: OptimisationRow) => {
    const folder = ProjectsApi.buildAbsoluteProjectPath(data.project, SCRIPT_FOLDER);
    if (!row.result || !folder) {
      toast.error(pick("优化结果文件夹路径未就绪", "The optimization result folder is not ready"));
      return;
    }
    try {
      await ProjectsApi.openLocalPath(folder);
    } catch (error) {
      toast.error(pick(`打开优化结果文件夹失败：${errorText(error)}`, `Failed to open optimization result folder: ${errorText(error)}`));
    }
  };

  const selectableRows = rows.filter(selectable);
  const chosenCount = chosenParts.filter((part) => selectableRows.some((row) => row.partNum === part)).length;
  const allChosen = selectableRows.length > 0 && chosenCount === selectableRows.length;

  return (
    <>
      <span className="inline-flex items-center gap-1">
        <Button size="sm" variant="outline" disabled={props.busy} onClick={openDialog} data-testid="optimise-storyboard">
          {pick("优化分镜", "Optimize storyboard")}
        </Button>
        <Tooltip content={pick("为你检查分镜中的台词完整性、角色调度、越轴、人物神态与镜头丰富性，并修复发现的问题。", "Improves dialogue, staging, continuity, expressions, and shot variety.")}>
          <CircleHelp className="size-4 text-muted-foreground" aria-label={pick("优化分镜说明", "About storyboard optimization")} />
        </Tooltip>
      </span>
      <Dialog open={open} onOpenChange={(next) => !next && setOpen(false)}>
        <DialogContent className="flex max-h-[85vh] max-w-4xl flex-col gap-3" data-testid="optimise-dialog">
          <DialogTitle>{pick("优化分镜", "Optimize storyboard")}</DialogTitle>
          <DialogDescription className="text-sm text-muted-foreground">
            {redraw
              ? pick("根据分镜本身检查并修复问题，优化镜头丰富度、角色调度、越轴和人物神态等。", "Review and fix the storyboard itself, improving shot variety, character blocking, continuity, and expressions.")
              : pick(
                  "按照剧本检查分镜的台词完整，优化镜头丰富度，优化角色调度等，可以查看优化项中的总结，决定是否采用",
                  "Check storyboard dialogue completeness against the script, improve shot variety and character blocking, then review the optimization summary to decide whether to apply the result.",
                )}
          </DialogDescription>
          <div className="flex flex-wrap items-center gap-4 text-sm">
            <label className="flex items-center gap-2">
              <Checkbox checked={skipExisting} disabled={running} onCheckedChange={(value) => setSkipExisting(value === true)} />
              {pick("跳过已经优化的", "Skip already optimized")}
            </label>
            <label className="flex items-center gap-2">
              <Checkbox checked={autoApply} disabled={running} onCheckedChange={(value) => setAutoApply(value === true)} />
              {pick("自动采用", "Apply automatically")}
            </label>
            <span className="ml-auto text-muted-foreground" data-testid="optimise-counter">
              {pick(`已选择 ${chosenCount}/${selectableRows.length} 个分片`, `${chosenCount}/${selectableRows.length} episodes selected`)}
            </span>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto rounded-md border border-border">
            <table className="w-full text-sm">
              <thead className="sticky top-0 bg-muted/60 text-left text-xs text-muted-foreground">
                <tr>
                  <th className="w-20 px-3 py-2 font-medium">
                    <label className="flex items-center gap-2">
                      <Checkbox
                        checked={allChosen}
                        disabled={running || selectableRows.length === 0}
                        onCheckedChange={(value) => setSelected(value === true ? selectableRows.map((row) => row.partNum) : [])}
                        aria-label={pick("全选", "All")}
                      />
                      {pick("全选", "All")}
                    </label>
                  </th>
                  <th className="px-3 py-2 font-medium">{pick("分片", "Episode")}</th>
                  <th className="px-3 py-2 font-medium">{pick("优化项", "Optimization summary")}</th>
                  <th className="px-3 py-2 font-medium">{pick("优化结果", "Optimization result")}</th>
                  <th className="px-3 py-2 font-medium">
                    <div>{pick("是否采用", "Apply")}</div>
                    <div className="font-normal">{pick("原有分镜会进入备份", "The original storyboard will be backed up")}</div>
                  </th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => {
                  const canApply = Boolean(row.result?.isValid) && !row.result?.isApplied && !row.isAdopting && !isActive(row);
                  const state = rowStateText(row, pick);
                  return (
                    <tr key={row.partNum} className="border-t border-border align-top" data-part={row.partNum}>
                      <td className="px-3 py-2">
                        <Checkbox
                          checked={chosenParts.includes(row.partNum) && selectable(row)}
                          disabled={running || !selectable(row)}
                          onCheckedChange={(value) => setSelected((current) => (value === true ? [...(current ?? []).filter((p) => p !== row.partNum), row.partNum] : (current ?? []).filter((p) => p !== row.partNum)))}
                          aria-label={episodeLabel(row.partNum)}
                        />
                      </td>
                      <td className="px-3 py-2">
                        <div className="font-medium">{episodeLabel(row.partNum)}</div>
                        {!redraw && !row.sourceScriptFile ? <div className="text-xs text-destructive">{pick("缺少剧本原文", "Source script missing")}</div> : null}
                      </td>
                      <td className="max-w-md px-3 py-2">
                        <p className="line-clamp-4 whitespace-pre-line text-muted-foreground" data-testid="optimise-summary">
                          {row.result?.summary || (loading && !row.result ? pick("正在读取…", "Loading…") : pick("暂无优化项", "No optimization summary"))}
                        </p>
                      </td>
                      <td className="px-3 py-2">
                        <div className="flex items-center gap-1">
                          {row.result ? <span className="truncate text-xs">{row.result.fileName}</span> : null}
                          {row.result ? (
                            <Tooltip content={pick("在文件夹中打开", "Open in containing folder")}>
                              <Button size="icon" variant="ghost" className="size-7" onClick={() => void openFolder(row)} aria-label={pick("在文件夹中打开", "Open in containing folder")}>
                                <FolderOpen className="size-4" aria-hidden />
                              </Button>
                            </Tooltip>
                          ) : null}
                        </div>
                        {state ? (
                          <div className={row.taskState?.status === "error" ? "text-xs text-destructive" : "text-xs text-muted-foreground"} data-testid="optimise-state">
                            {state}
                          </div>
                        ) : null}
                      </td>
                      <td className="px-3 py-2">
                        <Button size="sm" variant={row.result?.isApplied ? "secondary" : "default"} disabled={!canApply} onClick={() => void apply(row)}>
                          {row.result?.isApplied ? pick("已采用", "Applied") : pick("采用", "Apply")}
                        </Button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          <div className="flex justify-end gap-2">
            <Button size="sm" variant="outline" onClick={() => setOpen(false)}>
              {pick("关闭", "Close")}
            </Button>
            <Button size="sm" disabled={loading || running || chosenCount === 0} onClick={() => void start()} data-testid="optimise-start">
              {pick("开始优化", "Start optimization")}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </>
  );
}
