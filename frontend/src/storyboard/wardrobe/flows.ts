// Wardrobe changes from the storyboard: the rows and summary of the parts, the saved wardrobe
// requests, the AI wardrobe designs (a pool of 50) and the wardrobe turnaround pictures.
import { errorText } from "@/lib/errors";
import { buildAbsoluteProjectPath, isHttpUrl } from "@/lib/paths";
import {
  SCRIPT_FOLDER,
  WARDROBE_FOLDER,
  buildPartWardrobeDesignPrompt,
  buildWardrobeRolesText,
  buildWardrobeTurnaroundPrompt,
  collectStoryboardSpeakers,
  episodeLabel,
  findAssetRecord,
  findPicture,
  firstText,
  isIgnored,
  isObject,
  isWardrobeAssetName,
  lastPathSegment,
  nameKey,
  normalizeWardrobeReply,
  parseJsonText,
  readTextOrEmpty,
  runWithConcurrency,
  shotAssetNames,
  resolveStoryboardFile,
  storyboardFileName,
  toJsonFileText,
  toProjectCode,
  updateProjectTextFile,
  wardrobeEntriesOfPart,
  wardrobeFileName,
  wardrobeImagePath,
  wardrobeListOf,
  wardrobeSuggestionText,
  type AssetIgnoreMap,
  type AssetPayloads,
  type JsonObject,
  type PickText,
  type StoryboardRecord,
  type WardrobeEntry,
  type WardrobeMeta,
  buildPictureIndex,
} from "@/lib/storyboard";
import { wardrobeTaskCode } from "@/lib/tasks/taskCodes";
import { NO_IMAGE_URL, PICTURE_SIZE, type AssetJobDeps } from "../newAssets/jobs";
import { parseLenient, readAssetPayloads, readIgnores } from "../processPanel/processingData";
import { ChangeNotifier } from "../changeNotifier";

export const WARDROBE_POOL = 50;

export interface WardrobeRow extends WardrobeMeta {
  hasDesign: boolean;
  hasImage: boolean;
  entryCount: number;
}

export interface WardrobeSource {
  shots: readonly StoryboardRecord[];
  storyboardFiles: readonly string[];
  wardrobeFiles: readonly string[];
  suggestions: readonly WardrobeMeta[];
}

const partOfName = (pattern: RegExp, name: string) => Number(pattern.exec(name)?.[1] ?? 0);

/** One row per part with shots, a storyboard, a suggestion, a wardrobe file or wardrobe pictures. */
export function wardrobeRows(source: WardrobeSource, processing: { wardrobeEntries: readonly WardrobeEntry[]; wardrobePictureParts: readonly number[] }): WardrobeRow[] {
  const parts = new Set<number>();
  source.shots.forEach((shot) => parts.add(shot.partNum));
  source.storyboardFiles.forEach((name) => parts.add(partOfName(/voice_scenes_out_part(\d+)\.json$/i, name)));
  source.suggestions.forEach((meta) => parts.add(meta.partNum));
  const designed = new Set(source.wardrobeFiles.map((name) => partOfName(/^wardrobe_part(\d+)\.json$/i, name)));
  designed.forEach((part) => parts.add(part));
  processing.wardrobePictureParts.forEach((part) => parts.add(part));
  return [...parts]
    .filter((part) => part > 0)
    .sort((a, b) => a - b)
    .map((part) => {
      const meta = source.suggestions.find((m) => m.partNum === part);
      const fileName = source.storyboardFiles.find((name) => partOfName(/voice_scenes_out_part(\d+)\.json$/i, name) === part) ?? storyboardFileName(part);
      return {
        partNum: part,
        fileName: meta?.fileName ?? fileName,
        useDefaultClothing: meta?.useDefaultClothing,
        modelReason: meta?.modelReason ?? "",
        userReason: meta?.userReason ?? "",
        hasUserReason: meta?.hasUserReason ?? false,
        reason: meta?.reason ?? "",
        hasDesign: designed.has(part),
        hasImage: processing.wardrobePictureParts.includes(part),
        entryCount: processing.wardrobeEntries.filter((entry) => entry.partNum === part).length,
      };
    });
}

