import "@/shell/i18n";
import { FolderOpen, Trash2 } from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { convertFileSrc, getVersion } from "@/host";
import { isEnglish } from "@/i18n";
import { ProjectsApi, type ProjectRecord } from "@/lib/api";
import { useLoadAfterPaint } from "@/lib/afterPaint";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import { errorText, reasonAfter } from "@/lib/errors";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { Button, ConfirmDialog, FeedbackDialog, Spinner, toast } from "@/lib/ui";
import { openCustomerServiceWindow, openWorkspaceWindow } from "@/lib/windows/openers";
import { mapWithConcurrency } from "@/lib/concurrency";
import { computeProjectCardStats, ensureProjectThumbnail, type ProjectCardStats } from "./cardStats";
import { formatDuration, isFreeFormType, isRedrawType, projectDescription, shortRedrawTarget } from "@/lib/projectLabels";
import type { ProjectFormDialogProps, ProjectFormValue } from "./ProjectFormDialog";

// The host's own prefixes of these failures, in both languages.
const OPEN_DIRECTORY_PREFIXES = ["打开项目目录失败", "Failed to open the project directory"];
const OPEN_ROOT_PREFIXES = ["打开项目根目录失败", "Failed to open the project root directory"];
import { useCreateProject, useDeleteProject, useProjectsChangedListener, useProjectsQuery } from "@/lib/query/projects";

const NO_PROJECTS: ProjectRecord[] = [];

// The task client loads with the first report, not with the main window.
const sendFeedback = async (text: string) => (await import("@/lib/feedback")).submitFeedback(text);

// The project form (and its form kit) is not part of the first view: its code loads right after
// that view has painted, and the form mounts when it first opens.
const loadProjectForm = () => import("./ProjectFormDialog");
const LazyProjectFormDialog = lazy(() => loadProjectForm().then((m) => ({ default: m.ProjectFormDialog })));

function NewProjectForm(props: ProjectFormDialogProps) {
  const [wanted, setWanted] = useState(false);
  if (props.open && !wanted) setWanted(true);
  useLoadAfterPaint(loadProjectForm);
  if (!wanted) return null;
  return (
    <Suspense fallback={null}>
      <LazyProjectFormDialog {...props} />
    </Suspense>
  );
}

export function useProjectManagerController() {
  const { t } = useTranslation();
  const auth = useLumetraAuth();
  const query = useProjectsQuery();
  useProjectsChangedListener();
  const create = useCreateProject();
  const remove = useDeleteProject();
  const [isCreateOpen, setIsCreateOpen] = useState(false);
  const [deletingProject, setDeletingProject] = useState<ProjectRecord | null>(null);
  const uiLanguage = isEnglish(auth.uiLanguage) ? "en-US" : "zh-CN";

  const openWorkspace = (project: ProjectRecord) => {
    // The opener reports its own failure.
    void openWorkspaceWindow(project, uiLanguage).catch(() => undefined);
  };

  const handleCreate = async (input: ProjectFormValue) => {
    const project = await create.mutateAsync(input as unknown as Record<string, unknown>);
    setIsCreateOpen(false);
    toast.success(t("projects.created"));
    openWorkspace(project);
  };

  const handleDelete = async () => {
    const project = deletingProject;
    if (!project) return;
    try {
      const ok = await remove.mutateAsync(project.id);
      if (ok) toast.success(t("projects.deleted"));
      else toast.error(t("projects.deleteFailed"));
      setDeletingProject(null);
    } catch (error) {
      // The confirmation stays open so that the member can retry or cancel.
      toast.error(`${t("projects.deleteFailed")}: ${errorText(error)}`);
    }
  };

  const handleOpenProjectDirectory = (project: ProjectRecord, event?: MouseEvent) => {
    event?.stopPropagation();
    ProjectsApi.openDirectory(project.id).catch((error) => toast.error(t("projects.openDirectoryFailed", { error: reasonAfter(errorText(error), OPEN_DIRECTORY_PREFIXES) })));
  };

  const handleOpenProjectsRoot = () => {
    ProjectsApi.openProjectsRootDirectory().catch((error) => toast.error(t("projects.openRootDirectoryFailed", { error: reasonAfter(errorText(error), OPEN_ROOT_PREFIXES) })));
  };

  return {
    projects: Array.isArray(query.data) ? query.data : NO_PROJECTS,
    // A refetch that lists the same projects keeps the list as it was; the files behind the cards
    // may have changed all the same (a whole run in a workspace window), so the cards follow this.
    listedAt: query.dataUpdatedAt,
    isLoading: query.isLoading,
    isCreateOpen,
    setIsCreateOpen,
    deletingProject,
    setDeletingProject,
    createPending: create.isPending,
    deletePending: remove.isPending,
    openWorkspaceWindow: openWorkspace,
    handleCreate,
    handleDelete,
    handleOpenProjectDirectory,
    handleOpenProjectsRoot,
    region: auth.region,
    uiLanguage,
  };
}

