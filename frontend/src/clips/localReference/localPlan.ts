// Short role reference videos made on this machine from a role's picture and voice, for groups
// that hold more voices or pictures than the model takes. Nothing here spends credits.
import { sha1 } from "@noble/hashes/legacy";
import { bytesToHex, utf8ToBytes } from "@noble/hashes/utils";
import { mediaApi } from "@/lib/api";
import { characterLocalReferenceThumbnailPath, characterLocalReferenceVideoPath, wardrobeReferenceThumbnailPath, wardrobeReferenceVideoPath } from "@/lib/assets/mediaFiles";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import { chineseCollator, nameKey, type PickText } from "@/lib/storyboard";
import { videoGroupProfile } from "@/lib/storyboard/videoGroupProfile";
import { groupTitle } from "../grouping/labels";
import type { VideoGroup } from "../grouping/types";
import { findMainPicture, findTurnaround, findVoiceFile, indexHasFile, type AssetFileIndex } from "../references/assetFileIndex";
import { groupRoleNames, shotSpeaker } from "../references/speakers";
import { submissionReferences } from "../references/submissionReferences";
import type { ReferenceProject, ReferenceShot } from "../references/referenceTypes";
import { isWardrobeReference, parseWardrobeName, roleKeyOf, wardrobeNameOf, type ReferenceAssetInfo } from "../references/referenceInfo";
import {
  DURATION_TOLERANCE,
  applyRoleConversion,
  conversionOptions,
  count,
  createPlanCaches,
  defaultPlanMedia,
  plannedBoardSavings,
  probeDuration,
  roleVisual,
  rolesWith,
  type PlanCaches,
  type PlanMedia,
} from "../plans/referencePlan";
import type { PlanGroup } from "../plans/submission";

export const LOCAL_VIDEO_SECONDS = 4;

export type LocalBuildStatus = "pending" | "running" | "success" | "error" | "cancelled";

export interface LocalBuildTask {
  id: string;
  kind: "character" | "wardrobe";
  roleName: string;
  displayName: string;
  imagePath: string;
  audioPath: string;
  outputRelativePath: string;
  thumbnailRelativePath: string;
  affectedGroupIds: string[];
  affectedGroupLabels: string[];
  speakingSceneCount: number;
  status: LocalBuildStatus;
  errorMessage: string;
}

export interface AffectedGroup {
  groupId: string;
  label: string;
  originalAudioCount: number;
  finalAudioCount: number;
  originalImageCount: number;
  finalImageCount: number;
  maxImageCount: number;
  taskIds: string[];
}

export interface LocalPreparation {
  tasks: LocalBuildTask[];
  affectedGroups: AffectedGroup[];
}

export interface LocalPlanInput {
  project: ReferenceProject;
  groups: readonly PlanGroup[];
  allShots: readonly ReferenceShot[];
  index: AssetFileIndex;
  imageLimitByGroupId?: Readonly<Record<string, number>>;
  profileId?: string;
  media?: PlanMedia;
  caches?: PlanCaches;
  pick: PickText;
}

/** A group's title as its card shows it. */
export function titleOfGroup(group: PlanGroup, pick: PickText): string {
  const scenes = group.scenes.map((shot) => ({ ...shot, title: shot.sceneId, duration: Number(shot.duration) || 0 }));
  return groupTitle({ partNum: group.partNum, order: group.order, sceneIds: [...group.sceneIds], scenes } as unknown as VideoGroup, pick);
}

/** Speaking shots per role over the whole project, each shot judged by its own roles. */
export function speakingShotCounts(shots: readonly ReferenceShot[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const shot of shots) {
    const speaker = shotSpeaker(shot, groupRoleNames([shot]), []);
    if (speaker) counts.set(nameKey(speaker), (counts.get(nameKey(speaker)) ?? 0) + 1);
  }
  return counts;
}

export const localTaskId = (candidateKey: string) => `local-reference-${bytesToHex(sha1(utf8ToBytes(candidateKey))).slice(0, 12)}`;

