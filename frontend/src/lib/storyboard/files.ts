// Names of the storyboard module's files and the options built from them.
import { episodeLabel } from "./shotIds";
import { storyboardPartOf } from "./storyboard";
import { chineseCollator, isObject, padNumber, textOf } from "./values";

export { safeAssetFileName } from "@/lib/assets/names";
export { toProjectCode } from "@/lib/tasks/projectCancellation";
export { storyboardPartOf };

export const SCRIPT_FOLDER = "assets/script";
export const SCRIPT_PARTS_FOLDER = "assets/pre_clipped";
export const WARDROBE_FOLDER = "assets/wardrobe";
export const HISTORY_FOLDER = "assets/script/history";
export const REDRAW_SOURCE_SHOT_FOLDER = "redraw/source_shot";
export const REDRAW_SOURCE_ASSETS_FOLDER = "redraw/source_assets";
export const REDRAW_COMPARE_FILE = "redraw/source_target_assets_compare.json";
export const IGNORE_FILE = "assets/script/storyboard_missing_reference_ignores.json";

export const storyboardFileName = (part: number) => `voice_scenes_out_part${padNumber(part)}.json`;
export const wardrobeFileName = (part: number) => `wardrobe_part${padNumber(part)}.json`;
export const optimisationFileName = (part: number) => `opt_part${padNumber(part)}.json`;
export const videoGroupFileName = (part: number) => `video_group_part${padNumber(part)}.json`;
export const videoGroupPromptFileName = (part: number) => `video_group_prompt_part${padNumber(part)}.json`;

function partOf(pattern: RegExp, fileName: unknown): number {
  const match = pattern.exec(String(fileName ?? ""));
  return match ? Number.parseInt(match[1], 10) : 0;
}

export const scriptPartOf = (fileName: unknown) => partOf(/_part(\d+)\.txt$/i, fileName);
export const optimisationPartOf = (fileName: unknown) => partOf(/opt_part(\d+)\.json$/i, fileName);

export function optimisationSummary(payload: unknown): string {
  return isObject(payload) ? textOf(payload.opt_summary) : "";
}

/** The name a storyboard file is kept under before an optimisation replaces it. */
export function historyFileName(fileName: string): string {
  return fileName.replace(/\.json$/i, "_opted.json");
}

export function lastPathSegment(path: string): string {
  const parts = String(path ?? "").split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

export function withoutExtension(name: string): string {
  return String(name ?? "").replace(/\.[^./\\]*$/, "");
}

/** The distinct positive numbers `partOfName` gives for the names, ascending. */
export function distinctPartNumbers(fileNames: Iterable<string>, partOfName: (name: string) => number): number[] {
  const parts = new Set<number>();
  for (const name of fileNames) {
    const part = partOfName(name);
    if (part > 0) parts.add(part);
  }
  return [...parts].sort((a, b) => a - b);
}

export interface SourceShotOption {
  value: string;
  label: string;
  fileNames: string[];
}

/** Redraw source-shot files grouped by their key. */
export function sourceShotOptions(fileNames: Iterable<string>): SourceShotOption[] {
  const names = [...fileNames].filter((name) => /^source_shot_.*\.json$/i.test(name)).sort(chineseCollator.compare);
  const groups = new Map<string, string[]>();
  for (const name of names) {
    const key = /^source_shot_(.*?)(?:_part\d+)?\.json$/i.exec(name)?.[1] ?? "";
    const group = groups.get(key) ?? [];
    group.push(name);
    groups.set(key, group);
  }
  return [...groups].map(([key, group]) => ({ value: key, label: key, fileNames: group })).sort((a, b) => chineseCollator.compare(a.label, b.label));
}

function firstPositiveNumber(text: string): number {
  for (const match of text.matchAll(/\d+/g)) {
    const value = Number.parseInt(match[0], 10);
    if (value > 0) return value;
  }
  return 0;
}

/** The part a chosen source-shot option stands for. */
export function sourceShotOptionPart(options: readonly SourceShotOption[], chosenValue: string): number {
  const index = options.findIndex((option) => option.value === chosenValue);
  if (index < 0) return 1;
  const option = options[index];
  for (const text of [option.value, option.label, ...option.fileNames]) {
    const value = firstPositiveNumber(text);
    if (value > 0) return value;
  }
  return index + 1;
}

export function wardrobeFolderOf(part: number): string {
  return `${WARDROBE_FOLDER}/${episodeLabel(part)}`;
}
