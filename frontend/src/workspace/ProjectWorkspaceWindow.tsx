import "@/workspace/i18n";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { getCurrentWindow, getVersion, invoke, WebviewWindow } from "@/host";
import { summaryFromBalance } from "@/lib/accountBalance";
import { memberApi, ProjectsApi, type ProjectRecord } from "@/lib/api";
import { assetJobStatus } from "@/lib/assetJobStatus";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { errorText } from "@/lib/errors";
import { isRedrawType, modeLabel, resolutionLabel, scriptLanguageLabel, styleLabel } from "@/lib/projectLabels";
import { announceProjectFilesChanged, useProjectQuery, useProjectsChangedListener, useUpdateProject } from "@/lib/query/projects";
import { onRunEnded } from "@/lib/workspace/runs";
import { useScrollPositionKeeper } from "@/lib/scrollMemory";
import { Button, cn, Spinner, toast } from "@/lib/ui";
import { WORKSPACE_MIN_SIZE } from "@/lib/windows/openers";
import { WORKSPACE_STATUS_EVENT } from "@/lib/workspaceStatus";
import { requestProjectTaskCancellation } from "@/lib/tasks/projectCancellation";
import { ModulePlaceholderCard } from "./ModulePlaceholderCard";
import { keepSelectedSection, localizeSections, projectTypeLabel, resolveProjectSections } from "./projectSections";
import { ASSET_SECTION_IDS, resolveSectionComponent } from "./sectionComponents";
import { sectionComponentFor } from "./sectionRegistry";
import { SectionContent } from "./SectionContent";
import { applyRunningKeys, type IncomingStatus } from "./statusModel";
import { useWorkspaceT } from "./useWorkspaceT";
import { useWorkspaceParts } from "./workspaceParts";
import { WorkspaceHeader, type WorkspaceHeaderActions } from "./WorkspaceHeader";
import { WorkspaceStatusBar } from "./WorkspaceStatusBar";

export const ARTIFACT_UPDATED_EVENT = "premium-pipeline-artifact-updated";
export const REFRESH_NOTICE_MS = 7_000;
// How long a chosen section waits for its code before its spinner shows instead.
const CODE_WAIT_MS = 150;

export interface ProjectWorkspaceWindowProps {
  projectId: string;
  hasUpdate?: boolean;
  availableVersion?: string;
  isInstallingUpdate?: boolean;
  onInstallUpdate?: () => void;
}

type T = ReturnType<typeof useWorkspaceT>["t"];

/** The attribute chips of the header: the type first, then what the project sets. */
export function projectChips(project: ProjectRecord, t: T): string[] {
  const translate = (key: string, fallback: string) => t(key, { defaultValue: fallback });
  const chips = [projectTypeLabel(project.projectType, translate), resolutionLabel(t, project.videoResolution)];
  if (!isRedrawType(project.projectType)) {
    chips.push(styleLabel(t, (project.style as { name?: unknown } | undefined)?.name), modeLabel(t, project.projectMode), scriptLanguageLabel(t, project.scriptLanguage));
  }
  return [chips[0], ...chips.slice(1).filter((c) => c !== "")];
}