interface GroupWork {
  group: PlanGroup;
  title: string;
  refs: ReferenceAssetInfo[];
  limit: number;
  videoSeconds: number;
  originalAudio: number;
  originalImage: number;
  taskIds: string[];
}

interface Candidate {
  key: string;
  kind: "character" | "wardrobe";
  role: string;
  displayName: string;
  imagePath: string;
  audioPath: string;
  output: string;
  thumbnail: string;
  works: GroupWork[];
}

const byName = (a: string, b: string) => chineseCollator.compare(a, b);

/** Which local reference videos a run needs, and what each affected group becomes with them. */
export async function planLocalReferenceVideos(input: LocalPlanInput): Promise<LocalPreparation> {
  const { project, index, pick } = input;
  const profile = videoGroupProfile(input.profileId ?? "standard-15s");
  const caches = input.caches ?? createPlanCaches();
  const media = input.media ?? defaultPlanMedia;
  const speaking = speakingShotCounts(input.allShots);
  const spoken = (role: string) => speaking.get(nameKey(role)) ?? 0;

  const works: GroupWork[] = [];
  for (const group of input.groups) {
    const refs = submissionReferences(project, group);
    const probes = await Promise.all(refs.filter((ref) => ref.media_type === "video").map((ref) => probeDuration(caches, media, ref.path)));
    const videoSeconds = probes.reduce<number>((total, seconds) => (seconds === null ? Number.POSITIVE_INFINITY : total + seconds), 0);
    works.push({
      group,
      title: titleOfGroup(group, pick),
      refs,
      limit: input.imageLimitByGroupId?.[group.id] ?? profile.maxImages,
      videoSeconds,
      originalAudio: count(refs, "audio"),
      originalImage: count(refs, "image"),
      taskIds: [],
    });
  }
  const audioOver = (work: GroupWork) => count(work.refs, "audio") > profile.maxAudios;
  const finalImages = (work: GroupWork) => count(work.refs, "image") - plannedBoardSavings(work.refs, work.group);
  const isOver = (work: GroupWork) => audioOver(work) || finalImages(work) > work.limit;
  const candidateRoles = (work: GroupWork) => rolesWith(work.refs, audioOver(work) ? "audio" : "image");
  if (!works.some(isOver)) return { tasks: [], affectedGroups: [] };

  // Existing reference videos first; their probes start together.
  const conversion = { project, index, profile, caches, media };
  await Promise.all(works.filter(isOver).map((work) => conversionOptions(work.refs, 0, candidateRoles(work), conversion)));
  for (const work of works) {
    while (isOver(work) && count(work.refs, "video") < profile.maxVideos) {
      const options = await conversionOptions(work.refs, work.videoSeconds, candidateRoles(work), conversion);
      if (!options.length) break;
      options.sort((a, b) => spoken(b.role) - spoken(a.role) || a.seconds - b.seconds || byName(a.role, b.role));
      work.refs = applyRoleConversion(work.refs, options[0]);
      work.videoSeconds += options[0].seconds;
    }
  }

  const tasks: LocalBuildTask[] = [];
  while (works.some(isOver)) {
    const candidates = new Map<string, Candidate>();
    for (const work of works) {
      if (!isOver(work) || count(work.refs, "video") >= profile.maxVideos) continue;
      if (work.videoSeconds + LOCAL_VIDEO_SECONDS > profile.maxVideoDurationSeconds + DURATION_TOLERANCE) continue;
      for (const role of candidateRoles(work)) {
        const visual = roleVisual(work.refs, role);
        const imagePath = visual?.path || buildAbsoluteProjectPath(project, findTurnaround(index, role) ?? findMainPicture(index, role) ?? "");
        const audio = work.refs.find((ref) => ref.kind === "character" && ref.media_type === "audio" && nameKey(roleKeyOf(ref)) === nameKey(role));
        const audioPath = audio?.path || buildAbsoluteProjectPath(project, findVoiceFile(index, role) ?? "");
        if (!imagePath || !audioPath) continue;
        const wardrobe = visual && isWardrobeReference(visual) ? parseWardrobeName(wardrobeNameOf(visual)) : null;
        const output = wardrobe
          ? wardrobeReferenceVideoPath({ name: wardrobe.role, from_sc: wardrobe.from, to_sc: wardrobe.to }, wardrobe.part)
          : characterLocalReferenceVideoPath(role);
        const thumbnail = wardrobe
          ? wardrobeReferenceThumbnailPath({ name: wardrobe.role, from_sc: wardrobe.from, to_sc: wardrobe.to }, wardrobe.part)
          : characterLocalReferenceThumbnailPath(role);
        const kind = wardrobe ? "wardrobe" : "character";
        const key = `${kind}:${output.toLowerCase()}`;
        let candidate = candidates.get(key);
        if (!candidate) {
          candidate = {
            key,
            kind,
            role,
            displayName: wardrobe ? `${role} · ${wardrobe.from}–${wardrobe.to}` : role,
            imagePath,
            audioPath,
            output,
            thumbnail,
            works: [],
          };
          candidates.set(key, candidate);
        }
        if (!candidate.works.includes(work)) candidate.works.push(work);
      }
    }
    const best = [...candidates.values()].sort((a, b) => spoken(b.role) - spoken(a.role) || b.works.length - a.works.length || byName(a.displayName, b.displayName))[0];
    if (!best) {
      const title = works.find(isOver)?.title || pick("当前 GROUP", "The current GROUP");
      throw new Error(
        pick(
          `${title} 的音频或图片参考超过上限，但没有可用于本地合成的角色主图/三视图与音色组合，或视频参考数量与总时长已经达到上限。`,
          `${title} exceeds the audio or image reference limit, but no character portrait/turnaround plus voice is available for local synthesis, or the video reference count/duration limit has already been reached.`,
        ),
      );
    }
    const id = localTaskId(best.key);
    const outputPath = buildAbsoluteProjectPath(project, best.output) || best.output;
    for (const work of best.works) {
      work.refs = applyRoleConversion(work.refs, { role: best.role, visual: roleVisual(work.refs, best.role), path: outputPath });
      work.videoSeconds += LOCAL_VIDEO_SECONDS;
      work.taskIds.push(id);
    }
    tasks.push({
      id,
      kind: best.kind,
      roleName: best.role,
      displayName: best.displayName,
      imagePath: best.imagePath,
      audioPath: best.audioPath,
      outputRelativePath: best.output,
      thumbnailRelativePath: best.thumbnail,
      affectedGroupIds: best.works.map((work) => work.group.id),
      affectedGroupLabels: best.works.map((work) => work.title),
      speakingSceneCount: spoken(best.role),
      status: "pending",
      errorMessage: "",
    });
  }
  const affectedGroups = works
    .filter((work) => work.taskIds.length > 0)
    .map((work) => ({
      groupId: work.group.id,
      label: work.title,
      originalAudioCount: work.originalAudio,
      finalAudioCount: count(work.refs, "audio"),
      originalImageCount: work.originalImage,
      finalImageCount: finalImages(work),
      maxImageCount: work.limit,
      taskIds: work.taskIds,
    }));
  return { tasks, affectedGroups };
}