export type LineTone = "ready" | "pending" | "muted";

export interface WardrobeSummary {
  /** The plain text, also used in the panel's accessible text. */
  text: string;
  lines: { parts: { text: string; tone?: LineTone }[] }[];
  highlighted: boolean;
}

export function wardrobeSummary(rows: readonly WardrobeRow[], loading: boolean, hasShots: boolean, pick: PickText): WardrobeSummary {
  if (loading || !hasShots || !rows.length) {
    const text = pick("待分镜", "Awaiting storyboard");
    return { text, lines: [{ parts: [{ text, tone: "muted" }] }], highlighted: false };
  }
  const suggested = rows.filter((row) => row.useDefaultClothing === false);
  if (!suggested.length) {
    const text = pick("当前没有建议换装的分片", "No parts are suggested for wardrobe changes");
    return { text, lines: [{ parts: [{ text, tone: "ready" }] }], highlighted: false };
  }
  const english = pick("zh", "en") === "en";
  const suggestion = wardrobeSuggestionText(
    suggested.map((row) => row.partNum),
    english ? "en" : "zh",
  );
  const prefix = pick("建议 ", "Suggested ");
  const lines: WardrobeSummary["lines"] = [{ parts: [{ text: prefix }, { text: suggestion.episodeText, tone: "ready" }, { text: suggestion.suffixText }] }];
  const open = suggested.filter((row) => !row.hasDesign && !row.hasImage).map((row) => episodeLabel(row.partNum));
  if (open.length) lines.push({ parts: [{ text: pick(`${open.join(" ")} 还未完成换装`, `${open.join(" ")} ${open.length === 1 ? "is" : "are"} still pending wardrobe changes`), tone: "pending" }] });
  const text = lines.map((line) => line.parts.map((part) => part.text).join("")).join(pick("；", "; "));
  return { text, lines, highlighted: open.length > 0 };
}

/** The speaking and listed characters of a part (no wardrobe-form names), first spelling of each. */
export function partRoleNames(shots: readonly StoryboardRecord[], part: number): string[] {
  const seen = new Set<string>();
  const names: string[] = [];
  for (const shot of shots) {
    if (shot.partNum !== part) continue;
    for (const name of shotAssetNames(shot, "character")) {
      const key = nameKey(name);
      if (!key || seen.has(key) || isWardrobeAssetName(name)) continue;
      seen.add(key);
      names.push(name);
    }
  }
  return names;
}

/** The roles of each part that are neither ignored nor in the character list. */
export function missingRoles(shots: readonly StoryboardRecord[], parts: readonly number[], payloads: AssetPayloads, ignores: AssetIgnoreMap): { part: number; names: string[] }[] {
  return parts
    .map((part) => ({ part, names: partRoleNames(shots, part).filter((name) => !isIgnored(ignores, "character", name) && !findAssetRecord(payloads, "character", name)) }))
    .filter((entry) => entry.names.length > 0);
}

export interface WardrobeChatService {
  design_wardrobe(projectCode: string, content: string, taskCode: string, onProgress?: (record: unknown) => unknown, check?: () => boolean): Promise<string>;
}

export interface WardrobeDeps extends AssetJobDeps {
  wardrobeChat: () => Promise<WardrobeChatService>;
  suggestions: () => readonly WardrobeMeta[];
}

const positiveParts = (parts: readonly number[]) => [...new Set(parts.filter((part) => Number.isInteger(part) && part > 0))].sort((a, b) => a - b);

/** The wardrobe flows of one storyboard section; only one runs at a time. */
export class WardrobeJobs extends ChangeNotifier {
  busy = false;
  readonly runningParts = new Set<number>();
  constructor(private readonly deps: WardrobeDeps) {
    super();
  }

  private get p() {
    return this.deps.pick;
  }

