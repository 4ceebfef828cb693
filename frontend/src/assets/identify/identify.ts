// Identification of a project's characters, scenes and props from its script, one kind or all
// three at once, the AI draft of one new asset, saving an added asset and refining one character.
import { ProjectsApi } from "@/lib/api";
import { PAYLOAD_KEYS, PROJECT_ASSET_PATHS, updateAssetPayloads, type AssetPayloads } from "@/lib/assets/listFiles";
import type { AssetItem } from "@/lib/assets/items";
import { assetNameKey } from "@/lib/assets/names";
import { buildAssetDraftPrompt, buildCharacterRefinePrompt, extractAssetList, pickDraftEntry, pickRefinedCharacter, REDRAW_PROJECT_TYPE, type AssetDraftForm } from "@/lib/assets/prompts";
import { ASSET_LIST_KEYS, textOf, type AssetListKind, type AssetRecord } from "@/lib/assets/records";
import { errorText } from "@/lib/errors";
import { distributionProfile } from "@/lib/profile";
import { toLanguageMode } from "@/lib/tasks/modelOptions";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { TASK_CODE_TABLE } from "@/lib/tasks/taskCodes";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import { hasIdentifyActionConflict, workspaceActionStore, type WorkspaceActionHandle, type WorkspaceActionStore } from "@/lib/tasks/workspaceActions";
import { publishWorkspaceStatus, type WorkspaceStatusState } from "@/lib/workspaceStatus";
import { listRuns, startRun, stopRuns, type RunContext } from "@/lib/workspace/runs";
import { toast } from "@/lib/ui";
import { mergeIdentifiedAssets, replaceOrAppendAsset } from "../merging";
import { readScopeText, readWholeScript } from "./scriptText";
import { ti } from "./texts";

export type IdentifyKind = AssetListKind | "all";
export const IDENTIFY_ACTION_IDS: Record<IdentifyKind, string> = { character: "identify-character", scene: "identify-scene", prop: "identify-prop", all: "identify-all" };
const KINDS: AssetListKind[] = ["character", "scene", "prop"];
const SCENE_REFRESH_KEYS = ["anchor"];
export const ALL_TICK_MS = 800;
/** Run kinds of the section's identifications (one run per identify kind) and AI drafts. */
export const IDENTIFY_RUN = "identify";
export const DRAFT_RUN = "asset-draft";
export const REFINE_TICK_MS = 1200;

type Progress = ((record: { progress?: unknown; taskNo?: unknown }) => unknown) | undefined;
type Check = (() => boolean) | undefined;

/** What the identification needs of the paced task client. */
export interface IdentifyTaskClient {
  generate_assets_characters(code: string, content: string, task: string, prefer?: boolean, check?: Check, progress?: Progress): Promise<unknown>;
  generate_assets_sets(code: string, content: string, task: string, prefer?: boolean, check?: Check, progress?: Progress): Promise<unknown>;
  generate_assets_props(code: string, content: string, task: string, prefer?: boolean, check?: Check, progress?: Progress): Promise<unknown>;
  add_character(code: string, content: string, task: string): Promise<unknown>;
  add_set(code: string, content: string, task: string): Promise<unknown>;
  add_prop(code: string, content: string, task: string): Promise<unknown>;
}

/** How an identified list folds into the stored one (keep mode, refreshed keys). */
export type MergeIdentified = (existing: readonly AssetRecord[], identified: readonly AssetRecord[], keep: boolean, refreshKeys?: readonly string[]) => AssetRecord[];

