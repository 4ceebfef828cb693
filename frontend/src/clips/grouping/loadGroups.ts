// Loading what the video-clip section shows: shots, the groups of every grouped part with their
// prompt fields, and which parts are confirmed under the profile in force.
import { readClipShots, compareClipShots, type ClipShot } from "@/lib/storyboard/clipShots";
import { FAILURE_INDEX_PATH, readClipIndex, readFailureIndex } from "@/lib/storyboard/clipIndices";
import { SCRIPT_FOLDER, storyboardPartOf, videoGroupFileName, videoGroupPromptFileName } from "@/lib/storyboard/files";
import { CLIP_INDEX_PATH, CONFIRMATION_PATH } from "@/lib/storyboard/videoGroupFiles";
import { updateProjectTextFile } from "@/lib/storyboard/fileChain";
import {
  confirmationView,
  partConfirmationState,
  readVideoGroupConfirmation,
  type ConfirmationView,
  type PartConfirmation,
  type VideoGroupConfirmation,
} from "@/lib/storyboard/videoGroupConfirmation";
import { DIRECTOR_NOTES_FILE, DIRECTOR_NOTES_PATH, DIRECTOR_NOTES_UNREADABLE, directorNoteOf, readDirectorNotes, readVideoGroupFile, sortVideoGroups } from "@/lib/storyboard/videoGroupEntries";
import { videoGroupSignature } from "@/lib/storyboard/videoGroupMap";
import type { VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import { isRedrawType } from "@/lib/projectLabels";
import type { JsonObject, PickText } from "@/lib/storyboard/values";
import type { ProjectFileBundle } from "@/lib/api/projectFiles";
import { buildGroupModel, cleanRedrawPromptFile, promptFilePath, promptFileText, readPromptFile, savedChoiceResolver, type GroupReferenceResolver } from "../prompts/promptFiles";
import type { PromptProject } from "../prompts/groupPrompt";
import { effectiveFileProfile } from "./models";
import { blankVideoGroup, type VideoGroup } from "./types";

export interface GroupLoadStore {
  readProjectFileBundle(projectId: string, relativeDirs: string[], relativePaths: string[]): Promise<ProjectFileBundle>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
}

export interface LoadVideoGroupsInput {
  store: GroupLoadStore;
  projectId: string;
  project: PromptProject & { projectPath?: string | null };
  profileId: VideoGroupProfileId;
  optionKey: string;
  pick: PickText;
  /** The reference rules for the loaded shots (the plans' context); the saved choice without one. */
  referenceResolver?: (shots: readonly ClipShot[]) => Promise<GroupReferenceResolver> | GroupReferenceResolver;
  /** Side files the reference rules read, fetched in the same bundle. */
  extraPaths?: string[];
}

export interface PartState {
  partNum: number;
  signature: string;
  entry: PartConfirmation;
  unconfirmed: boolean;
  confirmed: boolean;
}

export interface VideoGroupsLoad {
  shots: ClipShot[];
  /** Every grouped part's groups, confirmed or not. */
  groups: VideoGroup[];
  /** The groups the section shows: those of confirmed parts. */
  shownGroups: VideoGroup[];
  fileProfile: VideoGroupProfileId;
  confirmation: VideoGroupConfirmation;
  view: ConfirmationView;
  partStates: Map<number, PartState>;
  partsWithShots: number[];
  confirmedParts: number[];
  unconfirmedParts: number[];
  regroupParts: number[];
  promptFiles: Map<number, JsonObject>;
  clipIndex: Record<string, string>;
  bundleTexts: Record<string, string>;
}

const isStoryboardFile = (name: string) => /^voice_scenes_out_part\d+\.json$/i.test(name);

export async function loadVideoGroups(input: LoadVideoGroupsInput): Promise<VideoGroupsLoad> {
  const { store, projectId, pick } = input;
  const first = await store.readProjectFileBundle(projectId, [SCRIPT_FOLDER], [CONFIRMATION_PATH]);
  const names = (first.filesByDirectory[SCRIPT_FOLDER] ?? []).filter((name) => /\.json$/i.test(name));
  const confirmationText = first.textByPath[CONFIRMATION_PATH] ?? "";
  const fileProfile = effectiveFileProfile(input.profileId, input.optionKey, confirmationText);

  const storyboardFiles = names.filter(isStoryboardFile);
  const parts = [...new Set(storyboardFiles.map(storyboardPartOf).filter((part) => part > 0))].sort((a, b) => a - b);
  const listed = new Set(names.map((name) => name.toLowerCase()));
  const hasNotes = listed.has(DIRECTOR_NOTES_FILE.toLowerCase());
  const groupPaths = parts.filter((part) => listed.has(videoGroupFileName(part).toLowerCase())).map((part) => `${SCRIPT_FOLDER}/${videoGroupFileName(part)}`);
  const promptPaths = parts.filter((part) => listed.has(videoGroupPromptFileName(part).toLowerCase())).map(promptFilePath);
  const second = await store.readProjectFileBundle(
    projectId,
    [],
    [CLIP_INDEX_PATH, FAILURE_INDEX_PATH, ...(hasNotes ? [DIRECTOR_NOTES_PATH] : []), ...storyboardFiles.map((name) => `${SCRIPT_FOLDER}/${name}`), ...groupPaths, ...promptPaths, ...(input.extraPaths ?? [])],
  );
  const texts = second.textByPath;
  const clipIndex = readClipIndex(texts[CLIP_INDEX_PATH]);
  const failures = readFailureIndex(texts[FAILURE_INDEX_PATH]);
  if (hasNotes && texts[DIRECTOR_NOTES_PATH] === undefined) throw new Error(pick(DIRECTOR_NOTES_UNREADABLE.zh, DIRECTOR_NOTES_UNREADABLE.en));
  const notes = readDirectorNotes(texts[DIRECTOR_NOTES_PATH]);

  const shots: ClipShot[] = [];
  for (const name of storyboardFiles) {
    const text = texts[`${SCRIPT_FOLDER}/${name}`];
    if (text === undefined) throw new Error(pick(`未读取到分镜文件：${name}`, `Storyboard file could not be read: ${name}`));
    shots.push(...readClipShots(name, text, clipIndex));
  }
  shots.sort(compareClipShots);
  const shotById = new Map(shots.map((shot) => [shot.sceneId.toUpperCase(), shot]));
  const partsWithShots = [...new Set(shots.map((shot) => shot.partNum))].sort((a, b) => a - b);

  const confirmation = readVideoGroupConfirmation(confirmationText);
  const stored = confirmationView(confirmation, fileProfile);
  const view: ConfirmationView = { parts: {}, needsRegroupParts: stored.needsRegroupParts };
  const partStates = new Map<number, PartState>();
  const groupTexts = new Map<number, string>();
  for (const part of partsWithShots) {
    const text = texts[`${SCRIPT_FOLDER}/${videoGroupFileName(part)}`];
    if (text === undefined) continue;
    const signature = videoGroupSignature(JSON.parse(text.trim() || "{}"));
    if (!signature) continue;
    const empty: PartConfirmation = { currentSignature: "", currentMode: "", currentProfileId: "", currentGeneratedAt: 0, confirmedSignature: "", confirmedMode: "", confirmedProfileId: "", confirmedGeneratedAt: 0, confirmedAt: 0 };
    const entry = { ...(stored.parts[part] ?? empty), currentSignature: signature };
    view.parts[part] = entry;
    groupTexts.set(part, text);
    partStates.set(part, { partNum: part, signature, entry, ...partConfirmationState(entry) });
  }

  const resolver = input.referenceResolver ? await input.referenceResolver(shots) : savedChoiceResolver;
  const redraw = isRedrawType(input.project.projectType);
  const promptFiles = new Map<number, JsonObject>();
  const groups: VideoGroup[] = [];
  for (const [part, text] of groupTexts) {
    let promptFile = readPromptFile(texts[promptFilePath(part)] ?? "");
    if (redraw) {
      const cleaned = cleanRedrawPromptFile(promptFile);
      if (cleaned.changed) {
        promptFile = cleaned.value;
        // Rewritten on the file's chain from what is on disk now, so a save in between is kept.
        await updateProjectTextFile(store, projectId, promptFilePath(part), (current) => {
          const again = cleanRedrawPromptFile(readPromptFile(current));
          return { text: again.changed ? promptFileText(again.value) : null, result: undefined };
        });
      }
    }
    promptFiles.set(part, promptFile);
    const state = partStates.get(part)!;
    const modeLabel = state.confirmed ? state.entry.confirmedMode || state.entry.currentMode : state.entry.currentMode;
    for (const entry of readVideoGroupFile(videoGroupFileName(part), text)) {
      const scenes = entry.sceneIds.map((id) => shotById.get(id.toUpperCase())).filter((shot): shot is ClipShot => Boolean(shot));
      const base = blankVideoGroup({
        id: entry.id,
        groupKey: entry.groupKey,
        order: entry.order,
        partNum: part,
        sceneIds: scenes.map((shot) => shot.sceneId),
        reason: entry.reason,
        prompt: entry.prompt,
        scenes,
        directorNote: directorNoteOf(notes, part, entry.sceneIds),
        groupModeLabel: modeLabel,
        videoFailureMessage: failures[entry.id]?.errorMessage ?? "",
      });
      groups.push(buildGroupModel(input.project, base, promptFile[entry.groupKey], resolver, pick));
    }
  }
  const sorted = sortVideoGroups(groups);
  const confirmedParts = [...partStates.values()].filter((state) => state.confirmed).map((state) => state.partNum);
  return {
    shots,
    groups: sorted,
    shownGroups: sorted.filter((group) => confirmedParts.includes(group.partNum)),
    fileProfile,
    confirmation,
    view,
    partStates,
    partsWithShots,
    confirmedParts,
    unconfirmedParts: [...partStates.values()].filter((state) => state.unconfirmed).map((state) => state.partNum),
    regroupParts: stored.needsRegroupParts,
    promptFiles,
    clipIndex,
    bundleTexts: texts,
  };
}
