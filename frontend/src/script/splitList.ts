// Deleting parts from a split and renumbering the rest, without losing a kept part on a failed write.
import { DOWNSTREAM_FOLDER, PART_FOLDER, isPartFile, partNumberOf, renumberedName } from "./scriptText";

export interface ScriptFileLike {
  name: string;
  content: string;
}

export interface PartPlanEntry {
  name: string;
  number: number;
  content: string;
  marked: boolean;
  /** The kept part's new number and name; null for a marked part. */
  newNumber: number | null;
  newName: string | null;
}

/** The part files in list order: marked ones keep their names, the kept ones are numbered 1, 2, 3 ... */
export function planSplitList(files: readonly ScriptFileLike[], marked: ReadonlySet<string>): PartPlanEntry[] {
  let next = 0;
  return files
    .filter((file) => isPartFile(file.name))
    .map((file) => {
      const number = partNumberOf(file.name) ?? 0;
      if (marked.has(file.name)) return { name: file.name, number, content: file.content, marked: true, newNumber: null, newName: null };
      next++;
      return { name: file.name, number, content: file.content, marked: false, newNumber: next, newName: renumberedName(file.name, next) };
    });
}

/** Old numbers of marked parts, and old and new numbers of every kept part whose name changes. */
export function affectedNumbers(plan: readonly PartPlanEntry[]): number[] {
  const numbers = new Set<number>();
  for (const entry of plan) {
    if (entry.marked) numbers.add(entry.number);
    else if (entry.newName !== entry.name) {
      numbers.add(entry.number);
      if (entry.newNumber !== null) numbers.add(entry.newNumber);
    }
  }
  return [...numbers].sort((a, b) => a - b);
}

/** Whether a file of the downstream folder belongs to one of the part numbers ("part" + zeros + n). */
export function isDownstreamOf(name: string, numbers: readonly number[]): boolean {
  return numbers.some((n) => new RegExp(`(?:^|_)part0*${n}(?:\\D|$)`, "i").test(name));
}

export interface SplitListStore {
  listProjectTextFiles(projectId: string, relativeDir: string): Promise<string[]>;
  listProjectFiles(projectId: string, relativeDir: string): Promise<string[]>;
  writeProjectTextFile(projectId: string, relativePath: string, content: unknown): Promise<unknown>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<unknown>;
}

export interface SplitListSaveResult {
  deleted: number;
  kept: number;
  removedPaths: string[];
}

/**
 * Writes the kept parts under their new names, lowest new number first: a new number is never above
 * the old one, so no part is overwritten before its text is written elsewhere. Only then are the
 * parts outside the new set and the downstream files of the affected numbers deleted, in one request.
 */
export async function saveSplitList(store: SplitListStore, projectId: string, files: readonly ScriptFileLike[], marked: ReadonlySet<string>): Promise<SplitListSaveResult> {
  const plan = planSplitList(files, marked);
  const kept = plan.filter((entry) => !entry.marked).sort((a, b) => (a.newNumber ?? 0) - (b.newNumber ?? 0));
  for (const entry of kept) await store.writeProjectTextFile(projectId, `${PART_FOLDER}/${entry.newName}`, entry.content);

  const numbers = affectedNumbers(plan);
  const downstream = numbers.length
    ? (await store.listProjectFiles(projectId, DOWNSTREAM_FOLDER).catch(() => [] as string[])).filter((name) => isDownstreamOf(name, numbers))
    : [];
  const newNames = new Set(kept.map((entry) => entry.newName));
  const onDisk = await store.listProjectTextFiles(projectId, PART_FOLDER).catch(() => [] as string[]);
  const staleParts = [...new Set([...plan.map((entry) => entry.name), ...onDisk.filter(isPartFile)])].filter((name) => !newNames.has(name));
  const removedPaths = [...staleParts.map((name) => `${PART_FOLDER}/${name}`), ...downstream.map((name) => `${DOWNSTREAM_FOLDER}/${name}`)];
  if (removedPaths.length) await store.deleteProjectFiles(projectId, removedPaths);
  return { deleted: plan.length - kept.length, kept: kept.length, removedPaths };
}
