// Loading the storyboard section's files and the file effects of editing, inserting and deleting
// shots, with their follow-ups on wardrobe ranges, video groups and the clip index.
import type { StoryboardFiles, StoryboardPages } from "@/lib/api/projectFiles";
import type { ProjectRecord } from "@/lib/api/projects";
import {
  CLIP_INDEX_FILE,
  CONFIRMATION_FILE,
  SCRIPT_FOLDER,
  SCRIPT_PARTS_FOLDER,
  chineseCollator,
  deleteStoryboardShot,
  insertStoryboardShot,
  invalidateVideoGroups,
  isObject,
  mergeFilesRecords,
  parseJsonText,
  storyboardRecordsOf,
  readWardrobeMeta,
  remapClipIndex,
  remapWardrobeRanges,
  resolveStoryboardFile,
  scriptPartOf,
  sendArtifactUpdate,
  storyboardPartOf,
  storyboardShotMap,
  syncGroupPromptShots,
  textOf,
  toJsonFileText,
  updateProjectTextFile,
  updateStoryboardShot,
  videoGroupFileName,
  videoGroupPromptFileName,
  wardrobeFileName,
  type GroupFileStore,
  type JsonObject,
  type ShotRenumbering,
  type StoryboardDraft,
  type StoryboardRecord,
  type WardrobeMeta,
} from "@/lib/storyboard";
import { syncVoiceRequired } from "./voiceSync";

