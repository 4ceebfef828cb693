// The asset library of a project: characters, scenes, props and wardrobe entries as cards, with
// identification, pictures, voices, edits, uploads, deletions and merges.
import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ChevronDown, Loader2, Plus, RefreshCw } from "lucide-react";
import { dialog } from "@/host";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { ProjectsApi } from "@/lib/api";
import { projectsApi, type ProjectRecord } from "@/lib/api/projects";
import { loadProjectAssets, type LoadedAssets } from "@/lib/assets/load";
import type { AssetItem } from "@/lib/assets/items";
import { assetNameKey, episodeLabel } from "@/lib/assets/names";
import { isMainOnlyProject, REDRAW_PROJECT_TYPE } from "@/lib/assets/prompts";
import { isNarratorRecord, textOf, type AssetListKind, type AssetRecord } from "@/lib/assets/records";
import { buildAbsoluteProjectPath, naturalSort } from "@/lib/paths";
import { modelOptionKey } from "@/lib/tasks/modelOptions";
import { isRunBusy, notifySectionChanged, useRunBusy, useRuns, useSectionChanges } from "@/lib/workspace/runs";
import { readWindowMemory, sectionStateKey, useSectionState } from "@/lib/windowMemory";
import { useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { Button, ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogTitle, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, EmptyState, Spinner, toast, useProgressiveCount } from "@/lib/ui";
import { Checkbox, Select, Textarea } from "@/lib/forms";
import { openImagePreviewWindow, openVideoPlayerWindow } from "@/lib/windows/openers";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { AddWardrobeDialog } from "./AddWardrobeDialog";
import { AssetCard, type CardAction, type PictureState } from "./AssetCard";
import { matchRequestedAsset } from "./merging";
import { AddAssetDialog, EditAssetDialog, FULL_SCRIPT_SCOPE, MergeDialog, mergeCandidates, type DraftRunner, type ScopeOption } from "./AssetDialogs";
import { AssetIdentifier, DRAFT_RUN, IDENTIFY_RUN, type IdentifyKind } from "./identify/identify";
import { REDRAW_SOURCE_RUN, REDRAW_TARGET_RUN } from "./identify/redrawAssets";
import { AssetImageJobs, portraitSlot, propPictureSlot, scenePictureSlot, turnaroundSlot, wardrobePictureSlot } from "./jobs/imageJobs";
import { bumpPictureVersion, getSectionImageState, pictureVersion, subscribePictureVersions, subscribeSectionImageState } from "./jobs/imageState";
import { BULK_ACTION_IDS, type BulkKind } from "./jobs/jobPlan";
import { useImageModels, useImageStopPending } from "./jobs/hooks";
import { deleteCharacter, deleteSceneOrProp, deleteSourceAsset, deleteWardrobeEntry, narratorDeleteRefused } from "./library/deletions";
import { saveAssetEdit, saveWardrobeEdit, uploadReferencePicture, type UploadSlot } from "./library/edits";
import { mergeCharacter, mergeSceneOrProp, mergeSourceAsset } from "./library/merges";
import { onArtifactUpdate } from "@/lib/storyboard/artifacts";
import { SCRIPT_PARTS_DIR } from "./library/wardrobeContext";
import { cachedLoad, filterEntries, listEntries, rememberedFilter, rememberFilter, rememberLoad, sameLoad, type ListEntry } from "./librarySectionState";
import { AssetGridSkeleton } from "./Skeletons";
import { RedrawPanel } from "./RedrawPanel";
import { projectStylePrompt } from "@/lib/assets/prompts";
import { canOpenManageVoices, canRegenerateVoice, CardVoiceArea, ManageVoicesDialog, NarratorVoiceDialog, RegenerateVoiceDialog, toVoiceCharacter, VoiceController, type VoiceCharacter, type VoiceStatus } from "./voices";
import { isEnglishUi, ta } from "./texts";

export interface RequestedAssetAction {
  id: string;
  action: "edit" | "merge";
  kind: AssetItem["kind"];
  name: string;
  wardrobeIdentity?: { roleName: string; fromScene: string; toScene: string } | null;
}

interface Props extends SectionComponentProps {
  storyboardArtifactsUpdatedAt?: number | null;
  requestedAssetAction?: RequestedAssetAction | null;
  onRequestedAssetActionConsumed?: (id: string) => void;
  actionOnly?: boolean;
  onAssetMutationComplete?: () => void;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const kindWord = (kind: AssetItem["kind"]) => ta(`kind.${kind}`);
const KEY_OF = { character: "characters", scene: "scenes", prop: "props" } as const;
const emptyLists = { characters: [], scenes: [], props: [], wardrobes: [] };

interface PendingConfirm {
  message: string;
  run: () => Promise<void>;
}

export default function AssetLibrarySection(props: Props) {
  const { projectId, section, storyboardArtifactsUpdatedAt, requestedAssetAction, onRequestedAssetActionConsumed, actionOnly = false, onAssetMutationComplete } = props;
  const { region, uiLanguage } = useLumetraAuth();
  const sectionId = section.id;
  const publisher = useWorkspaceStatus({ projectId, sectionId, source: section.title });
  const cached = cachedLoad(projectId, uiLanguage);
  const [project, setProject] = useState<ProjectRecord | null>(cached?.project ?? null);
  const [loaded, setLoaded] = useState<LoadedAssets | null>(cached?.loaded ?? null);
  const [loading, setLoading] = useState(!cached);
  const [refreshing, setRefreshing] = useState(false);
  const [saving, setSaving] = useState(false);
  // The one busy section action outlives the view, so an upload or merge still going shows on return.
  const [busyAction, setBusyAction] = useSectionState<string | null>(projectId, sectionId, "busyAction", null);
  const [filter, setFilterState] = useState(() => rememberedFilter(projectId, sectionId));
  const [expanded, setExpanded] = useState(false);
  const [keepIdentified, setKeepIdentified] = useState(true);
  const [skipExisting, setSkipExisting] = useState(true);
  const modelChoice = useImageModels(projectId, region, uiLanguage);
  const models = modelChoice.loading ? null : modelChoice.options;
  const modelKey = modelChoice.chosen ? modelOptionKey(modelChoice.chosen) : "";
  // Slot errors are written by runs that may outlive this view.
  const [slotErrors, setSlotErrors] = useSectionState<Record<string, string>>(projectId, sectionId, "slotErrors", {});
  const [addKind, setAddKind] = useState<AssetListKind | null>(null);
  const [editing, setEditing] = useState<{ item: AssetItem; source?: AssetItem | null; sourceOnly?: boolean } | null>(null);
  const [merging, setMerging] = useState<{ item: AssetItem; source?: boolean; pairTarget?: boolean } | null>(null);
  const [wardrobeOpen, setWardrobeOpen] = useState(false);
  const [confirming, setConfirming] = useState<PendingConfirm | null>(null);
  const [voiceDialog, setVoiceDialog] = useState<{ kind: "regenerate" | "narrator"; character: VoiceCharacter } | null>(null);
  const [manageVoicesOpen, setManageVoicesOpen] = useState(false);
  const [refineRequest, setRefineRequest] = useState<{ item: AssetItem; text: string } | null>(null);
  const [scopes, setScopes] = useState<ScopeOption[]>([{ value: FULL_SCRIPT_SCOPE, label: ta("dialog.fullScript") }]);
  const gridRef = useRef<HTMLDivElement>(null);
  const loadSeq = useRef(0);
  const loadedRef = useRef(loaded);
  loadedRef.current = loaded;
  const projectRef = useRef(project);
  projectRef.current = project;
  const handledRequests = useRef(new Set<string>());
  const modelsRef = useRef(modelChoice.chosen);
  modelsRef.current = modelChoice.chosen;

  const setFilter = useCallback(
    (next: string) => {
      rememberFilter(projectId, sectionId, next);
      setFilterState(next);
    },
    [projectId, sectionId],
  );

  // ---- loading ------------------------------------------------------------------------------

  const load = useCallback(
    async (options: { silent?: boolean; reportErrors?: boolean; keepScroll?: boolean } = {}) => {
      const seq = ++loadSeq.current;
      const scroll = options.keepScroll ? (gridRef.current?.closest("[data-scroll-container]") ?? document.scrollingElement)?.scrollTop : undefined;
      if (!options.silent) {
        setLoading(true);
        publisher.running(ta("section.loading"), "step1_out.json / sets.json / props.json", undefined, true, "asset-load");
      }
      try {
        const record = await projectsApi.get(projectId);
        const result = await loadProjectAssets(projectId, {
          english: isEnglishUi(),
          project: record,
          includeSourceAssets: textOf(record?.projectType) === REDRAW_PROJECT_TYPE,
        });
        if (seq !== loadSeq.current) return result;
        // A reload that found nothing new keeps the shown load, and every card stays as drawn.
        const kept = sameLoad(loadedRef.current, result) ? loadedRef.current! : result;
        setProject(record);
        setLoaded(kept);
        rememberLoad(projectId, uiLanguage, { loaded: kept, project: record });
        if (!options.silent) {
          const i = result.items;
          publisher.success(ta("section.loaded"), ta("section.counts", { c: i.characters.length, s: i.scenes.length, p: i.props.length, w: i.wardrobes.length }), undefined, true, "asset-load");
        }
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
  const announceChange = useCallback(() => notifySectionChanged(projectId, sectionId), [projectId, sectionId]);

  useEffect(() => {
    const entry = cachedLoad(projectId, uiLanguage);
    if (entry) {
      setLoaded(entry.loaded);
      setProject(entry.project);
      void load({ silent: true });
    } else {
      setLoaded(null);
      void load();
    }
  }, [projectId, uiLanguage, load]);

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

  // A wardrobe filter whose part has no entries any more falls back to all wardrobes.
  useEffect(() => {
    if (!loaded || !filter.startsWith("wardrobe-")) return;
    const label = filter.slice("wardrobe-".length);
    if (!loaded.items.wardrobes.some((w) => episodeLabel(Number(w.raw.part_num)) === label)) setFilter("wardrobe");
  }, [loaded, filter, setFilter]);

  // Script scopes of the dialogs.
  useEffect(() => {
    let cancelled = false;
    ProjectsApi.listProjectFiles(projectId, SCRIPT_PARTS_DIR, "txt")
      .then((names) => {
        if (cancelled) return;
        const parts = naturalSort(names.filter((n) => /_part\d+\.txt$/i.test(n)));
        setScopes([
          { value: FULL_SCRIPT_SCOPE, label: ta("dialog.fullScript") },
          ...parts.map((name) => ({ value: `${SCRIPT_PARTS_DIR}/${name}`, label: episodeLabel(Number(/_part(\d+)\.txt$/i.exec(name)![1])) })),
        ]);
      })
      .catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, [projectId, uiLanguage]);

  // ---- models and jobs ------------------------------------------------------------------------

  const jobs = useMemo(() => {
    if (!project?.projectPath) return null;
    return new AssetImageJobs({
      project: { ...project, id: projectId, projectPath: String(project.projectPath) },
      sectionId,
      model: () => modelsRef.current,
      reload: announceChange,
      isOtherBusy: () => otherBusyRef.current(),
      onSlotError: (slot, error) =>
        setSlotErrors((current) => {
          const next = { ...current };
          if (error) next[slot] = error;
          else delete next[slot];
          return next;
        }),
    });
    // One job runner per project folder; the project record's other fields are read when used.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [projectId, sectionId, project?.projectPath, announceChange, setSlotErrors]);

  const voices = useMemo(
    () => (project?.projectPath ? new VoiceController({ projectId, projectPath: String(project.projectPath), sectionId, reload: announceChange, runBusy: (work) => runBusy("voice-upload", work) }) : null),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [projectId, sectionId, project?.projectPath, announceChange],
  );

  const identifier = useMemo(
    () =>
      new AssetIdentifier({
        project: { id: projectId, projectType: projectRef.current?.projectType as string | undefined },
        sectionId,
        keepIdentified: () => keepRef.current,
        reload: announceChange,
      }),
    [projectId, sectionId, announceChange],
  );
  const keepRef = useRef(keepIdentified);
  keepRef.current = keepIdentified;

  const imageState = useSyncExternalStore(subscribeSectionImageState, () => getSectionImageState(projectId, sectionId));
  const imageStopPending = useImageStopPending(projectId, sectionId);
  const [, forceVersions] = useState(0);
  useEffect(() => subscribePictureVersions(() => forceVersions((n) => n + 1)), []);
  const [, forceVoices] = useState(0);
  useEffect(() => voices?.subscribe(() => forceVoices((n) => n + 1)), [voices]);

  const busyKey = sectionStateKey(projectId, sectionId, "busyAction");
  const busyRef = useMemo(
    () => ({
      get current() {
        return readWindowMemory<string | null>(busyKey) ?? null;
      },
    }),
    [busyKey],
  );
  const runBusy = useCallback(
    async <T,>(id: string, work: () => Promise<T>): Promise<T> => {
      if (busyRef.current) throw new Error("busy");
      setBusyAction(id);
      try {
        return await work();
      } finally {
        setBusyAction(null);
      }
    },
    [busyRef, setBusyAction],
  );
  const identifyRuns = useRuns(projectId, sectionId, IDENTIFY_RUN);
  const identifyBusy = identifyRuns.length > 0;
  const identifyStopping = identifyRuns.some((run) => run.status === "stopping");
  const drafting = useRunBusy(projectId, sectionId, DRAFT_RUN);
  const extractingSource = useRunBusy(projectId, sectionId, REDRAW_SOURCE_RUN);
  const designingTarget = useRunBusy(projectId, sectionId, REDRAW_TARGET_RUN);
  const redrawBusy = extractingSource || designingTarget;
  const savingRef = useRef(saving);
  savingRef.current = saving;
  // What refuses a single regeneration; read when it is asked for, from the window's runs.
  const otherBusyRef = useRef<() => boolean>(() => false);
  otherBusyRef.current = () =>
    busyRef.current !== null ||
    savingRef.current ||
    isRunBusy({ projectId, sectionId, kind: IDENTIFY_RUN }) ||
    isRunBusy({ projectId, sectionId, kind: DRAFT_RUN }) ||
    isRunBusy({ projectId, sectionId, kind: REDRAW_SOURCE_RUN }) ||
    isRunBusy({ projectId, sectionId, kind: REDRAW_TARGET_RUN });

  const projectPath = String(project?.projectPath ?? "");
  const mainOnly = isMainOnlyProject(project as never);
  const redraw = textOf(project?.projectType) === REDRAW_PROJECT_TYPE;
  const items = loaded?.items ?? emptyLists;
  const sourceItems = loaded?.sourceItems ?? null;
  const picturesRunning = imageState.runningActions.size > 0 || imageState.singleSlots.size > 0;
  const sectionBusy = busyAction !== null || redrawBusy;
  const data = loaded ? { payloads: loaded.payloads, items: loaded.items } : null;

  const notifyMutation = () => onAssetMutationComplete?.();

  // ---- actions ------------------------------------------------------------------------------

  const withStatus = async (id: string, work: () => Promise<{ toast: string; status: string; detail?: string } | null>, failure: (error: string) => string) => {
    if (busyRef.current) return false;
    try {
      const result = await runBusy(id, work);
      if (!result) return false;
      toast.success(result.toast);
      publisher.success(result.status, result.detail ?? result.toast, undefined, true, id);
      await load({ silent: true, keepScroll: true });
      notifyMutation();
      return true;
    } catch (error) {
      const text = failure(errorText(error));
      toast.error(text);
      publisher.error(text, undefined, undefined, true, id);
      return false;
    }
  };

  const pickPicture = async (title: string) => {
    const chosen = await dialog.open({ title, multiple: false, directory: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp"] }] });
    return Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
  };

  const upload = async (slot: UploadSlot, item: AssetItem) => {
    const name = item.kind === "wardrobe" ? item.name : item.name;
    const word = kindWord(item.kind);
    const texts: Record<UploadSlot, { title: string; done: string; status: string; failed: (e: string) => string; id: string }> = {
      portrait: { title: ta("upload.portraitTitle", { name }), done: ta("upload.portraitDone", { name }), status: ta("upload.portraitStatus"), failed: (error) => ta("upload.portraitFailed", { error }), id: "character-upload-main" },
      turnaround: { title: ta("upload.turnaroundTitle", { name }), done: ta("upload.turnaroundDone", { name }), status: ta("upload.turnaroundStatus"), failed: (error) => ta("upload.turnaroundFailed", { error }), id: "character-upload-three-view" },
      scene: { title: ta("upload.kindTitle", { kind: word, name }), done: ta("upload.kindDone", { kind: word, name }), status: ta("upload.kindStatus", { kind: word }), failed: (error) => ta("upload.kindFailed", { kind: word, error }), id: "asset-upload-reference" },
      prop: { title: ta("upload.kindTitle", { kind: word, name }), done: ta("upload.kindDone", { kind: word, name }), status: ta("upload.kindStatus", { kind: word }), failed: (error) => ta("upload.kindFailed", { kind: word, error }), id: "asset-upload-reference" },
      wardrobe: { title: ta("upload.wardrobeTitle", { name }), done: ta("upload.wardrobeDone", { name }), status: ta("upload.wardrobeStatus"), failed: (error) => ta("upload.wardrobeFailed", { error }), id: "wardrobe-upload-reference" },
    };
    const text = texts[slot];
    let localPath: string | null;
    try {
      localPath = await pickPicture(text.title);
    } catch (error) {
      toast.error(text.failed(errorText(error)));
      return;
    }
    if (!localPath) return;
    await withStatus(
      text.id,
      async () => {
        const target = await uploadReferencePicture(projectId, slot, item, localPath);
        bumpPictureVersion(projectId, projectPath, target);
        return { toast: text.done, status: text.status };
      },
      text.failed,
    );
  };

  const askDelete = (item: AssetItem, placeholder?: boolean) => {
    const word = kindWord(item.kind);
    if (placeholder || item.id.startsWith("source-")) {
      const source = placeholder ? (sourceItems?.[KEY_OF[item.kind as AssetListKind]].find((s) => `source-only-${s.id}` === item.id) ?? item) : item;
      setConfirming({
        message: ta("confirm.deleteSource", { kind: word, name: source.name }),
        run: async () => {
          await withStatus(
            "source-asset-delete",
            async () => {
              const result = await deleteSourceAsset(projectId, loadedRef.current!.sourcePayloads!, item.kind as AssetListKind, source.payloadIndex);
              return { toast: result.message, status: ta("status.sourceDeleted") };
            },
            (error) => ta("fail.deleteSource", { kind: word, error }),
          );
        },
      });
      return;
    }
    if (item.kind === "character") {
      if (isNarratorRecord(item.raw) || assetNameKey(item.name) === "旁白") {
        toast.warning(narratorDeleteRefused());
        return;
      }
      setConfirming({
        message: ta("confirm.deleteCharacter", { name: item.name }),
        run: async () => {
          await withStatus(
            "character-delete",
            async () => {
              const result = await deleteCharacter({ projectId, payloads: loadedRef.current!.payloads }, item.payloadIndex);
              await deletePairedSource(item);
              return { toast: result.message, status: ta("status.characterDeleted") };
            },
            (error) => ta("fail.deleteCharacter", { error }),
          );
        },
      });
      return;
    }
    if (item.kind === "wardrobe") {
      setConfirming({
        message: ta("confirm.deleteWardrobe", { name: item.name }),
        run: async () => {
          await withStatus(
            "wardrobe-delete",
            async () => ({ toast: await deleteWardrobeEntry(projectId, item.raw, item.name), status: ta("status.wardrobeDeleted") }),
            (error) => ta("fail.deleteWardrobe", { error }),
          );
        },
      });
      return;
    }
    setConfirming({
      message: ta("confirm.deleteKind", { kind: word, name: item.name }),
      run: async () => {
        await withStatus(
          "asset-delete",
          async () => {
            const result = await deleteSceneOrProp({ projectId, payloads: loadedRef.current!.payloads }, item.kind as "scene" | "prop", item.payloadIndex);
            await deletePairedSource(item);
            return { toast: result.message, status: ta("status.kindDeleted", { kind: word }) };
          },
          (error) => ta("fail.deleteKind", { kind: word, error }),
        );
      },
    });
  };

  const pairedSource = (item: AssetItem) => listEntries(loadedRef.current?.items ?? emptyLists, loadedRef.current?.sourceItems ?? null, "all").find((e) => e.item.id === item.id)?.source ?? null;

  const deletePairedSource = async (item: AssetItem) => {
    const current = loadedRef.current;
    if (!current?.sourcePayloads) return;
    const source = pairedSource(item);
    if (!source) return;
    await deleteSourceAsset(projectId, current.sourcePayloads, item.kind as AssetListKind, source.payloadIndex);
  };

  const merge = async (item: AssetItem, target: AssetItem): Promise<boolean> => {
    const word = kindWord(item.kind);
    const current = loadedRef.current;
    if (!current) return false;
    if (merging?.source) {
      return withStatus(
        "source-asset-merge",
        async () => {
          const result = await mergeSourceAsset(projectId, current.sourcePayloads!, item.kind as AssetListKind, item.name, target.name);
          return { toast: result.message, status: ta("status.sourceMerged") };
        },
        (error) => ta("fail.mergeSource", { error }),
      );
    }
    if (item.kind === "character") {
      publisher.running(ta("merge.titleCharacter"), `${item.name} -> ${target.name}`, undefined, true, "character-merge");
      return withStatus(
        "character-merge",
        async () => {
          const result = await mergeCharacter({ projectId, project, payloads: current.payloads }, item.name, target.name);
          for (const warning of result.warnings) toast.warning(warning);
          const sourceS = pairedSource(item);
          const sourceT = pairedSource(target);
          if (current.sourcePayloads && sourceS && sourceT && sourceS.name.trim() !== sourceT.name.trim()) {
            await mergeSourceAsset(projectId, current.sourcePayloads, "character", sourceS.name, sourceT.name);
          }
          return { toast: result.message, status: ta("status.characterMerged"), detail: result.statusLines.join(isEnglishUi() ? "; " : "；") };
        },
        (error) => ta("fail.mergeCharacter", { error }),
      );
    }
    return withStatus(
      "asset-merge",
      async () => {
        const result = await mergeSceneOrProp({ projectId, project, payloads: current.payloads }, item.kind as "scene" | "prop", item.name, target.name);
        return { toast: result.message, status: ta("status.kindMerged", { kind: word }), detail: result.statusLines.join(isEnglishUi() ? "; " : "；") };
      },
      (error) => ta("fail.mergeKind", { kind: word, error }),
    );
  };

  const saveEdit = async (item: AssetItem, values: Record<string, string>, passthrough: AssetRecord): Promise<boolean> => {
    const current = loadedRef.current;
    if (!current) return false;
    setSaving(true);
    try {
      if (item.kind === "wardrobe") {
        await saveWardrobeEdit(projectId, item, values);
        toast.success(ta("saved.wardrobe"));
        publisher.success(ta("saved.wardrobe"), item.name, undefined, true, "asset-save");
      } else {
        await saveAssetEdit(projectId, current.payloads, item, values, passthrough, current.scan);
        const text = ta("saved.kind", { kind: kindWord(item.kind) });
        toast.success(text);
        publisher.success(text, item.name, undefined, true, "asset-save");
      }
      await load({ silent: true, keepScroll: true });
      notifyMutation();
      return true;
    } catch (error) {
      toast.error(item.kind === "wardrobe" ? ta("saved.wardrobeFailed", { error: errorText(error) }) : ta("saved.failed", { error: errorText(error) }));
      return false;
    } finally {
      setSaving(false);
    }
  };

  const onDraft: DraftRunner = async ({ kind, values, scope, contentDescription }) => {
    const option = scopes.find((s) => s.value === scope) ?? scopes[0]!;
    const drafted = await identifier.draftAsset(kind, values, option, contentDescription, loadedRef.current?.payloads.scenes);
    return drafted ? { ...drafted.passthrough, ...drafted.record } : null;
  };

  const voiceCharacter = (item: AssetItem): VoiceCharacter => toVoiceCharacter(item);

  const openPreview = (path: string, label: string, name: string) => {
    const all: Array<{ path: string; title: string }> = [];
    for (const c of items.characters) {
      if (c.imagePath) all.push({ path: c.imagePath, title: `${c.name} - ${ta("tile.portrait")}` });
      if (c.threeViewImagePath) all.push({ path: c.threeViewImagePath, title: `${c.name} - ${ta("tile.turnaround")}` });
    }
    for (const s of [...items.scenes, ...items.props]) if (s.imagePath) all.push({ path: s.imagePath, title: `${s.name} - ${ta("tile.asset")}` });
    for (const w of items.wardrobes) if (w.imagePath) all.push({ path: w.imagePath, title: `${w.name} - ${ta("tile.wardrobeTurnaround")}` });
    const toItem = (p: { path: string; title: string }) => ({ source: buildAbsoluteProjectPath(project, p.path), isLocalFile: true, title: p.title, localPath: buildAbsoluteProjectPath(project, p.path), resourceUrl: p.path });
    const index = Math.max(0, all.findIndex((p) => p.path === path));
    void openImagePreviewWindow({ ...toItem({ path, title: `${name} - ${label}` }), previewItems: all.map(toItem), currentIndex: index }).catch((error: unknown) => toast.error(errorText(error)));
  };

  const playVideo = (item: AssetItem) => {
    if (!projectPath) return void toast.error(ta("play.noProject"));
    const withVideo = [...items.characters, ...items.wardrobes].filter((i) => i.referenceVideoPath);
    const titleOf = (i: AssetItem) => (i.referenceVideoIsLocal ? ta("play.localTitle", { name: i.name }) : ta("play.title", { name: i.name }));
    const toItem = (i: AssetItem) => {
      const path = buildAbsoluteProjectPath(project, i.referenceVideoPath!);
      return { source: path, isLocalFile: true, title: titleOf(i), localPath: path, resourceUrl: i.referenceVideoPath! };
    };
    const index = Math.max(0, withVideo.findIndex((i) => i.id === item.id));
    void openVideoPlayerWindow({ ...toItem(item), playlistItems: withVideo.map(toItem), currentIndex: index }).catch((error: unknown) => toast.error(ta("play.failed", { error: errorText(error) })));
  };

  const onCardAction = (action: CardAction, item: AssetItem, entry?: { source?: AssetItem | null; placeholder?: boolean }) => {
    if (!data) return;
    switch (action) {
      case "edit":
        setEditing({ item, source: entry?.source ?? null, sourceOnly: entry?.placeholder });
        return;
      case "regen-portrait":
        void jobs?.regeneratePortrait(item, data);
        return;
      case "regen-turnaround":
        void jobs?.regenerateTurnaround(item, data);
        return;
      case "regen-picture":
        void jobs?.regenerateScenePicture(item, data);
        return;
      case "regen-wardrobe":
        void jobs?.regenerateWardrobe(item, data);
        return;
      case "regen-voice":
        if (canRegenerateVoice(voiceCharacter(item))) setVoiceDialog({ kind: "regenerate", character: voiceCharacter(item) });
        return;
      case "refine":
        setRefineRequest({ item, text: "" });
        return;
      case "upload-portrait":
        void upload("portrait", item);
        return;
      case "upload-turnaround":
        void upload("turnaround", item);
        return;
      case "upload-reference":
        void upload(item.kind === "wardrobe" ? "wardrobe" : item.kind === "scene" ? "scene" : "prop", item);
        return;
      case "add-voice":
        void voices?.uploadCharacterVoice(voiceCharacter(item));
        return;
      case "add-reference-video":
        void voices?.uploadReferenceVideo(voiceCharacter(item));
        return;
      case "narrator-voice":
        setVoiceDialog({ kind: "narrator", character: voiceCharacter(item) });
        return;
      case "merge":
        if (item.kind === "character" && isNarratorRecord(item.raw)) return;
        setMerging({ item });
        return;
      case "merge-source":
        setMerging({ item: entry?.source ?? item, source: true });
        return;
      case "delete":
        askDelete(item);
        return;
      case "delete-source":
        askDelete(entry?.source ?? item, false);
        return;
      case "play-video":
        playVideo(item);
        return;
    }
  };

  // Requests of other sections, each handled once after the first load.
  useEffect(() => {
    const request = requestedAssetAction;
    if (!request || !loaded || handledRequests.current.has(request.id)) return;
    handledRequests.current.add(request.id);
    onRequestedAssetActionConsumed?.(request.id);
    {
      const list = request.kind === "wardrobe" ? loaded.items.wardrobes : loaded.items[KEY_OF[request.kind]];
      const found = list.find((item) => matchRequestedAsset(item, request));
      if (!found) {
        toast.warning(ta("section.notFound", { name: request.name }));
        return;
      }
      setFilter(request.kind);
      if (request.action === "edit") setEditing({ item: found, source: pairedSource(found) });
      else setMerging({ item: found });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [requestedAssetAction, loaded]);

  // ---- view -----------------------------------------------------------------------------------

  // Cards call the section's latest handlers through one stable object, so a card re-renders only
  // when what it shows changed (a growing list or a new picture does not redraw every card).
  const handlersRef = useRef({ onCardAction, openPreview });
  handlersRef.current = { onCardAction, openPreview };
  const cardHandlers = useMemo<CardHandlers>(
    () => ({
      action: (action, item, entry) => handlersRef.current.onCardAction(action, item, entry),
      preview: (path, label, name) => handlersRef.current.openPreview(path, label, name),
    }),
    [],
  );

  const entries = useMemo(() => listEntries(items, sourceItems, filter), [items, sourceItems, filter]);
  // A library of hundreds of assets shows its first cards at once and the rest over the next frames:
  // 24 fill the largest window before its first paint, and smaller steps keep each frame short.
  const shownCards = useProgressiveCount(entries.length, 24, 24);
  const filters = useMemo(() => filterEntries(items, sourceItems), [items, sourceItems]);

  const pictureOf = (slot: string, path: string | null | undefined): PictureState => ({
    path,
    version: path ? pictureVersion(projectId, projectPath, path) : 0,
    generating: imageState.generatingSlots.has(slot),
    error: slotErrors[slot] ?? null,
  });
  const picturesFor = (item: AssetItem) => {
    switch (item.kind) {
      case "character":
        return { main: pictureOf(portraitSlot(item.name), item.imagePath), turnaround: pictureOf(turnaroundSlot(item.name), item.threeViewImagePath) };
      case "scene":
        return { main: pictureOf(scenePictureSlot(item.name), item.imagePath) };
      case "prop":
        return { main: pictureOf(propPictureSlot(item.name), item.imagePath) };
      case "wardrobe":
        return { main: pictureOf(wardrobePictureSlot(item.name), item.imagePath) };
    }
  };

  const missingVoices = items.characters.filter((c) => c.hasDialogue && !c.voicePath && !isNarratorRecord(c.raw));
  const imageButtonsDisabled = sectionBusy || imageStopPending || models === null || !modelKey || identifyBusy || drafting;
  const bulkRunning = (kind: BulkKind) => imageState.runningActions.has(BULK_ACTION_IDS[kind]);
  const addDisabled = loading || sectionBusy || picturesRunning || saving || identifyBusy || drafting;
  const identifyDisabled = sectionBusy || identifyBusy || picturesRunning || redraw;
  const emptyText = filter.startsWith("wardrobe") ? ta("section.emptyWardrobe") : redraw ? ta("section.emptyRedraw") : ta("section.empty");

  const runBulk = (kind: BulkKind) => data && void jobs?.runBulk(kind, data, { skipExisting });
  const identify = (kind: IdentifyKind) => void identifier.identify(kind);
  const manageVoices = () => {
    if (voices && canOpenManageVoices(items.characters.map(voiceCharacter))) setManageVoicesOpen(true);
  };

  const dialogs = (
    <>
      {addKind ? (
        <AddAssetDialog
          kind={addKind}
          open
          saving={saving}
          scopes={scopes}
          onDraft={onDraft}
          onClose={() => setAddKind(null)}
          onSave={async (record) => {
            setSaving(true);
            try {
              await identifier.saveAddedAsset(addKind, record);
              setFilter(addKind);
              await load({ silent: true, keepScroll: true });
              notifyMutation();
              return true;
            } catch {
              return false;
            } finally {
              setSaving(false);
            }
          }}
        />
      ) : null}
      {editing ? (
        <EditAssetDialog
          item={editing.item}
          source={editing.sourceOnly ? null : editing.source}
          sourceOnly={editing.sourceOnly}
          projectPath={projectPath}
          saving={saving}
          scopes={scopes}
          ownerPortrait={editing.item.kind === "wardrobe" ? (items.characters.find((c) => assetNameKey(c.name) === assetNameKey(editing.item.raw.name))?.imagePath ?? null) : null}
          onDraft={onDraft}
          onSave={saveEdit}
          onPreview={(path, label) => openPreview(path, label, editing.item.name)}
          onClose={() => setEditing(null)}
        />
      ) : null}
      {merging ? (
        <MergeDialog
          item={merging.item}
          source={merging.source}
          candidates={mergeCandidates(
            merging.item,
            merging.source ? (sourceItems?.[KEY_OF[merging.item.kind as AssetListKind]] ?? []) : merging.item.kind === "wardrobe" ? [] : items[KEY_OF[merging.item.kind]],
            assetNameKey,
          )}
          busy={sectionBusy}
          onMerge={merge}
          onClose={() => setMerging(null)}
        />
      ) : null}
      <AddWardrobeDialog
        open={wardrobeOpen}
        projectId={projectId}
        project={project}
        onClose={() => setWardrobeOpen(false)}
        onAdded={(part) => {
          setFilter(`wardrobe-${episodeLabel(part)}`);
          void load({ silent: true, keepScroll: true });
          notifyMutation();
        }}
      />
      {voices && voiceDialog?.kind === "regenerate" ? (
        <RegenerateVoiceDialog projectId={projectId} character={voiceDialog.character} controller={voices} onClose={() => setVoiceDialog(null)} />
      ) : null}
      {voices && voiceDialog?.kind === "narrator" ? (
        <NarratorVoiceDialog
          narrator={voiceDialog.character}
          characters={items.characters.filter((c) => !isNarratorRecord(c.raw)).map(voiceCharacter)}
          projectPath={projectPath}
          controller={voices}
          onClose={() => setVoiceDialog(null)}
        />
      ) : null}
      {voices ? (
        <ManageVoicesDialog
          open={manageVoicesOpen}
          onOpenChange={setManageVoicesOpen}
          projectId={projectId}
          projectPath={projectPath}
          characters={items.characters.map(voiceCharacter)}
          controller={voices}
          uploading={busyAction === "voice-upload"}
        />
      ) : null}
      <Dialog open={!!refineRequest} onOpenChange={(next) => !next && setRefineRequest(null)}>
        <DialogContent className="max-w-md">
          <DialogTitle>{ta("card.refine")}</DialogTitle>
          <DialogDescription>{refineRequest?.item.name}</DialogDescription>
          <label className="text-sm" htmlFor="asset-refine-request">
            {ta("refine.request")}
          </label>
          <Textarea
            id="asset-refine-request"
            value={refineRequest?.text ?? ""}
            placeholder={ta("refine.placeholder")}
            onChange={(event) => setRefineRequest((current) => (current ? { ...current, text: event.target.value } : current))}
          />
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={() => setRefineRequest(null)}>
              {ta("dialog.cancel")}
            </Button>
            <Button
              onClick={() => {
                const request = refineRequest;
                setRefineRequest(null);
                if (request) void identifier.refineCharacter(request.item, request.text.trim() || undefined);
              }}
            >
              {ta("dialog.generate")}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
      <ConfirmDialog
        isOpen={!!confirming}
        title={ta("confirm.title")}
        message={confirming?.message ?? ""}
        variant="danger"
        confirmText={ta("confirm.ok")}
        onCancel={() => setConfirming(null)}
        onConfirm={() => {
          const pending = confirming;
          setConfirming(null);
          if (pending) void pending.run();
        }}
      />
    </>
  );

  if (actionOnly) return dialogs;

  const byType: Array<[BulkKind, string]> = [
    ["character", mainOnly ? ta("section.genPortraitOnly") : ta("section.genPortrait")],
    ...(mainOnly ? [] : [["three-view", ta("section.genTurnaround")] as [BulkKind, string]]),
    ["scene", ta("section.genScene")],
    ["prop", ta("section.genProp")],
    ["wardrobe", ta("section.genWardrobe")],
  ];

  // The pipeline's own asset section is one compact row; other sections and redraw projects show step panels.
  const compact = sectionId === "premium-pipeline-assets" && !redraw;
  const redrawEnv = {
    project: project ? { id: projectId, scriptLanguage: project.scriptLanguage as string | null, redrawTarget: project.redrawTarget as string | null, redrawStylePrompt: project.redrawStylePrompt as string | null } : null,
    sectionId,
    notify: { success: (t: string) => void toast.success(t), info: (t: string) => void toast.info(t), warning: (t: string) => void toast.warning(t), error: (t: string) => void toast.error(t) },
    isOtherBusy: () => busyRef.current !== null,
    reload: reloadSilently,
  };

  return (
    <div className="flex flex-col gap-4 p-4" data-section-id={sectionId}>
      {redraw && !expanded ? (
        <RedrawPanel
          projectId={projectId}
          env={redrawEnv}
          stylePrompt={projectStylePrompt(project as never)}
          busy={sectionBusy}
          picturesRunning={picturesRunning}
          load={() => load()}
          runImages={async (state, skip) => {
            await jobs?.runBulk("all", { payloads: state.payloads, items: state.items }, { skipExisting: skip });
          }}
          runVoices={async (state, skip) => {
            const targets = state.items.characters.filter((c) => !skip || !c.voicePath).map(voiceCharacter);
            if (targets.length) await voices?.generateCharacterVoices(targets, { skipExistingVoices: skip });
          }}
        />
      ) : null}
      {!expanded ? (
        <div className={compact ? "flex flex-wrap items-center gap-4 rounded-lg border p-3 text-sm" : "grid gap-3 text-sm lg:grid-cols-3 [&>div]:flex-wrap [&>div]:rounded-lg [&>div]:border [&>div]:p-3"}>
          <div className={redraw ? "hidden" : "flex items-center gap-2"}>
            <span className={compact ? "font-medium" : "w-full font-medium"}>{compact ? ta("section.identify") : ta("section.step1")}</span>
            <Button size="sm" disabled={identifyDisabled} onClick={() => identify("all")}>
              {identifyBusy ? <Spinner /> : null}
              {ta("section.identifyAll")}
            </Button>
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button size="sm" variant="outline" disabled={sectionBusy || picturesRunning || redraw}>
                  {compact ? ta("section.identifyByType") : ta("section.identifySingly")} <ChevronDown className="size-3" />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent>
                {(["character", "scene", "prop"] as const).map((kind) => (
                  <DropdownMenuItem key={kind} disabled={identifier.conflicts(kind)} onSelect={() => identify(kind)}>
                    {kindWord(kind)}
                  </DropdownMenuItem>
                ))}
              </DropdownMenuContent>
            </DropdownMenu>
            <label className="flex items-center gap-1">
              <Checkbox checked={keepIdentified} onCheckedChange={(v) => setKeepIdentified(v === true)} aria-label={ta("section.keepIdentified")} />
              {ta("section.keepIdentified")}
            </label>
            {identifyBusy ? (
              <Button size="sm" variant="outline" disabled={identifyStopping} onClick={() => identifier.stop()}>
                {identifyStopping ? ta("section.stopping") : ta("section.stop")}
              </Button>
            ) : null}
          </div>
          <div className="flex items-center gap-2">
            <span className={compact ? "font-medium" : "w-full font-medium"}>{compact ? ta("section.images") : ta("section.step2")}</span>
            <div className="w-48">
              <Select
                aria-label={ta("section.model")}
                value={modelKey}
                placeholder={modelChoice.placeholder || undefined}
                options={(models ?? []).map((m) => ({ value: modelOptionKey(m), label: m.name }))}
                onValueChange={modelChoice.choose}
                disabled={!models?.length}
              />
            </div>
            <Button size="sm" disabled={imageButtonsDisabled || bulkRunning("all")} onClick={() => runBulk("all")}>
              {bulkRunning("all") ? <Loader2 className="size-3 animate-spin" /> : null}
              {ta("section.generateAll")}
            </Button>
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button size="sm" variant="outline" disabled={imageButtonsDisabled}>
                  {compact ? ta("section.byType") : ta("section.generateSingly")} <ChevronDown className="size-3" />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent>
                {byType.map(([kind, label]) => (
                  <DropdownMenuItem key={kind} disabled={bulkRunning(kind)} onSelect={() => runBulk(kind)}>
                    {label}
                  </DropdownMenuItem>
                ))}
              </DropdownMenuContent>
            </DropdownMenu>
            <label className="flex items-center gap-1">
              <Checkbox checked={skipExisting} onCheckedChange={(v) => setSkipExisting(v === true)} aria-label={compact ? ta("section.skipExisting") : ta("section.skipExistingImages")} />
              {compact ? ta("section.skipExisting") : ta("section.skipExistingImages")}
            </label>
            {picturesRunning ? (
              <Button size="sm" variant="outline" disabled={imageStopPending} onClick={() => jobs?.stop()}>
                {imageStopPending ? ta("section.stopping") : ta("section.stop")}
              </Button>
            ) : null}
          </div>
          <div className="flex items-center gap-2">
            <span className={compact ? "font-medium" : "w-full font-medium"}>{compact ? ta("section.voice") : ta("section.step3")}</span>
            <Button size="sm" variant="outline" disabled={sectionBusy || !voices} title={ta("section.voiceHelp")} onClick={manageVoices}>
              {ta("section.manageVoices")}
            </Button>
            {missingVoices.length ? (
              <span className="text-xs text-amber-700">{ta("section.missingVoices", { name: missingVoices[0]!.name, n: missingVoices.length })}</span>
            ) : null}
          </div>
        </div>
      ) : null}

      <div className="flex flex-wrap items-center gap-2">
        <h2 className="mr-auto text-base font-semibold">{ta("section.list")}</h2>
        {(["character", "scene", "prop"] as const).map((kind) => (
          <Button key={kind} size="sm" variant="outline" disabled={addDisabled} onClick={() => setAddKind(kind)}>
            <Plus className="size-3" />
            {kind === "character" ? ta("dialog.addCharacter") : ta("dialog.addKind", { kind: kindWord(kind) })}
          </Button>
        ))}
        <Button size="sm" variant="outline" disabled={addDisabled} onClick={() => setWardrobeOpen(true)}>
          <Plus className="size-3" />
          {ta("wardrobe.add")}
        </Button>
        <Button
          size="sm"
          variant="outline"
          disabled={loading || sectionBusy || refreshing || identifyBusy}
          onClick={() => {
            setRefreshing(true);
            void (picturesRunning ? load({ silent: true, reportErrors: true, keepScroll: true }) : load()).finally(() => setRefreshing(false));
          }}
        >
          <RefreshCw className={refreshing ? "size-3 animate-spin" : "size-3"} />
          {ta("section.refresh")}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => setExpanded((v) => !v)}>
          {expanded ? ta("section.collapse") : ta("section.expand")}
        </Button>
      </div>

      <div className="flex gap-4">
        <nav className="flex w-40 shrink-0 flex-col gap-1" aria-label={ta("section.list")}>
          {filters.map((entry) => (
            <button
              key={entry.id}
              type="button"
              aria-label={`${entry.label} (${entry.count})`}
              aria-pressed={filter === entry.id}
              className={`flex items-center justify-between rounded-md px-2 py-1 text-left text-sm ${filter === entry.id ? "bg-primary/10 font-medium text-primary" : entry.count ? "" : "text-muted-foreground"} ${entry.id.startsWith("wardrobe-") || entry.id.startsWith("character-") ? "pl-5" : ""}`}
              onClick={() => setFilter(entry.id)}
            >
              <span>{entry.label}</span>
              <span className="text-xs text-muted-foreground">{entry.count}</span>
            </button>
          ))}
        </nav>
        <div ref={gridRef} className="min-w-0 flex-1">
          {loading && !loaded ? (
            <AssetGridSkeleton count={Math.min(Math.max(entries.length, 8), 12)} />
          ) : entries.length ? (
            <div className="grid grid-cols-[repeat(auto-fill,minmax(264px,1fr))] gap-3">
              {entries.slice(0, shownCards).map((entry) => {
                const pictures = picturesFor(entry.item);
                const voicePath = entry.item.voicePath;
                return (
                  <LibraryCard
                    key={entry.item.id}
                    entry={entry}
                    projectPath={projectPath}
                    mainOnly={mainOnly}
                    busy={sectionBusy || identifyBusy}
                    refining={entry.item.kind === "character" && identifier.isRefining(entry.item.name)}
                    voiceStatus={voices?.statusOf(entry.item.name) ?? IDLE_VOICE}
                    voiceVersion={voicePath ? pictureVersion(projectId, projectPath, voicePath) : 0}
                    main={pictures.main}
                    turnaround={pictures.turnaround}
                    videoVersion={entry.item.referenceVideoThumbnailPath ? pictureVersion(projectId, projectPath, entry.item.referenceVideoThumbnailPath) : 0}
                    handlers={cardHandlers}
                  />
                );
              })}
            </div>
          ) : (
            <EmptyState title={emptyText} />
          )}
        </div>
      </div>
      {dialogs}
    </div>
  );
}

const IDLE_VOICE: VoiceStatus = { state: "idle" };

interface CardHandlers {
  action(action: CardAction, item: AssetItem, entry: ListEntry): void;
  preview(path: string, label: string, name: string): void;
}

interface LibraryCardProps {
  entry: ListEntry;
  projectPath: string;
  mainOnly: boolean;
  busy: boolean;
  refining: boolean;
  voiceStatus: VoiceStatus;
  voiceVersion: number;
  main: PictureState;
  turnaround?: PictureState;
  videoVersion: number;
  handlers: CardHandlers;
}

const samePicture = (a: PictureState | undefined, b: PictureState | undefined) =>
  a === b || (!!a && !!b && a.path === b.path && a.version === b.version && a.generating === b.generating && a.error === b.error);

const sameCard = (a: LibraryCardProps, b: LibraryCardProps) =>
  a.entry === b.entry &&
  a.projectPath === b.projectPath &&
  a.mainOnly === b.mainOnly &&
  a.busy === b.busy &&
  a.refining === b.refining &&
  a.voiceStatus === b.voiceStatus &&
  a.voiceVersion === b.voiceVersion &&
  a.videoVersion === b.videoVersion &&
  a.handlers === b.handlers &&
  samePicture(a.main, b.main) &&
  samePicture(a.turnaround, b.turnaround);

const LibraryCard = memo(function LibraryCard({ entry, projectPath, mainOnly, busy, refining, voiceStatus, voiceVersion, main, turnaround, videoVersion, handlers }: LibraryCardProps) {
  const voiceBusy = entry.item.kind === "character" && (voiceStatus.state === "queued" || voiceStatus.state === "running");
  return (
    <AssetCard
      item={entry.item}
      source={entry.source}
      placeholder={entry.placeholder}
      projectPath={projectPath}
      mainOnly={mainOnly}
      busy={busy}
      refining={refining}
      voiceBusy={voiceBusy}
      pictures={{ main, turnaround }}
      onAction={(action, item) => handlers.action(action, item, entry)}
      onPreview={(path, label) => handlers.preview(path, label, entry.item.name)}
      videoVersion={videoVersion}
      renderVoice={(item) => <CardVoiceArea status={voiceStatus} voicePath={item.voicePath ? `${projectPath.replace(/[\\/]+$/, "")}/${item.voicePath}` : null} version={voiceVersion} />}
    />
  );
}, sameCard);
