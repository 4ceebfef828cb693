// The prompt file of each part: one saved prompt and reference choice per group key, and the
// prompt fields a group gets from its entry.
import { sendArtifactUpdate } from "@/lib/storyboard/artifacts";
import { SCRIPT_FOLDER, videoGroupPromptFileName } from "@/lib/storyboard/files";
import { onProjectFileChain, readTextOrEmpty, updateProjectTextFile, type ProjectTextStore } from "@/lib/storyboard/fileChain";
import { isObject, textOf, type JsonObject, type PickText } from "@/lib/storyboard/values";
import { storedProjectPath } from "@/lib/storyboard/videoGroupMap";
import type { ProjectFolderHolder } from "@/lib/paths";
import type { ReferenceInfo, VideoGroup } from "../grouping/types";
import { buildSystemPrompt, normalizePrompt, rebuildReferenceLine, type PromptProject } from "./groupPrompt";

export const promptFilePath = (part: number) => `${SCRIPT_FOLDER}/${videoGroupPromptFileName(part)}`;

export function readPromptFile(text: string): JsonObject {
  try {
    const value: unknown = JSON.parse(String(text ?? "").trim() || "{}");
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

/** An entry counts when it is a text, or an object with a prompt or a reference list. */
export function isUsableEntry(entry: unknown): boolean {
  if (typeof entry === "string") return entry.trim().length > 0;
  return isObject(entry) && (textOf(entry.prompt).length > 0 || Array.isArray(entry.reference_asset_infos));
}

const STYLE_LINE = /^\s*(?:画面风格：|visual style:)/i;

/** A prompt without its style lines, for projects that take their look from the source video. */
export function withoutStyleLines(text: string): string {
  return text
    .split("\n")
    .filter((line) => !STYLE_LINE.test(line))
    .join("\n")
    .replace(/\n{3,}/g, "\n\n");
}

/** The file with style lines removed from every prompt; `changed` when anything went. */
export function cleanRedrawPromptFile(file: JsonObject): { value: JsonObject; changed: boolean } {
  let changed = false;
  const value: JsonObject = {};
  for (const [key, entry] of Object.entries(file)) {
    if (typeof entry === "string") {
      const next = withoutStyleLines(entry);
      changed ||= next !== entry;
      value[key] = next;
    } else if (isObject(entry) && typeof entry.prompt === "string") {
      const next = withoutStyleLines(entry.prompt);
      changed ||= next !== entry.prompt;
      value[key] = next === entry.prompt ? entry : { ...entry, prompt: next };
    } else value[key] = entry;
  }
  return { value: changed ? value : file, changed };
}

/** Drops empty keys and empty values; two-space JSON without a trailing newline. */
export function promptFileText(file: JsonObject): string {
  const kept: JsonObject = {};
  for (const [key, entry] of Object.entries(file)) {
    if (!key.trim() || entry === null || entry === undefined) continue;
    if (typeof entry === "string" && !entry.trim()) continue;
    kept[key] = entry;
  }
  return JSON.stringify(kept, null, 2);
}

export interface PromptEntryInput {
  prompt: string;
  references: readonly ReferenceInfo[];
  manual: boolean;
  touched?: boolean;
  project?: ProjectFolderHolder | null;
  now?: number;
}

/** A saved entry: the prompt, the references with project paths, the flags and the time. */
export function promptEntry(input: PromptEntryInput): JsonObject {
  const references = input.references
    .map((reference) => {
      const path = textOf(reference.path);
      const stored = /^https?:\/\//i.test(path) ? path : input.project ? storedProjectPath(input.project, path) || path : path;
      return { ...reference, path: stored };
    })
    .filter((reference) => reference.path);
  const entry: JsonObject = { prompt: input.prompt, reference_asset_infos: references, reference_selection_manual: input.manual };
  if (input.touched) entry.reference_selection_touched = true;
  entry.updated_at = Math.floor((input.now ?? Date.now()) / 1000);
  return entry;
}

async function readCleanPromptFile(store: ProjectTextStore, projectId: string, part: number, redraw: boolean): Promise<JsonObject> {
  const file = readPromptFile(await readTextOrEmpty(store, projectId, promptFilePath(part)));
  return redraw ? cleanRedrawPromptFile(file).value : file;
}

const announcePromptFile = (projectId: string, part: number) => sendArtifactUpdate({ projectId, artifact: "video-groups", changedFiles: [videoGroupPromptFileName(part)] });

/** Replaces a part's prompts file on its chain. */
export async function replacePromptFile(store: ProjectTextStore, projectId: string, part: number, file: JsonObject, announce = true): Promise<void> {
  await updateProjectTextFile(store, projectId, promptFilePath(part), () => ({ text: promptFileText(file), result: undefined }));
  if (announce) announcePromptFile(projectId, part);
}

const promptChainKey = (profileId: string, part: number) => `video-group-prompts/${profileId}/${part}`;

/** Sets one group's entry; saves of one part wait for each other and reread the file. */
export function savePromptEntry(store: ProjectTextStore, projectId: string, profileId: string, part: number, groupKey: string, entry: JsonObject, redraw = false): Promise<JsonObject> {
  return onProjectFileChain(projectId, promptChainKey(profileId, part), () =>
    onProjectFileChain(projectId, promptFilePath(part), async () => {
      const file = await readCleanPromptFile(store, projectId, part, redraw);
      const next = { ...file, [groupKey]: entry };
      await store.writeProjectTextFile(projectId, promptFilePath(part), promptFileText(next));
      return next;
    }),
  );
}

/**
 * One entry per group of each part: the saved one for parts whose entries are kept (when it is
 * usable), else a fresh entry of the system prompt and references. Keys of other groups go.
 */
export async function writeSystemPrompts(
  store: ProjectTextStore,
  projectId: string,
  groupsByPart: ReadonlyMap<number, readonly VideoGroup[]>,
  retainedParts: ReadonlySet<number> = new Set(),
  options: { redraw?: boolean; announce?: boolean; project?: ProjectFolderHolder | null; now?: number } = {},
): Promise<void> {
  for (const [part, groups] of groupsByPart) {
    if (!groups.length) continue;
    await onProjectFileChain(projectId, promptFilePath(part), async () => {
      const existing = retainedParts.has(part) ? await readCleanPromptFile(store, projectId, part, Boolean(options.redraw)) : {};
      const next: JsonObject = {};
      for (const group of groups) {
        const saved = existing[group.groupKey];
        next[group.groupKey] = isUsableEntry(saved)
          ? saved
          : promptEntry({ prompt: group.systemPrompt, references: group.systemReferenceAssetInfos, manual: false, project: options.project, now: options.now });
      }
      await store.writeProjectTextFile(projectId, promptFilePath(part), promptFileText(next));
    });
    if (options.announce ?? true) announcePromptFile(projectId, part);
  }
}

// ---- a group's prompt fields ----------------------------------------------------------------

/** The references of a group as the reference rules see them (supplied by the plans). */
export interface GroupReferenceResolver {
  systemReferences(group: VideoGroup): ReferenceInfo[];
  chosenReferences(group: VideoGroup, entry: unknown): { references: ReferenceInfo[]; manual: boolean };
}

/** Until the reference rules are at hand: no system references, the saved choice as saved. */
export const savedChoiceResolver: GroupReferenceResolver = {
  systemReferences: () => [],
  chosenReferences: (_group, entry) => ({
    references: isObject(entry) && Array.isArray(entry.reference_asset_infos) ? entry.reference_asset_infos.filter(isObject) : [],
    manual: isObject(entry) && (entry.reference_selection_manual === true || entry.referenceSelectionManual === true),
  }),
};

function entryPrompt(entry: unknown): string {
  if (typeof entry === "string") return entry.trim();
  if (isObject(entry)) return typeof entry.prompt === "string" ? entry.prompt : "";
  return entry === undefined || entry === null ? "" : JSON.stringify(entry, null, 2);
}

/** The group with its system prompt, chosen references and the prompt to show and submit. */
export function buildGroupModel(project: PromptProject | null | undefined, group: VideoGroup, entry: unknown, resolver: GroupReferenceResolver, pick: PickText): VideoGroup {
  const usable = isUsableEntry(entry) ? entry : undefined;
  const systemReferences = resolver.systemReferences(group);
  const systemPrompt = buildSystemPrompt(project, group, systemReferences, pick);
  const chosen = resolver.chosenReferences({ ...group, systemReferenceAssetInfos: systemReferences }, usable);
  const prompt = usable === undefined ? "" : rebuildReferenceLine(entryPrompt(usable), chosen.references, pick);
  const promptText = normalizePrompt(prompt, pick) || systemPrompt;
  return {
    ...group,
    systemPrompt,
    systemReferenceAssetInfos: systemReferences,
    promptReferenceAssetInfos: chosen.references,
    promptReferenceSelectionManual: chosen.manual,
    promptText,
    rewrittenPrompt: usable === undefined ? "" : promptText,
    systemRewrittenPrompt: usable === undefined ? "" : promptText,
  };
}
