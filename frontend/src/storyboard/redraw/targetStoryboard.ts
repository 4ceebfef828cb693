// The target storyboard of a redraw project: the source video's shot analysis rewritten for the
// project's own cast and style, one chat task per chosen source-shot option.
import {
  REDRAW_COMPARE_FILE,
  REDRAW_SOURCE_ASSETS_FOLDER,
  REDRAW_SOURCE_SHOT_FOLDER,
  SCRIPT_FOLDER,
  buildRedrawStoryboardContext,
  createSemaphore,
  normalizePartStoryboard,
  readTextOrEmpty,
  sourceShotOptionPart,
  sourceShotOptions,
  splitStoryboardReply,
  listStoryboardFiles,
  namesFromAiJson,
  partStoryboardFile,
  storyboardPartOf,
  toJsonFileText,
  toProjectCode,
  updateProjectTextFile,
  type PickText,
  type SourceShotOption,
  type SourceShotText,
} from "@/lib/storyboard";
import { redrawTargetStoryboardTaskCode } from "@/lib/tasks/taskCodes";
import { chatPercent, taskLanguage, type StoryboardChatService } from "../generation";
import { isStopError } from "@/lib/workspace/runs";
import type { SectionStore } from "../sectionModel";

/** The source-shot options of the project, each with its part number. */
export async function listSourceShotOptions(store: SectionStore, projectId: string): Promise<(SourceShotOption & { partNum: number })[]> {
  const names = await store.listProjectFiles(projectId, REDRAW_SOURCE_SHOT_FOLDER, "json").catch(() => [] as string[]);
  const options = sourceShotOptions(names);
  return options.map((option) => ({ ...option, partNum: sourceShotOptionPart(options, option.value) }));
}

// Zero-width characters go, ideographic and repeated blanks become one blank, case is ignored.
export function assetNameKey(name: string): string {
  return name
    .replace(/[\u200b-\u200d\u2060\ufeff]/g, "")
    .replace(/[\u3000\s]+/g, " ")
    .trim()
    .toLowerCase();
}

export interface NamePair {
  sourceName: string;
  targetName: string;
}

/** Pairs each target name with the equal source name not yet taken, else the one at its position. */
export function pairAssetNames(sourceNames: readonly string[], targetNames: readonly string[]): NamePair[] {
  const taken = new Set<number>();
  return targetNames.map((targetName, index) => {
    const key = assetNameKey(targetName);
    let match = sourceNames.findIndex((name, i) => !taken.has(i) && assetNameKey(name) === key);
    if (match < 0) match = index;
    if (match < sourceNames.length) taken.add(match);
    return { sourceName: sourceNames[match] ?? "", targetName };
  });
}

const COMPARED: [keyof AssetComparison, string, string][] = [
  ["characters", "step1_out.json", "characters"],
  ["scenes", "sets.json", "sets"],
  ["props", "props.json", "props"],
];

export interface AssetComparison {
  characters: NamePair[];
  scenes: NamePair[];
  props: NamePair[];
}

/** Writes the source-to-target asset comparison and answers its text; a failed write is ignored. */
export async function writeAssetComparison(store: SectionStore, projectId: string): Promise<string> {
  const comparison: AssetComparison = { characters: [], scenes: [], props: [] };
  for (const [key, file, list] of COMPARED) {
    const [source, target] = await Promise.all([readTextOrEmpty(store, projectId, `${REDRAW_SOURCE_ASSETS_FOLDER}/${file}`), readTextOrEmpty(store, projectId, `${SCRIPT_FOLDER}/${file}`)]);
    comparison[key] = pairAssetNames(namesFromAiJson(source, list), namesFromAiJson(target, list));
  }
  const text = toJsonFileText(comparison);
  try {
    await updateProjectTextFile(store, projectId, REDRAW_COMPARE_FILE, () => ({ text, result: undefined }));
  } catch {
    // The comparison only helps the model; the storyboards do not depend on the file.
  }
  return text;
}

export interface TargetOptions {
  store: SectionStore;
  service: StoryboardChatService;
  projectId: string;
  chosen: readonly string[];
  pick: PickText;
  stop: { readonly stopped: boolean };
  onStatus?: (message: string, detail: string, percent: number) => void;
}

export interface TargetOutcome {
  written: string[];
  failed: string[];
  stopped: boolean;
}

