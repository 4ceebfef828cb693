// The first section of a redraw project: imports source videos as 480-line episodes, keeps their
// order, runs their analysis and edits the project's redraw target and style prompt.
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { ArrowLeft, FileVideo, FolderSearch, GripVertical, MoreHorizontal, Play, RefreshCw, Sparkles } from "lucide-react";
import { dialog } from "@/host";
import { mediaApi, ProjectsApi, type ProjectRecord } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Checkbox, Textarea } from "@/lib/forms";
import { projectKeys } from "@/lib/query/keys";
import { useProjectQuery } from "@/lib/query/projects";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { getTaskService } from "@/lib/tasks/taskServices";
import { useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { Button, ConfirmDialog, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, Spinner, Tooltip, cn, toast } from "@/lib/ui";
import { openVideoPlayerWindow } from "@/lib/windows/openers";
import { notifySectionChanged, startRun, useSectionChanges } from "@/lib/workspace/runs";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { createLimiter, recogniseEpisode, runAnalysisWorkflow, runSingleAnalysis, type AnalysisContext } from "./redrawAnalysis";
import { appendSplitRecord, deleteEpisode, describeFailure, loadRedrawListing, longSources, refreshMetadata, saveOrder, splitSource } from "./redrawFiles";
import {
  VIDEO_EXTENSIONS,
  baseName,
  formatDuration,
  formatMegabytes,
  isComplete,
  isEnglishScript,
  mergeOrder,
  moveName,
  nameCollator,
  redrawFileStem,
  resultFiles,
  sortNames,
  stageStates,
  type RedrawVideo,
  type ResultSets,
  type StageState,
} from "./redrawModel";
import { RedrawRunStore, useRedrawRun } from "./runStore";
import { useSourceAssetExtractionRunning } from "@/lib/assets/sourceAssetExtraction";
import { rt } from "./texts";

type Project = ProjectRecord & { redrawTarget?: string | null; redrawStylePrompt?: string | null; scriptLanguage?: string | null };

const EDITABLE = ["projectName", "projectType", "projectMode", "videoResolution", "style", "scriptLanguage", "redrawTarget", "redrawStylePrompt"] as const;

const STAGE_COLOURS: Record<StageState, string> = {
  pending: "text-muted-foreground",
  running: "text-blue-600 dark:text-blue-400",
  success: "text-emerald-600 dark:text-emerald-400",
  error: "text-destructive",
};

export default function RedrawVideoImportSection({ projectId, section }: SectionComponentProps) {
  useTranslation();
  const queryClient = useQueryClient();
  const projectQuery = useProjectQuery(projectId);
  const project = (projectQuery.data ?? null) as Project | null;
  const status = useWorkspaceStatus({ projectId, sectionId: section.id, source: "Redraw" });
  const run = useRedrawRun(projectId);
  const extracting = useSourceAssetExtractionRunning(projectId);

  const [videos, setVideos] = useState<RedrawVideo[]>([]);
  const [order, setOrder] = useState<string[]>([]);
  const [sets, setSets] = useState<ResultSets>({ asr: new Set(), analysis: new Set(), sourceShot: new Set() });
  const setsRef = useRef(sets);
  setsRef.current = sets;
  const [loading, setLoading] = useState(true);
  const [selected, setSelected] = useState<string | null>(null);
  const [orderMode, setOrderMode] = useState(false);
  const [draftOrder, setDraftOrder] = useState<string[]>([]);
  const [savingOrder, setSavingOrder] = useState(false);
  const [longDialog, setLongDialog] = useState<{ count: number; paths: string[] } | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [skipCompleted, setSkipCompleted] = useState(true);
  const [editing, setEditing] = useState(false);
  const local = useMemo(() => createLimiter(10), []);

  const loadSeq = useRef(0);
  const load = useCallback(async () => {
    if (!project) return;
    const seq = ++loadSeq.current;
    setLoading(true);
    try {
      const listing = await loadRedrawListing(projectId, project);
      if (seq !== loadSeq.current) return;
      setVideos(listing.videos);
      setOrder(listing.order);
      setSets(listing.sets);
      setLoading(false);
      void refreshMetadata(
        projectId,
        listing,
        (fileName, metadata) => {
          if (seq !== loadSeq.current) return;
          setVideos((list) => list.map((v) => (v.fileName === fileName ? { ...v, fileSizeBytes: metadata?.fileSizeBytes ?? null, duration: metadata?.duration ?? null } : v)));
        },
        () => seq === loadSeq.current,
      );
    } finally {
      if (seq === loadSeq.current) setLoading(false);
    }
  }, [projectId, project]);

  // Work that ends (or writes a result) while the section is left reloads whichever view is shown.
  const changes = useSectionChanges(projectId, section.id);
  const changed = useCallback(() => notifySectionChanged(projectId, section.id), [projectId, section.id]);
  useEffect(() => {
    void load();
  }, [load, changes]);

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

  // ---- import ------------------------------------------------------------------------------

  const importSources = useCallback(
    async (paths: string[], checkLong: boolean) => {
      if (!project) {
        toast.warning(rt("errors.projectLoading"));
        return;
      }
      if (checkLong) {
        RedrawRunStore.update(projectId, { isPreparingImport: true });
        let long: string[] = [];
        try {
          long = await longSources(paths);
        } finally {
          RedrawRunStore.update(projectId, { isPreparingImport: false });
        }
        if (long.length) {
          setLongDialog({ count: long.length, paths });
          return;
        }
      }
      const used = new Set(videos.map((v) => v.fileName.toLowerCase()));
      await startRun({ projectId, sectionId: section.id, kind: "import" }, async () => {
        RedrawRunStore.update(projectId, { isImporting: true });
        let created = 0;
        const n = paths.length;
        try {
          for (let i = 0; i < n; i++) {
            status.running(rt("import.transcoding"), rt("import.transcodingDetail", { current: i + 1, total: n, fileName: baseName(paths[i]) }), status.createCountProgress({ completed: i, total: n }));
            const result = await splitSource(projectId, project, paths[i], used);
            await appendSplitRecord(projectId, result.record);
            created += result.episodes.length;
            changed();
          }
          status.success(rt("import.complete"), rt("import.completeDetail", { count: created }), status.createCountProgress({ completed: n, total: n }));
          toast.success(rt("import.completeToast", { count: created }));
        } catch (error) {
          const message = describeFailure(error);
          status.error(rt("import.failed"), message);
          toast.error(rt("import.failedToast", { message }));
        } finally {
          RedrawRunStore.update(projectId, { isImporting: false });
        }
      });
    },
    [project, projectId, section.id, videos, status, changed],
  );

  const chooseFiles = async () => {
    const chosen = await dialog.open({ title: rt("import.filesDialogTitle"), multiple: true, filters: [{ name: rt("import.filterName"), extensions: [...VIDEO_EXTENSIONS] }] }).catch(() => null);
    const list = (Array.isArray(chosen) ? chosen : chosen ? [chosen] : []).map((p) => p.trim()).filter(Boolean);
    if (list.length) await importSources([...list].sort((a, b) => nameCollator.compare(baseName(a), baseName(b))), true);
  };

  const chooseFolder = async () => {
    const chosen = await dialog.open({ title: rt("import.folderDialogTitle"), directory: true, multiple: false }).catch(() => null);
    const folder = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!folder) return;
    status.running(rt("import.scanning"), folder);
    let found: string[];
    try {
      found = (await ProjectsApi.scanLocalVideoFiles(folder)).sort((a, b) => nameCollator.compare(baseName(a), baseName(b)));
    } catch (error) {
      const message = describeFailure(error);
      status.error(rt("import.scanFailed"), message);
      toast.error(rt("import.scanFailedToast", { message }));
      return;
    }
    if (found.length === 0) {
      status.warning(rt("import.noVideosFound"), folder);
      toast.warning(rt("import.noVideosToast"));
      return;
    }
    status.success(rt("import.scanComplete"), rt("import.foundVideos", { count: found.length }));
    await importSources(found, true);
  };

  // ---- order -------------------------------------------------------------------------------

  const [drag, setDrag] = useState<{ name: string; x: number; y: number; drop: number | null } | null>(null);
  const pressTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cardRefs = useRef(new Map<string, HTMLElement>());

  const dropPosition = (clientY: number, dragged: string): number => {
    const rest = draftOrder.filter((n) => n !== dragged);
    for (let i = 0; i < rest.length; i++) {
      const el = cardRefs.current.get(rest[i]);
      if (!el) continue;
      const box = el.getBoundingClientRect();
      if (clientY < box.top + box.height / 2) return i;
    }
    return rest.length;
  };

  const onCardPointerDown = (event: ReactPointerEvent<HTMLElement>, name: string) => {
    if (!orderMode || savingOrder || event.button !== 0) return;
    const target = event.currentTarget;
    target.setPointerCapture?.(event.pointerId);
    const { clientX, clientY } = event;
    pressTimer.current = setTimeout(() => setDrag({ name, x: clientX, y: clientY, drop: dropPosition(clientY, name) }), 200);
  };
  const onCardPointerMove = (event: ReactPointerEvent<HTMLElement>) => {
    if (!drag) return;
    setDrag({ ...drag, x: event.clientX, y: event.clientY, drop: dropPosition(event.clientY, drag.name) });
  };
  const endPress = (commit: boolean) => {
    if (pressTimer.current) clearTimeout(pressTimer.current);
    pressTimer.current = null;
    if (drag && commit && drag.drop !== null) setDraftOrder((o) => moveName(o, drag.name, drag.drop as number));
    setDrag(null);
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
      const map = (name: string) => renamed.get(name) ?? name;
      RedrawRunStore.update(projectId, {
        taskErrors: (errors: Record<string, string>) =>
          Object.fromEntries(Object.entries(errors).map(([key, value]) => {
            const [kind, ...rest] = key.split(":");
            return [`${kind}:${map(rest.join(":"))}`, value];
          })),
      });
      setSelected((s) => (s ? map(s) : s));
      await load();
      setOrderMode(false);
      toast.success(rt("order.saved", { count: draftOrder.length }));
    } catch (error) {
      toast.error(rt("order.saveFailed", { message: describeFailure(error) }));
    } finally {
      setDrag(null);
      setSavingOrder(false);
    }
  };

  // ---- delete ------------------------------------------------------------------------------

  const confirmDelete = async () => {
    const fileName = deleting;
    setDeleting(null);
    if (!fileName) return;
    try {
      await deleteEpisode(projectId, fileName);
      setVideos((list) => list.filter((v) => v.fileName !== fileName));
      setOrder((o) => o.filter((n) => n !== fileName));
      const stem = redrawFileStem(fileName);
      setSets((s) => {
        const next = { asr: new Set(s.asr), analysis: new Set(s.analysis), sourceShot: new Set(s.sourceShot) };
        next.asr.delete(`${stem}.json`);
        next.analysis.delete(`${stem}.json`);
        next.sourceShot.delete(`source_shot_${stem}.json`);
        return next;
      });
      RedrawRunStore.update(projectId, {
        runningAsrFileNames: (l: string[]) => l.filter((n) => n !== fileName),
        runningAnalysisFileNames: (l: string[]) => l.filter((n) => n !== fileName),
        taskErrors: (e: Record<string, string>) => Object.fromEntries(Object.entries(e).filter(([k]) => k !== `asr:${fileName}` && k !== `analysis:${fileName}`)),
      });
      if (selected === fileName) setSelected(null);
      status.success(rt("delete.done"), fileName);
      toast.success(rt("delete.doneToast", { fileName }));
    } catch (error) {
      toast.error(rt("delete.failedToast", { message: describeFailure(error) }));
    }
  };

  // ---- analysis ----------------------------------------------------------------------------

  const analysisContext = (): AnalysisContext => ({
    projectId,
    project,
    taskService: () => getTaskService(),
    files: ProjectsApi,
    media: mediaApi,
    status,
    toast,
    sets: setsRef.current,
    onSetsChanged: () => {
      setSets((s) => ({ asr: new Set(s.asr), analysis: new Set(s.analysis), sourceShot: new Set(s.sourceShot) }));
      changed();
    },
    local,
    reloadList: async () => changed(),
  });

  const toAnalyse = skipCompleted ? displayed.filter((v) => !isComplete(v.fileName, run, sets)).length : displayed.length;
  const workflowDisabled = toAnalyse === 0 || displayed.length === 0 || importBusy || orderMode || savingOrder || anyStageRunning || run.isAnalyzing || extracting;

  // ---- play --------------------------------------------------------------------------------

  const play = async (video: RedrawVideo) => {
    setSelected(video.fileName);
    const items = displayed.map((v) => ({ source: v.absolutePath, isLocalFile: true, localPath: v.absolutePath, title: v.originalFileName }));
    try {
      await openVideoPlayerWindow({ ...items[displayed.indexOf(video)], playlistItems: items, currentIndex: displayed.indexOf(video) });
    } catch {
      // the opener has shown its toast
    }
  };

  // ---- style prompt ------------------------------------------------------------------------

  const saveProject = async (patch: Partial<Project>): Promise<Project> => {
    const current = (queryClient.getQueryData(projectKeys.detail(projectId)) as Project | undefined) ?? project;
    if (!current) throw new Error(rt("errors.projectLoading"));
    const input: Record<string, unknown> = {};
    for (const key of EDITABLE) input[key] = (current as Record<string, unknown>)[key] ?? null;
    Object.assign(input, patch);
    const updated = (await ProjectsApi.update(projectId, input)) as Project;
    queryClient.setQueryData(projectKeys.detail(projectId), updated);
    void queryClient.invalidateQueries({ queryKey: projectKeys.list() });
    return updated;
  };

  const generateStylePrompt = async (target: string): Promise<boolean> => {
    const taskCode = isEnglishScript(project?.scriptLanguage) ? "redraw_prompt_en" : "redraw_prompt_cn";
    RedrawRunStore.update(projectId, { isGeneratingStylePrompt: true });
    status.running(rt("target.generating"), taskCode, undefined, "redraw-style-prompt");
    try {
      const client = await getTaskService();
      const reply = await client.submit_assets_desc(toProjectCode(projectId), target, taskCode, (record) => {
        status.running(rt("target.generating"), `TaskNo: ${String(record.taskNo ?? "")}`, undefined, "redraw-style-prompt");
      });
      const prompt = String(reply ?? "").trim();
      if (!prompt) throw new Error(rt("errors.stylePromptEmpty"));
      await saveProject({ redrawStylePrompt: prompt });
      status.success(rt("target.generated"), "project_config.json", undefined, "redraw-style-prompt");
      toast.success(rt("target.generated"));
      return true;
    } catch (error) {
      const message = describeFailure(error);
      status.error(rt("target.generateFailed"), message, undefined, "redraw-style-prompt");
      toast.error(rt("target.generateFailedToast", { message }));
      return false;
    } finally {
      RedrawRunStore.update(projectId, { isGeneratingStylePrompt: false });
    }
  };

  if (editing) {
    return <TargetEditor project={project} generating={run.isGeneratingStylePrompt} onBack={() => setEditing(false)} saveProject={saveProject} generate={generateStylePrompt} />;
  }

  const selectedVideo = selected ? byName.get(selected) ?? null : null;

  return (
    <div className="flex h-full min-h-0 flex-col gap-4" data-testid="redraw-video-import-section">
      <section className="rounded-xl border border-border bg-card p-4">
        <div className="flex items-start justify-between gap-4">
          <div className="flex min-w-0 flex-col gap-1">
            <h3 className="text-sm font-semibold">{rt("target.title")}</h3>
            {project?.redrawTarget ? (
              <p className="text-sm" data-testid="redraw-target" data-member-content>
                {project.redrawTarget}
              </p>
            ) : (
              <p className="rounded-md bg-amber-500/10 px-2 py-1 text-sm text-amber-700 dark:text-amber-300">{rt("target.missing")}</p>
            )}
            <p className="line-clamp-2 text-xs text-muted-foreground" data-testid="redraw-style-prompt">
              {rt("target.stylePrompt")}
              {rt("target.separator")}
              {project?.redrawStylePrompt ? <span data-member-content>{project.redrawStylePrompt}</span> : rt("target.notGenerated")}
            </p>
          </div>
          <Button variant="outline" size="sm" disabled={!project || extracting} onClick={() => setEditing(true)}>
            {rt("target.edit")}
          </Button>
        </div>
      </section>

      <section className="rounded-xl border border-border bg-card p-4">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <div>
            <h3 className="text-sm font-semibold">{rt("screen.importTitle")}</h3>
            <p className="text-xs text-muted-foreground">{rt("screen.importSubtitle")}</p>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <Button size="sm" variant="outline" disabled={importDisabled} onClick={() => void chooseFiles()} data-testid="redraw-import-files">
              <FileVideo className="size-4" aria-hidden />
              {rt("import.selectFiles")}
            </Button>
            <Button size="sm" variant="outline" disabled={importDisabled} onClick={() => void chooseFolder()}>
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
          <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-3 *:shrink-0" onPointerMove={onCardPointerMove} onPointerUp={() => endPress(true)} onPointerCancel={() => endPress(false)}>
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
                const rest = drag ? draftOrder.filter((n) => n !== drag.name) : [];
                const lineBefore = drag && drag.name !== video.fileName && rest.indexOf(video.fileName) === drag.drop;
                const lineAfter = drag && drag.drop === rest.length && index === displayed.length - 1;
                return (
                  <div key={video.fileName}>
                    {lineBefore && <div className="mb-1 h-0.5 rounded bg-blue-500" />}
                    <article
                      ref={(el) => {
                        if (el) cardRefs.current.set(video.fileName, el);
                        else cardRefs.current.delete(video.fileName);
                      }}
                      role="button"
                      tabIndex={0}
                      data-file-name={video.fileName}
                      onClick={() => !orderMode && setSelected(video.fileName)}
                      onKeyDown={(e) => {
                        if (!orderMode && (e.key === "Enter" || e.key === " ")) {
                          e.preventDefault();
                          setSelected(video.fileName);
                        }
                      }}
                      onPointerDown={(e) => onCardPointerDown(e, video.fileName)}
                      className={cn(
                        "rounded-lg border bg-background p-3 text-left outline-none focus-visible:ring-2 focus-visible:ring-ring",
                        selected === video.fileName && !orderMode ? "border-primary" : "border-border",
                        drag?.name === video.fileName && "opacity-40",
                        orderMode && "cursor-grab select-none",
                      )}
                    >
                      <div className="flex items-center gap-2">
                        {orderMode && <GripVertical className="size-4 text-muted-foreground" aria-hidden />}
                        <span className="font-semibold">{redrawFileStem(video.fileName)}</span>
                        <span className="min-w-0 flex-1 truncate text-xs text-muted-foreground" title={video.originalFileName}>
                          {video.originalFileName}
                        </span>
                        {!orderMode && (
                          <>
                            <Button
                              size="sm"
                              variant="ghost"
                              className="h-7 px-2"
                              onClick={(e) => {
                                e.stopPropagation();
                                void play(video);
                              }}
                            >
                              <Play className="size-3.5" aria-hidden />
                              {rt("screen.play")}
                            </Button>
                            <DropdownMenu>
                              <DropdownMenuTrigger asChild>
                                <Button size="icon" variant="ghost" className="size-7" aria-label={rt("delete.more")} onClick={(e) => e.stopPropagation()}>
                                  <MoreHorizontal className="size-4" aria-hidden />
                                </Button>
                              </DropdownMenuTrigger>
                              <DropdownMenuContent align="end">
                                <DropdownMenuItem
                                  disabled={stages.asr === "running" || stages.analysis === "running" || importDisabled || anyStageRunning}
                                  onSelect={() => setDeleting(video.fileName)}
                                >
                                  {rt("delete.action")}
                                </DropdownMenuItem>
                              </DropdownMenuContent>
                            </DropdownMenu>
                          </>
                        )}
                      </div>
                      <div className="mt-1 flex gap-3 text-xs text-muted-foreground">
                        <span>{formatMegabytes(video.fileSizeBytes)}</span>
                        <span>{formatDuration(video.duration)}</span>
                      </div>
                      <ul className="mt-2 flex flex-col gap-0.5 text-xs">
                        {(
                          [
                            ["asr", "analysis.asrStage"],
                            ["analysis", "analysis.understandingStage"],
                            ["sourceShot", "analysis.sourceShotStage"],
                          ] as const
                        ).map(([key, stageKey]) => (
                          <li key={key} className={STAGE_COLOURS[stages[key]]} data-stage={key} data-state={stages[key]}>
                            {rt(`analysis.${stages[key]}`, { stage: rt(stageKey) })}
                          </li>
                        ))}
                      </ul>
                    </article>
                    {lineAfter && <div className="mt-1 h-0.5 rounded bg-blue-500" />}
                  </div>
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

function errorTextFor(fileName: string, errors: Record<string, string>): string {
  const strip = (text: string, titles: string[]) => {
    for (const title of titles) {
      if (text.startsWith(title)) {
        const rest = text.slice(title.length).replace(/^[：:，,]/, "").trim();
        return rest || text;
      }
    }
    return text;
  };
  const asr = errors[`asr:${fileName}`];
  if (asr) return strip(asr, ["语音识别失败", "Speech recognition failed"]);
  const analysis = errors[`analysis:${fileName}`];
  if (analysis) return strip(analysis, ["视频分析失败", "Video analysis failed"]);
  return "";
}

function ResultView({
  projectId,
  video,
  sets,
  busy,
  disabled,
  onAsr,
  onAnalyse,
}: {
  projectId: string;
  video: RedrawVideo | null;
  sets: ResultSets;
  busy: { preparing: boolean; importing: boolean };
  disabled: boolean;
  onAsr(v: RedrawVideo): void;
  onAnalyse(v: RedrawVideo): void;
}) {
  const run = useRedrawRun(projectId);
  const [shots, setShots] = useState<{ file: string; text: string | null; error: string | null; loading: boolean }>({ file: "", text: null, error: null, loading: false });
  const sourceShotFile = video ? resultFiles(video.fileName).sourceShot : "";
  const hasShots = video ? sets.sourceShot.has(`source_shot_${redrawFileStem(video.fileName)}.json`) : false;
  const readSeq = useRef(0);
  useEffect(() => {
    const seq = ++readSeq.current;
    if (!video || !hasShots) {
      setShots({ file: sourceShotFile, text: null, error: null, loading: false });
      return;
    }
    setShots({ file: sourceShotFile, text: null, error: null, loading: true });
    ProjectsApi.readProjectTextFile(projectId, sourceShotFile).then(
      (text) => {
        if (seq !== readSeq.current) return;
        let shown = text;
        try {
          shown = JSON.stringify(JSON.parse(text), null, 2);
        } catch {
          // shown as written
        }
        setShots({ file: sourceShotFile, text: shown, error: null, loading: false });
      },
      (error) => seq === readSeq.current && setShots({ file: sourceShotFile, text: null, error: errorText(error), loading: false }),
    );
  }, [projectId, video, hasShots, sourceShotFile]);

  if (!video) {
    return (
      <section className="flex flex-col items-center justify-center rounded-xl border border-border bg-card p-6 text-center text-sm text-muted-foreground">
        {(busy.preparing || busy.importing) && (
          <>
            <h3 className="font-semibold text-foreground">{rt("screen.processingTitle")}</h3>
            <p>{busy.preparing ? rt("screen.checking") : rt("screen.transcoding")}</p>
          </>
        )}
      </section>
    );
  }
  const stages = stageStates(video.fileName, run, sets);
  const recordedError = errorTextFor(video.fileName, run.taskErrors);
  const errorShown = recordedError || shots.error || "";
  const stageBusy = stages.asr === "running" || stages.analysis === "running" || disabled;
  const waiting = busy.preparing
    ? rt("screen.checking")
    : busy.importing
      ? rt("screen.transcoding")
      : stages.asr === "running"
        ? rt("analysis.waitAsr")
        : stages.analysis === "running"
          ? rt("analysis.waitUnderstanding")
          : shots.loading
            ? rt("analysis.loadingSourceShot")
            : "";
  const dot = (state: StageState, label: string) => (
    <span className={cn("flex items-center gap-1 text-xs", STAGE_COLOURS[state])} data-diagram-stage={label}>
      <span className={cn("inline-flex size-4 items-center justify-center rounded-full border-2", state === "success" ? "border-emerald-500 bg-emerald-500 text-white" : "border-current")}>
        {state === "success" ? "✓" : ""}
      </span>
      {label}
    </span>
  );
  return (
    <section className="flex min-h-0 flex-col rounded-xl border border-border bg-card" data-testid="redraw-result-view">
      <header className="flex flex-col gap-2 border-b border-border p-4">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <div>
            <h3 className="text-sm font-semibold">{rt("analysis.resultTitle", { episode: redrawFileStem(video.fileName) })}</h3>
            <p className="text-xs text-muted-foreground">{sourceShotFile}</p>
          </div>
          <div className="flex gap-2">
            <Button size="sm" variant="outline" disabled={stageBusy} onClick={() => onAsr(video)}>
              {rt("analysis.asrStage")}
            </Button>
            <Tooltip content={stages.asr === "success" ? undefined : rt("analysis.asrFirst")}>
              <span>
                <Button size="sm" variant="outline" disabled={stageBusy || stages.asr !== "success"} onClick={() => onAnalyse(video)}>
                  {rt("analysis.understandingStage")}
                </Button>
              </span>
            </Tooltip>
          </div>
        </div>
        <div className="flex items-center gap-2">
          <div className="flex flex-col gap-1">
            {dot(stages.asr, rt("analysis.asrStage"))}
            {dot(stages.analysis, rt("analysis.understandingStage"))}
          </div>
          <span className="text-muted-foreground">→</span>
          {dot(stages.sourceShot, rt("analysis.sourceShotStage"))}
        </div>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto p-4 text-sm">
        {waiting ? (
          <div className="py-8 text-center text-muted-foreground">
            <Spinner />
            <p className="mt-2">{waiting}</p>
            <p className="text-xs">{busy.preparing || busy.importing ? rt("screen.progressiveHint") : video.fileName}</p>
          </div>
        ) : errorShown ? (
          <div className="rounded-lg border border-destructive/40 bg-destructive/5 p-3" title={recordedError ? `${video.fileName}：${recordedError}` : undefined}>
            <h4 className="font-semibold text-destructive">{rt("analysis.failed")}</h4>
            <p className="mt-1 whitespace-pre-wrap text-xs">{errorShown}</p>
          </div>
        ) : shots.text !== null ? (
          <pre className="max-h-full overflow-auto rounded-lg bg-muted p-3 text-xs" data-testid="redraw-source-shots">{shots.text}</pre>
        ) : (
          <p className="py-8 text-center text-muted-foreground">{rt("analysis.noSourceShot")}</p>
        )}
      </div>
    </section>
  );
}

function TargetEditor({
  project,
  generating,
  onBack,
  saveProject,
  generate,
}: {
  project: Project | null;
  generating: boolean;
  onBack(): void;
  saveProject(patch: Partial<Project>): Promise<Project>;
  generate(target: string): Promise<boolean>;
}) {
  const [target, setTarget] = useState(project?.redrawTarget ?? "");
  const [prompt, setPrompt] = useState(project?.redrawStylePrompt ?? "");
  const [editingPrompt, setEditingPrompt] = useState(false);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (!editingPrompt) setPrompt(project?.redrawStylePrompt ?? "");
  }, [project?.redrawStylePrompt, editingPrompt]);

  const saveTarget = async () => {
    const trimmed = target.trim();
    if (!trimmed) {
      toast.warning(rt("target.fillFirst"));
      return;
    }
    setSaving(true);
    try {
      await saveProject({ redrawTarget: trimmed });
    } catch (error) {
      toast.error(rt("target.saveFailed", { message: describeFailure(error) }));
      setSaving(false);
      return;
    }
    setSaving(false);
    if (await generate(trimmed)) toast.success(rt("target.savedAndGenerated"));
  };

  const savePrompt = async () => {
    try {
      await saveProject({ redrawStylePrompt: prompt.trim() });
      setEditingPrompt(false);
      toast.success(rt("target.promptSaved"));
    } catch (error) {
      toast.error(rt("target.promptSaveFailed", { message: describeFailure(error) }));
    }
  };

  return (
    <div className="flex h-full flex-col gap-4 rounded-xl border border-border bg-card p-5" data-testid="redraw-target-editor">
      <div className="flex items-center gap-3">
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft className="size-4" aria-hidden />
          {rt("target.back")}
        </Button>
        <div>
          <h3 className="text-base font-semibold">{rt("target.edit")}</h3>
          <p className="text-xs text-muted-foreground">{rt("target.note")}</p>
        </div>
      </div>
      <label className="flex flex-col gap-2 text-sm">
        <span className="font-medium">{rt("target.title")}</span>
        <Textarea rows={3} value={target} placeholder={rt("target.placeholder")} onChange={(e) => setTarget(e.target.value)} />
      </label>
      <div>
        <Button disabled={saving || generating || !project} onClick={() => void saveTarget()}>
          {rt("target.saveAndRegenerate")}
        </Button>
      </div>
      <label className="flex flex-col gap-2 text-sm">
        <span className="font-medium">{rt("target.stylePrompt")}</span>
        {generating ? (
          <p className="flex items-center gap-2 rounded-md border border-border p-3 text-muted-foreground">
            <Spinner />
            {rt("target.regenerating")}
          </p>
        ) : (
          <Textarea rows={8} value={prompt} readOnly={!editingPrompt} placeholder={rt("target.promptPlaceholder")} onChange={(e) => setPrompt(e.target.value)} />
        )}
      </label>
      <div className="flex gap-2">
        {editingPrompt ? (
          <Button disabled={generating} onClick={() => void savePrompt()}>
            {rt("target.save")}
          </Button>
        ) : (
          <Button variant="outline" disabled={generating} onClick={() => setEditingPrompt(true)}>
            {rt("target.editPrompt")}
          </Button>
        )}
      </div>
    </div>
  );
}
