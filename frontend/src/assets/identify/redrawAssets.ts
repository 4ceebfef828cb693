// Redraw projects: source assets extracted from the analysed source shots, and the target assets
// designed from them.
import { ProjectsApi } from "@/lib/api";
import { PAYLOAD_KEYS, PROJECT_ASSET_PATHS, readAssetPayloads, SOURCE_ASSET_PATHS, updateAssetListFile, updateAssetPayloads, type AssetPayloads } from "@/lib/assets/listFiles";
import { buildRedrawTargetPrompt, buildSourceAssetBatchPrompt, extractAssetList, groupSourceShotsIntoBatches, sourceAssetTaskCode, type SourceShotEntry } from "@/lib/assets/prompts";
import { setExtractionState as setExtraction, getExtractionState, type ExtractionState } from "@/lib/assets/sourceAssetExtraction";
import { ASSET_LIST_KEYS, textOf, type AssetListKind, type AssetRecord } from "@/lib/assets/records";
import { errorText } from "@/lib/errors";
import { distributionProfile } from "@/lib/profile";
import { toLanguageMode } from "@/lib/tasks/modelOptions";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { REDRAW_TARGET_DESIGN_TASK_CODES } from "@/lib/tasks/taskCodes";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import { publishWorkspaceStatus, type WorkspaceStatusState } from "@/lib/workspaceStatus";
import { startRun } from "@/lib/workspace/runs";
import { sendArtifactNotice } from "../library/projectFiles";
import { mergeIdentifiedAssets } from "../merging";
import type { IdentifyNotifier, IdentifyTaskClient } from "./identify";
import { ti } from "./texts";

export type RedrawSelection = AssetListKind | "all";
const KINDS: AssetListKind[] = ["character", "scene", "prop"];
const kindsOf = (selection: RedrawSelection) => (selection === "all" ? KINDS : [selection]);
const SOURCE_SHOT_DIR = "redraw/source_shot";
const SOURCE_SHOT_FILE = /^source_shot_.*\.json$/i;
/** Run kinds (and the section's busy ids) of the extraction and the target design. */
export const REDRAW_SOURCE_RUN = "redraw-source-assets";
export const REDRAW_TARGET_RUN = "redraw-target-assets";

export { getExtractionState, subscribeExtractionState, type ExtractionState, type ExtractKindState } from "@/lib/assets/sourceAssetExtraction";

export interface RedrawProject {
  id: string;
  scriptLanguage?: string | null;
  redrawTarget?: string | null;
  redrawStylePrompt?: string | null;
}

export interface RedrawEnvironment {
  project: RedrawProject | null;
  sectionId: string;
  files?: typeof ProjectsApi;
  taskClient?: () => Promise<IdentifyTaskClient>;
  notify: IdentifyNotifier;
  isOtherBusy?: () => boolean;
  onPayloads?: (payloads: AssetPayloads) => void;
  reload?: () => unknown;
}

const kindWord = (kind: AssetListKind) => ti(`kind.${kind}`);

function submitKind(client: IdentifyTaskClient, projectCode: string, kind: AssetListKind, text: string, code: string, progress?: (record: { progress?: unknown; taskNo?: unknown }) => unknown) {
  if (kind === "character") return client.generate_assets_characters(projectCode, text, code, true, undefined, progress);
  if (kind === "scene") return client.generate_assets_sets(projectCode, text, code, true, undefined, progress);
  return client.generate_assets_props(projectCode, text, code, true, undefined, progress);
}

function publish(projectId: string, sectionId: string, taskKey: string, state: WorkspaceStatusState, message: string, detail?: string, progress?: { completed: number; total: number }) {
  publishWorkspaceStatus({ projectId, sectionId, source: ti("redrawSource"), taskKey, state, message, detail, progress });
}

async function readSourceShots(projectId: string, files: typeof ProjectsApi): Promise<SourceShotEntry[]> {
  const names = (await files.listProjectFiles(projectId, SOURCE_SHOT_DIR, "json").catch(() => [] as string[])).filter((n) => SOURCE_SHOT_FILE.test(n)).sort();
  if (!names.length) throw new Error(ti("noSourceShots"));
  const entries = await Promise.all(
    names.map(async (name) => {
      const relativePath = `${SOURCE_SHOT_DIR}/${name}`;
      const content = await files.readProjectTextFile(projectId, relativePath).then((t) => String(t ?? "").trim(), () => "");
      return { relativePath, content };
    }),
  );
  const filled = entries.filter((e) => e.content);
  if (!filled.length) throw new Error(ti("emptySourceShots"));
  return filled;
}

