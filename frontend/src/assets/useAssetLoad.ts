// The section's load of the project's asset lists: shown at once from the window's last load, read
// again in the background, and again whenever a run of the section or the storyboard wrote.
import { useCallback, useEffect, useRef, useState } from "react";
import { afterNextPaint } from "@/lib/afterPaint";
import { projectsApi, type ProjectRecord } from "@/lib/api/projects";
import { loadProjectAssets, type LoadedAssets } from "@/lib/assets/load";
import { REDRAW_PROJECT_TYPE } from "@/lib/assets/prompts";
import { textOf } from "@/lib/assets/records";
import { onArtifactUpdate } from "@/lib/storyboard/artifacts";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { toast } from "@/lib/ui";
import { useSectionChanges } from "@/lib/workspace/runs";
import { cachedLoad, rememberLoad, sameLoad } from "./librarySectionState";
import { isEnglishUi, ta } from "./texts";

const sameRecord = (a: ProjectRecord | null, b: ProjectRecord | null) => a === b || (!!a && !!b && JSON.stringify(a) === JSON.stringify(b));

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

// One load's reads: the record and the lists side by side; only the redraw sources wait for the record.
function readAssets(projectId: string, previous: LoadedAssets | null): Promise<[LoadedAssets, ProjectRecord | null]> {
  const recordRead = projectsApi.get(projectId);
  const result = loadProjectAssets(projectId, {
    english: isEnglishUi(),
    project: recordRead,
    includeSourceAssets: recordRead.then((record) => textOf(record?.projectType) === REDRAW_PROJECT_TYPE),
    previous,
  });
  return result.then(async (loaded) => [loaded, await recordRead]);
}

// Reads started while the member reaches for the section's entry, by project. The first render
// adopts one still under way; one that finished became the window's last load, shown at once.
const readsAhead = new Map<string, { language: string; read: ReturnType<typeof readAssets> }>();

/** Reads the project's lists ahead of the section's first open, where the window holds none yet. */
export function readAssetsAhead(projectId: string, uiLanguage: string): void {
  if (readsAhead.has(projectId) || cachedLoad(projectId, uiLanguage)) return;
  const entry = { language: uiLanguage, read: readAssets(projectId, null) };
  readsAhead.set(projectId, entry);
  entry.read.then(
    ([loaded, project]) => {
      if (readsAhead.get(projectId) !== entry) return;
      readsAhead.delete(projectId);
      if (!cachedLoad(projectId, uiLanguage)) rememberLoad(projectId, uiLanguage, { loaded, project, unseen: true });
    },
    // A failed read ahead leaves the reading, and its message, to the section's own load.
    () => void (readsAhead.get(projectId) === entry && readsAhead.delete(projectId)),
  );
}

function takeReadAhead(projectId: string, uiLanguage: string) {
  const entry = readsAhead.get(projectId);
  if (!entry || entry.language !== uiLanguage) return undefined;
  readsAhead.delete(projectId);
  return entry.read;
}

const announceLoaded = (publisher: WorkspaceStatusPublisher, loaded: LoadedAssets) => {
  const i = loaded.items;
  publisher.success(ta("section.loaded"), ta("section.counts", { c: i.characters.length, s: i.scenes.length, p: i.props.length, w: i.wardrobes.length }), undefined, true, "asset-load");
};

export interface LoadOptions {
  silent?: boolean;
  reportErrors?: boolean;
  keepScroll?: boolean;
}