/** The voice-required sync after a storyboard write; its failure only warns. */
export async function voiceSyncAfterWrite(store: SectionStore, projectId: string): Promise<string> {
  try {
    await syncVoiceRequired(store, projectId);
    return "";
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

export interface SectionStore extends GroupFileStore {
  get(projectId: string): Promise<ProjectRecord | null>;
  listProjectTextFiles(projectId: string, relativeDir: string): Promise<string[]>;
  readStoryboardFiles(projectId: string, parts?: number[], pageShots?: number): Promise<StoryboardFiles>;
  readStoryboardPage(projectId: string, token: string, offset: number, limit: number): Promise<{ shots: unknown[] }>;
}

/**
 * Shots per answer: a long part's first cards come with few shots, its later ones in pages read
 * between frames, so neither the bridge nor the page holds one answer of a whole 20,000-shot file.
 */
export interface PageSizes {
  /** Shots of the part shown first that come with the listing. */
  first: number;
  /** Shots of each other part that come with the other parts' answer. */
  rest: number;
  /** Shots of each later page. */
  page: number;
  /** Pages asked for before the first of them is in. */
  ahead: number;
}
export const PAGE_SIZES: PageSizes = { first: 200, rest: 1000, page: 500, ahead: 4 };

export interface StoryboardData {
  project: ProjectRecord | null;
  storyboardFiles: string[];
  wardrobeFiles: string[];
  scriptParts: string[];
  shots: StoryboardRecord[];
  /** The wardrobe suggestion of each storyboard file read so far. */
  suggestions: WardrobeMeta[];
  /** Storyboard files that could not be read as a storyboard. */
  unreadable: string[];
}

export const EMPTY_DATA: StoryboardData = { project: null, storyboardFiles: [], wardrobeFiles: [], scriptParts: [], shots: [], suggestions: [], unreadable: [] };

/** True when a file's value is a storyboard (an empty file is one without shots). */
function readsAsStoryboard(payload: unknown): boolean {
  if (!isObject(payload)) return false;
  const chapters = payload.chapters;
  return chapters === undefined || (Array.isArray(chapters) && chapters.every(isObject));
}

const naturalOrder = (names: string[]) => [...names].sort(chineseCollator.compare);
const isStoryboardFile = (name: string) => /^voice_scenes_out_part\d+\.json$/i.test(name);
const isWardrobeFile = (name: string) => /^wardrobe_part\d+\.json$/i.test(name);
const isScriptPartFile = (name: string) => scriptPartOf(name) > 0;

/** The first reads of a load: the project, the script parts and the script folder with the part most likely shown first. */
export interface FirstReads {
  /** The selected part the reads were started for. */
  selectedPart: number | null;
  /** The script folder's listing and the storyboard of the part guessed to be shown first. */
  first: Promise<StoryboardFiles>;
  listed: Promise<[ProjectRecord | null, string[]]>;
}

/**
 * Starts the first reads of a load; a section asks for them while it renders, before its effects
 * run, so the answers are on their way during its first commit.
 */
export function startFirstReads(store: SectionStore, projectId: string, selectedPart: number | null = null, sizes: PageSizes = PAGE_SIZES): FirstReads {
  // The part shown first is the selected one, else usually part 1: its file comes with the listing
  // rather than after it, and is used only if the listing puts it first.
  const first = store.readStoryboardFiles(projectId, [selectedPart !== null && selectedPart > 0 ? selectedPart : 1], sizes.first);
  first.catch(() => undefined);
  const listed = Promise.all([store.get(projectId), store.listProjectTextFiles(projectId, SCRIPT_PARTS_FOLDER).catch(() => [] as string[])]);
  listed.catch(() => undefined);
  return { selectedPart, first, listed };
}

// First reads started as the section was chosen, for the render that follows. Held only briefly: a
// render that never came leaves reads too old to stand for the files.
const HELD_READS_MS = 1000;
const heldReads = new Map<string, { reads: FirstReads; at: number }>();

/** Holds first reads started ahead of the section's render, under the key the render takes them with. */
export function holdFirstReads(key: string, reads: FirstReads): void {
  heldReads.set(key, { reads, at: Date.now() });
}

/** The first reads held under `key` (once), if started a moment ago. */
export function takeFirstReads(key: string): FirstReads | undefined {
  const held = heldReads.get(key);
  heldReads.delete(key);
  return held && Date.now() - held.at <= HELD_READS_MS ? held.reads : undefined;
}

/**
 * Reads the section's files: the selected part's storyboard first; `onShots` gets the list as soon
 * as a file yields shots, and the answer holds every file.
 */
export async function loadStoryboardData(
  store: SectionStore,
  projectId: string,
  options: {
    selectedPart?: number | null;
    /** Reads already started for this load; used when started for the same selected part. */
    firstReads?: FirstReads;
    /** The project and the listings, once the first shots are shown and the other files asked for. */
    onListed?: (data: StoryboardData) => void;
    onShots?: (data: StoryboardData) => void;
    /** Awaited after `onShots` first shows shots, before the other files are asked for. */
    afterFirstShots?: () => Promise<unknown>;
    isCurrent?: () => boolean;
    pageSizes?: PageSizes;
  } = {},
): Promise<StoryboardData> {
  const selected = options.selectedPart ?? null;
  const sizes = options.pageSizes ?? PAGE_SIZES;
  const isCurrent = options.isCurrent ?? (() => true);
  const early = options.firstReads?.selectedPart === selected ? options.firstReads : undefined;
  const { first, listed } = early ?? startFirstReads(store, projectId, selected, sizes);
  const [[project, partNames], firstFiles] = await Promise.all([listed, first]);
  const scriptNames = firstFiles.scriptFiles;
  const storyboardFiles = naturalOrder(scriptNames.filter(isStoryboardFile));
  const data: StoryboardData = {
    project,
    storyboardFiles,
    wardrobeFiles: naturalOrder(scriptNames.filter(isWardrobeFile)),
    scriptParts: naturalOrder(partNames.filter(isScriptPartFile)),
    shots: [],
    suggestions: [],
    unreadable: [],
  };
  const order = [...storyboardFiles].sort((a, b) => Number(storyboardPartOf(b) === selected) - Number(storyboardPartOf(a) === selected));
  // The files already in, parsed by the host or as their text; each is handed out once, so a
  // 20,000-shot storyboard is not held twice.
  const files = new Map<string, FileSource>();
  const take = (answer: StoryboardFiles) => {
    for (const [name, value] of Object.entries(answer.storyboards)) files.set(name, { value, pages: answer.pages?.[name] });
    for (const [name, text] of Object.entries(answer.texts)) files.set(name, text);
  };
  take(firstFiles);
  // The files still wanted are read in one answer; a file that went missing since the listing
  // fails the load under its own read, as a single read of it would.
  const readAll = async (names: readonly string[]): Promise<FileSource[]> => {
    const wanted = names.filter((name) => !files.has(name));
    if (wanted.length) take(await store.readStoryboardFiles(projectId, [...new Set(wanted.map(storyboardPartOf))], sizes.rest));
    return Promise.all(
      names.map((name) => {
        const source = files.get(name);
        files.delete(name);
        return source ?? store.readProjectTextFile(projectId, `${SCRIPT_FOLDER}/${name}`);
      }),
    );
  };
  // Each file is parsed once for its records and its wardrobe suggestion; a batch is sorted once.
  // A file that is no JSON fails the load under its name; one that parses to no storyboard is
  // named too, not taken for a part without shots.
  const parse = (name: string, source: FileSource): ParsedFile => {
    let payload: unknown;
    try {
      payload = typeof source === "string" ? parseJsonText(source) : source.value;
    } catch (error) {
      throw new Error(`${name}: ${error instanceof Error ? error.message : String(error)}`, { cause: error });
    }
    if (!readsAsStoryboard(payload)) return { name, records: [], suggestion: readWardrobeMeta(storyboardPartOf(name), name, {}), unreadable: true };
    const pages = typeof source === "string" ? undefined : source.pages;
    return { name, records: storyboardRecordsOf(name, payload), suggestion: readWardrobeMeta(storyboardPartOf(name), name, payload), pages };
  };
  // A file's later shots, page by page with the next few on their way (each answer waits for the
  // page's next turn, so one at a time would cost a turn a page); a hold the host no longer has (or
  // a page that fails) reads the file whole instead. Answers false once the load is not current.
  const complete = async (file: ParsedFile): Promise<boolean> => {
    const pages = file.pages;
    if (!pages) return true;
    file.pages = undefined;
    const asked: Promise<{ shots: unknown[] }>[] = [];
    let nextOffset = 0;
    const askMore = () => {
      while (asked.length < sizes.ahead && nextOffset < pages.rest) {
        const answer = store.readStoryboardPage(projectId, pages.token, nextOffset, sizes.page);
        answer.catch(() => undefined);
        asked.push(answer);
        nextOffset += sizes.page;
      }
    };
    const chunks: StoryboardRecord[][] = [file.records];
    try {
      askMore();
      while (asked.length) {
        const answer = await asked.shift()!;
        askMore();
        if (!isCurrent()) return false;
        chunks.push(storyboardRecordsOf(file.name, { chapters: [{ scenes: answer.shots }] }));
      }
      file.records = chunks.flat();
    } catch {
      if (!isCurrent()) return false;
      const whole = parse(file.name, await store.readProjectTextFile(projectId, `${SCRIPT_FOLDER}/${file.name}`));
      Object.assign(file, whole);
    }
    return isCurrent();
  };
  const add = (parsed: readonly ParsedFile[]) => {
    data.shots = mergeFilesRecords(
      data.shots,
      parsed.map(({ name, records }) => [name, records] as const),
    );
    const names = new Set(parsed.map(({ name }) => name));
    data.suggestions = [...data.suggestions.filter((meta) => !names.has(meta.fileName)), ...parsed.map(({ suggestion }) => suggestion)].sort((a, b) => a.partNum - b.partNum);
    for (const file of parsed) if (file.unreadable) data.unreadable = [...data.unreadable, file.name];
  };
  // Files are taken one by one until one yields shots (usually the first, already in).
  // A file whose first page was shown and whose later shots are still to come.
  const paged: ParsedFile[] = [];
  let next = 0;
  while (next < order.length && data.shots.length === 0) {
    if (!isCurrent()) return data;
    const [source] = await readAll([order[next]]);
    const parsed = parse(order[next], source);
    add([parsed]);
    if (parsed.pages) paged.push(parsed);
    next += 1;
  }
  // The other parts come in one answer, asked for before the first shots are shown: the host reads
  // them while the page renders, and its answer is the longest one of the load. The batch is parsed
  // and sorted once.
  const rest = order.slice(next);
  const restFiles = readAll(rest);
  restFiles.catch(() => undefined);
  if (data.shots.length) {
    options.onShots?.({ ...data });
    // The page handles every answer that waits before it paints: the smaller reads (pictures,
    // later pages) are asked for once the first shots are out.
    await options.afterFirstShots?.();
    if (!isCurrent()) return data;
  }
  options.onListed?.({ ...data });
  for (const file of paged) if (!(await complete(file))) return data;
  const restParsed = (await restFiles).map((source, i) => parse(rest[i], source));
  for (const file of restParsed) if (!(await complete(file))) return data;
  if (!isCurrent()) return data;
  add([...paged, ...restParsed]);
  return data;
}

/** A storyboard as the host parsed it (with its held later shots, if any), or its text. */
type FileSource = { value: unknown; pages?: StoryboardPages } | string;

interface ParsedFile {
  name: string;
  records: StoryboardRecord[];
  suggestion: WardrobeMeta;
  unreadable?: boolean;
  /** The later shots still held by the host; `records` holds only the first ones until read. */
  pages?: StoryboardPages;
}


// ---- saving one shot ----------------------------------------------------------------------

function groupShotList(entry: unknown): string[] {
  const source = isObject(entry) ? (entry.group ?? entry.scenes ?? entry.scene_ids ?? entry.items) : entry;
  const list = Array.isArray(source) ? source.map((item) => textOf(item)) : typeof source === "string" ? source.split(/[、,，\s]+/) : [];
  return list.map((id) => id.trim().toUpperCase()).filter(Boolean);
}

/** Group key to shot ids of a group file in object or array form. */
export function readGroupShots(text: string): Map<string, string[]> {
  const groups = new Map<string, string[]>();
  let value: unknown;
  try {
    value = parseJsonText(text);
  } catch {
    return groups;
  }
  const entries: [string, unknown][] = Array.isArray(value) ? value.map((entry, index) => [String(index + 1), entry]) : isObject(value) ? Object.entries(value) : [];
  for (const [key, entry] of entries) {
    const shots = groupShotList(entry);
    if (shots.length) groups.set(key.trim(), shots);
  }
  return groups;
}

/** Brings the group prompts that embed the shot in step with the written storyboard; answers the changed file. */
export async function patchGroupPromptsForShot(store: SectionStore, projectId: string, part: number, sceneId: string, payload: unknown): Promise<string[]> {
  let groupText = "";
  try {
    groupText = await store.readProjectTextFile(projectId, `${SCRIPT_FOLDER}/${videoGroupFileName(part)}`);
  } catch {
    return [];
  }
  const wanted = sceneId.trim().toUpperCase();
  const groups = [...readGroupShots(groupText)].filter(([, shots]) => shots.includes(wanted));
  if (!groups.length) return [];
  const shots = storyboardShotMap(payload, part);
  const promptName = videoGroupPromptFileName(part);
  const changed = await updateProjectTextFile(store, projectId, `${SCRIPT_FOLDER}/${promptName}`, (text) => {
    let prompts: unknown;
    try {
      prompts = parseJsonText(text);
    } catch {
      return { text: null, result: false };
    }
    if (!text.trim() || !isObject(prompts)) return { text: null, result: false };
    let any = false;
    for (const [key, shotIds] of groups) {
      if (!(key in prompts)) continue;
      const sync = syncGroupPromptShots(prompts[key], shotIds, shots);
      if (sync.changed) {
        prompts[key] = sync.value;
        any = true;
      }
    }
    return { text: any ? toJsonFileText(prompts) : null, result: any };
  });
  return changed ? [promptName] : [];
}

export interface SaveResult {
  fileName: string;
  promptFiles: string[];
  voiceSyncError?: string;
}

export async function saveShot(store: SectionStore, projectId: string, shot: Pick<StoryboardRecord, "partNum" | "sceneId">, draft: StoryboardDraft): Promise<SaveResult> {
  const fileName = await resolveStoryboardFile(store, projectId, shot.partNum);
  const payload = await updateProjectTextFile(
    store,
    projectId,
    `${SCRIPT_FOLDER}/${fileName}`,
    (text) => {
      const next = updateStoryboardShot(text, shot.partNum, shot.sceneId, draft, true);
      return { text: toJsonFileText(next), result: next };
    },
    true,
  );
  const voiceSyncError = await voiceSyncAfterWrite(store, projectId);
  const promptFiles = await patchGroupPromptsForShot(store, projectId, shot.partNum, shot.sceneId, payload);
  sendArtifactUpdate({ projectId, artifact: "storyboard", changedFiles: [fileName] });
  if (promptFiles.length) sendArtifactUpdate({ projectId, artifact: "video-groups", changedFiles: promptFiles });
  return voiceSyncError ? { fileName, promptFiles, voiceSyncError } : { fileName, promptFiles };
}

// ---- inserting and deleting ---------------------------------------------------------------

export interface RenumberResult {
  fileName: string;
  newSceneId?: string;
  wardrobeUpdated: number;
  wardrobeRemoved: number;
  deletedGroupFiles: string[];
  clipIndexChanged: boolean;
  voiceSyncError?: string;
}

async function followRenumbering(store: SectionStore, projectId: string, part: number, fileName: string, renumbering: ShotRenumbering): Promise<Omit<RenumberResult, "fileName" | "newSceneId">> {
  const voiceSyncError = await voiceSyncAfterWrite(store, projectId);
  const wardrobeName = wardrobeFileName(part);
  const wardrobe = await updateProjectTextFile(store, projectId, `${SCRIPT_FOLDER}/${wardrobeName}`, (text) => {
    if (!text.trim()) return { text: null, result: { changed: false, updatedCount: 0, removedCount: 0 } };
    let remap;
    try {
      remap = remapWardrobeRanges(text, part, renumbering.oldSceneIds, renumbering.sceneIdMapping);
    } catch {
      return { text: null, result: { changed: false, updatedCount: 0, removedCount: 0 } };
    }
    return { text: remap.changed ? toJsonFileText(remap.payload) : null, result: remap };
  });
  const invalidation = await invalidateVideoGroups(store, projectId, part);
  const clipIndexChanged = await remapClipIndex(store, projectId, renumbering.oldSceneIds, renumbering.sceneIdMapping);
  sendArtifactUpdate({ projectId, artifact: "storyboard", changedFiles: wardrobe.changed ? [fileName, wardrobeName] : [fileName] });
  const groupFiles = [...invalidation.deletedFiles, CONFIRMATION_FILE];
  if (clipIndexChanged) groupFiles.push(CLIP_INDEX_FILE);
  sendArtifactUpdate({ projectId, artifact: "video-groups", changedFiles: groupFiles });
  return {
    wardrobeUpdated: wardrobe.updatedCount,
    wardrobeRemoved: wardrobe.removedCount,
    deletedGroupFiles: invalidation.deletedFiles,
    clipIndexChanged,
    ...(voiceSyncError ? { voiceSyncError } : {}),
  };
}

export async function insertShot(
  store: SectionStore,
  projectId: string,
  anchor: Pick<StoryboardRecord, "partNum" | "sceneId">,
  before: boolean,
  draft: StoryboardDraft,
): Promise<RenumberResult> {
  const part = anchor.partNum;
  const fileName = await resolveStoryboardFile(store, projectId, part);
  const renumbering = await updateProjectTextFile(
    store,
    projectId,
    `${SCRIPT_FOLDER}/${fileName}`,
    (text) => {
      const result = insertStoryboardShot(text, part, anchor.sceneId, before, draft, true);
      return { text: toJsonFileText(result.payload), result };
    },
    true,
  );
  const follow = await followRenumbering(store, projectId, part, fileName, renumbering);
  return { fileName, newSceneId: renumbering.newSceneId, ...follow };
}

export async function deleteShot(store: SectionStore, projectId: string, shot: Pick<StoryboardRecord, "partNum" | "sceneId">): Promise<RenumberResult> {
  const part = shot.partNum;
  const fileName = await resolveStoryboardFile(store, projectId, part);
  const renumbering = await updateProjectTextFile(
    store,
    projectId,
    `${SCRIPT_FOLDER}/${fileName}`,
    (text) => {
      const result = deleteStoryboardShot(text, part, shot.sceneId);
      return { text: toJsonFileText(result.payload), result };
    },
    true,
  );
  const follow = await followRenumbering(store, projectId, part, fileName, renumbering);
  return { fileName, ...follow };
}

/** The status detail of an insertion or deletion. */
export function renumberDetail(result: RenumberResult, english: boolean): string {
  const changed = result.wardrobeUpdated + result.wardrobeRemoved > 0;
  if (!changed) return result.fileName;
  return english
    ? `${result.fileName} | synced ${result.wardrobeUpdated} wardrobe ranges; removed ${result.wardrobeRemoved} invalid wardrobe entries`
    : `${result.fileName}｜已同步 ${result.wardrobeUpdated} 个换装范围，移除 ${result.wardrobeRemoved} 个失效换装条目`;
}

/** The id a new shot gets before it is written: its position among the part's listed shots. */
export function pendingShotId(listed: readonly StoryboardRecord[], anchor: StoryboardRecord, before: boolean): string {
  const ofPart = listed.filter((shot) => shot.partNum === anchor.partNum);
  const index = Math.max(0, ofPart.findIndex((shot) => shot.sceneId === anchor.sceneId));
  const k = Math.max(1, index + (before ? 1 : 2));
  return `EP${String(anchor.partNum).padStart(2, "0")}_SC${String(k).padStart(2, "0")}`;
}

export type { JsonObject };
