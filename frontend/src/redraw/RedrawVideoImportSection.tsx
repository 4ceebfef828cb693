// The first section of a redraw project: imports source videos as 480-line episodes, keeps their
// order, runs their analysis and edits the project's redraw target and style prompt.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { FileVideo, FolderSearch, RefreshCw, Sparkles } from "lucide-react";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { Checkbox } from "@/lib/forms";
import { useProjectQuery } from "@/lib/query/projects";
import { loadTaskService } from "@/lib/tasks/loadTaskServices";
import { useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { Button, ConfirmDialog, Spinner, cn, toast } from "@/lib/ui";
import { openVideoPlayerWindow } from "@/lib/windows/openers";
import { notifySectionChanged, startRun } from "@/lib/workspace/runs";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { useSourceAssetExtractionRunning } from "@/lib/assets/sourceAssetExtraction";
import { EpisodeCard } from "./EpisodeCard";
import { ResultView } from "./ResultView";
import { TargetEditor } from "./TargetEditor";
import { TargetSummary } from "./TargetSummary";
import { createLimiter, recogniseEpisode, runAnalysisWorkflow, runSingleAnalysis, type AnalysisContext } from "./redrawAnalysis";
import { deleteEpisode, describeFailure, saveOrder } from "./redrawFiles";
import { chooseVideoFiles, chooseVideoFolder, longSourcesOf, runImport } from "./redrawImport";
import { isComplete, mergeOrder, redrawFileStem, sortNames, stageStates, type RedrawVideo } from "./redrawModel";
import { generateStylePrompt, saveRedrawProject, type RedrawProject } from "./redrawTarget";
import { RedrawRunStore, useRedrawRun } from "./runStore";
import { useOrderDrag } from "./useOrderDrag";
import { useRedrawListing } from "./useRedrawListing";
import { rt } from "./texts";

export default function RedrawVideoImportSection({ projectId, section }: SectionComponentProps) {
  useTranslation();
  const queryClient = useQueryClient();
  const projectQuery = useProjectQuery(projectId);
  const project = (projectQuery.data ?? null) as RedrawProject | null;
  const status = useWorkspaceStatus({ projectId, sectionId: section.id, source: "Redraw" });
  const run = useRedrawRun(projectId);
  const extracting = useSourceAssetExtractionRunning(projectId);
  const { videos, order, sets, setsRef, loading, load, refreshSets, removeEpisode } = useRedrawListing(projectId, section.id, project);

  const [selected, setSelected] = useState<string | null>(null);
  const [orderMode, setOrderMode] = useState(false);
  const [draftOrder, setDraftOrder] = useState<string[]>([]);
  const [savingOrder, setSavingOrder] = useState(false);
  const [longDialog, setLongDialog] = useState<{ count: number; paths: string[] } | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [skipCompleted, setSkipCompleted] = useState(true);
  const [editing, setEditing] = useState(false);
  const local = useMemo(() => createLimiter(10), []);
  const changed = useCallback(() => notifySectionChanged(projectId, section.id), [projectId, section.id]);
  const { drag, cardRef, onCardPointerDown, onPointerMove, endPress, cancelDrag } = useOrderDrag({ enabled: orderMode && !savingOrder, draftOrder, setDraftOrder });

  const byName = useMemo(() => new Map(videos.map((v) => [v.fileName, v])), [videos]);
  const displayed = useMemo(() => {
    const names = mergeOrder(orderMode ? draftOrder : order, sortNames(videos.map((v) => v.fileName)));
    return names.map((n) => byName.get(n)).filter((v): v is RedrawVideo => v !== undefined);
  }, [videos, order, draftOrder, orderMode, byName]);

  useEffect(() => {
    if (displayed.length === 0) {
      if (selected !== null) setSelected(null);
    } else if (!selected || !byName.has(selected)) setSelected(displayed[0].fileName);
  }, [displayed, selected, byName]);

  const importBusy = run.isPreparingImport || run.isImporting || longDialog !== null;
  const anyStageRunning = run.runningAsrFileNames.length > 0 || run.runningAnalysisFileNames.length > 0;
  const importDisabled = importBusy || orderMode || savingOrder || run.isAnalyzing || extracting;

  const importSources = useCallback(
    async (paths: string[], checkLong: boolean) => {
      if (!project) {
        toast.warning(rt("errors.projectLoading"));
        return;
      }
      if (checkLong) {
        const long = await longSourcesOf(projectId, paths);
        if (long.length) {
          setLongDialog({ count: long.length, paths });
          return;
        }
      }
      const used = new Set(videos.map((v) => v.fileName.toLowerCase()));
      await runImport({ projectId, sectionId: section.id, project, paths, used, status, changed });
    },
    [project, projectId, section.id, videos, status, changed],
  );

  const importChosen = async (choose: () => Promise<string[]>) => {
    const paths = await choose();
    if (paths.length) await importSources(paths, true);
  };

  const finishOrder = async () => {
    if (savingOrder) return;
    if (!project) {
      toast.warning(rt("errors.projectLoading"));
      return;
    }
    setSavingOrder(true);
    try {
      const renamed = await saveOrder(projectId, draftOrder);
      RedrawRunStore.renameEpisodes(projectId, renamed);
      setSelected((s) => (s ? (renamed.get(s) ?? s) : s));
      await load();
      setOrderMode(false);
      toast.success(rt("order.saved", { count: draftOrder.length }));
    } catch (error) {
      toast.error(rt("order.saveFailed", { message: describeFailure(error) }));
    } finally {
      cancelDrag();
      setSavingOrder(false);
    }
  };

  const confirmDelete = async () => {
    const fileName = deleting;
    setDeleting(null);
    if (!fileName) return;
    try {
      await deleteEpisode(projectId, fileName);
      removeEpisode(fileName);
      RedrawRunStore.forgetEpisode(projectId, fileName);
      if (selected === fileName) setSelected(null);
      status.success(rt("delete.done"), fileName);
      toast.success(rt("delete.doneToast", { fileName }));
    } catch (error) {
      toast.error(rt("delete.failedToast", { message: describeFailure(error) }));
    }
  };

  const analysisContext = (): AnalysisContext => ({
    projectId,
    project,
    taskService: loadTaskService,
    files: ProjectsApi,
    media: mediaApi,
    status,
    toast,
    sets: setsRef.current,
    onSetsChanged: () => {
      refreshSets();
      changed();
    },
    local,
    reloadList: async () => changed(),
  });

  const toAnalyse = skipCompleted ? displayed.filter((v) => !isComplete(v.fileName, run, sets)).length : displayed.length;
  const workflowDisabled = toAnalyse === 0 || displayed.length === 0 || importBusy || orderMode || savingOrder || anyStageRunning || run.isAnalyzing || extracting;

  const play = async (video: RedrawVideo) => {
    setSelected(video.fileName);
    const items = displayed.map((v) => ({ source: v.absolutePath, isLocalFile: true, localPath: v.absolutePath, title: v.originalFileName }));
    try {
      await openVideoPlayerWindow({ ...items[displayed.indexOf(video)], playlistItems: items, currentIndex: displayed.indexOf(video) });
    } catch {
      // the opener has shown its toast
    }
  };

  const saveProject = (patch: Partial<RedrawProject>) => saveRedrawProject(queryClient, projectId, project, patch);

  if (editing) {
    return (
      <TargetEditor
        project={project}
        generating={run.isGeneratingStylePrompt}
        onBack={() => setEditing(false)}
        saveProject={saveProject}
        generate={(target) => generateStylePrompt({ projectId, project, status, save: saveProject, target })}
      />
    );
  }

  const selectedVideo = selected ? (byName.get(selected) ?? null) : null;
  const rest = drag ? draftOrder.filter((n) => n !== drag.name) : [];

  return (
    <div className="flex h-full min-h-0 flex-col gap-4" data-testid="redraw-video-import-section">
      <TargetSummary project={project} editDisabled={!project || extracting} onEdit={() => setEditing(true)} />

      <section className="rounded-xl border border-border bg-card p-4">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <div>
            <h3 className="text-sm font-semibold">{rt("screen.importTitle")}</h3>
            <p className="text-xs text-muted-foreground">{rt("screen.importSubtitle")}</p>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <Button size="sm" variant="outline" disabled={importDisabled} onClick={() => void importChosen(chooseVideoFiles)} data-testid="redraw-import-files">
              <FileVideo className="size-4" aria-hidden />
              {rt("import.selectFiles")}
            </Button>
            <Button size="sm" variant="outline" disabled={importDisabled} onClick={() => void importChosen(() => chooseVideoFolder(status))}>
              <FolderSearch className="size-4" aria-hidden />
              {rt("import.selectFolder")}
            </Button>
            <label className="ml-2 flex items-center gap-2 text-xs">
              <Checkbox checked={skipCompleted} disabled={importBusy || orderMode || savingOrder || anyStageRunning || run.isAnalyzing} onCheckedChange={setSkipCompleted} />
              {rt("analysis.skipCompleted")}
            </label>
            <span className="text-xs text-muted-foreground">
              {skipCompleted ? rt("analysis.willAnalyze", { count: toAnalyse }) : rt("analysis.willReanalyze", { count: displayed.length })}
            </span>
            <Button size="sm" disabled={workflowDisabled} onClick={() => void startRun({ projectId, sectionId: section.id, kind: "analysis" }, () => runAnalysisWorkflow(analysisContext(), displayed, skipCompleted))} data-testid="redraw-start-analysis">
              <Sparkles className="size-4" aria-hidden />
              {rt("analysis.start")}
            </Button>
          </div>
        </div>
      </section>

      <div className="grid min-h-0 flex-1 grid-cols-[minmax(18rem,26rem)_1fr] gap-4">
        <section className="flex min-h-0 flex-col rounded-xl border border-border bg-card">
          <header className="flex items-center justify-between gap-2 border-b border-border px-3 py-2">
            <div className="text-sm font-semibold">
              {rt("screen.listTitle")} <span className="ml-1 text-xs font-normal text-muted-foreground">{rt("screen.episodes", { count: displayed.length })}</span>
            </div>
            <div className="flex gap-2">
              <Button size="sm" variant="ghost" disabled={loading || importBusy || orderMode} onClick={() => void load()}>
                <RefreshCw className={cn("size-4", loading && "animate-spin")} aria-hidden />
                {rt("screen.refresh")}
              </Button>
              {orderMode ? (
                <Button size="sm" disabled={savingOrder} onClick={() => void finishOrder()}>
                  {savingOrder ? rt("order.renaming") : rt("order.finish")}
                </Button>
              ) : (
                <Button
                  size="sm"
                  variant="outline"
                  disabled={savingOrder || displayed.length < 2 || importDisabled || anyStageRunning}
                  onClick={() => {
                    setDraftOrder(displayed.map((v) => v.fileName));
                    setOrderMode(true);
                  }}
                >
                  {rt("order.edit")}
                </Button>
              )}
            </div>
          </header>
          <p className="px-3 pt-2 text-xs text-muted-foreground">{orderMode ? rt("order.hint") : rt("order.selectHint")}</p>
          <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-3 *:shrink-0" onPointerMove={onPointerMove} onPointerUp={() => endPress(true)} onPointerCancel={() => endPress(false)}>
            {loading && displayed.length === 0 ? (
              <div className="flex flex-col gap-2">
                {[0, 1, 2].map((i) => (
                  <div key={i} className="h-20 animate-pulse rounded-lg bg-muted" />
                ))}
              </div>
            ) : displayed.length === 0 && !importBusy ? (
              run.isGeneratingStylePrompt ? (
                <div className="py-10 text-center text-sm">
                  <p>{rt("screen.generatingPrompt")}</p>
                  <p className="text-xs text-muted-foreground">{rt("screen.generatingPromptHint")}</p>
                </div>
              ) : (
                <p className="py-10 text-center text-sm text-muted-foreground">{rt("screen.empty")}</p>
              )
            ) : (
              displayed.map((video, index) => {
                const stages = stageStates(video.fileName, run, sets);
                return (
                  <EpisodeCard
                    key={video.fileName}
                    video={video}
                    stages={stages}
                    selected={selected === video.fileName}
                    orderMode={orderMode}
                    dragged={drag?.name === video.fileName}
                    lineBefore={!!drag && drag.name !== video.fileName && rest.indexOf(video.fileName) === drag.drop}
                    lineAfter={!!drag && drag.drop === rest.length && index === displayed.length - 1}
                    deleteDisabled={stages.asr === "running" || stages.analysis === "running" || importDisabled || anyStageRunning}
                    cardRef={cardRef(video.fileName)}
                    onSelect={() => setSelected(video.fileName)}
                    onPointerDown={(e) => onCardPointerDown(e, video.fileName)}
                    onPlay={() => void play(video)}
                    onDelete={() => setDeleting(video.fileName)}
                  />
                );
              })
            )}
            {importBusy && (
              <div className="rounded-lg border border-dashed border-border p-3 text-center text-xs text-muted-foreground">
                <Spinner />
                <p className="mt-1">{displayed.length ? rt("screen.processingRest") : rt("screen.generatingList")}</p>
                <p>{rt("screen.progressiveHint")}</p>
              </div>
            )}
          </div>
        </section>

        <ResultView
          projectId={projectId}
          video={selectedVideo}
          sets={sets}
          busy={{ preparing: run.isPreparingImport || longDialog !== null, importing: run.isImporting }}
          disabled={importBusy || orderMode || run.isAnalyzing || extracting}
          onAsr={(v) => void startRun({ projectId, sectionId: section.id, kind: "asr" }, () => recogniseEpisode(analysisContext(), v), { parallel: true, target: v.fileName })}
          onAnalyse={(v) => void startRun({ projectId, sectionId: section.id, kind: "understanding" }, () => runSingleAnalysis(analysisContext(), v), { parallel: true, target: v.fileName })}
        />
      </div>

      {drag && (
        <div className="pointer-events-none fixed z-50 rounded-lg border border-primary bg-card px-3 py-2 text-sm shadow-lg" style={{ left: drag.x + 14, top: drag.y + 14 }}>
          <div className="font-semibold">{redrawFileStem(drag.name)}</div>
          <div className="text-xs text-muted-foreground">{byName.get(drag.name)?.originalFileName}</div>
        </div>
      )}

      <ConfirmDialog
        isOpen={longDialog !== null}
        title={rt("import.longTitle")}
        message={rt("import.longMessage", { count: longDialog?.count ?? 0 })}
        confirmText={rt("import.ok")}
        showCancel={false}
        variant="info"
        onCancel={() => undefined}
        onConfirm={() => {
          const paths = longDialog?.paths ?? [];
          setLongDialog(null);
          void importSources(paths, false);
        }}
      />
      <ConfirmDialog
        isOpen={deleting !== null}
        title={rt("delete.title")}
        message={rt("delete.message", { fileName: deleting ?? "" })}
        confirmText={rt("delete.confirm")}
        variant="danger"
        onCancel={() => setDeleting(null)}
        onConfirm={() => void confirmDelete()}
      />
    </div>
  );
}
