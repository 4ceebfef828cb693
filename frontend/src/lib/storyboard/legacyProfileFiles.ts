// Earlier builds kept the group, clip and merged files of the non-standard profiles in per-profile
// folders. These helpers find such files and move them to the shared folders, never over a file
// that is already there.
import { errorText } from "@/lib/errors";
import { CLIP_INDEX_FILE } from "./videoGroupFiles";
import { LAST_FRAME_INDEX_FILE } from "./clipIndices";
import { isObject, type PickText } from "./values";

export interface LegacyRoot {
  legacy: string;
  shared: string;
}

export interface LegacyFileMove {
  source: string;
  target: string;
}

export interface LegacyMigrationPlan {
  profileId: string;
  roots: LegacyRoot[];
  files: LegacyFileMove[];
}

export interface LegacyMigrationResult {
  moved: number;
  skipped: number;
  failed: number;
  failures: string[];
}

export interface LegacyFileStore {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
  moveProjectFile(projectId: string, sourceRelativePath: string, targetRelativePath: string): Promise<boolean>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
}

const SHARED_ROOTS: readonly [string, string][] = [
  ["assets/script/video_group_profiles", "assets/script"],
  ["output/videos/profiles", "output/videos"],
  ["output/merged_videos/profiles", "output/merged_videos"],
];

/** The older roots of a profile with the shared roots they map to; none for the standard profile. */
export function legacyProfileRoots(profileId: string): LegacyRoot[] {
  const id = String(profileId ?? "").trim();
  if (!id || id === "standard-15s" || id.includes("/") || id.includes("\\") || id === "." || id === "..") return [];
  return SHARED_ROOTS.map(([parent, shared]) => ({ legacy: `${parent}/${id}`, shared }));
}

async function listTree(store: LegacyFileStore, projectId: string, folder: string, depth = 0): Promise<string[]> {
  if (depth > 16) return [];
  const [files, folders] = await Promise.all([
    store.listProjectFiles(projectId, folder).catch(() => [] as string[]),
    store.listProjectDirectories(projectId, folder).catch(() => [] as string[]),
  ]);
  const paths = files.map((name) => `${folder}/${name}`);
  for (const child of folders) {
    if (!child || child === "." || child === "..") continue;
    paths.push(...(await listTree(store, projectId, `${folder}/${child}`, depth + 1)));
  }
  return paths;
}

const folderOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** Every file under the profile's older folders whose shared target is still free. */
export async function findLegacyProfileFiles(store: LegacyFileStore, projectId: string, profileId: string): Promise<LegacyMigrationPlan> {
  const roots = legacyProfileRoots(profileId);
  const files: LegacyFileMove[] = [];
  const targetListings = new Map<string, Promise<Set<string>>>();
  const existingIn = (folder: string) => {
    const key = folder.toLowerCase();
    let listing = targetListings.get(key);
    if (!listing) {
      listing = store
        .listProjectFiles(projectId, folder)
        .then((names) => new Set(names.map((name) => name.toLowerCase())))
        .catch(() => new Set<string>());
      targetListings.set(key, listing);
    }
    return listing;
  };
  const claimed = new Set<string>();
  for (const root of roots) {
    for (const source of await listTree(store, projectId, root.legacy)) {
      const target = `${root.shared}${source.slice(root.legacy.length)}`;
      const key = target.toLowerCase();
      if (claimed.has(key)) continue;
      if ((await existingIn(folderOf(target))).has(nameOf(target).toLowerCase())) continue;
      claimed.add(key);
      files.push({ source, target });
    }
  }
  return { profileId, roots, files };
}

function rewriteValue(value: string, roots: readonly LegacyRoot[], projectPath: string): string {
  const normalized = value.replace(/\\/g, "/");
  const lower = normalized.toLowerCase();
  const folder = projectPath.replace(/\\/g, "/").replace(/\/+$/, "");
  for (const root of roots) {
    const forms: [string, string][] = [[root.legacy, root.shared]];
    if (folder) forms.push([`${folder}/${root.legacy}`, `${folder}/${root.shared}`]);
    for (const [from, to] of forms) {
      const key = from.toLowerCase();
      if (lower === key || lower.startsWith(`${key}/`)) return `${to}${normalized.slice(from.length)}`;
    }
  }
  return value;
}

function rewriteDeep(value: unknown, roots: readonly LegacyRoot[], projectPath: string): unknown {
  if (typeof value === "string") return rewriteValue(value, roots, projectPath);
  if (Array.isArray(value)) return value.map((item) => rewriteDeep(item, roots, projectPath));
  if (isObject(value)) {
    const next: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) next[key] = rewriteDeep(item, roots, projectPath);
    return next;
  }
  return value;
}

