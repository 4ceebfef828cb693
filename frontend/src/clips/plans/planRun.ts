// Planning the shown groups: every card gets a loading view at once, then its plan; local role
// reference videos the plans need are built in the background first.
import { useEffect, useRef, useState } from "react";
import { ProjectsApi } from "@/lib/api";
import { type ProjectFolderHolder } from "@/lib/paths";
import { episodeLabel, groupTailFrame, LAST_FRAME_INDEX_PATH, readLastFrameIndex, textOf, type LastFrameEntry, type PickText } from "@/lib/storyboard";
import { videoGroupProfile } from "@/lib/storyboard/videoGroupProfile";
import { assetFileIndexFromListings, assetIndexDirectories, addIndexFile, WARDROBE_ROOT, type ModifiedTimeReader } from "../references/assetFileIndex";
import { readSystemNarrators, STEP1_FILE } from "../references/referenceContext";
import type { ReferenceProject, ReferenceShotRef } from "../references/referenceTypes";
import { normalizeReferenceAssetInfos, SUBTYPE_VOICE, type ReferenceAssetInfo } from "../references/referenceInfo";
import { foldRoleVoices, loadablePath, voiceFields, type PlanDisplayItem } from "../referenceTiles/displayItem";
import { projectModifiedTimeReader } from "../references/resolver";
import { MISSING_FOLDER_MESSAGE, buildLocalReferenceVideo, forgetListedBuilds, planLocalReferenceVideos, type BuildMedia, type LocalBuildTask } from "../localReference/localPlan";
import { createPlanCaches, defaultPlanMedia, type PlanMedia } from "./referencePlan";
import { isImageOnlyModel, planGroupReferences, planProfileId, planViewOf, tailFrameReference, type PlanGroup, type PlanModelOption, type VideoGroupReferencePlan } from "./submission";
import { submissionReferences } from "../references/submissionReferences";

export interface PlanRunStore {
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
  readProjectFileBundle(projectId: string, relativeDirs: string[], relativePaths: string[]): Promise<{ filesByDirectory: Record<string, string[]>; textByPath: Record<string, string> }>;
}

export interface PlanRunInput {
  projectId: string;
  project: ReferenceProject & { id?: string };
  groups: readonly PlanGroup[];
  option: PlanModelOption | null | undefined;
  tailFrameContinuity: boolean;
  pick: PickText;
  store?: PlanRunStore;
  media?: PlanMedia;
  buildMedia?: BuildMedia;
  timeOf?: ModifiedTimeReader;
  /** Views as they arrive (a group's plan may come before the others'). */
  onPlan?(groupId: string, plan: VideoGroupReferencePlan): void;
  /** False once a newer run started; this one then stops reporting. */
  isCurrent?(): boolean;
  /** True while local reference videos are built for the plans, false once they are done. */
  onBuilding?(on: boolean): void;
}

// A local build that failed stays failed for the section until a plan asks for another build.
const failedBuilds = new Map<string, string>();

function shotReferences(group: PlanGroup): ReferenceAssetInfo[] {
  const refs: Record<string, unknown>[] = [];
  for (const shot of group.scenes) {
    for (const ref of (shot.assetRefs ?? []) as readonly ReferenceShotRef[]) {
      const path = ref.paths?.[0];
      if (path) refs.push({ kind: ref.kind, name: ref.name, path, media_type: ref.mediaType, reference_subtype: ref.referenceSubtype });
    }
  }
  return normalizeReferenceAssetInfos(refs);
}

/** The view a card shows while its plan runs: its chosen references, else its shots' own. */
export function loadingPlan(group: PlanGroup, project: ProjectFolderHolder | null = null): VideoGroupReferencePlan {
  // Stored paths are project-relative; a picture loads from its absolute path.
  const absolute = (path: string) => loadablePath(project, path);
  const chosen = normalizeReferenceAssetInfos(group.promptReferenceAssetInfos);
  const useChosen = group.promptReferenceSelectionManual || chosen.length > 0;
  const refs = useChosen ? chosen : shotReferences(group);
  const items = refs.map((ref): PlanDisplayItem => {
    const voice = ref.media_type === "audio" && ref.reference_subtype === SUBTYPE_VOICE;
    return {
      key: `${ref.media_type}:${ref.path}`,
      info: ref,
      name: ref.name,
      mediaType: ref.media_type,
      path: ref.path,
      previewPaths: ref.media_type === "image" ? [absolute(ref.path)] : [],
      openPath: absolute(ref.path),
      ...(voice ? voiceFields(ref, absolute(ref.path)) : {}),
    };
  });
  return {
    status: "loading",
    adoptedReferenceAssets: useChosen ? foldRoleVoices(items) : items,
    unadoptedReferenceAssets: [],
    adoptedReferenceAssetInfos: refs,
    unadoptedReferenceAssetInfos: [],
    fixedImageReferenceCount: 0,
    errorMessage: "",
  };
}