/** Extracts the source assets of the selected kinds; a second start while one runs is ignored. */
export async function extractSourceAssets(env: RedrawEnvironment, selection: RedrawSelection): Promise<void> {
  if (env.isOtherBusy?.()) return;
  if (!env.project) {
    env.notify.warning(ti("notLoaded"));
    return;
  }
  const project = env.project;
  if (getExtractionState(project.id)?.running) return;
  await startRun({ projectId: project.id, sectionId: env.sectionId, kind: REDRAW_SOURCE_RUN }, () => extract(env, project, selection));
}

async function extract(env: RedrawEnvironment, project: RedrawProject, selection: RedrawSelection): Promise<void> {
  const files = env.files ?? ProjectsApi;
  const kinds = kindsOf(selection);
  const label = ti(`sourceLabel.${selection}`);
  const taskKey = "redraw-source-shot-assets";
  const state: ExtractionState = { running: true, kinds: Object.fromEntries(kinds.map((k) => [k, { state: "pending" }])) };
  const show = () => setExtraction(project.id, { running: state.running, kinds: { ...state.kinds } });
  show();
  const finished = () => kinds.filter((k) => ["success", "error"].includes(state.kinds[k]!.state)).length;
  publish(project.id, env.sectionId, taskKey, "running", ti("extracting", { label }), ti("readingShots"), { completed: 0, total: kinds.length });
  try {
    const entries = await readSourceShots(project.id, files);
    const batches = groupSourceShotsIntoBatches(entries);
    const client = await (env.taskClient ?? (() => getTaskReferenceService()))();
    const projectCode = toProjectCode(project.id);
    const results = new Map<AssetListKind, AssetRecord[]>();
    await Promise.all(
      kinds.map(async (kind) => {
        state.kinds[kind] = { state: "running" };
        show();
        try {
          let recognized: AssetRecord[] = [];
          for (const [i, batch] of batches.entries()) {
            const line = ti("batchLine", { kind: kindWord(kind), batch: batch.label, i: i + 1, n: batches.length });
            publish(project.id, env.sectionId, taskKey, "running", ti("extracting", { label }), line, { completed: finished(), total: kinds.length });
            const reply = await submitKind(client, projectCode, kind, buildSourceAssetBatchPrompt(kind, recognized, batch.entries), sourceAssetTaskCode(kind, project.scriptLanguage), (record) => {
              const taskNo = textOf(record?.taskNo);
              publish(project.id, env.sectionId, taskKey, "running", ti("extracting", { label }), taskNo ? `${line} TaskNo: ${taskNo}` : line, { completed: finished(), total: kinds.length });
            });
            recognized = mergeIdentifiedAssets(recognized, extractAssetList(reply, ASSET_LIST_KEYS[kind]), true);
          }
          results.set(kind, recognized);
          state.kinds[kind] = { state: "success", count: recognized.length };
          publish(project.id, env.sectionId, taskKey, "running", ti("extracting", { label }), ti("kindDone", { kind: kindWord(kind) }), { completed: finished(), total: kinds.length });
        } catch (error) {
          state.kinds[kind] = { state: "error", error: errorText(error) };
        }
        show();
      }),
    );
    await Promise.all([...results].map(([kind, records]) => updateAssetListFile(project.id, kind, () => ({ records, result: null }), { paths: SOURCE_ASSET_PATHS, store: files })));
    if (results.size) sendArtifactNotice({ projectId: project.id, artifact: "source-shot", changedFiles: [...results.keys()].map((k) => SOURCE_ASSET_PATHS[k]) });
    const errors = kinds.flatMap((k) => {
      const s = state.kinds[k]!;
      return s.state === "error" ? [ti("kindError", { kind: kindWord(k), error: s.error })] : [];
    });
    const progress = { completed: kinds.length, total: kinds.length };
    if (!errors.length) publish(project.id, env.sectionId, taskKey, "success", ti("extractDone", { label }), undefined, progress);
    else if (errors.length === kinds.length) {
      publish(project.id, env.sectionId, taskKey, "error", ti("extractFailed", { label }), errors.join(ti("errorJoin")), progress);
      env.notify.error(ti("extractFailedToast", { label, errors: errors.join(ti("errorJoin")) }));
    } else {
      publish(project.id, env.sectionId, taskKey, "warning", ti("extractPartial", { label }), errors.join(ti("errorJoin")), progress);
      env.notify.warning(ti("extractFailedToast", { label, errors: errors.join(ti("errorJoin")) }));
    }
    await env.reload?.();
  } catch (error) {
    for (const k of kinds) if (!["success", "error"].includes(state.kinds[k]!.state)) state.kinds[k] = { state: "error", error: errorText(error) };
    publish(project.id, env.sectionId, taskKey, "error", ti("extractFailed", { label }), errorText(error));
    env.notify.error(ti("extractFailedToast", { label, errors: errorText(error) }));
  } finally {
    state.running = false;
    show();
  }
}

