// Importing the user's own storyboard files, and correcting a storyboard's lines from an SRT file:
// the model turns the text into a storyboard of the part, written in normal form.
import {
  REDRAW_SOURCE_SHOT_FOLDER,
  SCRIPT_FOLDER,
  SCRIPT_PARTS_FOLDER,
  IMPORT_CONFIRM_MEASURE,
  buildSrtCorrectionPrompt,
  buildStoryboardImportPrompt,
  chineseCollator,
  createSemaphore,
  episodeLabel,
  importTextMeasure,
  lastPathSegment,
  normalizePartStoryboard,
  padNumber,
  readStoryboardAiJson,
  readTextOrEmpty,
  safeAssetFileName,
  listStoryboardFiles,
  partStoryboardFile,
  storyboardImportTaskCode,
  storyboardRecordsOf,
  toJsonFileText,
  toProjectCode,
  updateProjectTextFile,
  type PickText,
  type SourceShotText,
} from "@/lib/storyboard";
import { extract_chat_response } from "@/lib/tasks/generationTaskService";
import type { TaskRecord } from "@/lib/tasks/taskService";
import { storyboardSrtCorrectionTaskCode } from "@/lib/tasks/taskCodes";
import { chatPercent, readAssetLists, taskLanguage } from "../generation";
import { errorText } from "@/lib/errors";
import { isStopError } from "@/lib/workspace/runs";
import type { SectionStore } from "../sectionModel";

type Progress = (record: TaskRecord) => unknown;

/** The task client calls of the import and SRT flows. */
export interface ImportChatService {
  scene_breakdown_import_task(projectCode: string, content: string, taskCode?: string, pollInterval?: number, onProgress?: Progress, check?: () => boolean): Promise<TaskRecord>;
  get_task_status(taskNo: string): Promise<TaskRecord>;
}

export interface ImportStore extends SectionStore {
  selectProjectScriptSourceFile(title?: string, filterLabel?: string, extensions?: string[]): Promise<string | null>;
  readProjectScriptSourceFile(sourceFilePath: string): Promise<string>;
}

export type Sleep = (ms: number) => Promise<void>;
const realSleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const EMPTY_READ_RETRIES = 3;
const EMPTY_READ_GAP_MS = 1000;

/**
 * The answer text of a finished import-style task. A task that reports success before its answer is
 * stored is read again a few times; a failed one fails with its own message when it has one.
 */
export async function chatRecordAnswer(service: ImportChatService, record: TaskRecord, messages: { failed: string; empty: string }, sleep: Sleep = realSleep): Promise<string> {
  if (String(record.status ?? "").trim().toLowerCase() !== "success") {
    const own = String(record.errorMessage ?? "").trim();
    throw new Error(own || messages.failed);
  }
  let answer = extract_chat_response(record);
  const taskNo = String(record.taskNo ?? "").trim();
  for (let attempt = 0; !answer.trim() && taskNo && attempt < EMPTY_READ_RETRIES; attempt++) {
    await sleep(EMPTY_READ_GAP_MS);
    answer = extract_chat_response(await service.get_task_status(taskNo));
  }
  if (!answer.trim()) throw new Error(messages.empty);
  return answer;
}

// ---- rows ---------------------------------------------------------------------------------

export type RowStatus = "idle" | "running" | "success" | "error";

export interface ImportRow {
  partNum: number;
  /** The script part file (import) or the storyboard file (SRT) of the part; "" when none. */
  partFileName: string;
  selectedFilePath: string;
  status: RowStatus;
  statusText: string;
}

const newRow = (partNum: number, partFileName: string): ImportRow => ({ partNum, partFileName, selectedFilePath: "", status: "idle", statusText: "" });

/** One row per part with a script part file or a storyboard, plus the added parts; part 1 when none. */
export function importRows(scriptParts: readonly string[], storyboardFiles: readonly string[], addedParts: readonly number[], scriptPartOf: (name: string) => number, storyboardPartOf: (name: string) => number): ImportRow[] {
  const partFiles = new Map<number, string>();
  for (const name of scriptParts) {
    const part = scriptPartOf(name);
    if (part > 0 && !partFiles.has(part)) partFiles.set(part, name);
  }
  const parts = new Set<number>([...partFiles.keys(), ...storyboardFiles.map(storyboardPartOf).filter((part) => part > 0), ...addedParts.filter((part) => part > 0)]);
  if (parts.size === 0) parts.add(1);
  return [...parts].sort((a, b) => a - b).map((part) => newRow(part, partFiles.get(part) ?? ""));
}

