// Reference assets: an asset group per project, one asset per file content, both remembered in the
// project's cache files so a file is whitelisted once.
import SparkMD5 from "spark-md5";
import { isObject, text, type Check, type MediaType, type Progress } from "./generationTaskCore";
import { resolveReferenceVideoAssetWhitelistTaskCodes, type ReferenceAssetConfig } from "./referenceAssetCodes";
import { lastPathComponent, resultTextField, isSuccessStatus } from "./taskService";
import { VideoTasks } from "./videoTasks";

function localTimestamp(date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())} ${p(date.getHours())}:${p(date.getMinutes())}:${p(date.getSeconds())}`;
}

function parseLocalTimestamp(value: unknown): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text(value));
  if (!m) return null;
  const time = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]).getTime();
  return Number.isFinite(time) ? time : null;
}

const ASSET_CACHE_TTL_MS = 600 * 3600 * 1000;
export const ASSET_URI_CACHE_FILE = "asset_uri_cache.json";
export const ASSET_GROUP_FILE = "asset_group.json";

// Read-change-write of one project file runs one at a time in this window: two writers that
// each reread and rewrite the whole file would otherwise drop each other's entries.
const projectFileChains = new Map<string, Promise<unknown>>();
function inProjectFileChain<T>(projectId: string, file: string, work: () => Promise<T>): Promise<T> {
  const key = `${projectId}\u0000${file}`;
  const previous = projectFileChains.get(key) ?? Promise.resolve();
  const next = previous.then(work, work);
  const tail = next.catch(() => undefined);
  projectFileChains.set(key, tail);
  void tail.then(() => {
    if (projectFileChains.get(key) === tail) projectFileChains.delete(key);
  });
  return next;
}

export interface AssetContext {
  projectCode: string;
  cacheProjectId: string;
  platformTaskCode: string;
  assetTaskCode: string;
  assetTaskCodeConfigured: boolean;
  groupTaskCode: string;
  groupTaskCodeConfigured: boolean;
  groupEnabled: boolean;
  check: () => boolean;
  groupId?: Promise<string>;
}

/** One pending piece of work per key: a second caller waits for the first instead of repeating it. */
function sharedOnce(locks: Map<string, Promise<string>>, key: string, work: () => Promise<string>): Promise<string> {
  const pending = locks.get(key);
  if (pending) return pending;
  const started = work();
  locks.set(key, started);
  void started.then(
    () => locks.delete(key),
    () => locks.delete(key),
  );
  return started;
}

export class ReferenceAssetTasks extends VideoTasks {
  readonly referenceAssetGroupLocks = new Map<string, Promise<string>>();
  readonly referenceAssetUriLocks = new Map<string, Promise<string>>();

  async asset_generate_volc_asset_group(project_code: string, name: string, description?: string | null, project_name?: string | null, task_code = "sd_asset_group_create", poll_interval = 2, on_progress?: Progress, check?: Check): Promise<string> {
    const record = await this.typedTask(
      project_code,
      task_code || "sd_asset_group_create",
      { type: "volc_asset_group", name, description: text(description) || undefined, projectName: text(project_name) || undefined },
      2,
      poll_interval,
      on_progress,
      check,
    );
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, "创建资产组失败，未知错误");
    const id = resultTextField(record, ["groupId", "group_id", "providerGroupId"]);
    if (!id) throw new Error("创建资产组失败");
    return id;
  }

  async asset_generate_volc_asset(project_code: string, group_id: string | null | undefined, url: string, name: string, asset_type: string, project_name?: string | null, task_code = "sd_asset_create", poll_interval = 2, on_progress?: Progress, check?: Check): Promise<string> {
    const record = await this.typedTask(
      project_code,
      task_code || "sd_asset_create",
      {
        type: "volc_asset",
        groupId: group_id || undefined,
        url: text(url) || undefined,
        name: text(name) || undefined,
        assetType: text(asset_type) || undefined,
        projectName: text(project_name) || undefined,
      },
      2,
      poll_interval,
      on_progress,
      check,
    );
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, "创建资产失败，未知错误");
    const uri = resultTextField(record, ["asset_uri", "assetUri"]);
    if (!uri) throw new Error("创建资产失败");
    return uri;
  }

  protected assetContext(project_code: string, task_code: unknown, config: ReferenceAssetConfig | null | undefined, cacheProjectId: unknown, check: () => boolean): AssetContext {
    return { projectCode: text(project_code), cacheProjectId: text(cacheProjectId), check, ...resolveReferenceVideoAssetWhitelistTaskCodes(task_code, config) };
  }

  private cacheUsable(ctx: AssetContext): boolean {
    return ctx.cacheProjectId !== "" && this.projectFileStore !== null;
  }

  private validCacheEntry(ctx: AssetContext, entry: unknown): string {
    if (!isObject(entry)) return "";
    const uri = text(entry.asset_uri);
    if (!uri) return "";
    if ((text(entry.platform_task_code) || "sd_reference_transcode") !== ctx.platformTaskCode) return "";
    const entryAssetCode = text(entry.asset_task_code);
    if ((ctx.assetTaskCodeConfigured || entryAssetCode) && entryAssetCode !== ctx.assetTaskCode) return "";
    if ((entry.asset_group_enabled === undefined ? true : entry.asset_group_enabled !== false) !== ctx.groupEnabled) return "";
    const written = parseLocalTimestamp(entry.updated_time);
    if (written === null || Date.now() - written > ASSET_CACHE_TTL_MS) return "";
    return uri;
  }

  async readReferenceVideoCachedAssetUri(ctx: AssetContext, mediaType: MediaType, md5: string): Promise<string> {
    if (!this.cacheUsable(ctx)) return "";
    const cache = await this.readProjectJson(ctx.cacheProjectId, ASSET_URI_CACHE_FILE);
    const byType = cache[mediaType];
    return isObject(byType) ? this.validCacheEntry(ctx, byType[md5]) : "";
  }

  async writeReferenceVideoAssetUriCache(ctx: AssetContext, mediaType: MediaType, md5: string, fileName: string, assetUri: string): Promise<void> {
    if (!this.cacheUsable(ctx)) return;
    await inProjectFileChain(ctx.cacheProjectId, ASSET_URI_CACHE_FILE, async () => {
      const cache = await this.readProjectJson(ctx.cacheProjectId, ASSET_URI_CACHE_FILE);
      const byType = isObject(cache[mediaType]) ? (cache[mediaType] as Record<string, unknown>) : {};
      byType[md5] = {
        platform_task_code: ctx.platformTaskCode,
        asset_task_code: ctx.assetTaskCode,
        asset_group_enabled: ctx.groupEnabled,
        file_name: fileName,
        content_md5: md5,
        asset_uri: assetUri,
        updated_time: localTimestamp(),
      };
      cache[mediaType] = byType;
      await this.writeProjectJson(ctx.cacheProjectId, ASSET_URI_CACHE_FILE, cache);
    });
  }

  async ensureReferenceVideoAssetGroup(ctx: AssetContext): Promise<string> {
    const key = [ctx.cacheProjectId || "__memory__", ctx.platformTaskCode, ctx.groupTaskCode].join(":");
    return sharedOnce(this.referenceAssetGroupLocks, key, async () => {
      if (this.cacheUsable(ctx)) {
        const stored = await this.readProjectJson(ctx.cacheProjectId, ASSET_GROUP_FILE);
        const id = text(stored.asset_group_id);
        const storedGroupCode = text(stored.asset_group_task_code);
        const sameGroupCode = ctx.groupTaskCodeConfigured ? storedGroupCode === ctx.groupTaskCode : !storedGroupCode || storedGroupCode === ctx.groupTaskCode;
        if (id && (text(stored.platform_task_code) || "sd_reference_transcode") === ctx.platformTaskCode && sameGroupCode) return id;
      }
      const id = await this.asset_generate_volc_asset_group(ctx.projectCode, ctx.projectCode, null, null, ctx.groupTaskCode, 2, undefined, ctx.check);
      if (this.cacheUsable(ctx)) {
        await inProjectFileChain(ctx.cacheProjectId, ASSET_GROUP_FILE, () =>
          this.writeProjectJson(ctx.cacheProjectId, ASSET_GROUP_FILE, {
            platform_task_code: ctx.platformTaskCode,
            asset_group_task_code: ctx.groupTaskCode,
            project_code: ctx.projectCode,
            asset_group_id: id,
            asset_group_name: ctx.projectCode,
            updated_time: localTimestamp(),
          }),
        );
      }
      return id;
    });
  }

  private groupIdFor(ctx: AssetContext): Promise<string> {
    if (!ctx.groupEnabled) return Promise.resolve("");
    ctx.groupId ??= this.ensureReferenceVideoAssetGroup(ctx);
    return ctx.groupId;
  }

  async createOrReuseReferenceVideoAssetUri(ctx: AssetContext, path: string, mediaType: MediaType): Promise<string> {
    const { bytes, contentType } = await this.readLocalFileBytes(path);
    const md5 = SparkMD5.ArrayBuffer.hash(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
    const fileName = lastPathComponent(path) || "file";
    const key = [ctx.cacheProjectId || "__memory__", ctx.platformTaskCode, ctx.assetTaskCode, ctx.groupEnabled ? "grouped" : "direct", mediaType, md5].join(":");
    return sharedOnce(this.referenceAssetUriLocks, key, async () => {
      const cached = await this.readReferenceVideoCachedAssetUri(ctx, mediaType, md5);
      if (cached) {
        await this.log("info", "[TaskService] reference asset whitelist cache hit", {
          projectCode: ctx.projectCode,
          cacheProjectId: ctx.cacheProjectId,
          mediaType,
          fileName,
          contentMd5: md5,
          assetUri: cached,
        });
        return cached;
      }
      const groupId = await this.groupIdFor(ctx);
      const url = await this.uploadLocalFileBytes({ file_path: path, file_bytes: bytes, content_type: contentType, field_name: "file", prefix: "" });
      const again = await this.readReferenceVideoCachedAssetUri(ctx, mediaType, md5);
      if (again) return again;
      const assetType = mediaType === "video" ? "Video" : mediaType === "audio" ? "Audio" : "Image";
      const uri = await this.asset_generate_volc_asset(ctx.projectCode, groupId || null, url, ctx.projectCode, assetType, null, ctx.assetTaskCode, 2, undefined, ctx.check);
      await this.writeReferenceVideoAssetUriCache(ctx, mediaType, md5, fileName, uri);
      return uri;
    });
  }
}
