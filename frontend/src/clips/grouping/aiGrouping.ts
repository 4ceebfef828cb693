// AI grouping: each part's storyboard goes to the grouping task; the answers become the parts'
// group files, confirmed at once under the current profile.
import { readStoryboardAiJson } from "@/lib/storyboard/aiJson";
import { sendArtifactUpdate } from "@/lib/storyboard/artifacts";
import { runWithConcurrency } from "@/lib/concurrency";
import { SCRIPT_FOLDER, storyboardFileName, videoGroupFileName } from "@/lib/storyboard/files";
import { onProjectFileChain, type ProjectTextStore } from "@/lib/storyboard/fileChain";
import { episodeLabel } from "@/lib/storyboard/shotIds";
import type { JsonObject, PickText } from "@/lib/storyboard/values";
import { normalizeVideoGroupMap, videoGroupSignature } from "@/lib/storyboard/videoGroupMap";
import { errorText } from "@/lib/errors";
import { createPercentProgress, type WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { isStopError, startRun, type RunContext } from "@/lib/workspace/runs";
import { confirmedEntry, updatePartConfirmations } from "./confirmParts";
import { AI_MODE_LABEL } from "./labels";
import { groupingTaskCodeFor } from "./models";

/** The run kind of AI grouping in the window's run store; also its status lines' key. */
export const AI_GROUPING_ACTION = "video-clip-ai-grouping";
const MAX_WORKERS = 50;

export interface GroupingService {
  generate_video_scene_grouping(projectCode: string, content: string, taskType?: string, check?: () => boolean): Promise<string>;
}

export interface WrittenGroupMap {
  part: number;
  fileName: string;
  map: Record<string, JsonObject>;
  signature: string;
}

export interface AiGroupingDeps {
  store: ProjectTextStore;
  service: GroupingService;
  projectId: string;
  projectCode: string;
  sectionId: string;
  profileId: string;
  taskLanguage: string;
  skipGrouped: boolean;
  pick: PickText;
  status?: WorkspaceStatusPublisher;
  notify?: (kind: "success" | "warning" | "error", text: string) => void;
  setBusyParts?: (parts: readonly number[], busy: boolean) => void;
  /** Builds the groups of the written maps and writes their system prompts. */
  afterWrite?: (written: readonly WrittenGroupMap[]) => Promise<void>;
  reload?: () => void | Promise<void>;
  now?: () => number;
  tickMs?: number;
}

export interface AiGroupingResult {
  written: WrittenGroupMap[];
  failures: string[];
  error?: string;
}

export interface AiGroupingPlan {
  candidates: number[];
  blocked: number[];
  runnable: number[];
}

/** Which target parts are grouped now and which wait for their running clips. */
export function aiGroupingPlan(targets: readonly number[], skipGrouped: boolean, groupedParts: ReadonlySet<number>, generatingParts: ReadonlySet<number>): AiGroupingPlan {
  const candidates = targets.filter((part) => !skipGrouped || !groupedParts.has(part));
  const blocked = targets.filter((part) => generatingParts.has(part));
  return { candidates, blocked, runnable: candidates.filter((part) => !generatingParts.has(part)) };
}

async function readStoryboard(store: ProjectTextStore, projectId: string, part: number): Promise<string> {
  const names = [...new Set([storyboardFileName(part), `voice_scenes_out_part${part}.json`])];
  let lastError: unknown;
  for (const name of names) {
    try {
      return await store.readProjectTextFile(projectId, `${SCRIPT_FOLDER}/${name}`);
    } catch (error) {
      lastError = error;
    }
  }
  throw lastError;
}

export async function runAiGrouping(deps: AiGroupingDeps, parts: readonly number[]): Promise<AiGroupingResult> {
  const { pick } = deps;
  if (!parts.length) {
    const text = deps.skipGrouped ? pick("所有 EP 均已完成分组", "All episodes are already grouped") : pick("当前没有可 AI 分组的 EP", "No episodes are available to group");
    deps.notify?.("warning", text);
    return { written: [], failures: [], error: text };
  }
  const started = startRun<AiGroupingResult>({ projectId: deps.projectId, sectionId: deps.sectionId, kind: AI_GROUPING_ACTION }, (run) => groupParts(deps, parts, run));
  if (!started) {
    const text = pick("AI 分组仍在运行中", "AI grouping is still running");
    deps.notify?.("warning", text);
    return { written: [], failures: [], error: text };
  }
  return started;
}

async function groupParts(deps: AiGroupingDeps, parts: readonly number[], run: RunContext): Promise<AiGroupingResult> {
  const { pick } = deps;
  const eps = (list: readonly number[]) => list.map(episodeLabel).join(pick("、", ", "));
  const line = (state: "running" | "success" | "warning" | "error" | "idle", message: string, detail: string, percent?: number) =>
    deps.status?.publish({ state, message, detail, taskKey: AI_GROUPING_ACTION, force: state !== "running", progress: percent === undefined ? undefined : createPercentProgress({ percent }) });
  line("running", pick("AI 分组已开始", "AI grouping started"), eps(parts), 0);
  deps.setBusyParts?.(parts, true);
  const now = deps.now ?? (() => Date.now());
  let ticker: ReturnType<typeof setInterval> | undefined;
  const failures: string[] = [];
  const written: WrittenGroupMap[] = [];
  try {
    const texts = new Map<number, string>();
    for (const part of parts) {
      try {
        const text = await readStoryboard(deps.store, deps.projectId, part);
        if (!text.trim()) throw new Error(pick("分镜内容为空", "Storyboard content is empty"));
        texts.set(part, text);
      } catch (error) {
        failures.push(`${episodeLabel(part)}：${pick("读取分镜文件失败", "Failed to read storyboard file")}：${errorText(error)}`);
      }
    }
    const readable = parts.filter((part) => texts.has(part));
    if (!readable.length) throw new Error(failures.slice(0, 6).join("\n") || pick("当前没有可 AI 分组的分片", "No episodes are available to group"));

    const workers = Math.min(MAX_WORKERS, readable.length);
    let percent = 1;
    line("running", pick("AI 分组并发开启", "AI grouping concurrency started"), pick(`并发数：${workers}，共 ${readable.length} 个分片`, `Concurrency: ${workers}, ${readable.length} parts total`), percent);
    ticker = setInterval(() => {
      percent = Math.min(95, Math.max(1, percent) + 1);
      line("running", pick("AI 分组进行中", "AI grouping in progress"), pick("正在等待 AI 返回分组结果", "Waiting for AI grouping results"), percent);
    }, deps.tickMs ?? 1000);

    const taskCode = groupingTaskCodeFor(deps.profileId, deps.taskLanguage);
    let done = 0;
    await runWithConcurrency(readable, workers, async (part) => {
      const ep = episodeLabel(part);
      if (run.stopped()) return;
      try {
        const answer = await deps.service.generate_video_scene_grouping(deps.projectCode, texts.get(part)!, taskCode, run.stopped);
        run.throwIfStopped();
        const map = normalizeVideoGroupMap(readStoryboardAiJson(answer));
        if (!Object.keys(map).length) throw new Error(pick("AI 分组结果为空", "AI grouping result is empty"));
        const fileName = videoGroupFileName(part);
        const path = `${SCRIPT_FOLDER}/${fileName}`;
        await onProjectFileChain(deps.projectId, path, () => deps.store.writeProjectTextFile(deps.projectId, path, JSON.stringify(map, null, 2)));
        written.push({ part, fileName, map, signature: videoGroupSignature(map) });
      } catch (error) {
        if (isStopError(error, run.signal)) return;
        failures.push(`${ep}：${errorText(error)}`);
      }
      done += 1;
      percent = Math.min(95, Math.max(5, Math.round((done / readable.length) * 95)));
      line("running", pick("AI 分组进行中", "AI grouping in progress"), `${done}/${readable.length} ${ep}`, percent);
    });
    // A stop leaves what was written unconfirmed: the member regroups or saves it in the editor.
    run.throwIfStopped();
    if (!written.length) throw new Error(failures.slice(0, 6).join("\n") || pick("AI 分组失败", "AI grouping failed"));
    written.sort((a, b) => a.part - b.part);

    await deps.afterWrite?.(written);
    const seconds = Math.floor(now() / 1000);
    const bySignature = new Map(written.map((entry) => [entry.part, entry.signature]));
    await updatePartConfirmations(deps.store, deps.projectId, deps.profileId, [...bySignature.keys()], (part) =>
      confirmedEntry(bySignature.get(part)!, AI_MODE_LABEL, deps.profileId, seconds, seconds),
    );

    const writtenEps = eps(written.map((entry) => entry.part));
    const partial = pick("AI 分组部分完成", "AI grouping partially completed");
    if (ticker) clearInterval(ticker);
    ticker = undefined;
    if (failures.length) {
      deps.notify?.("warning", pick(`已保存 ${writtenEps} 的 AI 分组结果，部分分片失败`, `AI groups saved for ${writtenEps}; some parts failed`));
      line("warning", partial, failures.slice(0, 3).join(pick("；", "; ")));
    } else {
      deps.notify?.("success", pick("AI 分组已保存并自动生效", "AI groups saved and applied automatically"));
      line("success", pick("AI 分组已保存并生效", "AI groups saved and applied"), writtenEps);
    }
    sendArtifactUpdate({ projectId: deps.projectId, artifact: "video-groups", changedFiles: written.map((entry) => entry.fileName) });
    await deps.reload?.();
    return { written, failures };
  } catch (error) {
    if (isStopError(error, run.signal)) {
      line("idle", pick("已停止本地任务", "Local task stopped"), eps(parts));
      return { written, failures, error: pick("已停止本地任务", "Local task stopped") };
    }
    const message = errorText(error);
    deps.notify?.("error", pick(`AI 分组失败：${message}`, `AI grouping failed: ${message}`));
    line("error", pick("AI 分组失败", "AI grouping failed"), message);
    return { written, failures, error: message };
  } finally {
    if (ticker) clearInterval(ticker);
    deps.setBusyParts?.(parts, false);
  }
}