/** One row per part with a storyboard file. */
export function srtRows(storyboardFiles: readonly string[], storyboardPartOf: (name: string) => number): ImportRow[] {
  const rows = new Map<number, ImportRow>();
  for (const name of storyboardFiles) {
    const part = storyboardPartOf(name);
    if (part > 0 && !rows.has(part)) rows.set(part, newRow(part, name));
  }
  return [...rows.values()].sort((a, b) => a.partNum - b.partNum);
}

const CJK_ANY = /[\u3400-\u9fff]/;

/** What a row of the import or SRT dialog says about itself. */
export function rowStatusText(row: ImportRow, pick: PickText, texts: { success: [string, string]; error: [string, string] }): string {
  const english = pick("zh", "en") === "en";
  if (row.status === "running") return pick("处理中", "Processing");
  if (row.status === "success") return pick(...texts.success);
  if (row.status === "error") {
    const text = row.statusText.trim();
    if (!text || (english && CJK_ANY.test(text))) return pick(...texts.error);
    return text;
  }
  if (row.statusText) return row.statusText;
  return row.selectedFilePath ? pick("待导入", "Ready") : pick("未选择文件", "No file selected");
}

// ---- import -------------------------------------------------------------------------------

export interface ImportOptions {
  store: ImportStore;
  service: ImportChatService;
  projectId: string;
  project: Record<string, unknown> | null;
  flowVariant: "premium-pipeline" | "reference-image-new";
  rows: readonly ImportRow[];
  pick: PickText;
  /** Asks the user whether to go on with the oversized files; false stops the import. */
  confirmOversized: (message: string) => Promise<boolean>;
  onRow: (partNum: number, change: Partial<ImportRow>) => void;
  onStatus?: (message: string, detail: string, progress: { percent?: number; completed?: number; total?: number }) => void;
  /** Set when the project's tasks are cancelled; polled while a task runs. */
  stop?: { readonly stopped: boolean };
  sleep?: Sleep;
}

export interface ImportOutcome {
  imported: string[];
  failed: { partNum: number; message: string }[];
  /** True when the user declined the size warning or chose no file: nothing ran. */
  cancelled: boolean;
  /** The run was stopped: rows not yet written were left. */
  stopped: boolean;
}

/** The part's storyboard as written, refused when no chapter holds a shot (it would replace the part's with nothing). */
export function storyboardWithShots(fileName: string, answer: string, part: number, pick: PickText) {
  const payload = normalizePartStoryboard(readStoryboardAiJson(answer), part);
  if (!storyboardRecordsOf(fileName, payload).length) throw new Error(pick("AI 未返回任何分镜", "The AI returned no shots"));
  return payload;
}

export function chooseStoryboardFileTitle(part: number, pick: PickText): string {
  return pick(`选择 ${episodeLabel(part)} 的分镜文件`, `Choose a storyboard file for ${episodeLabel(part)}`);
}

/** Asks for a row's file; "" when the chooser was cancelled. */
export async function chooseImportFile(store: ImportStore, part: number, pick: PickText): Promise<string> {
  const path = await store.selectProjectScriptSourceFile(chooseStoryboardFileTitle(part, pick), pick("剧本文件 (*.txt *.doc *.docx)", "Script files (*.txt *.doc *.docx)"));
  return String(path ?? "").trim();
}

/** The text of the rows' files, asking for a file where a row has none. */
async function readRowFiles(options: ImportOptions): Promise<{ row: ImportRow; fileName: string; text: string }[] | null> {
  const { store, pick } = options;
  const read: { row: ImportRow; fileName: string; text: string }[] = [];
  for (const row of options.rows) {
    let path = row.selectedFilePath.trim();
    if (!path) {
      path = await chooseImportFile(store, row.partNum, pick);
      if (!path) return null;
      options.onRow(row.partNum, { selectedFilePath: path });
    }
    const fileName = lastPathSegment(path);
    const text = await store.readProjectScriptSourceFile(path);
    if (!text.trim()) throw new Error(pick(`导入文件内容为空：${fileName}`, `Import file is empty: ${fileName}`));
    read.push({ row: { ...row, selectedFilePath: path }, fileName, text });
  }
  return read;
}

/** The oversized-file question, or "" when every file is small enough. */
export function oversizedImportMessage(files: readonly { fileName: string; text: string }[], pick: PickText): string {
  const names = files.filter((file) => importTextMeasure(file.text) > IMPORT_CONFIRM_MEASURE).map((file) => file.fileName);
  if (!names.length) return "";
  return pick(
    `分镜文件 ${names.join("，")} 超出 ${IMPORT_CONFIRM_MEASURE} 字，导入效果可能受影响。仍要导入吗？`,
    `Storyboard file ${names.join(", ")} exceeds ${IMPORT_CONFIRM_MEASURE} characters, so import quality may be affected. Import anyway?`,
  );
}