export type ProjectManagerController = ReturnType<typeof useProjectManagerController>;

function sameStats(a: ProjectCardStats | undefined, b: ProjectCardStats) {
  return !!a && a.partCount === b.partCount && a.characterCount === b.characterCount && a.videoClipCount === b.videoClipCount && a.totalVideoDurationSeconds === b.totalVideoDurationSeconds;
}

function useCardExtras(projects: ProjectRecord[], listedAt: number) {
  const [thumbnails, setThumbnails] = useState<Record<string, string | null>>({});
  const [stats, setStats] = useState<Record<string, ProjectCardStats>>({});
  const generation = useRef(0);
  useEffect(() => {
    const gen = ++generation.current;
    const ids = new Set(projects.map((p) => p.id));
    const keep = <V,>(m: Record<string, V>) => (Object.keys(m).every((id) => ids.has(id)) ? m : Object.fromEntries(Object.entries(m).filter(([id]) => ids.has(id))));
    setThumbnails(keep);
    setStats(keep);
    for (const project of projects) {
      void ensureProjectThumbnail(project).then((url) => {
        if (gen === generation.current) setThumbnails((m) => (m[project.id] === url ? m : { ...m, [project.id]: url }));
      });
    }
    const eligible = projects.filter((p) => !isFreeFormType(p.projectType) || isRedrawType(p.projectType));
    void mapWithConcurrency(eligible, 2, async (project) => {
      const result = await computeProjectCardStats(project).catch(() => ({ partCount: 0, characterCount: 0, videoClipCount: 0, totalVideoDurationSeconds: 0 }));
      if (gen === generation.current) setStats((m) => (sameStats(m[project.id], result) ? m : { ...m, [project.id]: result }));
    });
  }, [projects, listedAt]);
  return { thumbnails, stats };
}

function styleImage(project: ProjectRecord): string {
  const style = (project.style ?? {}) as Record<string, unknown>;
  for (const key of ["imgPath", "img_path", "imgUrl", "img_url"]) {
    const value = typeof style[key] === "string" ? (style[key] as string).trim() : "";
    if (!value) continue;
    if (/^https?:/i.test(value)) return value;
    const path = buildAbsoluteProjectPath(project, value);
    if (path) return convertFileSrc(path);
  }
  return "";
}

function isPortrait(project: ProjectRecord): { portrait: boolean; ratio: string } {
  const r = (project.videoResolution ?? {}) as { width?: number; height?: number; aspectRatio?: string };
  let w = Number(r.width);
  let h = Number(r.height);
  if (!(w > 0 && h > 0)) {
    const m = /^(\d+(?:\.\d+)?):(\d+(?:\.\d+)?)$/.exec(String(r.aspectRatio ?? ""));
    [w, h] = m ? [Number(m[1]), Number(m[2])] : [16, 9];
  }
  return { portrait: h > w, ratio: `${w} / ${h}` };
}