/** Designs the target assets of the selected kinds from the source assets; each replaces its list. */
export async function designTargetAssets(env: RedrawEnvironment, selection: RedrawSelection): Promise<boolean> {
  const projectId = env.project?.id;
  if (!projectId) return design(env, selection);
  // One design at a time: a second start while one runs (or stops) is refused.
  const started = startRun({ projectId, sectionId: env.sectionId, kind: REDRAW_TARGET_RUN }, () => design(env, selection));
  return started ? started : false;
}

async function design(env: RedrawEnvironment, selection: RedrawSelection): Promise<boolean> {
  const taskKey = "redraw-target-assets";
  const project = env.project;
  const files = env.files ?? ProjectsApi;
  const fail = (text: string) => {
    env.notify.error(ti("targetFailed", { error: text }));
    if (project) publish(project.id, env.sectionId, taskKey, "error", ti("targetFailed", { error: text }));
    return false;
  };
  if (!project) return fail(ti("notLoaded"));
  if (!textOf(project.redrawTarget)) return fail(ti("needTarget"));
  const style = textOf(project.redrawStylePrompt);
  if (!style) return fail(ti("needStyle"));
  try {
    const source = await readAssetPayloads(project.id, SOURCE_ASSET_PATHS, files);
    if (!KINDS.some((k) => source[PAYLOAD_KEYS[k]].length)) return fail(ti("needSource"));
    const kinds = kindsOf(selection).filter((k) => source[PAYLOAD_KEYS[k]].length);
    if (!kinds.length) return fail(selection === "all" ? ti("needSource") : ti("needSourceKind", { kind: kindWord(selection) }));
    publish(project.id, env.sectionId, taskKey, "running", ti("targetRunning"), ti("targetPreparing"), { completed: 0, total: kinds.length });
    const client = await (env.taskClient ?? (() => getTaskReferenceService()))();
    const codes = REDRAW_TARGET_DESIGN_TASK_CODES[toLanguageMode(distributionProfile.uiLanguage)];
    let done = 0;
    const outcomes = await Promise.all(
      kinds.map(async (kind) => {
        try {
          const code = codes[kind];
          publish(project.id, env.sectionId, taskKey, "running", ti(`targetKind.${kind}`), code, { completed: done, total: kinds.length });
          const reply = await submitKind(client, toProjectCode(project.id), kind, buildRedrawTargetPrompt(kind, style, source[PAYLOAD_KEYS[kind]]), code, (record) => {
            const taskNo = textOf(record?.taskNo);
            publish(project.id, env.sectionId, taskKey, "running", ti(`targetKind.${kind}`), taskNo ? `TaskNo: ${taskNo}` : code, { completed: done, total: kinds.length });
          });
          const list = extractAssetList(reply, ASSET_LIST_KEYS[kind]);
          if (!list.length) throw new Error(ti("targetEmpty", { kind: kindWord(kind) }));
          return { kind, list };
        } catch (error) {
          return { kind, error: ti("targetKindError", { kind: kindWord(kind), error: errorText(error) }) };
        } finally {
          done += 1;
        }
      }),
    );
    const ok = outcomes.filter((o): o is { kind: AssetListKind; list: AssetRecord[] } => "list" in o);
    const failures = outcomes.filter((o): o is { kind: AssetListKind; error: string } => "error" in o).map((o) => o.error);
    if (!ok.length) return fail(failures.join(ti("errorJoin")) || ti("targetFailedPlain"));
    const payloads = await updateAssetPayloads(
      project.id,
      (current) => {
        for (const o of ok) current[PAYLOAD_KEYS[o.kind]] = o.list;
        return { payloads: current, result: current };
      },
      { store: files, paths: PROJECT_ASSET_PATHS },
    );
    env.onPayloads?.(payloads);
    const counts = ti("targetCounts", { c: payloads.characters.length, s: payloads.scenes.length, p: payloads.props.length });
    const progress = { completed: kinds.length, total: kinds.length };
    if (failures.length) {
      publish(project.id, env.sectionId, taskKey, "warning", ti("targetPartial"), `${counts} | ${failures.join(ti("errorJoin"))}`, progress);
      env.notify.warning(ti("targetPartialToast", { failures: failures.join(ti("errorJoin")) }));
    } else {
      publish(project.id, env.sectionId, taskKey, "success", ti("targetDone"), counts, progress);
      env.notify.success(ti("targetDone"));
    }
    await env.reload?.();
    return true;
  } catch (error) {
    return fail(errorText(error));
  }
}
