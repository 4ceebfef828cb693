// The storyboard section: every part's shots as cards, with the shot editor and its insertions
// and deletions.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { RefreshCw } from "lucide-react";
import { countOf, pickByUiLanguage } from "@/i18n";
import { useUiLanguage } from "@/i18n/UiLanguageProvider";
import { ProjectsApi } from "@/lib/api";
import { afterNextPaint } from "@/lib/afterPaint";
import { errorText } from "@/lib/errors";
import { frontendLogger } from "@/lib/logger";
import {
  distinctPartNumbers,
  draftFromRecord,
  durationLabel,
  episodeLabel,
  notStoryboardedText,
  onArtifactUpdate,
  readLoadedState,
  readSelectedPart,
  rememberLoadedState,
  rememberSelectedPart,
  scriptPartOf,
  secondsLabel,
  chineseCollator,
  mergeFilesRecords,
  sendArtifactUpdate,
  storyboardPartOf,
  sumShotDurations,
  type StoryboardDraft,
  type StoryboardRecord,
} from "@/lib/storyboard";
import { isRedrawType } from "@/lib/projectLabels";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import { useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { Button, ConfirmDialog, toast, VirtualList } from "@/lib/ui";
import { isStopError, notifySectionChanged, startRun, stopRuns, useSectionChanges, type RunContext } from "@/lib/workspace/runs";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { useSectionState } from "@/lib/windowMemory";
import { type StoryboardFlowProps } from "./flowContext";
import { EpisodeAssetsDialog } from "./episodeAssets/EpisodeAssetsDialog";
import { GenerationControls } from "./GenerationControls";
import { generateStoryboards, type Pacing } from "./generation";
import { ImportActions as ImportActionsPanel } from "./import/ImportActions";
import { OptimiseAction as OptimiseActionPanel } from "./optimise/OptimiseAction";
import { TargetStoryboardControls as TargetStoryboardPanel } from "./redraw/TargetStoryboardControls";
import { ProcessPanel as ProcessPanelView } from "./processPanel/ProcessPanel";
import { referenceActionStatus, runReferenceAction, useReferenceActionVersion } from "./processPanel/referenceActions";
import { QuickReferenceEditDialog, quickEditRefusal } from "./references/QuickReferenceEditDialog";
import { ReferenceStrip } from "./references/ReferenceStrip";
import { EMPTY_REFERENCE_DATA, loadReferenceData, type ReferenceData } from "./references/referenceData";
import { useReferenceView } from "./references/useReferenceView";
import { onPartRecords, publishPartRecords, RUN_KIND, stopFlagOf, useSectionRuns, type RunProgress } from "./sectionRuns";
import { ShotCard } from "./ShotCard";
import { StoryboardRecordEditor } from "./StoryboardRecordEditor";
import {
  deleteShot,
  EMPTY_DATA,
  holdFirstReads,
  insertShot,
  voiceSyncAfterWrite,
  loadStoryboardData,
  pendingShotId,
  renumberDetail,
  saveShot,
  startFirstReads,
  takeFirstReads,
  type FirstReads,
  type StoryboardData,
} from "./sectionModel";

export type FlowVariant = "premium-pipeline" | "reference-image-new";

interface EditorState {
  shot: StoryboardRecord;
  draft: StoryboardDraft;
  pending: { anchor: StoryboardRecord; before: boolean } | null;
}

const VIRTUAL_THRESHOLD = 50;
const PLACEHOLDER_DELAY_MS = 200;
const PANELS_DELAY_MS = 300;

/**
 * At the start of the next frame, before it is painted, or after a short wait where none comes (a
 * hidden window paints none). Calls made then are answered while that frame paints.
 */
const atNextFrame = () =>
  new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });

/**
 * `value` as it was two painted frames ago: what renders from it comes in a task of its own after
 * the frame that shows the newer cards and one frame more, so the page can paint (and answer the
 * member) between its own paint and the next piece of work. (The page paints between timer tasks,
 * hardly between the message tasks a deferred render would be split into.)
 */
function useAfterFrame<T>(value: T): T {
  const [shown, setShown] = useState(value);
  useEffect(() => {
    if (Object.is(shown, value)) return;
    let cancel = afterNextPaint(() => {
      cancel = afterNextPaint(() => setShown(() => value), 100);
    }, 100);
    return () => cancel();
  }, [shown, value]);
  return shown;
}

// The panels around the list re-render only when their own props change.
const ImportActions = memo(ImportActionsPanel);
const OptimiseAction = memo(OptimiseActionPanel);
const TargetStoryboardControls = memo(TargetStoryboardPanel);
const ProcessPanel = memo(ProcessPanelView);