export function ProjectManager({ controller }: { controller: ProjectManagerController }) {
  const { t } = useTranslation();
  const { projects, isLoading, listedAt } = controller;
  const { thumbnails, stats } = useCardExtras(projects, listedAt);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    getVersion().then(setVersion, () => setVersion(""));
  }, []);
  const count = [t("projects.totalPrefix").trim(), String(projects.length), t("projects.totalSuffix", { count: projects.length }).trim()].filter((p) => p !== "").join(" ");

  return (
    <div className="flex flex-1 flex-col pb-14" data-view-page="projects">
      {isLoading ? (
        <div className="flex flex-1 items-center justify-center gap-2 text-sm text-muted-foreground">
          <Spinner />
          {t("projects.loadingList")}
        </div>
      ) : projects.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 text-center">
          <h2 className="text-lg font-semibold">{t("projects.emptyTitle")}</h2>
          <p className="text-sm text-muted-foreground">{t("projects.emptyDescription")}</p>
          <Button onClick={() => controller.setIsCreateOpen(true)}>{t("projects.createFirst")}</Button>
        </div>
      ) : (
        <>
          <p className="px-6 pt-4 text-sm text-muted-foreground" data-project-count>
            {count}
          </p>
          <ul className="grid gap-4 p-6 sm:grid-cols-2 xl:grid-cols-3">
            {projects.map((project) => (
              <ProjectCard
                key={project.id}
                project={project}
                thumbnail={thumbnails[project.id] ?? null}
                stats={stats[project.id]}
                controller={controller}
              />
            ))}
          </ul>
        </>
      )}
      <footer className="fixed inset-x-0 bottom-0 flex items-center justify-between border-t border-border bg-background/90 px-6 py-2 text-xs">
        <div className="flex gap-3">
          <button type="button" className="hover:underline" onClick={() => void openCustomerServiceWindow().catch(() => undefined)}>
            {t("projects.contactSupport")}
          </button>
          <button type="button" className="hover:underline" onClick={() => setFeedbackOpen(true)}>
            {t("projects.feedbackIssue")}
          </button>
        </div>
        <span className="text-muted-foreground">{version ? `v${version}` : version === "" ? "--" : ""}</span>
      </footer>
      <FeedbackDialog open={feedbackOpen} onOpenChange={setFeedbackOpen} onSubmit={sendFeedback} />
      <NewProjectForm
        open={controller.isCreateOpen}
        onOpenChange={controller.setIsCreateOpen}
        onSubmit={controller.handleCreate}
        submitting={controller.createPending}
        region={controller.region}
        uiLanguage={controller.uiLanguage}
      />
      <ConfirmDialog
        isOpen={controller.deletingProject !== null}
        title={t("projects.confirmDeleteTitle")}
        message={t("projects.confirmDeleteMessage", { name: controller.deletingProject?.projectName ?? "" })}
        variant="danger"
        disabled={controller.deletePending}
        onConfirm={() => void controller.handleDelete()}
        onCancel={() => controller.setDeletingProject(null)}
      />
    </div>
  );
}