  async saveReason(part: number, text: string): Promise<boolean> {
    const { notify, status, store, projectId } = this.deps;
    const p = this.p;
    try {
      if (!(Number.isInteger(part) && part > 0)) throw new Error(p("分片无效", "Invalid part"));
      await updateProjectTextFile(
        store,
        projectId,
        `${SCRIPT_FOLDER}/${await resolveStoryboardFile(store, projectId, part)}`,
        (current) => {
          const payload = parseJsonText(current);
          if (!isObject(payload)) throw new Error(p("分镜文件格式无效", "Invalid storyboard file"));
          payload.user_change_clothing_reason = text.trim();
          return { text: toJsonFileText(payload), result: true };
        },
        true,
      );
      notify.success(p("换装原因已保存", "Wardrobe reason saved"));
      status.success(p("换装原因已保存", "Wardrobe reason saved"), episodeLabel(part));
      await this.deps.reload();
      return true;
    } catch (error) {
      const message = errorText(error);
      notify.error(p(`保存换装原因失败：${message}`, `Failed to save wardrobe reason: ${message}`));
      status.error(p("保存换装原因失败", "Failed to save wardrobe reason"), message);
      return false;
    }
  }

  private async exclusive(parts: readonly number[], work: (parts: number[]) => Promise<void>): Promise<void> {
    const chosen = positiveParts(parts);
    if (!chosen.length) {
      this.deps.notify.warning(this.p("请先选择至少一个分片", "Select at least one part first"));
      return;
    }
    if (this.busy) return;
    this.busy = true;
    this.changed();
    try {
      await work(chosen);
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  design(parts: readonly number[], skipExisting = true, stopped: () => boolean = this.deps.stopped): Promise<void> {
    return this.exclusive(parts, (chosen) => this.runDesign(chosen, skipExisting, stopped));
  }

  private async runDesign(parts: number[], skipExisting: boolean, stopped: () => boolean): Promise<void> {
    const { notify, status, store, projectId } = this.deps;
    const p = this.p;
    const title = p("处理换装", "Process wardrobe");
    try {
      const [payloads, ignores] = await Promise.all([readAssetPayloads(store, projectId), readIgnores(store, projectId)]);
      const shots = this.deps.shots();
      const missing = missingRoles(shots, parts, payloads, ignores);
      if (missing.length) {
        const lines = missing.map(({ part, names }) => p(`${episodeLabel(part)}：${names.join("、")}`, `${episodeLabel(part)}: ${names.join(", ")}`)).join("\n");
        notify.warning(p(`请先处理新的角色资产：${lines}`, `Process new character assets first: ${lines}`));
        status.warning(title, `${p("请先处理新的角色资产：", "Process new character assets first:")}\n${lines}`);
        return;
      }
      const queued: { part: number; fileName: string; text: string; roles: string[]; request: string }[] = [];
      for (const part of parts) {
        const wardrobePath = `${SCRIPT_FOLDER}/${wardrobeFileName(part)}`;
        if (skipExisting && (await readTextOrEmpty(store, projectId, wardrobePath)).trim()) continue;
        const fileName = await resolveStoryboardFile(store, projectId, part);
        const text = await readTextOrEmpty(store, projectId, `${SCRIPT_FOLDER}/${fileName}`);
        // The roles the prompt names: everyone on screen or speaking in the part's storyboard.
        const all = collectStoryboardSpeakers(parseLenient(text));
        const roles = all.filter((name) => !isIgnored(ignores, "character", name));
        if (all.length && !roles.length) {
          await updateProjectTextFile(store, projectId, wardrobePath, () => ({ text: toJsonFileText({ character_wardrobe: [] }), result: true }));
          continue;
        }
        const meta = this.deps.suggestions().find((m) => m.partNum === part);
        queued.push({ part, fileName, text, roles, request: meta?.hasUserReason ? meta.userReason : "" });
      }
      if (!queued.length) {
        notify.info(p("选中的分片已存在换装设计结果，无需重新设计", "Selected parts already have wardrobe designs; no redesign needed"));
        status.idle(p("选中的分片已存在换装设计结果", "Selected parts already have wardrobe designs"));
        await this.deps.reload();
        return;
      }
      let ok = 0;
      let done = 0;
      const failures: string[] = [];
      const service = await this.deps.wardrobeChat();
      await runWithConcurrency(queued, Math.min(WARDROBE_POOL, queued.length), async (job) => {
        const ep = episodeLabel(job.part);
        status.running(title, p(`设计 ${ep} 换装`, `Designing wardrobe for ${ep}`), { completed: done, total: queued.length });
        try {
          const prompt = buildPartWardrobeDesignPrompt({
            rolesText: buildWardrobeRolesText(job.roles, payloads.characters),
            sceneFileName: job.fileName,
            sceneContent: job.text,
            userChangeClothingRequirement: job.request,
          });
          const reply = await service.design_wardrobe(toProjectCode(projectId), prompt, wardrobeTaskCode(this.deps.taskLanguage), undefined, stopped);
          const wardrobe = normalizeWardrobeReply(reply);
          await updateProjectTextFile(store, projectId, `${SCRIPT_FOLDER}/${wardrobeFileName(job.part)}`, () => ({ text: toJsonFileText(wardrobe), result: true }));
          ok += 1;
          done += 1;
          status.running(title, p(`${ep} 有 ${wardrobe.character_wardrobe.length} 套新服装`, `${ep} has ${wardrobe.character_wardrobe.length} new outfits`), { completed: done, total: queued.length });
        } catch (error) {
          done += 1;
          failures.push(`${ep}${p("：", ": ")}${errorText(error)}`);
        }
      });
      if (failures.length) {
        notify.error(p(`换装设计完成 ${ok} 个，失败 ${failures.length} 个`, `Wardrobe design finished: ${ok} succeeded, ${failures.length} failed`));
        status.error(p("换装设计部分失败", "Wardrobe design partially failed"), p(`成功 ${ok}｜失败 ${failures.length}`, `Succeeded ${ok} | failed ${failures.length}`));
      } else {
        notify.success(p("换装设计已完成", "Wardrobe design completed"));
        status.success(p("换装设计已完成", "Wardrobe design completed"), p(`${ok} 个分片`, `${ok} parts`));
      }
      await this.deps.reload();
    } catch (error) {
      const message = errorText(error);
      notify.error(p(`换装设计失败：${message}`, `Wardrobe design failed: ${message}`));
      status.error(p("换装设计失败", "Wardrobe design failed"), message);
    }
  }

  turnarounds(parts: readonly number[], skipExisting = true, stopped: () => boolean = this.deps.stopped): Promise<void> {
    return this.exclusive(parts, async (chosen) => {
      chosen.forEach((part) => this.runningParts.add(part));
      this.changed();
      try {
        await this.runTurnarounds(chosen, skipExisting, stopped);
      } finally {
        chosen.forEach((part) => this.runningParts.delete(part));
        this.changed();
      }
    });
  }

  private async runTurnarounds(parts: number[], skipExisting: boolean, stopped: () => boolean): Promise<void> {
    const { notify, status, store, projectId } = this.deps;
    const p = this.p;
    const title = p("生成换装三视图", "Generate wardrobe turnarounds");
    try {
      const project = await store.get(projectId);
      if (!project) throw new Error(p("项目不存在或已被删除", "The project does not exist or was deleted"));
      const [payloads, model, index] = await Promise.all([readAssetPayloads(store, projectId), this.deps.model("character"), buildPictureIndex(store, projectId, String(project.projectPath ?? ""))]);
      const look = (name: string) => {
        const record = findAssetRecord(payloads, "character", name);
        return record ? firstText(record, ["description", "appearance", "background"]) : "";
      };
      const jobs: { part: number; name: string; raw: JsonObject; output: string; reference: string }[] = [];
      const missing: string[] = [];
      for (const part of parts) {
        const text = await readTextOrEmpty(store, projectId, `${SCRIPT_FOLDER}/${wardrobeFileName(part)}`);
        const listed = skipExisting ? await store.listProjectFiles(projectId, `${WARDROBE_FOLDER}/${episodeLabel(part)}`).catch(() => [] as string[]) : [];
        for (const raw of wardrobeListOf(parseLenient(text))) {
          if (!isObject(raw)) continue;
          const entry = wardrobeEntriesOfPart(part, [raw])[0];
          if (!entry) continue;
          const output = wardrobeImagePath(entry);
          if (skipExisting && listed.includes(lastPathSegment(output))) continue;
          const turnaround = findPicture(index.pictures, entry.name, (label) => label === "角色三视图");
          if (!turnaround) {
            missing.push(`${episodeLabel(part)}-${entry.name}`);
            continue;
          }
          jobs.push({ part, name: entry.name, raw, output, reference: turnaround.relativePath });
        }
      }
      if (!jobs.length) {
        if (missing.length) {
          notify.warning(p(`缺少角色三视图，无法生成换装：${missing.join("、")}`, `Missing character turnarounds; cannot generate wardrobe: ${missing.join(", ")}`));
          status.warning(title, p(`缺少角色三视图：${missing.join("、")}`, `Missing character turnarounds: ${missing.join(", ")}`));
        } else {
          notify.info(p("选中的分片暂无需要生成的换装三视图", "Selected parts have no wardrobe turnarounds to generate"));
          status.idle(p("选中的分片暂无需要生成的换装三视图", "Selected parts have no wardrobe turnarounds to generate"));
        }
        return;
      }
      const service = await this.deps.pictures();
      let ok = 0;
      let failed = 0;
      let started = 0;
      // Why each picture failed, shown under the failure line (the service's reason, not just a count).
      const reasons: string[] = [];
      await Promise.all(
        jobs.map(async (job) => {
          started += 1;
          status.running(title, `${started}/${jobs.length} ${episodeLabel(job.part)} ${job.name}`, { completed: ok + failed, total: jobs.length });
          try {
            const answer = String(
              (await service.image_auto_generate({
                project_code: toProjectCode(projectId),
                service_name: model.service,
                task_code: model.task_code,
                prompt: buildWardrobeTurnaroundPrompt(job.raw, look(job.name)),
                width: PICTURE_SIZE.width,
                height: PICTURE_SIZE.height,
                aspect_ratio: PICTURE_SIZE.aspectRatio,
                mode: "edit",
                image_paths: [buildAbsoluteProjectPath(project, job.reference)],
                output_filename: job.output,
                poll_interval: 2,
                check_cancelled_callback: stopped,
              })) ?? "",
            ).trim();
            if (!isHttpUrl(answer)) throw new Error(p(...NO_IMAGE_URL));
            await store.downloadFile(projectId, job.output, answer);
            ok += 1;
          } catch (error) {
            failed += 1;
            reasons.push(`${episodeLabel(job.part)}-${job.name}: ${errorText(error)}`);
          }
        }),
      );
      if (failed) {
        notify.error(p(`换装三视图生成完成 ${ok} 张，失败 ${failed} 张`, `Wardrobe turnarounds: ${ok} generated, ${failed} failed`));
        status.error(p("换装三视图部分失败", "Wardrobe turnaround generation partially failed"), [p(`成功 ${ok}｜失败 ${failed}`, `Succeeded ${ok} | failed ${failed}`), ...reasons].join("\n"));
      } else {
        notify.success(p("换装三视图生成完成", "Wardrobe turnarounds generated"));
        status.success(p("换装三视图生成完成", "Wardrobe turnarounds generated"), p(`${ok} 张图`, `${ok} images`));
      }
      await this.deps.reload();
    } catch (error) {
      const message = errorText(error);
      notify.error(p(`生成换装三视图失败：${message}`, `Failed to generate wardrobe turnarounds: ${message}`));
      status.error(p("生成换装三视图失败", "Failed to generate wardrobe turnarounds"), message);
    }
  }
}