/** The parts the chosen options would write first that already have a storyboard. */
export async function existingTargetParts(store: SectionStore, projectId: string, chosen: readonly string[]): Promise<number[]> {
  const options = await listSourceShotOptions(store, projectId);
  const listed = new Set((await listStoryboardFiles(store, projectId).catch(() => [] as string[])).map(storyboardPartOf));
  const parts = options.filter((option) => chosen.includes(option.value)).map((option) => option.partNum);
  return [...new Set(parts)].filter((part) => listed.has(part)).sort((a, b) => a - b);
}

/** Generates the target storyboards of the chosen options; an option's failure leaves the others running. */
export async function generateTargetStoryboards(options: TargetOptions): Promise<TargetOutcome> {
  const { store, projectId, pick } = options;
  const taskCode = redrawTargetStoryboardTaskCode(taskLanguage());
  options.onStatus?.(pick("正在生成目标分镜", "Generating target storyboards"), taskCode, 1);
  const all = await listSourceShotOptions(store, projectId);
  if (!all.length) throw new Error(pick("未找到源镜头文件，请先完成视频分析", "No source shot files were found. Analyze the source video first."));
  const selected = all.filter((option) => options.chosen.includes(option.value));
  if (!selected.length) throw new Error(pick("当前选择的源镜头文件不存在，请重新选择分片", "The chosen source shot files no longer exist. Choose the episodes again."));
  const project = await store.get(projectId);
  if (!project) throw new Error(pick("项目不存在或已被删除", "The project does not exist or was deleted"));
  const comparison = await writeAssetComparison(store, projectId);
  const storyboardFiles = await listStoryboardFiles(store, projectId).catch(() => [] as string[]);
  const style = String((project as Record<string, unknown>).redrawStylePrompt ?? "");
  const projectCode = toProjectCode(projectId);
  const total = selected.length;
  const outcome: TargetOutcome = { written: [], failed: [], stopped: false };
  const pool = createSemaphore(Math.min(50, total));
  let finished = 0;
  let shownPercent = 1;
  const show = (detail: string, percent: number) => {
    shownPercent = Math.min(99, Math.max(shownPercent, percent));
    options.onStatus?.(pick("正在生成目标分镜", "Generating target storyboards"), detail, shownPercent);
  };
  await Promise.all(
    selected.map((option, index) =>
      pool.run(async () => {
        if (options.stop.stopped) {
          outcome.stopped = true;
          return;
        }
        try {
          if (!option.fileNames.length) throw new Error(pick("未找到当前分片的源镜头文件，请先完成视频分析", "No source shot files were found for this episode. Analyze the source video first."));
          const entries: SourceShotText[] = [];
          for (const name of option.fileNames) {
            const relativePath = `${REDRAW_SOURCE_SHOT_FOLDER}/${name}`;
            const content = await readTextOrEmpty(store, projectId, relativePath);
            if (content.trim()) entries.push({ relativePath, content });
          }
          if (!entries.length) throw new Error(pick("源镜头文件内容为空，请先重新生成源镜头信息", "The source shot files are empty. Generate the source shot information again."));
          const prompt = buildRedrawStoryboardContext(entries, style, comparison);
          const answer = await options.service.generate_assets_characters(projectCode, prompt, taskCode, true, () => options.stop.stopped, (status) => {
            const taskNo = String(status?.taskNo ?? "").trim();
            const progress = chatPercent(status?.progress);
            show(`${index + 1}/${total} ${option.label}${taskNo ? `｜TaskNo: ${taskNo}` : ""}`, Math.round(((finished + progress / 100) / total) * 100));
          });
          if (options.stop.stopped) {
            outcome.stopped = true;
            return;
          }
          const payloads = splitStoryboardReply(answer);
          if (!payloads.length) throw new Error(pick("目标分镜生成失败，未返回有效分镜内容", "Target storyboard generation failed: no valid storyboard was returned"));
          for (const [k, { payload }] of payloads.entries()) {
            const part = option.partNum + k;
            const name = partStoryboardFile(storyboardFiles, part);
            const normal = normalizePartStoryboard(payload, part);
            await updateProjectTextFile(store, projectId, `${SCRIPT_FOLDER}/${name}`, () => ({ text: toJsonFileText(normal), result: undefined }));
            if (!outcome.written.includes(name)) outcome.written.push(name);
          }
        } catch (error) {
          if (options.stop.stopped || isStopError(error)) {
            outcome.stopped = true;
            return;
          }
          outcome.failed.push(`${option.label}: ${error instanceof Error ? error.message : String(error)}`);
        } finally {
          finished += 1;
          show(`${finished}/${total} ${option.label}`, Math.round((finished / total) * 100));
        }
      }),
    ),
  );
  return outcome;
}