// ---- building -----------------------------------------------------------------------------------

export interface BuildResult {
  generatedPath: string;
  outputPath: string;
  thumbnailPath: string;
}

export type BuildMedia = Pick<typeof mediaApi, "createReferenceVideoFromImageAndAudio" | "extractFirstFrame">;

const doneBuilds = new Map<string, BuildResult>();
const runningBuilds = new Map<string, Promise<BuildResult>>();

export interface BuildInput {
  project: ReferenceProject;
  task: Pick<LocalBuildTask, "kind" | "imagePath" | "audioPath" | "outputRelativePath" | "thumbnailRelativePath">;
  missingFolderMessage: string;
  media?: BuildMedia;
}

/** Writes the still-picture video with the role's voice, then its first frame as the thumbnail. */
export function buildLocalReferenceVideo(input: BuildInput): Promise<BuildResult> {
  const { project, task } = input;
  const outputPath = buildAbsoluteProjectPath(project, task.outputRelativePath);
  const thumbnailPath = buildAbsoluteProjectPath(project, task.thumbnailRelativePath);
  if (!outputPath || !thumbnailPath) return Promise.reject(new Error(input.missingFolderMessage));
  const key = `${project.projectPath}\n${task.kind}:${outputPath.toLowerCase()}`;
  const done = doneBuilds.get(key);
  if (done) return Promise.resolve(done);
  let running = runningBuilds.get(key);
  if (!running) {
    const media = input.media ?? mediaApi;
    running = (async () => {
      const image = buildAbsoluteProjectPath(project, task.imagePath) || task.imagePath;
      const audio = buildAbsoluteProjectPath(project, task.audioPath) || task.audioPath;
      const written = (await media.createReferenceVideoFromImageAndAudio(image, audio, outputPath, LOCAL_VIDEO_SECONDS)) || outputPath;
      await media.extractFirstFrame(written, thumbnailPath);
      const result = { generatedPath: written, outputPath, thumbnailPath };
      doneBuilds.set(key, result);
      return result;
    })();
    runningBuilds.set(key, running);
    const settled = running;
    void settled.then(
      () => runningBuilds.delete(key),
      () => runningBuilds.delete(key),
    );
  }
  return running;
}