/** An index text with every older root in its text values rewritten to the shared root; null when unchanged or not JSON. */
export function rewriteLegacyIndexText(text: string, roots: readonly LegacyRoot[], projectPath: string): string | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const next = rewriteDeep(value, roots, projectPath);
  const rewritten = JSON.stringify(next, null, 2);
  return rewritten === JSON.stringify(value, null, 2) ? null : rewritten;
}

const INDEX_NAMES = new Set([CLIP_INDEX_FILE.toLowerCase(), LAST_FRAME_INDEX_FILE.toLowerCase()]);
const isTargetExists = (text: string) => /目标项目文件已存在|target project file already exists/i.test(text);

/** Moves the planned files; a file whose target appeared meanwhile is skipped, other errors are collected. */
export async function migrateLegacyProfileFiles(store: LegacyFileStore, projectId: string, plan: LegacyMigrationPlan, projectPath = ""): Promise<LegacyMigrationResult> {
  const result: LegacyMigrationResult = { moved: 0, skipped: 0, failed: 0, failures: [] };
  for (const file of plan.files) {
    try {
      let rewritten: string | null = null;
      if (INDEX_NAMES.has(nameOf(file.source).toLowerCase())) {
        rewritten = rewriteLegacyIndexText(await store.readProjectTextFile(projectId, file.source), plan.roots, projectPath);
      }
      const moved = await store.moveProjectFile(projectId, file.source, file.target);
      if (!moved) {
        result.skipped += 1;
        continue;
      }
      if (rewritten !== null) await store.writeProjectTextFile(projectId, file.target, rewritten);
      result.moved += 1;
    } catch (error) {
      const text = errorText(error);
      if (isTargetExists(text)) {
        result.skipped += 1;
        continue;
      }
      result.failed += 1;
      result.failures.push(`${nameOf(file.source)}：${text}`);
    }
  }
  return result;
}

export const LEGACY_MIGRATION_TEXTS = {
  title: (pick: PickText) => pick("发现旧版视频文件", "Legacy video files found"),
  message: (profile: string, count: number, pick: PickText) =>
    pick(
      `检测到 ${profile} 配置下有 ${count} 个历史文件仍在旧目录。是否迁移到统一的视频目录？迁移不会覆盖统一目录中已有的同名文件，冲突文件会保留在旧目录。`,
      `Found ${count} legacy files for ${profile} in the old profile directory. Migrate them to the shared video directories? Existing files in the shared directories will not be overwritten; conflicts will remain in the old directory.`,
    ),
  confirm: (pick: PickText) => pick("迁移到统一目录", "Migrate to shared directories"),
  cancel: (pick: PickText) => pick("暂不迁移", "Not now"),
  running: (pick: PickText) => pick("迁移历史视频文件", "Migrating legacy video files"),
  runningDetail: (count: number, pick: PickText) => pick(`正在迁移 ${count} 个文件，请稍候…`, `Migrating ${count} files. Please wait…`),
  failed: (error: string, pick: PickText) => pick(`历史视频文件迁移失败：${error}`, `Legacy video migration failed: ${error}`),
  failedStatus: (pick: PickText) => pick("历史视频文件迁移失败", "Legacy video migration failed"),
};

/** The notice and the status of a finished migration. */
export function migrationOutcomeText(result: LegacyMigrationResult, pick: PickText): { notice: string; status: string; warning: boolean } {
  if (result.failed > 0) {
    const failures = result.failures.slice(0, 3).join("；");
    const notice = pick(
      `历史文件已迁移 ${result.moved} 个，${result.failed} 个失败${result.skipped ? `，${result.skipped} 个跳过` : ""}：${failures}`,
      `${result.moved} legacy files migrated, ${result.failed} failed${result.skipped ? `, ${result.skipped} skipped` : ""}: ${failures}`,
    );
    return { notice, status: pick("历史视频文件迁移部分完成", "Legacy video migration partially completed"), warning: true };
  }
  const notice = pick(
    `历史视频文件迁移完成${result.skipped ? `，${result.skipped} 个文件已跳过` : ""}`,
    `Legacy video migration completed${result.skipped ? `, ${result.skipped} files skipped` : ""}`,
  );
  return { notice, status: pick("历史视频文件迁移完成", "Legacy video migration completed"), warning: false };
}