export interface IdentifyNotifier {
  success(text: string): void;
  info(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export interface IdentifyEnvironment {
  project: { id: string; projectType?: string | null };
  sectionId: string;
  merge?: MergeIdentified;
  keepIdentified: () => boolean;
  files?: typeof ProjectsApi;
  taskClient?: () => Promise<IdentifyTaskClient>;
  actions?: WorkspaceActionStore;
  notify?: IdentifyNotifier;
  /** Shows lists just written. */
  onPayloads?: (payloads: AssetPayloads) => void;
  reload?: () => unknown;
  tickMs?: number;
}

const defaultNotifier: IdentifyNotifier = {
  success: (t) => void toast.success(t),
  info: (t) => void toast.info(t),
  warning: (t) => void toast.warning(t),
  error: (t) => void toast.error(t),
};

const taskLanguage = () => toLanguageMode(distributionProfile.uiLanguage);
const identifyCode = (kind: AssetListKind) => TASK_CODE_TABLE[taskLanguage()].assetIdentify[kind];
const addCode = (kind: AssetListKind) => TASK_CODE_TABLE[taskLanguage()].assetAdd[kind];
const kindWord = (kind: AssetListKind) => ti(`kind.${kind}`);
const counts = (p: AssetPayloads) => ti("counts", { c: p.characters.length, s: p.scenes.length, p: p.props.length });
const copyPayloads = (p: AssetPayloads): AssetPayloads => ({ characters: [...p.characters], scenes: [...p.scenes], props: [...p.props] });
const remotePercent = (value: unknown) => Number(value);

interface KindRun {
  kind: AssetListKind;
  handle: WorkspaceActionHandle;
  percent: number;
  state: "waiting" | "running" | "organizing" | "ended";
  outcome?: "success" | "error" | "cancelled";
  error?: string;
}

export class AssetIdentifier {
  private readonly files: typeof ProjectsApi;
  private readonly actions: WorkspaceActionStore;
  private readonly notify: IdentifyNotifier;
  private readonly refining = new Set<string>();
  private refineChain: Promise<unknown> = Promise.resolve();

  constructor(private env: IdentifyEnvironment) {
    this.files = env.files ?? ProjectsApi;
    this.actions = env.actions ?? workspaceActionStore;
    this.notify = env.notify ?? defaultNotifier;
  }

  private get projectId() {
    return this.env.project.id;
  }

  private client() {
    return (this.env.taskClient ?? (() => getTaskReferenceService()))();
  }

  private sectionEntries() {
    return this.actions.getAll().filter((e) => e.projectId === this.projectId && e.sectionId === this.env.sectionId);
  }

  private scope(kind: string) {
    return { projectId: this.projectId, sectionId: this.env.sectionId, kind };
  }

  /** Whether starting this identification would run beside a conflicting one (running or stopping). */
  conflicts(kind: IdentifyKind): boolean {
    const running = listRuns(this.scope(IDENTIFY_RUN)).map((run) => ({ actionId: IDENTIFY_ACTION_IDS[run.target as IdentifyKind] ?? "", status: "running" as const }));
    return hasIdentifyActionConflict(IDENTIFY_ACTION_IDS[kind], [...running, ...this.sectionEntries()]);
  }

  private startAction(kind: AssetListKind) {
    return this.actions.start({
      projectId: this.projectId,
      sectionId: this.env.sectionId,
      actionId: IDENTIFY_ACTION_IDS[kind],
      label: ti(`label.${kind}`),
      startMessage: ti(`start.${kind}`),
      backendTaskNoCreatedMessage: ti("taskCreated"),
      backendTaskNoUpdatedMessage: ti("taskUpdated"),
    });
  }

  /** Requests a stop of every running identification of the section. */
  stop() {
    for (const entry of this.sectionEntries()) {
      if (entry.actionId.startsWith("identify-") && entry.status === "running") this.actions.cancel(entry.key, ti("stopRequested"));
    }
    stopRuns(this.scope(IDENTIFY_RUN), ti("stopRequested"));
  }

  private submit(client: IdentifyTaskClient, kind: AssetListKind, text: string, check: Check, progress: Progress) {
    const code = toProjectCode(this.projectId);
    if (kind === "character") return client.generate_assets_characters(code, text, identifyCode(kind), true, check, progress);
    if (kind === "scene") return client.generate_assets_sets(code, text, identifyCode(kind), true, check, progress);
    return client.generate_assets_props(code, text, identifyCode(kind), true, check, progress);
  }

  private mergeInto(payloads: AssetPayloads, kind: AssetListKind, reply: unknown) {
    const list = extractAssetList(reply, ASSET_LIST_KEYS[kind]);
    const key = PAYLOAD_KEYS[kind];
    payloads[key] = (this.env.merge ?? mergeIdentifiedAssets)(payloads[key], list, this.env.keepIdentified(), kind === "scene" ? SCENE_REFRESH_KEYS : []);
  }

  /** Folds one reply into the lists as they are on disk now. */
  private mergeStored(kind: AssetListKind, reply: unknown): Promise<AssetPayloads> {
    return this.updateLists((payloads) => this.mergeInto(payloads, kind, reply));
  }

  private updateLists(change: (payloads: AssetPayloads) => void): Promise<AssetPayloads> {
    return updateAssetPayloads(
      this.projectId,
      (payloads) => {
        change(payloads);
        return { payloads, result: copyPayloads(payloads) };
      },
      { store: this.files, paths: PROJECT_ASSET_PATHS },
    );
  }

  async identify(kind: IdentifyKind): Promise<void> {
    if (this.env.project.projectType === REDRAW_PROJECT_TYPE) {
      this.notify.warning(ti("redrawRefused"));
      return;
    }
    if (this.conflicts(kind)) return;
    const started = startRun(this.scope(IDENTIFY_RUN), (run) => (kind === "all" ? this.identifyAll(run) : this.identifyOne(kind, run)), { parallel: true, target: kind });
    await started;
  }

  private async identifyOne(kind: AssetListKind, run: RunContext): Promise<void> {
    const handle = this.startAction(kind);
    const stopped = () => run.stopped() || handle.isCancelRequested();
    try {
      const text = await readWholeScript(this.projectId, this.files);
      if (stopped()) return handle.cancelled(ti("localStopped"));
      handle.progress(5, ti(`preparing.${kind}`), kindWord(kind));
      const client = await this.client();
      const reply = await this.submit(client, kind, text, stopped, (record) => {
        const reported = remotePercent(record?.progress);
        const taskNo = textOf(record?.taskNo);
        if (taskNo) handle.setBackendTaskNo(taskNo);
        handle.progress(reported > 0 ? Math.min(99, Math.max(1, reported)) : 10, ti(`running.${kind}`), taskNo ? `TaskNo: ${taskNo}` : kindWord(kind));
      });
      if (stopped()) return handle.cancelled(ti("localStopped"));
      const payloads = await this.mergeStored(kind, reply);
      this.env.onPayloads?.(payloads);
      if (stopped()) return handle.cancelled(ti("localStopped"));
      this.notify.success(ti("identifyDone"));
      handle.success(ti(`done.${kind}`), counts(payloads));
      await this.env.reload?.();
    } catch (error) {
      if (stopped()) return handle.cancelled(ti("localStopped"));
      this.notify.error(ti("identifyFailed", { error: errorText(error) }));
      handle.error(ti(`failed.${kind}`), error);
    }
  }

  private async identifyAll(run: RunContext): Promise<void> {
    const runs: KindRun[] = KINDS.map((kind) => ({ kind, handle: this.startAction(kind), percent: 1, state: "waiting" }));
    const stopped = () => run.stopped() || runs.some((r) => r.handle.isCancelRequested());
    const show = (r: KindRun, message: string, detail?: string) => r.handle.progress(r.percent, message, detail);
    const endCancelled = () => {
      for (const r of runs) {
        if (r.state === "ended") continue;
        r.state = "ended";
        r.outcome = "cancelled";
        r.handle.cancelled(ti("localStopped"));
      }
    };
    let ticker: ReturnType<typeof setInterval> | undefined;
    try {
      const text = await readWholeScript(this.projectId, this.files);
      if (stopped()) return endCancelled();
      for (const r of runs) show(r, ti("waiting"), kindWord(r.kind));
      let shared: AssetPayloads = { characters: [], scenes: [], props: [] };
      const client = await this.client();
      ticker = setInterval(() => {
        for (const r of runs) {
          if ((r.state === "waiting" || r.state === "running") && r.percent < 88) {
            r.percent = Math.min(88, r.percent + 1);
            show(r, ti(r.state === "waiting" ? "waiting" : `running.${r.kind}`));
          }
        }
      }, this.env.tickMs ?? ALL_TICK_MS);
      await Promise.all(
        runs.map(async (r) => {
          try {
            r.state = "running";
            r.percent = 5;
            show(r, ti(`running.${r.kind}`), kindWord(r.kind));
            const reply = await this.submit(client, r.kind, text, () => run.stopped() || r.handle.isCancelRequested(), (record) => {
              const reported = remotePercent(record?.progress);
              const taskNo = textOf(record?.taskNo);
              if (taskNo) r.handle.setBackendTaskNo(taskNo);
              r.percent = reported > 0 ? Math.min(88, Math.max(1, reported)) : Math.max(10, r.percent);
              show(r, ti(`running.${r.kind}`), taskNo ? `TaskNo: ${taskNo}` : kindWord(r.kind));
            });
            if (stopped()) {
              r.state = "ended";
              r.outcome = "cancelled";
              r.handle.cancelled(ti("localStopped"));
              return;
            }
            r.state = "organizing";
            r.percent = 70;
            show(r, ti(`organizing.${r.kind}`));
            // Each kind folds into the lists as stored, on the files' chain, whatever order the kinds end in.
            shared = await this.mergeStored(r.kind, reply);
            if (!stopped()) this.env.onPayloads?.(copyPayloads(shared));
            if (stopped()) return;
            r.state = "ended";
            r.outcome = "success";
            r.handle.success(ti(`done.${r.kind}`), counts(shared));
          } catch (error) {
            if (r.state === "ended") return;
            r.state = "ended";
            r.outcome = "error";
            r.error = errorText(error);
            if (stopped()) {
              r.outcome = "cancelled";
              r.handle.cancelled(ti("localStopped"));
            } else r.handle.error(ti(`failed.${r.kind}`), error);
          }
        }),
      );
      clearInterval(ticker);
      if (stopped() || runs.some((r) => r.outcome === "cancelled")) return endCancelled();
      const ok = runs.filter((r) => r.outcome === "success");
      const failedRuns = runs.filter((r) => r.outcome === "error");
      if (failedRuns.length) {
        this.notify.warning(
          ti("allSummary", {
            s: ok.length,
            f: failedRuns.length,
            counts: counts(shared),
            labels: failedRuns.map((r) => ti(`label.${r.kind}`)).join(ti("labelJoin")),
            error: failedRuns[0].error ?? "",
          }),
        );
      } else this.notify.success(ti("identifyDone"));
      await this.env.reload?.();
    } catch (error) {
      if (ticker) clearInterval(ticker);
      if (stopped()) return endCancelled();
      this.notify.error(ti("identifyFailed", { error: errorText(error) }));
      for (const r of runs) {
        if (r.state === "ended") continue;
        r.state = "ended";
        r.handle.error(ti(`failed.${r.kind}`), error);
      }
    }
  }

  // ---- AI add -----------------------------------------------------------------------------------

  private status(taskKey: string, state: WorkspaceStatusState, message: string, detail?: string, percent?: number) {
    publishWorkspaceStatus({
      projectId: this.projectId,
      sectionId: this.env.sectionId,
      source: ti("source"),
      taskKey,
      state,
      message,
      detail,
      progress: percent === undefined ? undefined : { completed: Math.round(percent), total: 100 },
    });
  }

  /** The AI draft of one asset from the dialog's values; nothing on failure. */
  async draftAsset(
    kind: AssetListKind,
    form: AssetDraftForm,
    scope: { value: string; label: string },
    contentDescription?: string,
    currentScenes?: readonly AssetRecord[],
  ): Promise<{ record: AssetRecord; passthrough: AssetRecord } | null> {
    const name = textOf(form.name);
    if (!name) {
      this.notify.warning(ti("nameFirst", { kind: kindWord(kind) }));
      return null;
    }
    const started = startRun(this.scope(DRAFT_RUN), () => this.draft(kind, form, scope, name, contentDescription, currentScenes));
    if (!started) this.notify.info(ti("draftBusy"));
    return started ?? null;
  }

  private async draft(
    kind: AssetListKind,
    form: AssetDraftForm,
    scope: { value: string; label: string },
    name: string,
    contentDescription?: string,
    currentScenes?: readonly AssetRecord[],
  ): Promise<{ record: AssetRecord; passthrough: AssetRecord } | null> {
    const taskKey = `asset-draft:${kind}`;
    try {
      const scopeText = await readScopeText(this.projectId, scope.value, this.files);
      let sceneListText: string | undefined;
      if (kind === "scene") {
        const stored = await this.files.readProjectTextFile(this.projectId, PROJECT_ASSET_PATHS.scene).then((t) => String(t ?? "").trim(), () => "");
        sceneListText = stored || JSON.stringify({ sets: currentScenes ?? [] }, null, 2);
      }
      const prompt = buildAssetDraftPrompt({ kind, form, scopeLabel: scope.label, scopeText, contentDescription, sceneListText });
      this.status(taskKey, "running", ti("draftRunning", { kind: kindWord(kind) }), name);
      const client = await this.client();
      const code = toProjectCode(this.projectId);
      const reply = kind === "character" ? await client.add_character(code, prompt, addCode(kind)) : kind === "scene" ? await client.add_set(code, prompt, addCode(kind)) : await client.add_prop(code, prompt, addCode(kind));
      const entry = pickDraftEntry(reply, kind, name);
      if (!entry) throw new Error(ti("draftNone", { kind: kindWord(kind) }));
      const record = kind === "scene" ? { ...entry, name } : entry;
      this.notify.success(ti("draftDone", { kind: kindWord(kind) }));
      this.status(taskKey, "success", ti("draftDone", { kind: kindWord(kind) }), name, 100);
      return { record, passthrough: kind === "scene" ? { ...entry } : {} };
    } catch (error) {
      this.notify.error(ti("draftFailed", { error: errorText(error) }));
      this.status(taskKey, "error", ti("draftFailedStatus"), errorText(error));
      return null;
    }
  }

  /**
   * Places a record built from the add dialog (the dialog lays it over the draft's passthrough
   * fields) and writes the three files; answers whether it replaced one, or throws the shown error.
   */
  async saveAddedAsset(kind: AssetListKind, record: AssetRecord): Promise<boolean> {
    try {
      if (!textOf(record.name)) throw new Error(ti("nameRequired", { kind: kindWord(kind) }));
      const key = PAYLOAD_KEYS[kind];
      let replaced = false;
      const payloads = await this.updateLists((lists) => {
        const placed = replaceOrAppendAsset(kind, lists[key], record);
        lists[key] = placed.records;
        replaced = placed.replaced;
      });
      const placed = { replaced };
      this.env.onPayloads?.(payloads);
      const text = ti(placed.replaced ? "updated" : "added", { kind: kindWord(kind) });
      this.notify.success(text);
      this.status(`asset-add:${kind}`, "success", text, textOf(record.name), 100);
      return placed.replaced;
    } catch (error) {
      const text = ti("addFailed", { error: errorText(error) });
      this.notify.error(text);
      throw new Error(text, { cause: error });
    }
  }

  isRefining(name: string) {
    return this.refining.has(assetNameKey(name));
  }

  /** Re-designs one character from the whole script; refinements of the section apply one by one. */
  async refineCharacter(item: AssetItem, extraRequest?: string): Promise<boolean> {
    const key = assetNameKey(item.name);
    if (this.refining.has(key)) {
      this.notify.info(ti("refineBusy", { name: item.name }));
      return false;
    }
    this.refining.add(key);
    const taskKey = `character-ai:${item.id}`;
    const started = Date.now();
    const tick = () => this.status(taskKey, "running", ti("refineRunning"), item.name, Math.min(92, Math.max(8, 8 + ((Date.now() - started) / 1000 / 90) * 84)));
    tick();
    const ticker = setInterval(tick, REFINE_TICK_MS);
    try {
      const text = await readWholeScript(this.projectId, this.files);
      const client = await this.client();
      const reply = await client.generate_assets_characters(toProjectCode(this.projectId), buildCharacterRefinePrompt(item.name, text, extraRequest), addCode("character"), true);
      const refined = pickRefinedCharacter(reply);
      if (!refined) throw new Error(ti("refineNone"));
      const apply = this.refineChain.then(async () => {
        const payloads = await this.updateLists((payloads) => {
        let at = payloads.characters.findIndex((c) => assetNameKey(c.name) === key);
        if (at < 0 && item.payloadIndex >= 0 && item.payloadIndex < payloads.characters.length) at = item.payloadIndex;
        const old = at >= 0 ? payloads.characters[at] : {};
        const next = { ...old, ...refined, name: textOf(old.name) || item.name };
        if (at >= 0) payloads.characters[at] = next;
        else payloads.characters.push(next);
        });
        this.env.onPayloads?.(payloads);
      });
      this.refineChain = apply.catch(() => undefined);
      await apply;
      this.notify.success(ti("refineDoneToast", { name: item.name }));
      this.status(taskKey, "success", ti("refineDone"), item.name, 100);
      await this.env.reload?.();
      return true;
    } catch (error) {
      this.notify.error(ti("refineFailedToast", { error: errorText(error) }));
      this.status(taskKey, "error", ti("refineFailed"), errorText(error));
      return false;
    } finally {
      clearInterval(ticker);
      this.refining.delete(key);
    }
  }
}