/** Forgets remembered builds whose output the index now lists: the file speaks for itself. */
export function forgetListedBuilds(project: ReferenceProject, index: AssetFileIndex): void {
  const folder = String(project.projectPath ?? "").replace(/[\\/]+$/, "");
  for (const [key, result] of doneBuilds) {
    if (!key.startsWith(`${project.projectPath}\n`)) continue;
    const relative = result.outputPath.startsWith(`${folder}/`) ? result.outputPath.slice(folder.length + 1) : "";
    if (relative && indexHasFile(index, relative)) doneBuilds.delete(key);
  }
}

export const MISSING_FOLDER_MESSAGE = { zh: "项目目录未就绪，无法保存本地参考视频。", en: "The project directory is not ready, so the local reference video cannot be saved." };

// ---- the build loop -----------------------------------------------------------------------------

export interface BuildLoopHooks {
  build(task: LocalBuildTask): Promise<BuildResult>;
  /** The tasks after every change. */
  onChange(tasks: LocalBuildTask[]): void;
  cancelRequested(): boolean;
  /** False once a newer loop took over; this one then stops updating. */
  isCurrent(): boolean;
  onBuilt?(task: LocalBuildTask, result: BuildResult): void;
}

/** Runs the builds one after another; a failure stops the loop, a cancellation the remaining tasks. */
export async function runBuildLoop(initial: readonly LocalBuildTask[], hooks: BuildLoopHooks): Promise<LocalBuildTask[]> {
  let tasks = initial.map((task) => ({ ...task }));
  const update = (id: string, patch: Partial<LocalBuildTask>) => {
    tasks = tasks.map((task) => (task.id === id ? { ...task, ...patch } : task));
    if (hooks.isCurrent()) hooks.onChange(tasks);
  };
  for (const task of initial) {
    if (task.status === "success") continue;
    if (hooks.cancelRequested() || !hooks.isCurrent()) break;
    update(task.id, { status: "running", errorMessage: "" });
    try {
      const result = await hooks.build(task);
      update(task.id, { status: "success", errorMessage: "" });
      if (hooks.isCurrent()) hooks.onBuilt?.(task, result);
    } catch (error) {
      update(task.id, { status: "error", errorMessage: error instanceof Error ? error.message : String(error) });
      break;
    }
  }
  if (hooks.cancelRequested()) {
    for (const task of tasks) if (task.status === "pending") update(task.id, { status: "cancelled" });
  }
  return tasks;
}

/** Every task that is not done goes back to pending, without its error. */
export const resetUnfinished = (tasks: readonly LocalBuildTask[]) =>
  tasks.map((task) => (task.status === "success" ? task : { ...task, status: "pending" as const, errorMessage: "" }));