/** The latest version of a callback behind a stable function, for memoised children. */
function useStableCallback<A extends unknown[], R>(callback: (...args: A) => R): (...args: A) => R {
  const latest = useRef(callback);
  useLayoutEffect(() => {
    latest.current = callback;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}

/** The parts with a storyboard file or shots, ascending. */
function partNumbersOf(data: StoryboardData): number[] {
  const parts = new Set<number>(distinctPartNumbers(data.storyboardFiles, storyboardPartOf));
  for (const shot of data.shots) if (shot.partNum > 0) parts.add(shot.partNum);
  return [...parts].sort((a, b) => a - b);
}

function newShotRecord(partNum: number, sceneId: string): StoryboardRecord {
  return {
    partNum,
    sceneId,
    title: "",
    duration: 1,
    spatialAnchor: "",
    sceneDescription: "",
    videoDescription: "",
    envDesc: "",
    narratorInstructions: "",
    voiceSpeaker: "",
    voiceType: "无",
    emotion: "",
    voiceContent: "",
    voiceContentTranslate: "",
    soundEffects: "",
    characters: [],
    scenes: [],
    props: [],
  };
}

const variantOf = (value: unknown): FlowVariant => (value === "reference-image-new" ? "reference-image-new" : "premium-pipeline");
const scopeOf = (value: unknown) => (typeof value === "string" ? value : "");

/**
 * Starts the first load's reads as the section is chosen, before the window renders it: they travel
 * while the window and the section render. Nothing is read for a section its scope already holds.
 */
export function prefetchSection({ projectId, section, flowVariant: variantProp, loadCacheScope }: SectionComponentProps): void {
  const flowVariant = variantOf(variantProp);
  const cacheScope = scopeOf(loadCacheScope);
  const cacheKey = `${projectId}:${flowVariant}`;
  if (cacheScope && readLoadedState(cacheScope, cacheKey) !== undefined) return;
  holdFirstReads(cacheKey, startFirstReads(ProjectsApi, projectId, readSelectedPart<number | null>(projectId, section.id, flowVariant) ?? null));
}

export default function StoryboardSection({ projectId, section, flowVariant: variantProp, loadCacheScope }: SectionComponentProps) {
  const flowVariant = variantOf(variantProp);
  const cacheScope = scopeOf(loadCacheScope);
  const cacheKey = `${projectId}:${flowVariant}`;
  const { uiLanguage } = useUiLanguage();
  const pick = useCallback((zh: string, en: string) => pickByUiLanguage(uiLanguage, zh, en), [uiLanguage]);
  const english = pick("zh", "en") === "en";
  const status = useWorkspaceStatus({ projectId, sectionId: section.id, source: section.title });
  // The editor's picture buttons follow the processing panel's jobs.
  useReferenceActionVersion();

  const cached = cacheScope ? readLoadedState<StoryboardData>(cacheScope, cacheKey) : undefined;
  const [data, setData] = useState<StoryboardData>(cached ?? EMPTY_DATA);
  const [references, setReferences] = useState<ReferenceData>(() => (cacheScope ? readLoadedState<ReferenceData>(cacheScope, `${cacheKey}:references`) : undefined) ?? EMPTY_REFERENCE_DATA);
  const [quickEditOpen, setQuickEditOpen] = useState(false);
  const [episodeAssetsOpen, setEpisodeAssetsOpen] = useState(false);
  const [loading, setLoading] = useState(!cached);
  // Loading placeholders show only once a load takes a moment: a quick load paints its cards
  // straight away rather than a flash of placeholders first.
  const [placeholdersShown, setPlaceholdersShown] = useState(false);
  useEffect(() => {
    if (!loading) return setPlaceholdersShown(false);
    const timer = setTimeout(() => setPlaceholdersShown(true), PLACEHOLDER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [loading]);
  // The panels around the list and the cards beyond the view come with the load's last commit:
  // every frame painted while the files are on their way holds the load back. A load that takes a
  // while shows the panels once its first cards have been out for a moment.
  const [settled, setSettled] = useState(Boolean(cached));
  const [panelsDue, setPanelsDue] = useState(false);
  useEffect(() => {
    if (loading || settled || panelsDue) return;
    const timer = setTimeout(() => setPanelsDue(true), PANELS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [loading, settled, panelsDue]);
  const panelsWanted = settled || panelsDue;
  const [selectedPart, setSelectedPart] = useState<number | null>(() => readSelectedPart<number | null>(projectId, section.id, flowVariant) ?? null);
  const [collapsed, setCollapsed] = useState(false);
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<StoryboardRecord | null>(null);
  const sectionRuns = useSectionRuns(projectId, section.id);
  const generating = sectionRuns.has(RUN_KIND.generate);
  const [pacing, setPacing] = useSectionState<Pacing>(projectId, section.id, "pacing", "premium");
  const [overwrite, setOverwrite] = useSectionState(projectId, section.id, "overwrite", true);
  // null until the user changes it: every offered part is chosen.
  const [chosenParts, setChosenParts] = useSectionState<number[] | null>(projectId, section.id, "generation-parts", null);
  const loadNumber = useRef(0);
  // The first load's reads were asked for as the section was chosen, else they are asked for while
  // it renders: their answers travel during its first commit rather than after it.
  const firstReads = useRef<FirstReads | null | undefined>(undefined);
  if (firstReads.current === undefined) {
    const held = takeFirstReads(cacheKey);
    firstReads.current = cached ? null : (held ?? startFirstReads(ProjectsApi, projectId, selectedPart));
  }
  const silentChain = useRef<Promise<void>>(Promise.resolve());
  const busyRef = useRef(false);
  const deferredReload = useRef(false);
  // Every flow of the section (generation, import, SRT, target storyboards, optimisation, new
  // assets, wardrobe) is a run of the window's store: it stays busy across a leave and return.
  const flowRunning = sectionRuns.any;
  busyRef.current = saving || flowRunning || editor !== null || deleting !== null;

  const load = useCallback(
    async (silent: boolean) => {
      const number = ++loadNumber.current;
      const current = () => number === loadNumber.current;
      if (!silent) {
        status.running(pick("加载分镜脚本", "Loading storyboard scripts"), "voice_scenes_out_part*.json");
        setLoading(true);
        setData((d) => (d.shots.length ? { ...d, shots: [] } : d));
      }
      try {
        const remembered = readSelectedPart<number | null>(projectId, section.id, flowVariant) ?? null;
        const early = firstReads.current;
        firstReads.current = null;
        // Pictures, reference videos and voices are read beside the storyboard files, as soon as the
        // listings are in; the load is reported done when both are in.
        let referenceLoad: Promise<ReferenceData> | null = null;
        const loadReferences = (listed: StoryboardData) =>
          (referenceLoad ??= loadReferenceData(ProjectsApi, projectId, listed.project, listed.wardrobeFiles).catch((error: unknown) => {
            void frontendLogger.warn("[StoryboardSection] reference load failed", { projectId, error: errorText(error) }, "frontend.storyboard");
            return EMPTY_REFERENCE_DATA;
          }));
        const next = await loadStoryboardData(ProjectsApi, projectId, {
          selectedPart: remembered,
          firstReads: early ?? undefined,
          isCurrent: current,
          onListed: (listed) => void loadReferences(listed),
          // The other files are asked for as the first cards' frame starts: the page handles every
          // answer waiting before it paints, and these arrive while it paints.
          afterFirstShots: silent ? undefined : atNextFrame,
          onShots: (partial) => {
            // A silent reload keeps the full list until it has all of it, so nothing flickers away.
            if (!current() || silent) return;
            // At once, so that the frame awaited next is the one that paints them.
            flushSync(() => {
              setData(partial);
              setLoading(false);
            });
          },
        });
        if (!current()) return;
        const nextReferences = await loadReferences(next);
        if (!current()) return;
        setData(next);
        setReferences(nextReferences);
        setSettled(true);
        if (cacheScope) {
          rememberLoadedState(cacheScope, cacheKey, next);
          rememberLoadedState(cacheScope, `${cacheKey}:references`, nextReferences);
        }
        if (next.unreadable.length) {
          // Named as a file that cannot be read, never as loaded with nothing in it.
          const names = next.unreadable.join(pick("、", ", "));
          toast.error(pick(`分镜文件无法读取：${names}`, `Storyboard files could not be read: ${names}`));
          status.error(pick("部分分镜文件无法读取", "Some storyboard files could not be read"), names);
        } else if (!silent) {
          status.success(
            pick("分镜脚本已加载", "Storyboard scripts loaded"),
            pick(
              `${next.scriptParts.length} 个剧本分片｜${next.storyboardFiles.length} 个分镜文件｜${next.shots.length} 个分镜`,
              `${countOf(next.scriptParts.length, "script part")} | ${countOf(next.storyboardFiles.length, "storyboard file")} | ${countOf(next.shots.length, "shot")}`,
            ),
          );
        }
      } catch (error) {
        if (!current()) return;
        const message = errorText(error);
        if (silent) {
          void frontendLogger.warn("[StoryboardSection] silent reload failed", { projectId, error: message }, "frontend.storyboard");
        } else {
          toast.error(pick(`加载分镜失败：${message}`, `Failed to load storyboards: ${message}`));
          status.error(pick("加载分镜失败", "Failed to load storyboard scripts"), message);
        }
      } finally {
        if (current()) {
          setLoading(false);
          setSettled(true);
        }
      }
    },
    [cacheKey, cacheScope, flowVariant, pick, projectId, section.id, status],
  );

  // Silent reloads wait for each other rather than running side by side.
  const reloadSilently = useCallback(() => {
    silentChain.current = silentChain.current.then(() => load(true));
    return silentChain.current;
  }, [load]);

  useEffect(() => {
    void load(Boolean(cached));
    return () => {
      loadNumber.current += 1;
    };
    // The load runs on mount and when the project or the variant changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [projectId, flowVariant]);

  useEffect(
    () =>
      onArtifactUpdate(projectId, (update) => {
        if (update.artifact !== "storyboard") return;
        if (busyRef.current) deferredReload.current = true;
        else void reloadSilently();
      }),
    [projectId, reloadSilently],
  );

  useEffect(() => {
    if (!busyRef.current && deferredReload.current) {
      deferredReload.current = false;
      void reloadSilently();
    }
  }, [saving, flowRunning, editor, deleting, reloadSilently]);

  // What a run wrote while this view was away, or writes now, shows without a refresh: each run
  // that ends (or writes a part) counts up the section's changes.
  const changes = useSectionChanges(projectId, section.id);
  const seenChanges = useRef(changes);
  const queuedReload = useRef(false);
  useEffect(() => {
    if (changes === seenChanges.current) return;
    seenChanges.current = changes;
    if (queuedReload.current) return;
    queuedReload.current = true;
    silentChain.current = silentChain.current.then(() => {
      queuedReload.current = false;
      return load(true);
    });
  }, [changes, load]);

  // A generated part's records replace the part's at once, before the reload that follows.
  useEffect(
    () =>
      onPartRecords(projectId, section.id, (fileName, records) =>
        setData((current) => ({
          ...current,
          storyboardFiles: current.storyboardFiles.includes(fileName) ? current.storyboardFiles : [...current.storyboardFiles, fileName].sort(chineseCollator.compare),
          shots: mergeFilesRecords(current.shots, [[fileName, records]]),
        })),
      ),
    [projectId, section.id],
  );

  // What follows the list comes after the cards, a frame at a time: first the controls above it, then
  // the processing panel, then the missing pictures and the cards' reference counts. The frame that
  // shows a load's cards (or its last ones) waits for none of it, and none of it waits for another's
  // frame.
  const following = useAfterFrame(useMemo(() => ({ data, references, panels: panelsWanted }), [data, references, panelsWanted]));
  const processing = useAfterFrame(following);
  const counted = useAfterFrame(processing);
  const panelData = following.data;
  const panelsShown = panelsWanted && following.panels;
  const processData = processing.data;
  const processReferences = processing.references;
  const processShown = panelsWanted && processing.panels;
  const partNumbers = useMemo(() => partNumbersOf(data), [data]);
  const unreadableParts = useMemo(() => new Set(data.unreadable.map(storyboardPartOf)), [data.unreadable]);
  const partSummaries = useMemo(() => {
    const byPart = new Map<number, number[]>();
    for (const shot of data.shots) {
      const durations = byPart.get(shot.partNum);
      if (durations) durations.push(shot.duration);
      else byPart.set(shot.partNum, [shot.duration]);
    }
    return new Map([...byPart].map(([part, durations]) => [part, { count: durations.length, micros: sumShotDurations(durations) }]));
  }, [data.shots]);

  const activePart = selectedPart !== null && partNumbers.includes(selectedPart) ? selectedPart : null;
  const listed = useMemo(() => (activePart === null ? data.shots : data.shots.filter((shot) => shot.partNum === activePart)), [activePart, data.shots]);
  const choosePart = (part: number | null) => {
    setSelectedPart(part);
    rememberSelectedPart(projectId, section.id, flowVariant, part);
  };

  const scriptPartNumbers = useMemo(() => distinctPartNumbers(data.scriptParts, scriptPartOf), [data.scriptParts]);
  const missingParts = useMemo(() => {
    const storyboarded = new Set(distinctPartNumbers(data.storyboardFiles, storyboardPartOf));
    return scriptPartNumbers.filter((part) => !storyboarded.has(part));
  }, [scriptPartNumbers, data.storyboardFiles]);

  const totalMicros = sumShotDurations(listed.map((shot) => shot.duration));
  const countLine =
    (activePart === null ? pick(`全部分镜 ${listed.length} 个`, `All storyboards ${listed.length}`) : pick(`${episodeLabel(activePart)} ${listed.length} 个`, `${episodeLabel(activePart)} ${listed.length}`)) +
    pick(` · 当前 ${durationLabel(totalMicros, pick)}`, ` · Current ${durationLabel(totalMicros, pick)}`);

  const busy = loading || saving || generating || flowRunning;
  const referenceView = useReferenceView(counted.data.shots, counted.references, pick);
  const missingReferenceText = referenceView.missingSummary(activePart);
  const openQuickEdit = useStableCallback(() => {
    const refusal = quickEditRefusal(data.shots, references, pick);
    if (refusal) toast.error(refusal);
    else setQuickEditOpen(true);
  });

  const warnVoiceSync = (error: string | undefined) => {
    if (!error) return;
    void frontendLogger.warn("[StoryboardSection] voice-required sync failed", { projectId, error }, "frontend.storyboard");
    status.warning(pick("角色台词位置同步失败", "Failed to sync character dialogue locations"), error);
  };

  const offeredParts = useMemo(() => [...new Set([...scriptPartNumbers, ...partNumbers])].sort((a, b) => a - b), [partNumbers, scriptPartNumbers]);
  const selectedForGeneration = useMemo(() => (chosenParts === null ? offeredParts : chosenParts.filter((part) => offeredParts.includes(part))), [chosenParts, offeredParts]);

  const generate = useStableCallback(async () => {
    if (generating) {
      toast.error(pick("当前已有分镜脚本任务在执行", "A storyboard script task is already running"));
      return;
    }
    if (isRedrawType(String(data.project?.projectType ?? ""))) {
      toast.error(pick("转绘项目请在视频导入页提取原片分镜", "Extract the source storyboard on the video import page for redraw projects"));
      return;
    }
    const parts = selectedForGeneration;
    if (!parts.length) {
      toast.error(pick("请先选择至少一个分片", "Select at least one episode first"));
      return;
    }
    const started = startRun<void, RunProgress>({ projectId, sectionId: section.id, kind: RUN_KIND.generate }, (run) => runGeneration(run, parts));
    if (!started) toast.error(pick("当前已有分镜脚本任务在执行", "A storyboard script task is already running"));
    else await started;
  });

  const runGeneration = async (run: RunContext<RunProgress>, parts: number[]) => {
    const sectionId = section.id;
    try {
      const service = await getTaskReferenceService();
      const outcome = await generateStoryboards({
        store: ProjectsApi,
        service,
        projectId,
        project: data.project,
        parts,
        overwrite,
        pacing,
        flowVariant,
        stop: stopFlagOf(run),
        pick,
        onStatus: (message, detail, percent) => {
          run.progress({ message, detail, percent });
          // A stop asked for keeps its line until the run returns.
          if (!run.stopped()) status.running(message, detail, status.createPercentProgress({ percent }));
        },
        onPartWritten: (fileName, records) => {
          publishPartRecords(projectId, sectionId, fileName, records);
          notifySectionChanged(projectId, sectionId);
        },
      });
      if (outcome.generated.length) warnVoiceSync(await voiceSyncAfterWrite(ProjectsApi, projectId));
      await reloadSilently();
      const changedFiles = [...outcome.generated, ...outcome.skipped];
      if (outcome.stopped) {
        toast.info(pick("分镜生成已停止", "Storyboard generation stopped"));
        status.idle(pick("分镜生成已停止", "Storyboard generation stopped"));
      } else if (outcome.failed.length) {
        toast.error(pick(`分镜生成失败 ${outcome.failed.length} 个分片`, `Storyboard generation failed for ${countOf(outcome.failed.length, "episode")}`));
        status.error(pick("分镜生成失败", "Storyboard generation failed"), outcome.failed.join("\n"));
      } else {
        const detail = [
          outcome.generated.length ? pick(`已生成 ${outcome.generated.length} 个分片的分镜`, `Generated storyboards for ${countOf(outcome.generated.length, "episode")}`) : "",
          outcome.skipped.length ? pick(`跳过 ${outcome.skipped.length} 个已存在文件`, `Skipped ${countOf(outcome.skipped.length, "existing storyboard file")}`) : "",
        ]
          .filter(Boolean)
          .join(pick("｜", " | "));
        toast.success(`${pick("分镜生成完成", "Storyboard generation complete")}${detail ? pick("：", ": ") + detail : ""}`);
        status.success(pick("分镜生成完成", "Storyboard generation complete"), detail);
      }
      if (changedFiles.length) sendArtifactUpdate({ projectId, artifact: "storyboard", changedFiles });
    } catch (error) {
      if (isStopError(error, run.signal)) {
        toast.info(pick("分镜生成已停止", "Storyboard generation stopped"));
        status.idle(pick("分镜生成已停止", "Storyboard generation stopped"));
        return;
      }
      const message = errorText(error);
      toast.error(pick(`分镜生成失败：${message}`, `Storyboard generation failed: ${message}`));
      status.error(pick("分镜生成失败", "Storyboard generation failed"), message);
    }
  };

  const stopGeneration = useStableCallback(() => {
    if (!generating) return;
    stopRuns({ projectId, sectionId: section.id, kind: RUN_KIND.generate });
    status.running(pick("正在停止分镜生成", "Stopping storyboard generation"), pick("等待当前远端任务返回", "Waiting for the current remote task"));
    toast.info(pick("已请求停止当前分镜生成任务", "Stop requested for the current storyboard generation"));
  });
  const scriptLanguage = String(data.project?.scriptLanguage ?? "中文剧本");
  const projectType = String(data.project?.projectType ?? "");
  const flowGenerating = generating || sectionRuns.has(RUN_KIND.target);
  const flowProps = useMemo<StoryboardFlowProps>(
    () => ({
      projectId,
      data: panelData,
      flowVariant,
      pick,
      status,
      busy,
      sectionId: section.id,
      generating: flowGenerating,
      reload: reloadSilently,
    }),
    [flowGenerating, flowVariant, busy, panelData, pick, projectId, reloadSilently, section.id, status],
  );
  const onGenerate = useCallback(() => void generate(), [generate]);
  const reloadAfterQuickEdit = useCallback(() => void reloadSilently(), [reloadSilently]);
  const closeQuickEdit = useCallback(() => setQuickEditOpen(false), []);
  const quickEditDialog = useMemo(
    () => (
      <QuickReferenceEditDialog
        open={quickEditOpen}
        onClose={closeQuickEdit}
        projectId={projectId}
        shots={processData.shots}
        references={processReferences}
        pick={pick}
        status={status}
        onSaved={reloadAfterQuickEdit}
      />
    ),
    [closeQuickEdit, processData.shots, processReferences, pick, projectId, quickEditOpen, reloadAfterQuickEdit, status],
  );

  const openEditor = useStableCallback((shot: StoryboardRecord) => setEditor({ shot, draft: draftFromRecord(shot), pending: null }));
  const openInsertion = useStableCallback((anchor: StoryboardRecord, before: boolean) => {
    const shot = newShotRecord(anchor.partNum, pendingShotId(listed, anchor, before));
    setEditor({ shot, draft: { ...draftFromRecord(shot), duration: "1" }, pending: { anchor, before } });
  });
  const navigate = (step: -1 | 1) => {
    if (!editor) return;
    const index = listed.findIndex((shot) => shot.sceneId === editor.shot.sceneId);
    const next = listed[index + step];
    if (next) openEditor(next);
  };

  const save = async (draft: StoryboardDraft) => {
    if (!editor || saving) return;
    setSaving(true);
    const { shot, pending } = editor;
    try {
      if (pending) {
        const result = await insertShot(ProjectsApi, projectId, pending.anchor, pending.before, draft);
        warnVoiceSync(result.voiceSyncError);
        const id = result.newSceneId ?? shot.sceneId;
        toast.success(pending.before ? pick(`${id} 前插分镜已完成`, `${id} inserted before`) : pick(`${id} 后插分镜已完成`, `${id} inserted after`));
        status.success(pick("分镜脚本已更新", "Storyboard script updated"), renumberDetail(result, english));
      } else {
        const result = await saveShot(ProjectsApi, projectId, shot, draft);
        warnVoiceSync(result.voiceSyncError);
        toast.success(pick(`${shot.sceneId} 已保存`, `${shot.sceneId} saved`));
        status.success(pick("分镜已保存", "Shot saved"), `${shot.sceneId} -> ${result.fileName}`);
      }
      setEditor(null);
    } catch (error) {
      const message = errorText(error);
      if (pending) {
        toast.error(pick(`更新分镜失败：${message}`, `Failed to update shot: ${message}`));
        status.error(pick("更新分镜失败", "Failed to update shot"), message);
      } else {
        toast.error(pick(`保存分镜失败：${message}`, `Failed to save shot: ${message}`));
        status.error(pick("保存分镜失败", "Failed to save shot"), message);
      }
    } finally {
      setSaving(false);
    }
  };

  const confirmDelete = async () => {
    const shot = deleting;
    if (!shot || saving) return;
    setSaving(true);
    try {
      const result = await deleteShot(ProjectsApi, projectId, shot);
      warnVoiceSync(result.voiceSyncError);
      toast.success(pick(`${shot.sceneId} 删除分镜已完成`, `${shot.sceneId} deleted`));
      status.success(pick("分镜脚本已更新", "Storyboard script updated"), renumberDetail(result, english));
    } catch (error) {
      const message = errorText(error);
      toast.error(pick(`更新分镜失败：${message}`, `Failed to update shot: ${message}`));
      status.error(pick("更新分镜失败", "Failed to update shot"), message);
    } finally {
      setSaving(false);
      setDeleting(null);
    }
  };

  const card = (shot: StoryboardRecord) => (
    <ShotCard
      shot={shot}
      pick={pick}
      disabled={busy}
      projectType={projectType}
      scriptLanguage={scriptLanguage}
      onEdit={openEditor}
      onInsert={openInsertion}
      onDelete={setDeleting}
      counts={referenceView.countsOf(shot)}
    />
  );
  const listedIndex = editor ? listed.findIndex((shot) => shot.sceneId === editor.shot.sceneId) : -1;

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 p-4" data-testid="storyboard-section" data-flow-variant={flowVariant}>
      {panelsShown && !collapsed && isRedrawType(projectType) ? <TargetStoryboardControls {...flowProps} /> : null}
      {panelsShown && !collapsed && !isRedrawType(projectType) ? (
        <GenerationControls
          pick={pick}
          flowVariant={flowVariant}
          busy={busy}
          generating={generating}
          stopping={sectionRuns.stopping(RUN_KIND.generate)}
          progress={sectionRuns.runs.find((run) => run.kind === RUN_KIND.generate)?.progress}
          offered={offeredParts}
          selected={selectedForGeneration}
          onSelect={setChosenParts}
          pacing={pacing}
          onPacing={setPacing}
          overwrite={overwrite}
          onOverwrite={setOverwrite}
          onGenerate={onGenerate}
          onStop={stopGeneration}
        />
      ) : null}
      {panelsShown ? (
        <div className={collapsed ? "hidden" : "flex flex-wrap items-center gap-3"} data-testid="storyboard-actions">
          {flowVariant === "premium-pipeline" ? <OptimiseAction {...flowProps} /> : null}
          <ImportActions {...flowProps} />
        </div>
      ) : null}
      {!collapsed && missingParts.length > 0 ? (
        <p className="text-sm text-destructive" data-testid="not-storyboarded">
          {notStoryboardedText(missingParts, pick)}
        </p>
      ) : null}
      {processShown ? (
        <ProcessPanel
          projectId={projectId}
          data={processData}
          references={processReferences}
          loading={loading}
          disabled={busy}
          pick={pick}
          status={status}
          reload={reloadSilently}
          sectionId={section.id}
          onQuickEdit={openQuickEdit}
          quickEditDialog={quickEditDialog}
        />
      ) : null}
      <div className="flex items-center gap-3 rounded-lg border border-border bg-card px-3 py-2">
        <h2 className="text-base font-semibold">{pick("分镜脚本", "Storyboard Script")}</h2>
        <span className="text-sm text-muted-foreground" data-testid="storyboard-count">
          {countLine}
        </span>
        {missingReferenceText ? (
          <span className="rounded bg-destructive/10 px-2 py-0.5 text-xs text-destructive" data-testid="missing-references">
            {pick(`缺失参考图：${missingReferenceText}`, `Missing assets: ${missingReferenceText}`)}
          </span>
        ) : null}
        <div className="ml-auto flex gap-2">
          {activePart !== null ? (
            <Button size="sm" variant="outline" onClick={() => setEpisodeAssetsOpen(true)} data-testid="episode-assets">
              {pick("查看本集资产", "View episode assets")}
            </Button>
          ) : null}
          <Button size="sm" variant="outline" disabled={busy} onClick={() => void load(false)}>
            <RefreshCw className="size-4" aria-hidden />
            {pick("刷新", "Refresh")}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setCollapsed((value) => !value)}>
            {collapsed ? pick("展开", "Expand") : pick("收起", "Collapse")}
          </Button>
        </div>
      </div>
      <div className="flex min-h-0 flex-1 gap-3">
        <nav className="flex w-44 shrink-0 flex-col gap-1 overflow-y-auto" data-testid="part-menu">
          {loading && partNumbers.length === 0 ? (
            placeholdersShown ? Array.from({ length: 5 }, (_, i) => <div key={i} className="h-10 animate-pulse rounded bg-muted" />) : null
          ) : (
            <>
              <Button size="sm" variant={activePart === null ? "secondary" : "ghost"} className="justify-start" onClick={() => choosePart(null)}>
                {pick("全部", "All")}
              </Button>
              {partNumbers.map((part) => {
                const summary = partSummaries.get(part);
                return (
                  <Button
                    key={part}
                    size="sm"
                    variant={activePart === part ? "secondary" : "ghost"}
                    className="h-auto flex-col items-start py-1"
                    onClick={() => choosePart(part)}
                  >
                    <span className={referenceView.missingParts.has(part) ? "text-destructive" : undefined}>{episodeLabel(part)}</span>
                    <span className="text-xs text-muted-foreground">
                      {summary
                        ? pick(`${summary.count} 镜 · ${secondsLabel(summary.micros, pick)}`, `${summary.count} shots · ${secondsLabel(summary.micros, pick)}`)
                        : settled
                          ? unreadableParts.has(part)
                            ? pick("无法读取", "Unreadable")
                            : pick("0 镜 · 0 秒", "0 shots · 0s")
                          : pick("加载中…", "Loading…")}
                    </span>
                  </Button>
                );
              })}
            </>
          )}
        </nav>
        <div className="flex min-h-0 min-w-0 flex-1 flex-col">
          {loading && listed.length === 0 ? (
            placeholdersShown ? (
              <div className="flex flex-col gap-3" data-testid="storyboard-placeholders">
                {Array.from({ length: 6 }, (_, i) => (
                  <div key={i} className="h-40 animate-pulse rounded-lg bg-muted" />
                ))}
              </div>
            ) : null
          ) : listed.length === 0 ? (
            <p className="p-6 text-center text-sm text-muted-foreground" data-testid="storyboard-empty">
              {activePart !== null && !settled && data.storyboardFiles.some((name) => storyboardPartOf(name) === activePart)
                ? pick("该分片正在加载…", "This episode is still loading…")
                : pick("暂无分镜脚本", "No storyboard scripts yet")}
            </p>
          ) : listed.length > VIRTUAL_THRESHOLD ? (
            <VirtualList
              // A bounded height: the workspace page itself scrolls, and an unbounded list would render every card.
              className="h-[75vh] min-h-0"
              // The height of the class above, so the first render holds only the cards in view.
              initialHeight={Math.round(window.innerHeight * 0.75)}
              items={listed}
              rowHeight={250}
              overscan={8}
              // The cards beyond the view follow the load, four rows a frame once it settles.
              firstOverscan={0}
              holdOverscan={!settled}
              overscanStep={4}
              getKey={(shot) => shot.sceneId}
              renderItem={(shot) => <div className="pb-3">{card(shot)}</div>}
            />
          ) : (
            <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto" data-testid="shot-list">
              {listed.map((shot) => (
                <div key={`${shot.partNum}:${shot.sceneId}`}>{card(shot)}</div>
              ))}
            </div>
          )}
        </div>
      </div>
      {editor ? (
        <StoryboardRecordEditor
          shot={editor.shot}
          initialDraft={editor.draft}
          pending={editor.pending !== null}
          saving={saving}
          showTranslation={scriptLanguage === "英文剧本" && !english}
          canPrevious={listedIndex > 0}
          canNext={listedIndex >= 0 && listedIndex < listed.length - 1}
          pick={pick}
          onNavigate={navigate}
          onCancel={() => setEditor(null)}
          onSave={(draft) => void save(draft)}
          renderReferences={
            references.loaded
              ? (draft, setDraft) => (
                  <ReferenceStrip
                    projectId={projectId}
                    shot={editor.shot}
                    draft={draft}
                    setDraft={setDraft}
                    references={references}
                    projectPath={data.project?.projectPath}
                    pick={pick}
                    status={status}
                    onChanged={() => void reloadSilently()}
                    onAction={(item) => item.action && void runReferenceAction(projectId, item.action)}
                    actionRunning={(item) => Boolean(item.action) && ["queued", "running"].includes(referenceActionStatus(projectId, item.action!) ?? "")}
                  />
                )
              : undefined
          }
        />
      ) : null}
      {episodeAssetsOpen && activePart !== null ? (
        <EpisodeAssetsDialog
          projectId={projectId}
          part={activePart}
          shots={data.shots}
          references={references}
          pick={pick}
          onClose={() => setEpisodeAssetsOpen(false)}
          onChanged={() => void reloadSilently()}
        />
      ) : null}
      <ConfirmDialog
        isOpen={deleting !== null}
        title={pick("删除分镜", "Delete shot")}
        message={pick("确定要删除当前分镜吗？\n删除后将自动重新编号后续分镜。", "Delete this shot?\nLater shots will be renumbered automatically.")}
        variant="danger"
        disabled={saving}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}