/** The previous group of the same part (the next lower order). */
function previousGroupOf(group: PlanGroup, groups: readonly PlanGroup[]): PlanGroup | undefined {
  let previous: PlanGroup | undefined;
  for (const other of groups) {
    if (other.partNum !== group.partNum || other.order >= group.order) continue;
    if (!previous || other.order > previous.order) previous = other;
  }
  return previous;
}

function tailEntryOf(index: Record<string, LastFrameEntry>, group: PlanGroup): LastFrameEntry | undefined {
  return index[group.id] ?? index[`${episodeLabel(group.partNum)}-${group.groupKey}`];
}

async function readPlanFiles(input: PlanRunInput, store: PlanRunStore) {
  const folders = await store.listProjectDirectories(input.projectId, WARDROBE_ROOT).catch(() => [] as string[]);
  const dirs = assetIndexDirectories(Array.isArray(folders) ? folders : []);
  const bundle = await store.readProjectFileBundle(input.projectId, dirs, [STEP1_FILE, ...(input.tailFrameContinuity ? [LAST_FRAME_INDEX_PATH] : [])]);
  const index = await assetFileIndexFromListings(bundle?.filesByDirectory ?? {}, dirs, input.timeOf ?? projectModifiedTimeReader(input.project));
  return {
    index,
    narrators: readSystemNarrators(bundle?.textByPath?.[STEP1_FILE]),
    lastFrames: input.tailFrameContinuity ? readLastFrameIndex(bundle?.textByPath?.[LAST_FRAME_INDEX_PATH]) : {},
  };
}

/** Plans every shown group of one run; answers the views by group id. */
export async function planShownGroups(input: PlanRunInput): Promise<Map<string, VideoGroupReferencePlan>> {
  const store = input.store ?? ProjectsApi;
  const media = input.media ?? defaultPlanMedia;
  const current = input.isCurrent ?? (() => true);
  const { project, groups, option, pick } = input;
  const views = new Map<string, VideoGroupReferencePlan>();
  const report = (id: string, plan: VideoGroupReferencePlan) => {
    views.set(id, plan);
    if (current()) input.onPlan?.(id, plan);
  };
  groups.forEach((group) => report(group.id, loadingPlan(group, project)));

  const { index, narrators, lastFrames } = await readPlanFiles(input, store);
  const caches = createPlanCaches();
  const profileId = planProfileId(option);
  const profile = videoGroupProfile(profileId);

  // Local reference videos first, for the groups the user did not choose by hand.
  const buildErrors = new Map<string, string>();
  if (!isImageOnlyModel(option) && profile.maxVideos > 0) {
    const automatic = groups.filter((group) => !group.promptReferenceSelectionManual);
    const imageLimitByGroupId: Record<string, number> = {};
    for (const group of automatic) if (input.tailFrameContinuity && previousGroupOf(group, groups)) imageLimitByGroupId[group.id] = profile.maxImages - 1;
    let tasks: LocalBuildTask[] = [];
    try {
      tasks = (await planLocalReferenceVideos({ project, groups: automatic, allShots: groups.flatMap((group) => group.scenes), index, imageLimitByGroupId, profileId, media, caches, pick })).tasks;
    } catch {
      // A group no build can free keeps its limit message from its plan.
    }
    const missing = pick(MISSING_FOLDER_MESSAGE.zh, MISSING_FOLDER_MESSAGE.en);
    const building = tasks.length > 0;
    if (building) input.onBuilding?.(true);
    try {
      for (const task of tasks) {
        const key = `${String(project.projectPath)}\n${task.outputRelativePath.toLowerCase()}`;
        const remembered = failedBuilds.get(key);
        if (remembered !== undefined) {
          task.affectedGroupIds.forEach((id) => buildErrors.set(id, remembered));
          continue;
        }
        try {
          await buildLocalReferenceVideo({ project, task, missingFolderMessage: missing, media: input.buildMedia });
          addIndexFile(index, task.outputRelativePath);
          addIndexFile(index, task.thumbnailRelativePath);
        } catch (error) {
          const text = pick(`本地角色参考视频合成失败：${errorText(error)}`, `Local character reference video synthesis failed: ${errorText(error)}`);
          failedBuilds.set(key, text);
          task.affectedGroupIds.forEach((id) => buildErrors.set(id, text));
        }
      }
    } finally {
      if (building) input.onBuilding?.(false);
    }
    forgetListedBuilds(project, index);
  }
  if (!current()) return views;

  await Promise.all(
    groups.map(async (group) => {
      const previous = previousGroupOf(group, groups);
      const tail = input.tailFrameContinuity && previous ? groupTailFrame(tailEntryOf(lastFrames, previous), project) : "";
      const reserve = input.tailFrameContinuity && Boolean(previous) && !tail;
      let view: Omit<VideoGroupReferencePlan, "status">;
      try {
        view = await planGroupReferences({ project, group, option, index, previousTailFrame: tail, reserveTailFrameSlot: reserve, caches, media, pick, systemNarrators: narrators });
      } catch (error) {
        const refs = submissionReferences(project, group);
        view = planViewOf(project, group, index, tail ? normalizeReferenceAssetInfos([...refs, tailFrameReference(tail)]) : refs, errorText(error), reserve);
        view.fixedImageReferenceCount = tail || reserve ? 1 : 0;
      }
      const buildError = buildErrors.get(group.id);
      if (buildError) view = { ...view, errorMessage: buildError };
      report(group.id, { ...view, status: view.errorMessage ? "error" : "ready" });
    }),
  );
  return views;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return textOf(error) || String(error);
}