export function importedScriptPartName(project: Record<string, unknown> | null, part: number): string {
  const name = String(project?.projectName ?? "").trim() || "project";
  return `${safeAssetFileName(name)}_part${padNumber(part)}.txt`;
}

/** Imports the rows' files, each in its own task; a row's failure leaves the others running. */
export async function importStoryboards(options: ImportOptions): Promise<ImportOutcome> {
  const { store, projectId, pick } = options;
  const outcome: ImportOutcome = { imported: [], failed: [], cancelled: false, stopped: false };
  const files = await readRowFiles(options);
  if (!files) return { ...outcome, cancelled: true };
  const question = oversizedImportMessage(files, pick);
  if (question && !(await options.confirmOversized(question))) return { ...outcome, cancelled: true };

  const [assets, storyboardFiles] = await Promise.all([readAssetLists(store, projectId), listStoryboardFiles(store, projectId)]);
  const total = files.length;
  const taskCode = storyboardImportTaskCode(options.flowVariant, taskLanguage());
  const projectCode = toProjectCode(projectId);
  const pool = createSemaphore(Math.min(50, total));
  let done = 0;
  options.onStatus?.(pick("开始导入分镜", "Starting storyboard import"), pick(`${total} 个分片`, `${total} parts`), { completed: 0, total });
  await Promise.all(
    files.map(({ row, fileName, text }) =>
      pool.run(async () => {
        const part = row.partNum;
        const label = episodeLabel(part);
        options.onRow(part, { status: "running", statusText: pick("处理中", "Processing") });
        try {
          if (!row.partFileName) {
            const partPath = `${SCRIPT_PARTS_FOLDER}/${importedScriptPartName(options.project, part)}`;
            await updateProjectTextFile(store, projectId, partPath, () => ({ text, result: undefined }));
          }
          const prompt = buildStoryboardImportPrompt({
            partNum: part,
            importFileName: fileName,
            importText: text,
            roleProfiles: assets.roles,
            sceneNames: assets.scenes.map((scene) => scene.name),
            propNames: assets.propNames,
          });
          const record = await options.service.scene_breakdown_import_task(
            projectCode,
            prompt,
            taskCode,
            4,
            (status) => {
              const taskNo = String(status?.taskNo ?? "").trim();
              options.onStatus?.(pick(`正在导入 ${label} 分镜`, `Importing ${label} storyboard`), taskNo ? `TaskNo: ${taskNo}` : fileName, { percent: chatPercent(status?.progress) });
            },
            () => options.stop?.stopped === true,
          );
          const answer = await chatRecordAnswer(
            options.service,
            record,
            { failed: pick("导入分镜任务执行失败", "Storyboard import task failed"), empty: pick("导入分镜任务成功但未返回内容", "Storyboard import task succeeded but returned no content") },
            options.sleep,
          );
          const target = partStoryboardFile(storyboardFiles, part);
          const payload = storyboardWithShots(target, answer, part, pick);
          await updateProjectTextFile(store, projectId, `${SCRIPT_FOLDER}/${target}`, () => ({ text: toJsonFileText(payload), result: undefined }));
          outcome.imported.push(target);
          options.onRow(part, { status: "success", statusText: pick("已导入", "Imported") });
        } catch (error) {
          if (options.stop?.stopped || isStopError(error)) {
            outcome.stopped = true;
            options.onRow(part, { status: "idle", statusText: "" });
            return;
          }
          const message = errorText(error);
          outcome.failed.push({ partNum: part, message });
          options.onRow(part, { status: "error", statusText: message });
        } finally {
          done += 1;
          options.onStatus?.(pick("导入分镜", "Import storyboard"), `${done}/${total}`, { completed: done, total });
        }
      }),
    ),
  );
  return outcome;
}

// ---- SRT correction -----------------------------------------------------------------------

export interface SrtOptions {
  store: ImportStore;
  service: ImportChatService;
  projectId: string;
  row: ImportRow;
  pick: PickText;
  onRow: (partNum: number, change: Partial<ImportRow>) => void;
  onStatus?: (message: string, detail: string, percent: number) => void;
  stop?: { readonly stopped: boolean };
  sleep?: Sleep;
}