export function useAssetLoad(options: { projectId: string; sectionId: string; uiLanguage: string; publisher: WorkspaceStatusPublisher; storyboardArtifactsUpdatedAt?: number | null }) {
  const { projectId, sectionId, uiLanguage, publisher, storyboardArtifactsUpdatedAt } = options;
  const cached = cachedLoad(projectId, uiLanguage);
  const [project, setProject] = useState<ProjectRecord | null>(cached?.project ?? null);
  const [loaded, setLoaded] = useState<LoadedAssets | null>(cached?.loaded ?? null);
  const [loading, setLoading] = useState(!cached);
  // The card grid, whose scroll container keeps its place over a reload.
  const gridRef = useRef<HTMLDivElement>(null);
  const loadSeq = useRef(0);
  const loadedRef = useRef(loaded);
  loadedRef.current = loaded;
  const projectRef = useRef(project);
  projectRef.current = project;
  // A first open with nothing to show starts its reads as it renders: they travel during its first commit.
  const firstRead = useRef<Promise<[LoadedAssets, ProjectRecord | null]> | null | undefined>(undefined);
  if (firstRead.current === undefined) {
    firstRead.current = cached ? null : (takeReadAhead(projectId, uiLanguage) ?? readAssets(projectId, null));
    firstRead.current?.catch(() => undefined);
  }

  const load = useCallback(
    async (options: LoadOptions = {}, started?: Promise<[LoadedAssets, ProjectRecord | null]>) => {
      const seq = ++loadSeq.current;
      const scroll = options.keepScroll ? (gridRef.current?.closest("[data-scroll-container]") ?? document.scrollingElement)?.scrollTop : undefined;
      if (!options.silent) {
        setLoading(true);
        publisher.running(ta("section.loading"), "step1_out.json / sets.json / props.json", undefined, true, "asset-load");
      }
      try {
        const [result, record] = await (started ?? readAssets(projectId, loadedRef.current));
        if (seq !== loadSeq.current) return result;
        // The comparison below is a task of its own, apart from the build's last one.
        if (loadedRef.current) await new Promise((resolve) => setTimeout(resolve, 0));
        if (seq !== loadSeq.current) return result;
        // A reload that found nothing new keeps the shown load, and every card stays as drawn.
        const kept = sameLoad(loadedRef.current, result) ? loadedRef.current! : result;
        // An unchanged record keeps the shown one, so a read again that found nothing new redraws nothing.
        const keptRecord = sameRecord(projectRef.current, record) ? projectRef.current : record;
        setProject(keptRecord);
        setLoaded(kept);
        rememberLoad(projectId, uiLanguage, { loaded: kept, project: keptRecord });
        if (!options.silent) announceLoaded(publisher, result);
        if (scroll !== undefined) {
          requestAnimationFrame(() => {
            const container = gridRef.current?.closest("[data-scroll-container]") ?? document.scrollingElement;
            if (container) container.scrollTop = scroll;
          });
        }
        return kept;
      } catch (error) {
        if (!options.silent || options.reportErrors) toast.error(ta("section.loadFailed", { error: errorText(error) }), { duration: 7000 });
        if (!options.silent) publisher.error(ta("section.loadFailedStatus"), errorText(error), undefined, true, "asset-load");
        return null;
      } finally {
        if (seq === loadSeq.current && !options.silent) setLoading(false);
      }
    },
    [projectId, uiLanguage, publisher],
  );

  const reloadChain = useRef<Promise<unknown>>(Promise.resolve());
  const reloadSilently = useCallback(() => {
    reloadChain.current = reloadChain.current.then(() => load({ silent: true, keepScroll: true }));
    return reloadChain.current;
  }, [load]);

  // Runs outlive the view that started them: they announce what they wrote to the section, and
  // whichever view is shown reloads, so work finished while the member was away shows on return.
  const sectionChanges = useSectionChanges(projectId, sectionId);
  const seenChanges = useRef(sectionChanges);
  useEffect(() => {
    if (seenChanges.current === sectionChanges) return;
    seenChanges.current = sectionChanges;
    void reloadSilently();
  }, [sectionChanges, reloadSilently]);

  useEffect(() => {
    const entry = cachedLoad(projectId, uiLanguage);
    if (entry) {
      setLoaded(entry.loaded);
      setProject(entry.project);
      // A load read ahead is this open's own: it is reported as one the section made.
      if (entry.unseen) {
        rememberLoad(projectId, uiLanguage, { loaded: entry.loaded, project: entry.project });
        announceLoaded(publisher, entry.loaded);
      }
      // The shown load is painted first; reading it again behind it would hold that frame back.
      return afterNextPaint(() => void load({ silent: true }));
    } else {
      setLoaded(null);
      const started = firstRead.current ?? undefined;
      firstRead.current = null;
      void load({}, started);
    }
  }, [projectId, uiLanguage, load, publisher]);

  const firstUpdate = useRef(true);
  useEffect(() => {
    if (firstUpdate.current) {
      firstUpdate.current = false;
      return;
    }
    void load({ silent: true, keepScroll: true });
  }, [storyboardArtifactsUpdatedAt, load]);

  useEffect(() => {
    return onArtifactUpdate(projectId, (update) => {
      if (update.artifact === "source-shot") void reloadSilently();
    });
  }, [projectId, reloadSilently]);

  return { project, loaded, loading, load, reloadSilently, gridRef, loadedRef, projectRef };
}
