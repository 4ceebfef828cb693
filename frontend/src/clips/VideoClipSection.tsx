import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ChevronDown, ChevronUp, FolderOpen, Loader2, RefreshCw } from "lucide-react";
import { countOf, isEnglish } from "@/i18n";
import { mediaApi, ProjectsApi } from "@/lib/api";
import type { ProjectRecord } from "@/lib/api/projects";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import { episodeLabel, isObject, onArtifactUpdate, textOf } from "@/lib/storyboard";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { describeError } from "@/lib/tasks/taskRecords";
import { getTaskService } from "@/lib/tasks/taskServices";
import { createPercentProgress, useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { frontendLogger } from "@/lib/logger";
import { Button, cn, ConfirmDialog, EmptyState, toast } from "@/lib/ui";
import { openVideoPlayerWindow } from "@/lib/windows/openers";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { VideoGroupCard } from "./cards/VideoGroupCard";
import { groupClipPath, partPlaylist } from "./cards/playback";
import { cardBusy, mayEditCardPrompt, type CardBusyState } from "./cards/cardBusy";
import { CLIP_RUN_KIND, clipSession, generateClips, regenerateGroup, smartEraseGroup, stopGeneration, type ClipRunEnv, type StatusReport } from "./generation/clipRun";
import { activeGroupIds, useGenerationRuntime } from "./generation/runtime";
import { assetWhitelistEnabled, currentProfileId, currentVideoModel, type VideoModelOption } from "./grouping/models";
import { rebuildReferenceLine } from "./prompts/groupPrompt";
import { LegacyMigrationDialog } from "./migration/LegacyMigrationDialog";
import { buildSubmissionSet } from "./plans/submission";
import { createPlanCaches } from "./plans/referencePlan";
import { loadReferenceContext } from "./references/referenceContext";
import { missingReferenceLines } from "./references/missingReferences";
import { loadVideoGroups, type VideoGroupsLoad } from "./grouping/loadGroups";
import { groupTitle } from "./grouping/labels";
import type { VideoGroup } from "./grouping/types";
import { runAiGrouping } from "./grouping/aiGrouping";
import { AiGroupingControls } from "./grouping/AiGroupingControls";
import { confirmedProfileMismatch, groupingHeaderNote } from "./grouping/labels";
import { loadVideoModels, selectVideoModel } from "./grouping/loadModels";
import { VideoModelPicker } from "./grouping/VideoModelPicker";
import { GroupEditorDialog } from "./regroup/GroupEditorDialog";
import { PromptEditorDialog } from "./prompts/PromptEditorDialog";
import { loadContextResolver } from "./prompts/referenceResolver";
import { restoreSystemPrompt, writeSystemPromptsOfParts } from "./prompts/promptActions";
import { generatingParts } from "./generation/runtime";
import { distributionProfile } from "@/lib/profile";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import type { VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import { useGroupReferencePlans } from "./plans/planRun";
import { projectModifiedTimeReader } from "./references/resolver";
import { ReferenceStrip } from "./plans/ReferenceStrip";
import { prepareLocalReferences, usePreGeneration } from "./localReference/usePreGeneration";
import { repairBeforeGeneration } from "./repair/prepareRepair";
import { useScrollPositionKeeper } from "@/lib/scrollMemory";
import { useSectionState, useWindowMemory } from "@/lib/windowMemory";
import { useRuns, useSectionChanges } from "@/lib/workspace/runs";
import { GroupListMenu } from "./groupList/GroupListMenu";
import { chosenEpisodes, EpisodeChoice } from "./grouping/EpisodeChoice";
import { buildGroupMenu, chooseMenuGroup, groupHasClip, chooseMenuPart, emptyGroupListText, filterGroupList, resolveGroupListView, type StoredGroupListView } from "./groupList/groupMenu";

const LOG_TARGET = "frontend.video-clip";
const PROMPT_MARK_MS = 1800;
// The load's status lines keep their own place in the bar, so a run's progress is not hidden by them.
const LOAD_STATUS_KEY = "video-clip-load";

type ShownGroup = VideoGroup & { title: string; failureMessage: string };

interface Settings {
  skipExisting: boolean;
  autoWhitelist: boolean;
  tailFrameContinuity: boolean;
}

const CARD_GRID = "grid grid-cols-1 gap-4 lg:grid-cols-2 2xl:grid-cols-3";
const PLACEHOLDER_CARDS = [0, 1, 2, 3, 4, 5];

const DEFAULT_SETTINGS: Settings = { skipExisting: true, autoWhitelist: true, tailFrameContinuity: false };

type Pending = { kind: "stop" } | { kind: "regenerate"; group: ShownGroup } | { kind: "erase"; group: ShownGroup } | null;

function aspectOf(project: ProjectRecord | null): { width: number; height: number } {
  const resolution = isObject(project?.videoResolution) ? (project?.videoResolution as Record<string, unknown>) : null;
  const width = Number(resolution?.width);
  const height = Number(resolution?.height);
  if (width > 0 && height > 0) return { width, height };
  const match = /^\s*(\d+(?:\.\d+)?)\s*:\s*(\d+(?:\.\d+)?)\s*$/.exec(textOf(resolution?.aspectRatio));
  return match ? { width: Number(match[1]), height: Number(match[2]) } : { width: 16, height: 9 };
}

export default function VideoClipSection({ projectId, section, storyboardArtifactsUpdatedAt, videoGroupArtifactsUpdatedAt }: SectionComponentProps) {
  const { region, uiLanguage } = useLumetraAuth();
  const english = isEnglish(uiLanguage);
  const pick = useCallback((zh: string, en: string) => (english ? en : zh), [english]);
  const publisher = useWorkspaceStatus({ projectId, sectionId: section.id, source: english ? "Video clips" : section.title || "视频片段" });
  const publisherRef = useRef(publisher);
  publisherRef.current = publisher;
  // The generation switches, the open part and chosen group, and the list's scroll offset stay for the window.
  const [settings, setSettingsState] = useWindowMemory<Settings>(`${projectId}:${section.id}:settings`, DEFAULT_SETTINGS);
  const setSettings = (change: Partial<Settings>) => setSettingsState((old) => ({ ...old, ...change }));
  const listKey = `${projectId}:${section.id}:group-list`;
  const [storedView, setStoredView] = useWindowMemory<StoredGroupListView | undefined>(listKey, undefined);
  const [generationChoice, setGenerationChoice] = useWindowMemory<number[] | null>(`${projectId}:${section.id}:generation-parts`, null);
  const [listCollapsed, setListCollapsed] = useWindowMemory(`${listKey}:collapsed`, false);
  const keepScroll = useScrollPositionKeeper(listKey);

  const [project, setProject] = useState<ProjectRecord | null>(null);
  const [models, setModels] = useState<VideoModelOption[]>([]);
  const [modelsLoading, setModelsLoading] = useState(true);
  // The member's choice stands for the window, so a return shows (and generates with) the same model.
  const [modelKey, setModelKey] = useSectionState(projectId, section.id, "video-model-key", "");
  const [loaded, setLoaded] = useState<VideoGroupsLoad | null>(null);
  const [loading, setLoading] = useState(true);
  const [failureOverrides, setFailureOverrides] = useState<Map<string, string | null>>(new Map());
  const [clipOverrides, setClipOverrides] = useState<Map<string, string>>(new Map());
  const [pending, setPending] = useState<Pending>(null);
  const [editorOpen, setEditorOpen] = useState(false);
  const [promptGroupId, setPromptGroupId] = useState<string | null>(null);
  const [groupingParts, setGroupingParts] = useSectionState<number[]>(projectId, section.id, "grouping-parts", []);
  const [savingPrompt, setSavingPrompt] = useState(false);
  const [editorBusy, setEditorBusy] = useState(false);
  // The card whose prompt was just saved is marked for a moment.
  const [justUpdated, setJustUpdated] = useState<string | null>(null);
  const justUpdatedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const markUpdated = useCallback((groupId: string) => {
    clearTimeout(justUpdatedTimer.current);
    setJustUpdated(groupId);
    justUpdatedTimer.current = setTimeout(() => setJustUpdated(null), PROMPT_MARK_MS);
  }, []);
  useEffect(() => () => clearTimeout(justUpdatedTimer.current), []);
  const [savingParts, setSavingParts] = useState<readonly number[]>([]);
  const runtime = useGenerationRuntime(projectId, section.id);
  const session = useMemo(() => clipSession(projectId, section.id), [projectId, section.id]);
  useSyncExternalStore(session.subscribe, () => session.failures);
  const repairingParts = useSyncExternalStore(session.subscribe, () => session.repairingParts);

  const model = currentVideoModel(models, modelKey) ?? null;
  const profileId = currentProfileId(model);
  const whitelistAllowed = assetWhitelistEnabled(model);

  const status = useCallback((report: StatusReport) => {
    publisherRef.current.publish({
      state: report.state,
      message: report.message,
      detail: report.detail,
      force: report.force,
      progress: report.percent === undefined ? undefined : createPercentProgress({ percent: report.percent }),
      taskKey: report.taskKey ?? CLIP_RUN_KIND,
    });
  }, []);

  // Loads: each load has a number and an older one drops its answer.
  const loadNumber = useRef(0);
  const busyRef = useRef(false);
  const deferredReload = useRef(false);
  const load = useCallback(async () => {
    const number = ++loadNumber.current;
    setLoading(true);
    status({ state: "running", message: pick("加载视频分组", "Loading video groups"), detail: "voice_scenes_out_part*.json / video_group_part*.json", taskKey: LOAD_STATUS_KEY });
    try {
      const record = await ProjectsApi.get(projectId);
      const reference = { ...(record ?? {}), id: projectId, projectPath: record?.projectPath };
      const result = await loadVideoGroups({ store: ProjectsApi, projectId, project: reference, profileId, optionKey: model?.key ?? "", pick, referenceResolver: () => loadContextResolver(projectId, reference) });
      if (number !== loadNumber.current) return;
      setProject(record);
      setLoaded(result);
      setClipOverrides(new Map());
      setFailureOverrides(new Map());
      const shown = result.shownGroups;
      const generated = shown.filter((group) => group.scenes.some((shot) => shot.videoPath)).length;
      status({ state: "success", message: pick("视频分组已加载", "Video groups loaded"), detail: pick(`${shown.length} 个分组｜${generated} 个已生成`, `${countOf(shown.length, "group")} | ${generated} generated`), taskKey: LOAD_STATUS_KEY });
    } catch (error) {
      if (number !== loadNumber.current) return;
      toast.error(pick(`加载视频分组失败：${describeError(error)}`, `Failed to load video groups: ${describeError(error)}`));
      status({ state: "error", message: pick("加载视频分组失败", "Failed to load video groups"), detail: describeError(error), force: true, taskKey: LOAD_STATUS_KEY });
    } finally {
      if (number === loadNumber.current) setLoading(false);
    }
  }, [model?.key, pick, profileId, projectId, status]);
  const loadRef = useRef(load);
  loadRef.current = load;

  const reload = useCallback(() => {
    if (busyRef.current) deferredReload.current = true;
    else void loadRef.current();
  }, []);

  // Models: once per project, region and language.
  useEffect(() => {
    let live = true;
    setModelsLoading(true);
    void loadVideoModels({ store: ProjectsApi, projectId, region, language: uiLanguage, pick, getConfigItems: (query) => remoteConfigClient.getConfigItems(query) }).then((result) => {
      if (!live) return;
      setModels(result.options);
      if (result.error) toast.error(result.error);
      // A choice made in this window stands while it is still offered.
      else setModelKey((old) => (result.options.some((option) => option.key === old) ? old : result.selectedKey));
      setModelsLoading(false);
    });
    return () => {
      live = false;
    };
    // The texts follow the language; a new list only when project, region or language change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [projectId, region, uiLanguage]);

  useEffect(() => {
    if (!modelsLoading) void load();
    // Reload when the models are in, the profile changes, or the workspace says files changed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [modelsLoading, profileId, storyboardArtifactsUpdatedAt, videoGroupArtifactsUpdatedAt]);

  useEffect(
    () =>
      onArtifactUpdate(projectId, (update) => {
        if (update.artifact === "video-groups" && update.videoResult) {
          const { sceneIds, videoPath } = update.videoResult;
          setClipOverrides((old) => {
            const next = new Map(old);
            for (const id of sceneIds) next.set(id.toUpperCase(), videoPath);
            return next;
          });
          return;
        }
        if (update.artifact === "storyboard" || (update.artifact === "video-groups" && !update.changedFiles.every((file) => /reference_to_video_clip_/i.test(file)))) reload();
      }),
    [projectId, reload],
  );

  const generatingIds = activeGroupIds(runtime, "video");
  const erasingIds = activeGroupIds(runtime, "smart-erase");
  const isGenerating = Boolean(runtime?.isGenerating);
  const stopPending = Boolean(runtime?.stopPendingRequested);
  // Every run of the section (grouping, clip runs with their repairs, erasing, migrating) is in
  // the window's run store, whether or not this view started it.
  const sectionRuns = useRuns(projectId, section.id);
  const [referencesBuilding, setReferencesBuilding] = useState(false);
  const otherBusy = loading || savingParts.length > 0 || savingPrompt || editorBusy || referencesBuilding || repairingParts.length > 0;
  const busy = otherBusy || sectionRuns.length > 0;
  // Grouping waits for everything but clip runs: parts with running clips get the grouping's own
  // wait dialog, which could never open if a clip run blocked the button.
  const groupingBusy = otherBusy || sectionRuns.some((run) => run.kind !== CLIP_RUN_KIND);
  busyRef.current = busy;
  useEffect(() => {
    if (!busy && deferredReload.current) {
      deferredReload.current = false;
      void loadRef.current();
    }
  }, [busy]);
  // A run of the section that ended (here or while the member was elsewhere) shows what it wrote.
  const sectionChanges = useSectionChanges(projectId, section.id);
  const seenChanges = useRef(sectionChanges);
  useEffect(() => {
    if (seenChanges.current === sectionChanges) return;
    seenChanges.current = sectionChanges;
    reload();
  }, [reload, sectionChanges]);

  // The shown groups with the run's clips and failures laid over the loaded ones.
  const groups = useMemo(() => {
    const list = loaded?.shownGroups ?? [];
    return list.map((group) => {
      const failure = failureOverrides.has(group.id) ? failureOverrides.get(group.id) ?? "" : session.failures.get(group.id) ?? group.videoFailureMessage;
      const scenes = group.scenes.map((shot) => {
        const clip = clipOverrides.get(shot.sceneId.toUpperCase());
        return clip ? { ...shot, videoPath: clip } : shot;
      });
      return { ...group, scenes, title: groupTitle(group, pick), videoFailureMessage: failure, failureMessage: failure };
    });
    // session.failures is read through the store subscription above.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, failureOverrides, clipOverrides, session.failures.size, pick]);
  const generatedCount = groups.filter(groupHasClip).length;

  // The shortcut menu and the cards it lets through.
  const menu = buildGroupMenu({ partsWithShots: loaded?.partsWithShots ?? [], groups, generatingIds, pick });
  const confirmedParts = [...(loaded?.partStates.values() ?? [])].filter((part) => part.confirmed).map((part) => ({ partNum: part.partNum, confirmedAt: part.entry.confirmedAt }));
  const listView = resolveGroupListView(storedView, menu, confirmedParts);
  const listedGroups = filterGroupList(groups, listView);

  // Every shown card's reference plan; local role reference videos they need are built first.
  const planProject = useMemo(() => ({ ...(project ?? {}), id: projectId, projectPath: project?.projectPath }), [project, projectId]);
  const { plans, building: buildingReferences } = useGroupReferencePlans({ projectId, project: planProject, groups, option: model, tailFrameContinuity: settings.tailFrameContinuity, pick, enabled: Boolean(project) && !loading });
  useEffect(() => setReferencesBuilding(buildingReferences), [buildingReferences]);
  const preGeneration = usePreGeneration<ShownGroup>({
    projectId,
    sectionId: section.id,
    project: planProject,
    pick,
    onGenerate: (runGroups) => void generateClips(env(), runGroups, { skipLocalReferenceVideoPreparation: true }),
  });
  // Before a run: groups over the limits are cut again, then the local builds they still need are shown.
  const prepareRun = async (runGroups: { id: string; partNum: number }[], options: { tailFrameContinuity: boolean; setBusyParts: (parts: readonly number[], busy: boolean) => void }) => {
    const ids = new Set(runGroups.map((group) => group.id));
    const outcome = await repairBeforeGeneration({ ...groupFiles(), targetGroupIds: [...ids], tailFrameContinuity: options.tailFrameContinuity, setBusyParts: options.setBusyParts });
    const adjusted = new Set(outcome.adjustments.map((item) => item.partNum));
    const runParts = new Set(runGroups.map((group) => group.partNum));
    const targets: ShownGroup[] = outcome.groups
      .filter((group) => ids.has(group.id) || (adjusted.has(group.partNum) && runParts.has(group.partNum)))
      .map((group) => ({ ...group, title: groupTitle(group, pick), failureMessage: group.videoFailureMessage }));
    // Speaking shots are counted over the whole project, not only over the grouped parts.
    const preparation = await prepareLocalReferences({ projectId, project: planProject, groups: targets, allGroups: outcome.groups, allShots: loaded?.shots, option: model, tailFrameContinuity: options.tailFrameContinuity, pick });
    if (!outcome.adjustments.length && !preparation.tasks.length) return targets;
    preGeneration.open(preparation, outcome.adjustments, targets);
    return null;
  };

  const env = (): ClipRunEnv => ({
    projectId,
    sectionId: section.id,
    project: { ...(project ?? {}), projectPath: project?.projectPath, projectName: project?.projectName, videoResolution: isObject(project?.videoResolution) ? (project?.videoResolution as { aspectRatio?: string }) : null },
    files: ProjectsApi,
    media: { extractLastFrame: mediaApi.extractLastFrame, getFileModifiedTimeMs: mediaApi.getFileModifiedTimeMs },
    taskClient: () => getTaskService(),
    model,
    settings: { ...settings, autoWhitelist: settings.autoWhitelist && whitelistAllowed },
    whitelistAllowed,
    submissionSet: submissionSetFor(),
    missingReferences: missingReferencesFor(),
    prepare: prepareRun,
    partConfirmed: (part) => loaded?.partStates.get(part)?.confirmed === true,
    pick,
    status,
    notice: { success: (text) => toast.success(text), warning: (text) => toast.warning(text), error: (text) => toast.error(text) },
    log: (level, message, details) => void frontendLogger[level](message, details, LOG_TARGET),
    onFailure: (groupId, message) =>
      setFailureOverrides((old) => {
        const next = new Map(old);
        next.set(groupId, message);
        return next;
      }),
    // No reload of its own: a run's end grows the section's change count, which reloads the shown view.
  });

  // One reference context and one set of plan caches per run: probes and boards are shared.
  const submissionSetFor = () => {
    const byId = new Map(groups.map((group) => [group.id, group]));
    const record = { ...(project ?? {}), id: projectId, projectPath: project?.projectPath };
    let context: ReturnType<typeof loadReferenceContext> | null = null;
    const caches = createPlanCaches();
    return async (clipGroup: { id: string }, options: { previousTailFrame: string; reserveTailFrameSlot: boolean }) => {
      const group = byId.get(clipGroup.id);
      if (!group) throw new Error(clipGroup.id);
      context ??= loadReferenceContext(projectId, ProjectsApi, projectModifiedTimeReader(record));
      const loadedContext = await context;
      return buildSubmissionSet(record, group, model, loadedContext.index, {
        previousTailFrame: options.previousTailFrame,
        reserveTailFrameSlot: options.reserveTailFrameSlot,
        caches,
        pick,
        systemNarrators: loadedContext.systemNarrators,
        promptForReferences: (prompt, references, choose) => rebuildReferenceLine(prompt, references as unknown as Record<string, unknown>[], choose),
      });
    };
  };

  // Groups whose shots name a reference without a file are left out of a run.
  const missingReferencesFor = () => {
    const byId = new Map(groups.map((group) => [group.id, group]));
    const record = { ...(project ?? {}), id: projectId, projectPath: project?.projectPath };
    let context: ReturnType<typeof loadReferenceContext> | null = null;
    return async (clipGroup: { id: string }) => {
      const group = byId.get(clipGroup.id);
      if (!group) return [];
      context ??= loadReferenceContext(projectId, ProjectsApi, projectModifiedTimeReader(record));
      return missingReferenceLines(record, group, await context, pick);
    };
  };

  const partStates = [...(loaded?.partStates.values() ?? [])];
  const unconfirmedParts = loaded?.unconfirmedParts ?? [];
  // Parts confirmed for another profile can be neither generated nor regenerated.
  const profileMismatchParts = partStates.filter((part) => part.confirmed && confirmedProfileMismatch(part.entry.confirmedProfileId, profileId)).map((part) => part.partNum);
  // Generation has its own episode choice over the confirmed parts.
  const generationParts = chosenEpisodes(loaded?.confirmedParts ?? [], generationChoice);
  const mismatchedParts = profileMismatchParts.filter((part) => generationParts.includes(part));
  const targetGroups = groups.filter((group) => generationParts.includes(group.partNum));

  const start = () => {
    if (mismatchedParts.length) {
      toast.warning(pick(`${mismatchedParts.map(episodeLabel).join("、")} 的已确认分组不匹配当前视频模型，请重新分组并确认后再生成视频。`, `${mismatchedParts.map(episodeLabel).join(", ")} confirmed groups do not match the selected video model. Regroup and confirm before generating videos.`));
      return;
    }
    void generateClips(env(), targetGroups);
  };

  const playGroup = async (group: ShownGroup, fromStart: boolean) => {
    const items = partPlaylist(project, groups, group.partNum);
    if (!items.length) {
      toast.error(pick(`${episodeLabel(group.partNum)} 暂无可播放视频`, `${episodeLabel(group.partNum)} has no playable video`));
      return;
    }
    const index = fromStart ? 0 : Math.max(0, items.findIndex((item) => item.groupId === group.id));
    const entry = (item: (typeof items)[number]) => ({ source: item.source, isLocalFile: true, localPath: item.source, title: item.title });
    try {
      await openVideoPlayerWindow({ ...entry(items[index]), playlistItems: items.map(entry), currentIndex: index, autoAdvance: false });
    } catch (error) {
      toast.error(fromStart ? pick(`打开分片播放失败：${describeError(error)}`, `Failed to play episode: ${describeError(error)}`) : pick(`打开视频预览失败：${describeError(error)}`, `Failed to open video preview: ${describeError(error)}`));
    }
  };

  const openFolder = async () => {
    const folder = buildAbsoluteProjectPath(project, "output/videos");
    if (!folder) {
      toast.error(pick("项目目录未就绪", "Project folder is not ready"));
      return;
    }
    try {
      await ProjectsApi.openLocalPath(folder);
    } catch (error) {
      toast.error(describeError(error));
    }
  };

  const confirmPending = () => {
    const current = pending;
    setPending(null);
    if (!current) return;
    const run = env();
    if (current.kind === "stop") stopGeneration(run);
    else if (current.kind === "regenerate") void regenerateGroup(run, current.group, groups);
    else void smartEraseGroup(run, current.group);
  };

  const pendingDialog = (() => {
    if (!pending) return null;
    if (pending.kind === "stop") {
      return {
        title: pick("是否确定停止视频生成?", "Are you sure you want to stop video generation?"),
        message: pick(
          "停止后，您可以立刻修改参数并重新发起生成。但由于当前任务已提交至云端进行处理，无法撤销，本次已扣除的积分将无法退回。",
          "After stopping, you can modify parameters and start generation again immediately. However, because the current task has already been submitted to the cloud for processing, it cannot be revoked, and the credits deducted for this run cannot be refunded.",
        ),
      };
    }
    if (pending.kind === "regenerate") {
      return {
        title: pick("重新生成视频", "Regenerate video"),
        message: pick(
          `确认重新生成 ${pending.group.title} 吗？\n当前已有视频不会直接覆盖，新结果保存前会先把旧版本归档到同目录下的 history 文件夹。`,
          `Regenerate ${pending.group.title}?\nExisting videos will not be overwritten directly. Before the new result is saved, old versions will be archived to a history folder in the same directory.`,
        ),
      };
    }
    return {
      title: pick("去字幕", "Remove subtitles"),
      message: pick(
        `确认对 ${pending.group.title} 执行去字幕吗？\n处理完成后将直接覆盖原视频文件。\n生成时间预计 5-10 分钟。`,
        `Remove subtitles from ${pending.group.title}?\nThe original video file will be overwritten when processing completes.\nThis is expected to take 5-10 minutes.`,
      ),
    };
  })();

  const taskLanguage = distributionProfile.uiLanguage.startsWith("en") ? "en" : "zh";
  const groupFiles = () => ({ projectId, project: { ...(project ?? {}), projectPath: project?.projectPath }, profileId: profileId as VideoGroupProfileId, optionKey: model?.key ?? "", pick });
  const partsWithShots = loaded?.partsWithShots ?? [];
  const groupedParts = partStates.map((part) => part.partNum);
  const groupingNote = groupingHeaderNote({ unconfirmedParts, mismatchedParts, regroupParts: loaded?.regroupParts ?? [] }, pick);
  const chooseModel = async (key: string) => {
    setModelKey(key);
    const error = await selectVideoModel(ProjectsApi, projectId, key, pick);
    if (error) toast.error(error);
  };
  const runGrouping = async (parts: number[], skipGrouped: boolean) => {
    const service = await getTaskReferenceService();
    await runAiGrouping(
      {
        store: ProjectsApi,
        service,
        projectId,
        projectCode: toProjectCode(projectId),
        sectionId: section.id,
        profileId,
        taskLanguage,
        skipGrouped,
        pick,
        status: publisherRef.current,
        notify: (kind, text) => toast[kind](text),
        setBusyParts: (list, on) => setGroupingParts(on ? [...list] : []),
        afterWrite: (written) => writeSystemPromptsOfParts(groupFiles(), written.map((entry) => entry.part)),
        // The run's end reloads whichever view is shown (the section's change count).
      },
      parts,
    );
  };
  const restorePrompt = async (groupId: string) => {
    setSavingPrompt(true);
    const error = await restoreSystemPrompt(groupFiles(), groupId).finally(() => setSavingPrompt(false));
    if (error) toast.error(error);
    else {
      markUpdated(groupId);
      reload();
    }
  };

  const modelMissing = modelsLoading || !model;
  const startDisabled = busy || stopPending || modelMissing || mismatchedParts.length > 0 || targetGroups.length === 0;
  const cardState: CardBusyState = { loading, buildingReferences, savingPrompt: savingPrompt || editorBusy, groupingParts, savingParts, repairingParts, generatingIds, erasingIds };
  const partHasClip = (part: number) => groups.some((group) => group.partNum === part && groupClipPath(project, group));
  const tailHelp = pick(
    "尾帧增加连贯功能，会将上一个视频的尾帧作为下一个视频的参考图，生视频流程从按顺序生成变为“每集内(EP01就是第一集)串行，每集之间并行\"。优点：视频衔接更为连贯。缺点：耗时增加，前一个视频生成完，后一个才能生成",
    "Use tail frame continuity: the previous video's final frame is used as the next video's reference image. The video generation workflow changes from simple sequential generation to serial generation within each episode (EP01 means Episode 1), while episodes run in parallel. Benefit: smoother continuity between video clips. Tradeoff: generation takes longer because each next clip can only start after the previous clip is finished.",
  );

  return (
    <div className="flex h-full flex-col gap-4 p-4" data-testid="video-clip-section">
      <section className="flex flex-wrap items-end gap-4 rounded-lg border border-border bg-card p-4">
        <VideoModelPicker options={models} value={model?.key ?? ""} loading={modelsLoading} disabled={isGenerating} pick={pick} onChange={(key) => void chooseModel(key)} />
        <AiGroupingControls
          projectId={projectId}
          sectionId={section.id}
          pick={pick}
          parts={partsWithShots}
          groupedParts={groupedParts}
          generatingParts={generatingParts(runtime)}
          modelLoaded={!modelMissing}
          busy={groupingBusy || groupingParts.length > 0}
          highlightEdit={unconfirmedParts.length > 0}
          note={groupingNote.text}
          onRun={(parts, skip) => void runGrouping(parts, skip)}
          onEditGroups={() => setEditorOpen(true)}
        />
        <div className="flex w-full flex-wrap items-center justify-end gap-3 border-t border-border pt-3 text-xs" data-testid="video-clip-generation">
          <EpisodeChoice pick={pick} parts={loaded?.confirmedParts ?? []} chosen={generationChoice} onChange={setGenerationChoice} testId="video-clip-generation-parts" />
          <label className="flex items-center gap-1">
            <input type="checkbox" checked={settings.skipExisting} onChange={(event) => setSettings({ skipExisting: event.target.checked })} data-testid="video-clip-skip-existing" />
            {pick("跳过已有", "Skip existing")}
          </label>
          {whitelistAllowed ? (
            <label className="flex items-center gap-1">
              <input type="checkbox" checked={settings.autoWhitelist} onChange={(event) => setSettings({ autoWhitelist: event.target.checked })} data-testid="video-clip-auto-whitelist" />
              {pick("资产自动报白", "Auto whitelist assets")}
            </label>
          ) : null}
          <label className="flex items-center gap-1" title={tailHelp}>
            <input type="checkbox" checked={settings.tailFrameContinuity} disabled={isGenerating} onChange={(event) => setSettings({ tailFrameContinuity: event.target.checked })} data-testid="video-clip-tail-frame" />
            {pick("尾帧连续", "Tail-frame continuity")}
          </label>
          {isGenerating && !stopPending ? (
            <Button size="sm" variant="destructive" onClick={() => setPending({ kind: "stop" })} data-testid="video-clip-stop">
              {pick("停止生成", "Stop")}
            </Button>
          ) : (
            <Button size="sm" disabled={startDisabled} onClick={start} data-testid="video-clip-start">
              {stopPending ? <Loader2 className="size-3.5 animate-spin" /> : null}
              {pick("开始生成", "Generate videos")}
            </Button>
          )}
        </div>
      </section>

      <section className="flex flex-col gap-3">
        <header className="flex flex-wrap items-center gap-3">
          <h2 className="text-sm font-semibold">{pick("分组列表", "Group list")}</h2>
          <span className="text-xs text-muted-foreground" data-testid="video-clip-counts">
            {pick(`${groups.length} 个分组｜${generatedCount} 个已生成`, `${countOf(groups.length, "group")} | ${generatedCount} generated`)}
          </span>
          <div className="ml-auto flex gap-2">
            <Button size="sm" variant="outline" onClick={() => void openFolder()}>
              <FolderOpen className="size-3.5" />
              {pick("打开视频文件夹", "Open video folder")}
            </Button>
            <Button size="sm" variant="outline" disabled={loading} onClick={() => void load()} data-testid="video-clip-refresh">
              <RefreshCw className="size-3.5" />
              {pick("刷新", "Refresh")}
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setListCollapsed(!listCollapsed)} aria-expanded={!listCollapsed} data-testid="video-clip-list-toggle">
              {listCollapsed ? <ChevronDown className="size-3.5" /> : <ChevronUp className="size-3.5" />}
              {listCollapsed ? pick("展开", "Expand") : pick("收起", "Collapse")}
            </Button>
          </div>
        </header>
        <div className={cn("flex h-[calc(100vh-12rem)] min-h-96 gap-4", listCollapsed && "hidden")}>
          {loaded ? (
            <GroupListMenu
              menu={menu}
              view={listView}
              pick={pick}
              onChoosePart={(part) => setStoredView(chooseMenuPart(listView, part))}
              onChooseGroup={(part, id) => setStoredView(chooseMenuGroup(listView, part, id))}
            />
          ) : null}
          <div ref={keepScroll} className="min-w-0 flex-1 overflow-y-auto pr-1" data-scroll-preserve-id="video-clip-group-list" data-clip-preview-root data-testid="video-clip-group-list">
            {loading && !loaded ? (
              <div className={CARD_GRID} data-testid="video-clip-loading">
                {PLACEHOLDER_CARDS.map((index) => (
                  // Four cards on a two-column list, six on a three-column one.
                  <div key={index} className={cn("h-80 animate-pulse rounded-lg bg-muted", index >= 4 && "hidden 2xl:block")} data-testid="video-clip-placeholder-card" />
                ))}
              </div>
            ) : listedGroups.length === 0 ? (
              <EmptyState title={emptyGroupListText({ view: listView, groupedParts, unconfirmedParts }, pick)} />
            ) : (
              <div className={CARD_GRID}>
                {listedGroups.map((group) => {
                  const task = runtime?.activeGroupTasks.find((item) => item.groupId === group.id) ?? null;
                  const partBusy = cardBusy(cardState, group);
                  const mismatch = profileMismatchParts.includes(group.partNum);
                  return (
                    <VideoGroupCard
                      key={group.id}
                      group={group}
                      project={project}
                      pick={pick}
                      busy={partBusy}
                      mayEditPrompt={mayEditCardPrompt(cardState, group)}
                      promptJustUpdated={justUpdated === group.id}
                      erasing={erasingIds.has(group.id)}
                      activeTask={task ? { type: task.type, startedAt: task.startedAt } : null}
                      partHasClip={partHasClip(group.partNum)}
                      aspect={aspectOf(project)}
                      mayRegenerate={!modelMissing && !stopPending && !mismatch && !generatingIds.has(group.id) && !loading}
                      onPlay={() => void playGroup(group, false)}
                      onPlayPart={() => void playGroup(group, true)}
                      onEditPrompt={() => setPromptGroupId(group.id)}
                      onRestorePrompt={() => void restorePrompt(group.id)}
                      onSmartErase={() => setPending({ kind: "erase", group })}
                      onRegenerate={() => setPending({ kind: "regenerate", group })}
                      references={<ReferenceStrip plan={plans.get(group.id)} pick={pick} onViewAll={() => setPromptGroupId(group.id)} />}
                    />
                  );
                })}
              </div>
            )}
          </div>
        </div>
      </section>

      {preGeneration.element}
      <GroupEditorDialog
        open={editorOpen}
        projectId={projectId}
        project={project ? { ...project, projectPath: project.projectPath } : null}
        profileId={profileId as VideoGroupProfileId}
        optionKey={model?.key ?? ""}
        pick={pick}
        status={publisherRef.current}
        resolver={() => loadContextResolver(projectId, { ...(project ?? {}), projectPath: project?.projectPath })}
        onClose={() => setEditorOpen(false)}
        onSaved={() => reload()}
        onBusyParts={(parts, on) => setSavingParts(on ? [...parts] : [])}
      />
      {promptGroupId ? (
        <PromptEditorDialog
          open
          projectId={projectId}
          project={project ? { ...project, projectPath: project.projectPath } : null}
          groupId={promptGroupId}
          groupIds={groups.map((group) => group.id)}
          profileId={profileId as VideoGroupProfileId}
          optionKey={model?.key ?? ""}
          allowVideos={profileId !== "minimax-h3-cheap-15s"}
          option={model ? { task_code: model.task_code, profile_id: model.profile_id } : null}
          plan={plans.get(promptGroupId)}
          reserveTailFrameSlot={settings.tailFrameContinuity && groups.some((other) => other.id === promptGroupId && groups.some((g) => g.partNum === other.partNum && g.order < other.order))}
          taskLanguage={taskLanguage}
          pick={pick}
          status={publisherRef.current}
          onNavigate={(id) => setPromptGroupId(id)}
          onClose={() => setPromptGroupId(null)}
          onSaved={(groupId) => {
            markUpdated(groupId);
            reload();
          }}
          onBusy={setEditorBusy}
        />
      ) : null}
      {project?.projectPath ? <LegacyMigrationDialog projectId={projectId} sectionId={section.id} projectPath={project.projectPath} profileId={profileId} status={publisher} onMigrated={reload} /> : null}
      <ConfirmDialog
        isOpen={Boolean(pendingDialog)}
        title={pendingDialog?.title ?? ""}
        message={pendingDialog?.message ?? ""}
        confirmText={pick("确认", "Confirm")}
        cancelText={pick("取消", "Cancel")}
        onConfirm={confirmPending}
        onCancel={() => setPending(null)}
      />
    </div>
  );
}