function useCredits(token: string | null, username: string | null, t: T) {
  const [credits, setCredits] = useState<{ own: number | null; parentName: string | null; parent: number | null }>({ own: null, parentName: null, parent: null });
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    if (!token) {
      setCredits({ own: null, parentName: null, parent: null });
      setLoading(false);
      return;
    }
    let current = true;
    setLoading(true);
    memberApi
      .getBalance()
      .then((reply) => {
        if (!current) return;
        const summary = summaryFromBalance(username, reply);
        setCredits({ own: summary.credits, parentName: summary.parentUsername, parent: summary.parentCredits });
      })
      .catch((error) => {
        if (!current) return;
        setCredits({ own: null, parentName: null, parent: null });
        toast.error(t("projects.workspace.creditsLoadFailed", { error: errorText(error) }));
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
    // Once per token: a change of name or language does not read the balance again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [token]);
  return { ...credits, loading };
}

function useAssetJobsVersion(): number {
  const version = useRef(0);
  return useSyncExternalStore(
    useCallback((notify: () => void) => assetJobStatus().subscribe(() => {
      version.current++;
      notify();
    }), []),
    () => version.current,
  );
}

interface RunningTasks {
  isRunning: () => boolean;
  subscribe: (notify: () => void) => () => void;
}

/**
 * Whether a task of the project runs, kept out of the window's state: each load publishes "running" and then
 * "success", and re-rendering the whole window (and its section) for each cost tens of milliseconds.
 */
function useRunningTasks(projectId: string): RunningTasks {
  const keys = useRef<ReadonlySet<string>>(new Set());
  const listeners = useRef(new Set<() => void>());
  useEffect(() => {
    const onStatus = (event: Event) => {
      const before = keys.current.size > 0;
      keys.current = applyRunningKeys(keys.current, (event as CustomEvent<IncomingStatus>).detail, projectId);
      if (keys.current.size > 0 !== before) for (const notify of listeners.current) notify();
    };
    window.addEventListener(WORKSPACE_STATUS_EVENT, onStatus);
    return () => window.removeEventListener(WORKSPACE_STATUS_EVENT, onStatus);
  }, [projectId]);
  return useMemo(
    () => ({
      isRunning: () => keys.current.size > 0,
      subscribe: (notify: () => void) => {
        listeners.current.add(notify);
        return () => void listeners.current.delete(notify);
      },
    }),
    [],
  );
}

function WhileTasksRun({ tasks, children }: { tasks: RunningTasks; children: (running: boolean) => ReactNode }) {
  const running = useSyncExternalStore(tasks.subscribe, tasks.isRunning);
  return <>{children(running)}</>;
}

/** The frame of all work on one project: header, sections, content and status bar. */
export function ProjectWorkspaceWindow({ projectId, hasUpdate = false, availableVersion, isInstallingUpdate = false, onInstallUpdate }: ProjectWorkspaceWindowProps) {
  const { t } = useWorkspaceT();
  const auth = useLumetraAuth();
  const parts = useWorkspaceParts();
  const query = useProjectQuery(projectId);
  useProjectsChangedListener(projectId);
  // The main window's project cards count the files runs write.
  useEffect(() => onRunEnded((scope) => announceProjectFilesChanged(scope.projectId)), []);
  const update = useUpdateProject(projectId);
  const project = query.data ?? null;
  const chips = useMemo(() => (project ? projectChips(project, t) : []), [project, t]);
  const [version, setVersion] = useState("");
  const [selectedId, setSelectedId] = useState("");
  // The section last chosen, for a choice that waits for its code.
  const choosing = useRef("");
  const [reloadCounter, setReloadCounter] = useState(0);
  const [refreshing, setRefreshing] = useState(false);
  const [editOpen, setEditOpen] = useState(false);
  const [detailOpen, setDetailOpen] = useState(false);
  const running = useRunningTasks(projectId);
  const [artifacts, setArtifacts] = useState<{ storyboard: number | null; videoGroups: number | null }>({ storyboard: null, videoGroups: null });
  const credits = useCredits(auth.token, auth.username, t);
  useAssetJobsVersion();

  // The project's cancellation is requested once per window, whichever way it closes.
  const cancelled = useRef(false);
  const reason = t("projects.workspace.taskCancellationReason");
  const reasonRef = useRef(reason);
  reasonRef.current = reason;
  const cancelOnce = useCallback(() => {
    if (cancelled.current) return;
    cancelled.current = true;
    requestProjectTaskCancellation(projectId, reasonRef.current);
  }, [projectId]);

  useEffect(() => {
    let current = true;
    void getVersion()
      .then((v) => current && setVersion(v || ""))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    const win = getCurrentWindow();
    let unlisten: (() => void) | undefined;
    let stopped = false;
    let closing = false;
    win
      .onCloseRequested(async (event) => {
        event.preventDefault();
        if (closing) return;
        closing = true;
        cancelOnce();
        unlisten?.();
        unlisten = undefined;
        await win.destroy();
      })
      .then((fn) => {
        if (stopped) fn();
        else unlisten = fn;
      })
      .catch(() => undefined);
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [cancelOnce]);

  useEffect(() => {
    const onArtifact = (event: Event) => {
      const detail = (event as CustomEvent<{ projectId?: string; artifact?: string; timestamp?: number }>).detail;
      if (!detail || detail.projectId !== projectId) return;
      const at = typeof detail.timestamp === "number" && Number.isFinite(detail.timestamp) ? detail.timestamp : Date.now();
      if (detail.artifact === "storyboard") setArtifacts((a) => ({ ...a, storyboard: at }));
      if (detail.artifact === "video-groups") setArtifacts((a) => ({ ...a, videoGroups: at }));
    };
    window.addEventListener(ARTIFACT_UPDATED_EVENT, onArtifact);
    return () => window.removeEventListener(ARTIFACT_UPDATED_EVENT, onArtifact);
  }, [projectId]);

  const projectName = project?.projectName ?? "";
  useEffect(() => {
    if (!project) return;
    const win = getCurrentWindow();
    const title = t("projects.workspace.windowTitle", { name: projectName });
    void win.setTitle(title).catch(() => undefined);
    void invoke("center_project_workspace_window_title", { title }).catch(() => undefined);
    void win.setMinSize(WORKSPACE_MIN_SIZE).catch(() => undefined);
  }, [project, projectName, t]);

  const projectType = (project?.projectType as string | undefined) ?? "";
  const projectMode = (project?.projectMode as string | undefined) ?? "";
  const sections = useMemo(
    () => localizeSections(resolveProjectSections(projectType, projectMode), (key, fallback) => t(key, { defaultValue: fallback })),
    [projectType, projectMode, t],
  );
  useEffect(() => setSelectedId((id) => keepSelectedSection(sections, id)), [sections]);
  const shown = sections.find((s) => s.id === selectedId) ?? sections[0];

  const jobs = assetJobStatus();
  const shownAssetBusy = !!shown && shown.componentKey === "premium-pipeline-tab" && ASSET_SECTION_IDS.includes(shown.id) && jobs.isSectionBusy(projectId, shown.id);
  const anyAssetBusy = ASSET_SECTION_IDS.some((id) => jobs.isSectionBusy(projectId, id));

  const loadCacheScope = useMemo(() => `${projectId}:${reloadCounter}:${Date.now().toString(36)}`, [projectId, reloadCounter]);
  const scrollRef = useScrollPositionKeeper(shown ? `project-workspace:${projectId}:${shown.id}` : null);

  const refresh = async () => {
    setRefreshing(true);
    try {
      await query.refetch({ throwOnError: true });
      if (running.isRunning() || shownAssetBusy) {
        toast.info(t("projects.workspace.refreshBusy"), { duration: REFRESH_NOTICE_MS });
        return;
      }
      setReloadCounter((c) => c + 1);
    } catch (error) {
      toast.error(t("projects.workspace.refreshFailed", { error: errorText(error) }), { duration: REFRESH_NOTICE_MS });
    } finally {
      setRefreshing(false);
    }
  };

  const openFolder = () => {
    ProjectsApi.openDirectory(projectId).catch((error) => toast.error(t("projects.workspace.openFolderFailed", { error: errorText(error) })));
  };

  const backToList = async () => {
    try {
      const main = await WebviewWindow.getByLabel("main");
      if (main) {
        await main.show();
        await main.setFocus();
      }
      cancelOnce();
      await getCurrentWindow().close();
    } catch (error) {
      toast.error(t("projects.workspace.backToListFailed", { error: errorText(error) }));
    }
  };

  const closeWindow = () => {
    cancelOnce();
    void getCurrentWindow()
      .close()
      .catch(() => undefined);
  };

  const submitEdit = async (input: Record<string, unknown>) => {
    await update.mutateAsync(input);
    await query.refetch();
    setEditOpen(false);
    setReloadCounter((c) => c + 1);
    toast.success(t("projects.workspace.configUpdated"));
  };

  // The header is redrawn only when what it shows changes, not at each change of section: its
  // buttons reach the window's latest handlers through this.
  const latestActions = useRef({ refresh, openFolder, backToList });
  latestActions.current = { refresh, openFolder, backToList };
  const headerActions = useMemo<WorkspaceHeaderActions>(
    () => ({
      refresh: () => void latestActions.current.refresh(),
      openFolder: () => latestActions.current.openFolder(),
      backToList: () => void latestActions.current.backToList(),
      editConfig: () => setEditOpen(true),
    }),
    [],
  );

  if (query.isLoading) {
    return (
      <main data-view="workspace" className="flex min-h-screen items-center justify-center gap-3 text-sm text-muted-foreground">
        <Spinner />
        <span>{t("projects.workspace.loading")}</span>
      </main>
    );
  }

  if (!project) {
    return (
      <main data-view="workspace" className="flex min-h-screen items-center justify-center p-8">
        <section className="max-w-md rounded-xl border border-border bg-card p-6 text-center" data-testid="workspace-not-found">
          <h1 className="text-lg font-semibold">{t("projects.workspace.notFoundTitle")}</h1>
          <p className="mt-2 text-sm text-muted-foreground">{t("projects.workspace.notFoundDescription")}</p>
          <Button className="mt-4" onClick={closeWindow}>
            {t("projects.workspace.closeWindow")}
          </Button>
        </section>
      </main>
    );
  }

  const { ProjectFormDialog, UpdateButton } = parts;
  const redraw = isRedrawType(project.projectType);
  const choiceFor = (section: (typeof sections)[number]) =>
    resolveSectionComponent(section, { loadCacheScope, storyboardArtifactsUpdatedAt: artifacts.storyboard, videoGroupArtifactsUpdatedAt: artifacts.videoGroups });
  const component = shown ? choiceFor(shown) : null;
  // The registered component of a section, and the props a render of it would get.
  const entryFor = (section: (typeof sections)[number]) => {
    const choice = choiceFor(section);
    return { entry: sectionComponentFor(choice.name), props: { projectId, section, uiLanguage: auth.uiLanguage, ...choice.props } };
  };
  // A newly chosen section whose code is in starts its first reads before the window renders it.
  // One whose code is still on its way is shown once it is in, waiting a moment at most: shown at
  // once, its boundary paints the spinner and then holds the section back behind it for a fixed while.
  const chooseSection = (section: (typeof sections)[number]) => {
    choosing.current = section.id;
    if (section.id !== shown?.id) {
      const { entry, props } = entryFor(section);
      if (entry?.preload && entry.isLoaded?.() === false) {
        void Promise.race([entry.preload(), new Promise((resolve) => setTimeout(resolve, CODE_WAIT_MS))]).then(() => {
          if (choosing.current !== section.id) return;
          entry.prefetch?.(props);
          setSelectedId(section.id);
        });
        return;
      }
      entry?.prefetch?.(props);
    }
    setSelectedId(section.id);
  };
  // While the member reaches for an entry its code starts loading, and another section than the
  // shown one may read ahead what it shows when chosen.
  const preloadSection = (section: (typeof sections)[number]) => {
    const { entry, props } = entryFor(section);
    entry?.preload?.();
    if (section.id !== shown?.id) entry?.readAhead?.(props);
  };
  // A chosen component that no feature has registered yet also shows the placeholder, with the side cards.
  const placeholder = !component || !sectionComponentFor(component.name);
  const info: Array<[string, string]> = [
    [t("projects.workspace.projectType"), chips[0]],
    ...(!redraw ? [[t("projects.workspace.narrativeStyle"), modeLabel(t, project.projectMode)] as [string, string]] : []),
    [t("projects.workspace.aspectRatio"), resolutionLabel(t, project.videoResolution)],
    ...(!redraw
      ? [
          [t("projects.workspace.visualStyle"), styleLabel(t, (project.style as { name?: unknown } | undefined)?.name)] as [string, string],
          [t("projects.workspace.scriptLanguage"), scriptLanguageLabel(t, project.scriptLanguage)] as [string, string],
        ]
      : []),
    [t("projects.workspace.updatedAt"), String(project.updatedAt ?? "")],
  ];

  return (
    <main data-view="workspace" data-project-id={projectId} className="flex h-screen flex-col bg-background text-foreground">
      <WorkspaceHeader
        t={t}
        version={version}
        projectName={projectName}
        chips={chips}
        refreshing={refreshing || query.isFetching}
        actions={headerActions}
        UpdateButton={UpdateButton}
        hasUpdate={hasUpdate}
        availableVersion={availableVersion}
        isInstallingUpdate={isInstallingUpdate}
        onInstallUpdate={onInstallUpdate}
        username={auth.username}
        own={credits.own}
        parentName={credits.parentName}
        parent={credits.parent}
        creditsLoading={credits.loading}
      />
      <div className="flex min-h-0 flex-1">
        <nav className="w-[184px] shrink-0 overflow-y-auto border-r border-border bg-card py-2" aria-label={t("projects.workspace.sectionNavigation")}>
          <ul>
            {sections.map((section) => (
              <li key={section.id}>
                <button
                  type="button"
                  data-section-id={section.id}
                  aria-current={section.id === shown?.id ? "page" : undefined}
                  onClick={() => chooseSection(section)}
                  // The section's code starts loading while the pointer is on its entry.
                  onPointerEnter={() => preloadSection(section)}
                  onFocus={() => preloadSection(section)}
                  className={cn("flex w-full items-center gap-2 px-4 py-2 text-left text-sm hover:bg-muted", section.id === shown?.id && "bg-primary/10 font-medium text-primary")}
                >
                  <span aria-hidden>{section.icon}</span>
                  {/* Longer (English) titles wrap inside the fixed column rather than lose their end. */}
                  <span className="min-w-0 break-words leading-snug">{section.title}</span>
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <div ref={scrollRef} className="min-w-0 flex-1 overflow-y-auto" data-testid="workspace-content">
          {shown && component && (
            <div key={`${shown.id}-${reloadCounter}`} className="p-6" data-section-content={shown.id}>
              {placeholder ? (
                <div className="flex flex-col gap-4 xl:flex-row">
                  <div className="min-w-0 flex-1">
                    <h2 className="text-lg font-semibold">{shown.title}</h2>
                    {shown.description && <p className="mt-1 text-sm text-muted-foreground">{shown.description}</p>}
                    <div className="mt-4">
                      <ModulePlaceholderCard projectId={projectId} section={shown} />
                    </div>
                  </div>
                  <aside className="flex w-full shrink-0 flex-col gap-4 xl:w-80" data-testid="workspace-side-cards">
                    <section className="rounded-xl border border-border bg-card p-4">
                      <h3 className="text-sm font-semibold">{t("projects.workspace.projectInfo")}</h3>
                      <p className="text-xs text-muted-foreground">{t("projects.workspace.projectInfoSubtitle")}</p>
                      <dl className="mt-3 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
                        {info.map(([label, value]) => (
                          <div key={label} className="contents">
                            <dt className="text-muted-foreground">{label}</dt>
                            <dd className="truncate">{value || "-"}</dd>
                          </div>
                        ))}
                      </dl>
                    </section>
                    <section className="rounded-xl border border-border bg-card p-4">
                      <h3 className="text-sm font-semibold">{t("projects.workspace.suggestions")}</h3>
                      <p className="text-xs text-muted-foreground">{t("projects.workspace.suggestionsSubtitle")}</p>
                      <ol className="mt-3 list-decimal pl-5 text-sm">
                        {shown.tips.map((tip) => (
                          <li key={tip}>{tip}</li>
                        ))}
                      </ol>
                    </section>
                  </aside>
                </div>
              ) : (
                <SectionContent projectId={projectId} section={shown} choice={component} />
              )}
            </div>
          )}
        </div>
      </div>
      <WorkspaceStatusBar projectId={projectId} sectionId={shown?.id} sectionTitle={shown?.title} isDetailOpen={detailOpen} onDetailOpenChange={setDetailOpen} />
      {ProjectFormDialog && (
        <WhileTasksRun tasks={running}>
          {(taskRunning) => (
            <ProjectFormDialog
              open={editOpen}
              onOpenChange={setEditOpen}
              onSubmit={submitEdit}
              project={project}
              submitting={update.isPending}
              lockIdentityFields
              region={auth.region}
              uiLanguage={auth.uiLanguage}
              hasRunningGenerationTask={taskRunning || anyAssetBusy}
            />
          )}
        </WhileTasksRun>
      )}
    </main>
  );
}