/** Forgets the remembered failures of builds (a new plan asks for them again). */
export const clearFailedBuilds = () => failedBuilds.clear();

// About a frame: plans finished within it are rendered in one go.
const PLAN_BATCH_MS = 16;

export interface UsePlansInput extends Omit<PlanRunInput, "onPlan" | "isCurrent" | "onBuilding"> {
  enabled?: boolean;
}

export interface GroupReferencePlans {
  plans: Map<string, VideoGroupReferencePlan>;
  /** Local reference videos are being built for the current run. */
  building: boolean;
}

/** The plan view of every shown group; a newer run makes the older one's answers void. */
export function useGroupReferencePlans(input: UsePlansInput): GroupReferencePlans {
  const [plans, setPlans] = useState<Map<string, VideoGroupReferencePlan>>(new Map());
  const [building, setBuilding] = useState(false);
  const run = useRef(0);
  const inputRef = useRef(input);
  inputRef.current = input;
  const groupsKey = input.groups.map((group) => `${group.id}:${group.sceneIds.join(",")}:${JSON.stringify(group.promptReferenceAssetInfos ?? [])}:${group.promptReferenceSelectionManual ? 1 : 0}`).join("|");
  const optionKey = `${textOf(input.option?.task_code)}:${textOf(input.option?.profile_id)}`;
  useEffect(() => {
    if (input.enabled === false) return;
    const number = ++run.current;
    setPlans(new Map());
    setBuilding(false);
    // Finished plans arrive one by one as their probes answer; each would render the whole section
    // again, so those of one moment are shown together. Loading views are shown at once.
    let finished = new Map<string, VideoGroupReferencePlan>();
    let flush: ReturnType<typeof setTimeout> | undefined;
    const show = () => {
      flush = undefined;
      const batch = finished;
      finished = new Map();
      if (number !== run.current || !batch.size) return;
      setPlans((old) => {
        const next = new Map(old);
        for (const [id, plan] of batch) next.set(id, plan);
        return next;
      });
    };
    void planShownGroups({
      ...inputRef.current,
      isCurrent: () => number === run.current,
      onPlan: (id, plan) => {
        if (plan.status === "loading") {
          setPlans((old) => new Map(old).set(id, plan));
          return;
        }
        finished.set(id, plan);
        flush ??= setTimeout(show, PLAN_BATCH_MS);
      },
      onBuilding: (on) => {
        if (number === run.current) setBuilding(on);
      },
    }).catch(() => {});
    return () => {
      run.current += 1;
      clearTimeout(flush);
    };
  }, [groupsKey, optionKey, input.tailFrameContinuity, input.projectId, input.project.projectPath, input.enabled]);
  return { plans, building };
}

