// The asset library of a project: characters, scenes, props and wardrobe entries as cards, with
// identification, pictures, voices, edits, uploads, deletions and merges.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { Plus, RefreshCw } from "lucide-react";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import type { AssetItem } from "@/lib/assets/items";
import { assetNameKey, episodeLabel } from "@/lib/assets/names";
import { isMainOnlyProject, projectStylePrompt, REDRAW_PROJECT_TYPE } from "@/lib/assets/prompts";
import { isNarratorRecord, textOf, type AssetListKind } from "@/lib/assets/records";
import { modelOptionKey } from "@/lib/tasks/modelOptions";
import { isRunBusy, notifySectionChanged, useRunBusy, useRuns } from "@/lib/workspace/runs";
import { useSectionState } from "@/lib/windowMemory";
import { useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { Button, ConfirmDialog, EmptyState, toast } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { AddWardrobeDialog } from "./AddWardrobeDialog";
import type { CardAction } from "./AssetCard";
import { CardGrid } from "./CardGrid";
import { AddAssetDialog, EditAssetDialog, MergeDialog, mergeCandidates, type DraftRunner } from "./AssetDialogs";
import { EMPTY_LISTS, LIST_KEY, assetMutations, type PendingConfirm } from "./assetMutations";
import { openAssetPreview, playReferenceVideo } from "./assetViewers";
import { cardPictures } from "./cardPictures";
import { AssetIdentifier, DRAFT_RUN, IDENTIFY_RUN, type IdentifyKind } from "./identify/identify";
import { REDRAW_SOURCE_RUN, REDRAW_TARGET_RUN } from "./identify/redrawAssets";
import { AssetImageJobs } from "./jobs/imageJobs";
import { getSectionImageState, pictureVersion, subscribePictureVersions, subscribeSectionImageState } from "./jobs/imageState";
import { BULK_ACTION_IDS, type BulkKind } from "./jobs/jobPlan";
import { useImageModels, useImageStopPending } from "./jobs/hooks";
import { IDLE_VOICE, LibraryCard, type CardHandlers } from "./LibraryCard";
import { LibraryFilters } from "./LibraryFilters";
import { LibrarySteps } from "./LibrarySteps";
import { filterEntries, listEntries, rememberedFilter, rememberFilter } from "./librarySectionState";
import { matchRequestedAsset } from "./merging";
import { RedrawPanel } from "./RedrawPanel";
import { RefineDialog, type RefineRequest } from "./RefineDialog";
import { AssetGridSkeleton } from "./Skeletons";
import { readAssetsAhead, useAssetLoad } from "./useAssetLoad";
import { useBusyAction } from "./useBusyAction";
import { useScriptScopes } from "./useScriptScopes";
import { canOpenManageVoices, canRegenerateVoice, ManageVoicesDialog, NarratorVoiceDialog, RegenerateVoiceDialog, toVoiceCharacter, VoiceController, type VoiceCharacter } from "./voices";
import { ta } from "./texts";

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

const kindWord = (kind: AssetItem["kind"]) => ta(`kind.${kind}`);

/** The lists are read while the member reaches for the section, and as it is chosen: they travel before it renders. */
export function readAheadSection({ projectId, uiLanguage }: SectionComponentProps): void {
  if (typeof uiLanguage === "string") readAssetsAhead(projectId, uiLanguage);
}
export const prefetchSection = readAheadSection;

export default function AssetLibrarySection(props: Props) {
  const { projectId, section, storyboardArtifactsUpdatedAt, requestedAssetAction, onRequestedAssetActionConsumed, actionOnly = false, onAssetMutationComplete } = props;
  const { region, uiLanguage } = useLumetraAuth();
  const sectionId = section.id;
  const publisher = useWorkspaceStatus({ projectId, sectionId, source: section.title });
  const { project, loaded, loading, load, reloadSilently, gridRef, loadedRef, projectRef } = useAssetLoad({ projectId, sectionId, uiLanguage, publisher, storyboardArtifactsUpdatedAt });
  const [refreshing, setRefreshing] = useState(false);
  const [saving, setSaving] = useState(false);
  const { busyAction, busyRef, runBusy } = useBusyAction(projectId, sectionId);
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
  const [refineRequest, setRefineRequest] = useState<RefineRequest | null>(null);
  const scopes = useScriptScopes(projectId, uiLanguage);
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

  const announceChange = useCallback(() => notifySectionChanged(projectId, sectionId), [projectId, sectionId]);

  // A wardrobe filter whose part has no entries any more falls back to all wardrobes.
  useEffect(() => {
    if (!loaded || !filter.startsWith("wardrobe-")) return;
    const label = filter.slice("wardrobe-".length);
    if (!loaded.items.wardrobes.some((w) => episodeLabel(Number(w.raw.part_num)) === label)) setFilter("wardrobe");
  }, [loaded, filter, setFilter]);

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
    [projectId, sectionId, announceChange, projectRef],
  );
  const keepRef = useRef(keepIdentified);
  keepRef.current = keepIdentified;

  const imageState = useSyncExternalStore(subscribeSectionImageState, () => getSectionImageState(projectId, sectionId));
  const imageStopPending = useImageStopPending(projectId, sectionId);
  const [, forceVersions] = useState(0);
  useEffect(() => subscribePictureVersions(() => forceVersions((n) => n + 1)), []);
  const [, forceVoices] = useState(0);
  useEffect(() => voices?.subscribe(() => forceVoices((n) => n + 1)), [voices]);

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
  const items = loaded?.items ?? EMPTY_LISTS;
  const sourceItems = loaded?.sourceItems ?? null;
  const picturesRunning = imageState.runningActions.size > 0 || imageState.singleSlots.size > 0;
  const sectionBusy = busyAction !== null || redrawBusy;
  const data = loaded ? { payloads: loaded.payloads, items: loaded.items } : null;

  const notifyMutation = () => onAssetMutationComplete?.();

  // ---- actions ------------------------------------------------------------------------------

  const { upload, askDelete, merge, saveEdit, pairedSource } = assetMutations({
    projectId,
    project,
    projectPath,
    loaded: loadedRef,
    publisher,
    busy: busyRef,
    runBusy,
    reload: () => load({ silent: true, keepScroll: true }),
    mutated: notifyMutation,
    confirm: setConfirming,
    setSaving,
  });

  const onDraft: DraftRunner = async ({ kind, values, scope, contentDescription }) => {
    const option = scopes.find((s) => s.value === scope) ?? scopes[0]!;
    const drafted = await identifier.draftAsset(kind, values, option, contentDescription, loadedRef.current?.payloads.scenes);
    return drafted ? { ...drafted.passthrough, ...drafted.record } : null;
  };

  const voiceCharacter = (item: AssetItem): VoiceCharacter => toVoiceCharacter(item);

  const openPreview = (path: string, label: string, name: string) => openAssetPreview(items, project, path, label, name);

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
        playReferenceVideo(items, project, item);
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
      const list = request.kind === "wardrobe" ? loaded.items.wardrobes : loaded.items[LIST_KEY[request.kind]];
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
  const filters = useMemo(() => filterEntries(items, sourceItems), [items, sourceItems]);

  const pictureSources = { projectId, projectPath, generatingSlots: imageState.generatingSlots, slotErrors };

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
            merging.source ? (sourceItems?.[LIST_KEY[merging.item.kind as AssetListKind]] ?? []) : merging.item.kind === "wardrobe" ? [] : items[LIST_KEY[merging.item.kind]],
            assetNameKey,
          )}
          busy={sectionBusy}
          onMerge={(item, target) => merge(item, target, merging.source)}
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
      <RefineDialog
        request={refineRequest}
        onChange={(text) => setRefineRequest((current) => (current ? { ...current, text } : current))}
        onCancel={() => setRefineRequest(null)}
        onRefine={(request) => void identifier.refineCharacter(request.item, request.text.trim() || undefined)}
      />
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
        <LibrarySteps
          compact={compact}
          identify={{
            hidden: redraw,
            disabled: identifyDisabled,
            menuDisabled: sectionBusy || picturesRunning || redraw,
            busy: identifyBusy,
            stopping: identifyStopping,
            conflicts: (kind) => identifier.conflicts(kind),
            identify,
            stop: () => identifier.stop(),
            keepIdentified,
            setKeepIdentified,
          }}
          pictures={{
            models: modelChoice,
            disabled: imageButtonsDisabled,
            byType,
            running: bulkRunning,
            run: runBulk,
            skipExisting,
            setSkipExisting,
            drawing: picturesRunning,
            stopPending: imageStopPending,
            stop: () => jobs?.stop(),
          }}
          voices={{ disabled: sectionBusy || !voices, manage: manageVoices, missing: missingVoices }}
        />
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
        <LibraryFilters filters={filters} chosen={filter} onChoose={setFilter} />
        <div ref={gridRef} className="min-w-0 flex-1">
          {loading && !loaded ? (
            <AssetGridSkeleton count={Math.min(Math.max(entries.length, 8), 12)} projectId={projectId} sectionId={sectionId} />
          ) : entries.length ? (
            <CardGrid
              entries={entries}
              projectId={projectId}
              sectionId={sectionId}
              renderCard={(entry) => {
                const pictures = cardPictures(pictureSources, entry.item);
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
              }}
            />
          ) : (
            <EmptyState title={emptyText} />
          )}
        </div>
      </div>
      {dialogs}
    </div>
  );
}