/** Asks for a row's SRT file; "" when the chooser was cancelled; a file of another kind fails. */
export async function chooseSrtFile(store: ImportStore, part: number, pick: PickText): Promise<string> {
  const path = String(
    (await store.selectProjectScriptSourceFile(
      pick(`选择 ${episodeLabel(part)} 的 SRT 字幕文件`, `Choose an SRT subtitle file for ${episodeLabel(part)}`),
      pick("SRT 字幕文件 (*.srt)", "SRT subtitle files (*.srt)"),
      ["srt"],
    )) ?? "",
  ).trim();
  if (path && !/\.srt$/i.test(path)) throw new Error(pick("请选择 SRT 文件", "Choose an SRT file"));
  return path;
}

/** Every non-empty source-shot file of the redraw analysis, in natural order. */
export async function readSourceShotTexts(store: SectionStore, projectId: string, pick: PickText, names?: readonly string[]): Promise<SourceShotText[]> {
  const listed = names ?? (await store.listProjectFiles(projectId, REDRAW_SOURCE_SHOT_FOLDER, "json").catch(() => [] as string[])).filter((name) => /^source_shot_/i.test(name));
  const ordered = [...listed].sort(chineseCollator.compare);
  if (!ordered.length) throw new Error(pick("未找到原片分镜文件，请先完成视频分析", "No source storyboard files were found. Analyze the source video first."));
  const entries: SourceShotText[] = [];
  for (const name of ordered) {
    const relativePath = `${REDRAW_SOURCE_SHOT_FOLDER}/${name}`;
    const content = await readTextOrEmpty(store, projectId, relativePath);
    if (content.trim()) entries.push({ relativePath, content });
  }
  if (!entries.length) throw new Error(pick("原片分镜文件内容为空，请先重新完成视频分析", "Source storyboard files are empty. Analyze the source video again."));
  return entries;
}

/** Corrects the lines of a part's storyboard from the chosen SRT file; answers the written file name, "" when no file was chosen. */
export async function correctStoryboardFromSrt(options: SrtOptions): Promise<string> {
  const { store, projectId, pick, row } = options;
  const part = row.partNum;
  const label = episodeLabel(part);
  if (!row.partFileName) throw new Error(pick("请先生成对应的分镜文件", "Generate the target storyboard first"));
  let path = row.selectedFilePath.trim();
  if (!path) {
    path = await chooseSrtFile(store, part, pick);
    if (!path) return "";
    options.onRow(part, { selectedFilePath: path });
  } else if (!/\.srt$/i.test(path)) {
    throw new Error(pick("请选择 SRT 文件", "Choose an SRT file"));
  }
  const srtFileName = lastPathSegment(path);
  const srtText = await store.readProjectScriptSourceFile(path);
  if (!srtText.trim()) throw new Error(pick(`SRT 文件内容为空：${srtFileName}`, `SRT file is empty: ${srtFileName}`));
  const targetPath = `${SCRIPT_FOLDER}/${row.partFileName}`;
  const targetText = await readTextOrEmpty(store, projectId, targetPath);
  if (!targetText.trim()) throw new Error(pick(`目标分镜文件内容为空：${row.partFileName}`, `Target storyboard file is empty: ${row.partFileName}`));
  const sources = await readSourceShotTexts(store, projectId, pick);

  options.onRow(part, { status: "running", statusText: pick("处理中", "Processing") });
  options.onStatus?.(pick(`开始矫正 ${label} 台词`, `Starting dialogue correction for ${label}`), row.partFileName, 1);
  const prompt = buildSrtCorrectionPrompt({ partNum: part, srtFileName, srtText, sourceShotEntries: sources, targetFileName: row.partFileName, targetStoryboardText: targetText });
  const record = await options.service.scene_breakdown_import_task(
    toProjectCode(projectId),
    prompt,
    storyboardSrtCorrectionTaskCode(taskLanguage()),
    4,
    (status) => {
      const taskNo = String(status?.taskNo ?? "").trim();
      options.onStatus?.(pick(`正在用 SRT 矫正 ${label} 台词`, `Correcting ${label} dialogue from SRT`), taskNo ? `TaskNo: ${taskNo}` : srtFileName, chatPercent(status?.progress));
    },
    () => options.stop?.stopped === true,
  );
  const answer = await chatRecordAnswer(
    options.service,
    record,
    { failed: pick("SRT 台词矫正任务执行失败", "SRT correction task failed"), empty: pick("SRT 台词矫正任务成功但未返回内容", "SRT correction succeeded but returned no content") },
    options.sleep,
  );
  const payload = storyboardWithShots(row.partFileName, answer, part, pick);
  await updateProjectTextFile(store, projectId, targetPath, () => ({ text: toJsonFileText(payload), result: undefined }));
  return row.partFileName;
}