function ProjectCard({ project, thumbnail, stats, controller }: { project: ProjectRecord; thumbnail: string | null; stats?: ProjectCardStats; controller: ProjectManagerController }) {
  const { t } = useTranslation();
  const freeForm = isFreeFormType(project.projectType);
  const redraw = isRedrawType(project.projectType);
  const wanted = thumbnail || (!freeForm ? styleImage(project) : "");
  // A picture that fails to load gives way to the style's letter.
  const [failedPicture, setFailedPicture] = useState<string | null>(null);
  const picture = wanted && wanted !== failedPicture ? wanted : "";
  const style = (project.style ?? {}) as { name?: string; bgColor?: string };
  const { portrait, ratio } = isPortrait(project);
  const open = () => controller.openWorkspaceWindow(project);
  const onKey = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      open();
    }
  };
  const stop = (fn: () => void) => (e: MouseEvent) => {
    e.stopPropagation();
    fn();
  };
  const target = String(project.redrawTarget ?? "").trim();
  const entries = redraw
    ? [
        { key: "uploadedVideos", value: String(stats?.videoClipCount ?? 0), a11y: t("projects.cardStats.uploadedVideos", { count: stats?.videoClipCount ?? 0 }) },
        { key: "duration", value: formatDuration(stats?.totalVideoDurationSeconds ?? 0), a11y: t("projects.cardStats.duration", { value: formatDuration(stats?.totalVideoDurationSeconds ?? 0) }) },
        {
          key: "redrawTarget",
          value: target ? shortRedrawTarget(target) : t("projects.cardStats.redrawTargetEmpty"),
          title: target || undefined,
          a11y: t("projects.cardStats.redrawTarget", { value: target || t("projects.cardStats.redrawTargetEmpty") }),
        },
      ]
    : [
        { key: "parts", value: String(stats?.partCount ?? 0), a11y: t("projects.cardStats.parts", { count: stats?.partCount ?? 0 }) },
        { key: "characters", value: String(stats?.characterCount ?? 0), a11y: t("projects.cardStats.characters", { count: stats?.characterCount ?? 0 }) },
        { key: "videos", value: String(stats?.videoClipCount ?? 0), a11y: t("projects.cardStats.videos", { count: stats?.videoClipCount ?? 0 }) },
        { key: "duration", value: formatDuration(stats?.totalVideoDurationSeconds ?? 0), a11y: t("projects.cardStats.duration", { value: formatDuration(stats?.totalVideoDurationSeconds ?? 0) }) },
      ];
  return (
    <li
      role="button"
      tabIndex={0}
      data-project-card={project.id}
      onClick={open}
      onKeyDown={onKey}
      className="flex cursor-pointer flex-col overflow-hidden rounded-xl border border-border bg-card shadow-sm hover:shadow-md"
    >
      <div className="flex h-44 items-center justify-center bg-muted">
        <div className={portrait ? "h-full" : "size-full"} style={portrait ? { aspectRatio: ratio } : undefined}>
          {picture ? (
            <img src={picture} alt="" className="size-full object-cover" onError={() => setFailedPicture(picture)} />
          ) : freeForm ? (
            <div className="flex size-full items-center justify-center text-sm text-muted-foreground">
              {redraw ? t("projects.redrawPreviewPlaceholder") : t("projects.handdrawPreviewPlaceholder")}
            </div>
          ) : (
            <div className="flex size-full items-center justify-center text-3xl font-bold" style={{ backgroundColor: style.bgColor || "#e2e8f0" }}>
              {(style.name ? [...style.name][0] : "风").toUpperCase()}
            </div>
          )}
        </div>
      </div>
      <div className="flex flex-col gap-2 p-4">
        <h3 className="truncate font-semibold" data-member-content>
          {project.projectName}
        </h3>
        <p className="truncate text-xs text-muted-foreground">{projectDescription(t, project)}</p>
        <p className="text-xs text-muted-foreground">{t("projects.createdAt", { value: String(project.createdAt ?? "") })}</p>
        {(!freeForm || redraw) && (
          <div className="rounded-lg bg-muted/50 p-2 text-xs" data-card-stats>
            <div className="mb-1 font-medium">{t("projects.cardStats.productionProgress")}</div>
            {stats ? (
              <dl className="grid grid-cols-2 gap-1">
                {entries.map((e) => (
                  <div key={e.key} aria-label={e.a11y} title={"title" in e ? e.title : undefined} className="flex gap-1">
                    <dt className="text-muted-foreground">{t(`projects.cardStats.${e.key}Label`)}</dt>
                    <dd className="font-medium">{e.value}</dd>
                  </div>
                ))}
              </dl>
            ) : (
              <span className="flex items-center gap-1 text-muted-foreground">
                <span className="size-2 animate-pulse rounded-full bg-primary" />
                {t("projects.cardStats.loading")}
              </span>
            )}
          </div>
        )}
        <div className="flex gap-2">
          <Button size="sm" onClick={stop(open)}>
            {t("projects.enterWorkspace")}
          </Button>
          <Button size="sm" variant="outline" onClick={(e) => controller.handleOpenProjectDirectory(project, e)}>
            <FolderOpen className="size-4" aria-hidden />
            {t("projects.openDirectory")}
          </Button>
          <Button size="sm" variant="ghost" onClick={stop(() => controller.setDeletingProject(project))}>
            <Trash2 className="size-4" aria-hidden />
            {t("projects.deleteProject")}
          </Button>
        </div>
      </div>
    </li>
  );
}
