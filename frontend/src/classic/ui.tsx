// Screen pieces and hooks the classic sections share.
import { useCallback, useEffect, useMemo, useRef, type ReactNode } from "react";
import { convertFileSrc } from "@/host";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { pickByUiLanguage } from "@/i18n";
import { getTaskService } from "@/lib/tasks/taskServices";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { cn, toast } from "@/lib/ui";
import { isRunBusy, startRun, stopRuns, useRuns, useSectionChanges } from "@/lib/workspace/runs";
import type { SectionDeps, StopToken, Toasts } from "./common";

export const toasts: Toasts = {
  success: (t) => void toast.success(t),
  info: (t) => void toast.info(t),
  warning: (t) => void toast.warning(t),
  error: (t) => void toast.error(t),
};

/** The dependencies of a section's runs, with its status publisher. */
export function useSectionDeps(projectId: string, sectionId: string, source?: string): SectionDeps {
  const status = useWorkspaceStatus({ projectId, sectionId, source });
  return useMemo(() => ({ files: ProjectsApi, media: mediaApi, tasks: () => getTaskService(), status, toast: toasts }), [status]);
}

/** Picks the Chinese or English text by the member's interface language. */
export function usePick() {
  const { uiLanguage } = useLumetraAuth();
  return useCallback((zh: string, en: string) => pickByUiLanguage(uiLanguage, zh, en), [uiLanguage]);
}

/** A load counter: `next()` starts a load, `current(n)` tells whether it is still the newest. */
export function useLoadGeneration() {
  const ref = useRef(0);
  useEffect(
    () => () => {
      ref.current += 1;
    },
    [],
  );
  return useMemo(() => ({ next: () => ++ref.current, current: (n: number) => n === ref.current }), []);
}

/**
 * The section's long work in the window's run store: it goes on when the view is left, shows in the
 * view shown later, and ends only by Stop or the project's cancellation. `start` is refused (null)
 * while a run of the section has not returned, a stopped one included; `job` names what runs.
 */
export function useSectionRun(projectId: string, sectionId: string) {
  const runs = useRuns(projectId, sectionId, "run");
  const start = useCallback(
    <T,>(body: (token: StopToken) => Promise<T>, job = "run") =>
      startRun({ projectId, sectionId, kind: "run" }, (run) => body({ get stopped() { return run.stopped(); } } as StopToken), { target: job }),
    [projectId, sectionId],
  );
  const stop = useCallback(() => stopRuns({ projectId, sectionId, kind: "run" }) > 0, [projectId, sectionId]);
  // Read at call time, for effects that must not re-run when a run starts or ends.
  const busyNow = useCallback(() => isRunBusy({ projectId, sectionId, kind: "run" }), [projectId, sectionId]);
  const current = runs[0];
  return useMemo(
    () => ({ busy: runs.length > 0, running: current?.status === "running", stopping: current?.status === "stopping", job: current?.target || null, start, stop, busyNow }),
    [runs.length, current?.status, current?.target, start, stop, busyNow],
  );
}

/** Grows when a run of the section ends: a view reloads on it, also one shown after the run began. */
export function useRunEnded(projectId: string, sectionId: string, reload: () => unknown) {
  const changes = useSectionChanges(projectId, sectionId);
  const seen = useRef(changes);
  useEffect(() => {
    if (changes === seen.current) return;
    seen.current = changes;
    void reload();
  }, [changes, reload]);
}

export function Box({ title, actions, children, className }: { title?: ReactNode; actions?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <section className={cn("rounded-xl border border-border bg-card p-4", className)}>
      {(title || actions) && (
        <div className="mb-3 flex flex-wrap items-center justify-between gap-2">
          {title ? <h3 className="text-sm font-semibold">{title}</h3> : <span />}
          {actions && <div className="flex flex-wrap items-center gap-2">{actions}</div>}
        </div>
      )}
      {children}
    </section>
  );
}

export function Badge({ children, tone = "muted" }: { children: ReactNode; tone?: "muted" | "ok" | "warn" | "info" }) {
  const tones = {
    muted: "bg-muted text-muted-foreground",
    ok: "bg-emerald-500/15 text-emerald-600 dark:text-emerald-400",
    warn: "bg-amber-500/15 text-amber-600 dark:text-amber-400",
    info: "bg-primary/10 text-primary",
  };
  return <span className={cn("inline-flex items-center rounded-full px-2 py-0.5 text-xs font-medium", tones[tone])}>{children}</span>;
}

export function SectionHeader({ title, description, actions }: { title: string; description?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="flex flex-wrap items-start justify-between gap-3">
      <div className="min-w-0">
        <h2 className="text-lg font-semibold">{title}</h2>
        {description && <p className="mt-1 text-sm text-muted-foreground">{description}</p>}
      </div>
      {actions && <div className="flex flex-wrap items-center gap-2">{actions}</div>}
    </header>
  );
}

export function Empty({ children }: { children: ReactNode }) {
  return <p className="rounded-lg border border-dashed border-border p-6 text-center text-sm text-muted-foreground">{children}</p>;
}

/** The web view's address of a project file, with a stamp so that a rewritten file shows anew. */
export function projectFileSrc(project: { projectPath?: unknown } | null | undefined, relative: string | null | undefined, stamp?: number): string {
  if (!project || !relative) return "";
  const absolute = ProjectsApi.buildAbsoluteProjectPath(project as { projectPath?: string }, relative);
  if (!absolute) return "";
  const src = convertFileSrc(absolute);
  return stamp ? `${src}${src.includes("?") ? "&" : "?"}v=${stamp}` : src;
}

export function Thumb({ src, alt, empty, className }: { src: string; alt: string; empty: string; className?: string }) {
  return src ? (
    <img src={src} alt={alt} className={cn("rounded-md border border-border bg-muted object-cover", className)} />
  ) : (
    <div className={cn("flex items-center justify-center rounded-md border border-dashed border-border bg-muted/40 text-xs text-muted-foreground", className)}>{empty}</div>
  );
}

/** Model items of a remote option group, loaded with the member's region and language. */
export function useConfigItems(group: string) {
  const { region, uiLanguage } = useLumetraAuth();
  return useCallback(() => remoteConfigClient.getConfigItems({ region, language: uiLanguage, group }) as Promise<unknown[]>, [region, uiLanguage, group]);
}

/** A text with the member's own names in it marked as the member's content. */
export function MemberMarked({ text, names }: { text: string; names: readonly string[] }) {
  const marked = names.filter(Boolean);
  if (!marked.length) return <>{text}</>;
  const escaped = marked.map((name) => name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  const pieces = text.split(new RegExp(`(${escaped.join("|")})`));
  return <>{pieces.map((piece, i) => (marked.includes(piece) ? <span key={i} data-member-content>{piece}</span> : piece))}</>;
}
