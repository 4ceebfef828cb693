// The clip revision section's state and work outside React: loading the groups, syncing running
// records, the editor's selection and references, generating a revision and removing subtitles.
import { countOf } from "@/i18n";
import { buildAbsoluteProjectPath, toProjectRelativePath } from "@/lib/paths";
import { sumReferenceDurations } from "@/lib/durations";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { isRunBusy, startRun, stopRuns, type RunContext } from "@/lib/workspace/runs";
import { describeError, isSuccessStatus, isTerminalTaskStatus, resultUrl, type TaskRecord } from "@/lib/tasks/taskRecords";
import type { VideoTaskClient } from "../freeVideoStore";
import { SectionController, type ToastSink } from "../sectionController";
import type { AssetCandidate } from "../referenceMedia";
import { KLING_OMNI_CODES } from "../freeVideoModels";
import { isObject, parseRecord, textOf, type JsonObject } from "../taskRecords";
import { automaticReferences, meetSavedReferences } from "./automaticReferences";
import { buildAssetIndex, readVoiceSources, readWardrobeEntries, type ContextFiles, type ReferenceContext } from "./referenceContext";
import { fromSavedReference, numberReferences, toSavedReference, type SceneReferenceEntry } from "./referenceEntries";
import { defaultPrompt, renewReferenceInfo, setRequirementsLanguage } from "./revisionPrompt";
import { partNumberOf, readStoryboardScenes, type SceneRecord } from "./storyboardScenes";
import {
  CLIP_INDEX,
  currentTaskRecord,
  groupKey,
  groupTitle,
  isAdjacentSelection,
  localTime,
  MAX_ACTIVE,
  newTaskRecordId,
  readGroupingFile,
  readSupplementModels,
  REQUESTS_FILE,
  revisionClipPath,
  revisionsOfGroup,
  sortSceneIds,
  sourceClipPath,
  supplementFolder,
  supplementLimits,
  syncOutcome,
  TASK_FILE,
  tasksOf,
  updateJsonFile,
  UPLOAD_DIR,
  withTaskRecord,
  type Revision,
  type SupplementModel,
  type VideoGroup,
} from "./supplementModel";

export interface GroupView extends VideoGroup {
  key: string;
  title: string;
  scenes: SceneRecord[];
  sourceVideo: string;
  status: string;
  statusText: string;
  outputPath: string;
  taskNo: string;
  revisionCount: number;
}

export interface ActiveEntry {
  id: string;
  recordId: string;
  groupKey: string;
  status: string;
  statusText: string;
  outputPath: string;
  taskNo: string;
  selected: string[];
  updatedAt: number;
  own: boolean;
}

export interface EditorState {
  group: GroupView;
  selected: string[];
  references: SceneReferenceEntry[];
  prompt: string;
  modelName: string;
  revisions: Revision[];
}

export interface SupplementState {
  project: { projectPath?: string | null; projectName?: string; videoResolution?: unknown; style?: unknown; [k: string]: unknown } | null;
  groups: GroupView[];
  loading: boolean;
  active: ActiveEntry[];
  models: SupplementModel[];
  editor: EditorState | null;
}

export interface SupplementFiles extends ContextFiles {
  get(projectId: string): Promise<SupplementState["project"]>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  copyLocalFileToProject(projectId: string, sourceFilePath: string, relativePath: string): Promise<string>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
}

export interface SupplementOptions {
  projectId: string;
  /** The section's id; keys its runs. */
  sectionId?: string;
  files: SupplementFiles;
  taskClient: () => Promise<VideoTaskClient>;
  loadModelItems: () => Promise<unknown>;
  durationOf: (path: string) => Promise<unknown>;
  status: (state: "running" | "success" | "warning" | "error", message: string, detail?: string, percent?: number) => void;
  toast: ToastSink;
  english?: () => boolean;
  now?: () => Date;
}

const isHttp = (p: string) => /^https?:\/\//i.test(p);

export const SUPPLEMENT_SECTION_ID = "premium-pipeline-supplement";
const REVISION_RUN = "clip-revision";
const ERASE_RUN = "clip-revision-erase";

export class SupplementController extends SectionController<SupplementState> {
  private loadNumber = 0;
  private readonly syncing = new Set<string>();
  private context: ReferenceContext | null = null;
  private readonly now: () => Date;
  readonly running = new Set<Promise<void>>();

  constructor(private readonly options: SupplementOptions) {
    super({ project: null, groups: [], loading: false, active: [], models: [], editor: null }, options.english);
    this.now = options.now ?? (() => new Date());
  }

  private get sectionId() {
    return this.options.sectionId ?? SUPPLEMENT_SECTION_ID;
  }

  private runScope(kind: string) {
    return { projectId: this.options.projectId, sectionId: this.sectionId, kind };
  }

  /** Changes a JSON file of the section on the window's chain for that file. */
  private updateFile<T>(path: string, empty: () => T, change: (value: T) => T) {
    return updateJsonFile<T>(this.options.files, this.options.projectId, path, empty, change, this.english());
  }

  /** Stops this section's revisions and subtitle removals (a project cancellation does it too). */
  cancel() {
    stopRuns(this.runScope(REVISION_RUN));
    stopRuns(this.runScope(ERASE_RUN));
  }

  relative(path: string) {
    return toProjectRelativePath(this.state.project, path) || path;
  }
  absolute(path: string) {
    if (isHttp(path)) return path;
    return buildAbsoluteProjectPath(this.state.project, path);
  }

  private async readJson(path: string): Promise<unknown> {
    const text = await this.options.files.readProjectTextFile(this.options.projectId, path).catch(() => "");
    if (!text.trim()) return {};
    return JSON.parse(text);
  }

  async load(): Promise<void> {
    const { projectId, files, status, toast } = this.options;
    const number = ++this.loadNumber;
    this.update({ loading: true });
    status("running", this.pick("加载补镜头分组", "Loading clip revision groups"), "assets/script/video_group_part*.json");
    try {
      const [project, scriptFiles, videoFiles] = await Promise.all([
        files.get(projectId),
        files.listProjectFiles(projectId, "assets/script", "json"),
        files.listProjectFiles(projectId, "output/videos", "json"),
      ]);
      const [assetIndex, voiceText] = await Promise.all([buildAssetIndex(files, projectId), files.readProjectTextFile(projectId, "assets/characters/voices/character_voice_mapping.json").catch(() => "")]);
      const clipIndex = videoFiles.includes("reference_to_video_clip_index.json") ? await this.readJson(CLIP_INDEX) : {};
      const sorted = [...scriptFiles].sort();
      const sceneById = new Map<string, SceneRecord>();
      for (const name of sorted.filter((n) => /^voice_scenes_out_part\d+\.json$/i.test(n))) {
        const text = await files.readProjectTextFile(projectId, `assets/script/${name}`);
        for (const scene of readStoryboardScenes(name, text)) sceneById.set(scene.sceneId, scene);
      }
      const wardrobe = new Map<number, ReturnType<typeof readWardrobeEntries>>();
      for (const name of sorted.filter((n) => /^wardrobe_part\d+\.json$/i.test(n))) {
        const part = partNumberOf(name);
        if (part > 0) wardrobe.set(part, readWardrobeEntries(await files.readProjectTextFile(projectId, `assets/script/${name}`), part));
      }
      const taskFile = sorted.includes("scene_group_supplement_tasks.json") ? ((await this.readJson(TASK_FILE)) as JsonObject) : {};
      const groups: VideoGroup[] = [];
      for (const name of sorted.filter((n) => /^video_group_part\d+\.json$/i.test(n))) {
        groups.push(...readGroupingFile(name, await files.readProjectTextFile(projectId, `assets/script/${name}`)));
      }
      if (number !== this.loadNumber) return;
      this.context = { project, files: assetIndex, voiceSources: readVoiceSources(voiceText), wardrobe };
      const index = isObject(clipIndex) ? clipIndex : {};
      const views = groups
        .map((g): GroupView => {
          const key = groupKey(g.sceneIds);
          const current = currentTaskRecord(taskFile[key])?.record ?? {};
          const status = textOf(current.status);
          const outputPath = textOf(current.output_path);
          const selected = Array.isArray(current.selected_scene_ids) ? current.selected_scene_ids : [];
          const indexed = g.sceneIds.map((id) => textOf(index[id])).find((p) => p.trim()) ?? "";
          const source = indexed ? sourceClipPath(indexed, g.sceneIds[0] ?? "") : "";
          return {
            ...g,
            key,
            title: groupTitle(g.order, this.english()),
            scenes: g.sceneIds.map((id) => sceneById.get(id)).filter((s): s is SceneRecord => !!s),
            sourceVideo: source,
            status,
            statusText: textOf(current.status_text),
            outputPath,
            taskNo: textOf(current.task_no),
            revisionCount: status === "success" && outputPath ? Math.max(1, selected.length) : 0,
          };
        })
        .sort((a, b) => a.part - b.part || a.order - b.order);
      const own = this.state.active.filter((a) => a.own);
      const found: ActiveEntry[] = [];
      for (const [key, entry] of Object.entries(taskFile)) {
        if (!isObject(entry)) continue;
        for (const [recordId, record] of Object.entries(tasksOf(entry))) {
          if (textOf(record.status) !== "running" || own.some((o) => o.recordId === recordId)) continue;
          found.push({
            id: `${key}::task::${recordId}`,
            recordId,
            groupKey: key,
            status: "running",
            statusText: textOf(record.status_text),
            outputPath: textOf(record.output_path),
            taskNo: textOf(record.task_no),
            selected: Array.isArray(record.selected_scene_ids) ? record.selected_scene_ids.map(textOf) : [],
            updatedAt: Date.now(),
            own: false,
          });
        }
      }
      this.update({ project, groups: views, active: [...own, ...found].slice(0, MAX_ACTIVE) });
      const done = views.filter((g) => g.status === "success" && g.outputPath).length;
      status("success", this.pick("补镜头分组已加载", "Clip revision groups loaded"), this.pick(`${views.length} 个分组｜${done} 个已完成`, `${countOf(views.length, "group")} | ${done} completed`));
      await this.sync();
    } catch (error) {
      if (number !== this.loadNumber) return;
      const text = describeError(error);
      toast.error(this.pick(`加载补镜头分组失败：${text}`, `Failed to load clip revision groups: ${text}`));
      status("error", this.pick("加载补镜头分组失败", "Failed to load clip revision groups"), text);
    } finally {
      if (number === this.loadNumber) this.update({ loading: false });
    }
  }

  private groupInfo(key: string) {
    const g = this.state.groups.find((x) => x.key === key);
    return g ? { key, title: groupTitle(g.order, false), sceneIds: g.sceneIds } : null;
  }

  private writeRecord(key: string, recordId: string, patch: JsonObject) {
    const info = this.groupInfo(key);
    if (!info) return Promise.resolve();
    return this.updateFile<JsonObject>(TASK_FILE, () => ({}), (file) => withTaskRecord(isObject(file) ? file : {}, info, recordId, patch, this.now(), (p) => this.relative(p)));
  }

  /** Ends running records of earlier sessions that the service finished. */
  async sync(): Promise<void> {
    const { status } = this.options;
    let changed = false;
    const client = await this.options.taskClient();
    for (const entry of this.state.active) {
      // A record this window is generating is polled by its own run, never synced.
      const generating = entry.own || isRunBusy({ ...this.runScope(REVISION_RUN), target: entry.recordId });
      if (generating || entry.status !== "running" || this.syncing.has(entry.id) || !this.groupInfo(entry.groupKey)) continue;
      this.syncing.add(entry.id);
      try {
        if (!entry.taskNo) {
          await this.writeRecord(entry.groupKey, entry.recordId, {
            status: "cancelled",
            status_text: this.pick("已停止：缺少任务编号，无法恢复查询", "Stopped: task number is missing, so polling cannot resume"),
            error: this.pick("任务编号缺失，重新进入工作台后已停止本地生成状态", "Task number is missing; local generation state was stopped after reopening the workspace."),
          });
          changed = true;
          continue;
        }
        const answer = await client.get_task_status(entry.taskNo);
        const outcome = syncOutcome(answer, entry.outputPath, this.english());
        if (outcome.kind === "running") continue;
        if (outcome.kind === "download") {
          await this.options.files.downloadFile(this.options.projectId, this.relative(entry.outputPath), outcome.url);
          const name = entry.outputPath.split(/[\\/]/).pop() ?? "";
          await this.writeRecord(entry.groupKey, entry.recordId, { status: "success", status_text: `已完成：${name}`, task_no: entry.taskNo, error: "" });
          status("success", this.pick("补镜头任务已同步完成", "Clip revision task synced as completed"), entry.taskNo);
        } else {
          await this.writeRecord(entry.groupKey, entry.recordId, { status: outcome.status, status_text: outcome.text, error: outcome.text });
        }
        changed = true;
      } catch (error) {
        status("warning", this.pick("同步补镜头任务状态失败", "Failed to sync clip revision task status"), `${entry.taskNo || this.groupInfo(entry.groupKey)?.title}: ${describeError(error)}`);
      } finally {
        this.syncing.delete(entry.id);
      }
    }
    if (changed) {
      this.update({ active: this.state.active.filter((a) => a.own) });
      await this.load();
    }
  }

  // ---- the editor ---------------------------------------------------------------------------

  async loadModels(): Promise<void> {
    try {
      const models = readSupplementModels(await this.options.loadModelItems());
      if (models.length === 0) this.options.toast.error(this.pick("补镜头视频模型配置为空，请检查线上下拉配置。", "Clip revision video model configuration is empty. Check the online dropdown configuration."));
      this.update({ models });
    } catch (error) {
      this.options.toast.error(this.pick(`加载补镜头视频模型失败：${describeError(error)}`, `Failed to load clip revision video model: ${describeError(error)}`));
    }
  }

  private async savedFor(selected: string[]): Promise<{ references: SceneReferenceEntry[] | null; prompt: string | null }> {
    const folder = supplementFolder(selected);
    const key = groupKey(selected);
    const refs = (await this.readJson(`${folder}/scene_group_supplement_references.json`).catch(() => ({}))) as JsonObject;
    const prompts = (await this.readJson(`${folder}/scene_group_supplement_prompts.json`).catch(() => ({}))) as JsonObject;
    const entry = isObject(refs[key]) ? refs[key] : null;
    const saved = entry && Array.isArray(entry.references) ? entry.references.map(fromSavedReference).filter((e): e is SceneReferenceEntry => e !== null) : null;
    const prompt = isObject(prompts[key]) ? textOf(prompts[key].prompt) : null;
    return { references: saved, prompt: prompt || null };
  }

  private scenesOf(group: GroupView, selected: string[]) {
    return group.scenes.filter((s) => selected.includes(s.sceneId));
  }

  async openEditor(group: GroupView): Promise<void> {
    await this.loadModels();
    const selected = group.sceneIds.slice(0, 1);
    const editor: EditorState = { group, selected, references: [], prompt: "", modelName: this.state.models[0]?.name ?? "", revisions: [] };
    this.update({ editor });
    await this.applySelection(selected, []);
    await this.refreshRevisions();
  }

  closeEditor() {
    this.update({ editor: null });
  }

  private async applySelection(selected: string[], keep: SceneReferenceEntry[]) {
    const editor = this.state.editor;
    if (!editor || !this.context) return;
    const scenes = this.scenesOf(editor.group, selected);
    const automatic = automaticReferences(scenes, this.context);
    const saved = await this.savedFor(selected);
    const english = this.english();
    let references: SceneReferenceEntry[];
    let prompt: string;
    if (saved.references) {
      references = meetSavedReferences(saved.references, automatic, scenes);
      prompt = saved.prompt ? renewReferenceInfo(saved.prompt, references, english) : defaultPrompt(this.state.project, scenes, references, english);
    } else {
      references = [...keep.filter((r) => r.source !== "scene_reference"), ...automatic];
      prompt = saved.prompt ? setRequirementsLanguage(saved.prompt, english) : defaultPrompt(this.state.project, scenes, references, english);
    }
    this.update({ editor: { ...this.state.editor!, selected, references, prompt } });
  }

  async toggleScene(sceneId: string): Promise<void> {
    const editor = this.state.editor;
    if (!editor) return;
    const next = sortSceneIds(editor.selected.includes(sceneId) ? editor.selected.filter((s) => s !== sceneId) : [...editor.selected, sceneId]);
    if (!isAdjacentSelection(editor.group.sceneIds, next)) {
      this.options.toast.warning(this.pick("补生分镜需要选择当前组内相邻的分镜", "Clip revisions require adjacent scenes within the current group."));
      return;
    }
    await this.applySelection(next, editor.references);
  }

  setEditor(patch: Partial<EditorState>) {
    if (this.state.editor) this.update({ editor: { ...this.state.editor, ...patch } });
  }

  removeReference(refId: string) {
    const editor = this.state.editor;
    if (!editor) return;
    const references = editor.references.filter((r) => r.refId !== refId);
    this.setEditor({ references, prompt: renewReferenceInfo(editor.prompt, references, this.english()) });
  }

  toggleWhitelist(refId: string) {
    const editor = this.state.editor;
    if (!editor) return;
    const references = editor.references.map((r) => (r.refId === refId && r.mediaType !== "audio" ? { ...r, requiresAsset: !r.requiresAsset } : r));
    this.setEditor({ references, prompt: renewReferenceInfo(editor.prompt, references, this.english()) });
  }

  /** Copies picked files into the project as references; audio is refused for the whitelist. */
  async addUploads(paths: string[], whitelist: boolean): Promise<void> {
    const editor = this.state.editor;
    if (!editor) return;
    const refused: string[] = [];
    const added: SceneReferenceEntry[] = [];
    const stamp = Date.now();
    let n = 0;
    for (const path of paths) {
      const name = path.split(/[\\/]/).pop() ?? "";
      const mediaType = /\.(mp4|mov|m4v)$/i.test(name) ? "video" : /\.(mp3|wav|m4a|aac)$/i.test(name) ? "audio" : "image";
      if (whitelist && mediaType === "audio") {
        refused.push(this.pick(`报白区不支持音频：${name}`, `Audio is not supported in the whitelist area: ${name}`));
        continue;
      }
      const target = `${UPLOAD_DIR}/${stamp}_${n}_${name}`;
      const copied = await this.options.files.copyLocalFileToProject(this.options.projectId, path, target);
      const word = mediaType === "video" ? "视频" : mediaType === "audio" ? "音频" : "图片";
      added.push({
        refId: `upload|${stamp}_${n}|${name}`,
        label: `${word} · ${name}`,
        path: copied,
        source: "uploaded",
        sceneId: "",
        kind: "other",
        kindCn: word,
        name,
        referenceSubtype: "",
        mediaType,
        thumbPath: mediaType === "image" ? copied : "",
        requiresAsset: whitelist,
        assetCached: false,
        linkedSceneIds: [],
        selected: true,
        promptAlias: "",
        imageToken: "",
      });
      n += 1;
    }
    if (refused.length) this.options.toast.warning(refused.join("\n"));
    if (added.length) {
      const references = [...this.state.editor!.references, ...added];
      this.setEditor({ references, prompt: renewReferenceInfo(this.state.editor!.prompt, references, this.english()) });
    }
  }

  /** Project asset files as references; audio is left out for the whitelist. */
  addProjectAssets(candidates: AssetCandidate[], whitelist: boolean) {
    const editor = this.state.editor;
    if (!editor) return;
    const have = new Set(editor.references.map((r) => r.path));
    const added: SceneReferenceEntry[] = candidates
      .filter((c) => !(whitelist && c.mediaType === "audio") && !have.has(c.relativePath))
      .map((c) => ({
        refId: `project|${c.relativePath}`,
        label: c.label,
        path: c.relativePath,
        source: "project_reference",
        sceneId: "",
        kind: c.kind,
        kindCn: c.kindLabel === "角色音色" ? "角色音频" : c.kindLabel,
        name: c.name,
        referenceSubtype: c.referenceSubtype,
        mediaType: c.mediaType,
        thumbPath: c.mediaType === "image" ? c.relativePath : "",
        requiresAsset: whitelist,
        assetCached: false,
        linkedSceneIds: [],
        selected: true,
        promptAlias: "",
        imageToken: "",
      }));
    if (!added.length) return;
    const references = [...editor.references, ...added];
    this.setEditor({ references, prompt: renewReferenceInfo(editor.prompt, references, this.english()) });
  }

  /** The previous, current and next group of the same part. */
  contextGroups(group: GroupView): { role: "previous" | "current" | "next"; group: GroupView }[] {
    const ofPart = this.state.groups.filter((g) => g.part === group.part).sort((a, b) => a.order - b.order);
    const at = ofPart.findIndex((g) => g.key === group.key);
    if (at < 0) return [{ role: "current", group }];
    const out: { role: "previous" | "current" | "next"; group: GroupView }[] = [];
    if (at > 0) out.push({ role: "previous", group: ofPart[at - 1] });
    out.push({ role: "current", group: ofPart[at] });
    if (at + 1 < ofPart.length) out.push({ role: "next", group: ofPart[at + 1] });
    return out;
  }

  /** The context groups' source clips as the request record keeps them. */
  contextVideos(group: GroupView): JsonObject[] {
    return this.contextGroups(group)
      .filter(({ group: g }) => g.sourceVideo)
      .map(({ role, group: g }) => ({ role, title: groupTitle(g.order, false), video_path: this.relative(g.sourceVideo), scene_ids: g.sceneIds }));
  }

  async savePrompt(): Promise<void> {
    const editor = this.state.editor;
    if (!editor) return;
    if (editor.selected.length === 0) {
      this.options.toast.warning(this.pick("请先选择至少一个需要补生的分镜。", "Select at least one scene for clip revision generation."));
      return;
    }
    const folder = supplementFolder(editor.selected);
    const key = groupKey(editor.selected);
    try {
      await this.updateFile<JsonObject>(`${folder}/scene_group_supplement_prompts.json`, () => ({}), (file) => ({
        ...(isObject(file) ? file : {}),
        [key]: { group_key: key, scene_ids: sortSceneIds(editor.selected), updated_at: localTime(this.now()), prompt: editor.prompt },
      }));
      this.options.toast.success(this.pick("提示词已保存", "Prompt saved"));
    } catch (error) {
      this.options.toast.error(this.pick(`保存提示词失败：${describeError(error)}`, `Failed to save prompt: ${describeError(error)}`));
    }
  }

  async refreshRevisions(): Promise<void> {
    const editor = this.state.editor;
    if (!editor) return;
    const folder = supplementFolder(editor.group.sceneIds);
    const names = await this.options.files.listProjectFiles(this.options.projectId, folder, "mp4").catch(() => [] as string[]);
    const group = this.state.groups.find((g) => g.key === editor.group.key) ?? editor.group;
    const revisions = revisionsOfGroup(names, group.sceneIds, group.outputPath);
    const activeOutputs = new Set(this.state.active.filter((a) => a.groupKey === group.key).map((a) => this.relative(a.outputPath)));
    this.setEditor({ group, revisions: revisions.filter((r) => !activeOutputs.has(r.path) || !r.ready) });
  }

  /** Generates a revision of the editor's selection. */
  async generate(): Promise<void> {
    const editor = this.state.editor;
    const { toast, status } = this.options;
    if (!editor) return;
    // The limit is checked and the entry entered with no await between, so quick clicks cannot pass it.
    if (this.state.active.length >= MAX_ACTIVE) {
      const text = this.pick("当前已有 10 个补镜头任务正在运行，请等待部分任务完成后再继续。", "There are already 10 clip revision tasks running. Please wait for some to finish.");
      toast.warning(text);
      status("warning", this.pick("并发限制", "Concurrency limit"), text);
      return;
    }
    const model = this.state.models.find((m) => m.name === editor.modelName);
    const refs = editor.references.filter((r) => r.selected);
    const limits = supplementLimits(model);
    const count = (t: string) => refs.filter((r) => r.mediaType === t).length;
    const over = (["image", "video", "audio"] as const).find((t) => count(t) > (t === "image" ? limits.maxImages : t === "video" ? limits.maxVideos : limits.maxAudios));
    const check =
      (editor.selected.length === 0 && this.pick("请先选择至少一个需要补生的分镜。", "Select at least one scene for clip revision generation.")) ||
      (!model && this.pick("补镜头视频模型未加载，无法生成视频。", "Clip revision video model is not loaded, so generation cannot start.")) ||
      (refs.length === 0 && this.pick("请至少选择 1 个参考文件。", "Select at least one reference file.")) ||
      (!editor.prompt.trim() && this.pick("补镜头提示词为空，无法生成视频。", "The clip revision prompt is empty, so generation cannot start.")) ||
      (over &&
        this.pick(
          `${{ image: "图片", video: "视频", audio: "音频" }[over]}最多支持 ${over === "image" ? limits.maxImages : over === "video" ? limits.maxVideos : limits.maxAudios} 个。`,
          `${{ image: "Image", video: "Video", audio: "Audio" }[over]} supports up to ${over === "image" ? limits.maxImages : over === "video" ? limits.maxVideos : limits.maxAudios} items.`,
        ));
    if (check || !model) {
      toast.warning(check || "");
      return;
    }
    const group = editor.group;
    const selected = sortSceneIds(editor.selected);
    const selectionKey = groupKey(selected);
    const folder = supplementFolder(selected);
    const project = this.state.project;
    const saveReferences = () =>
      this.updateFile<JsonObject>(`${folder}/scene_group_supplement_references.json`, () => ({}), (file) => ({
        ...(isObject(file) ? file : {}),
        [selectionKey]: { group_key: selectionKey, scene_ids: selected, saved_at: localTime(this.now()), references: refs.map((r) => toSavedReference(r, project)) },
      }));
    const duration = this.scenesOf(group, selected).reduce((sum, s) => sum + Math.max(1, s.duration), 0) || selected.length;
    const recordId = newTaskRecordId();
    const outputPath = revisionClipPath(selected, model.task_code, this.now(), recordId);
    const entry: ActiveEntry = { id: `${group.key}::task::${recordId}`, recordId, groupKey: group.key, status: "running", statusText: "正在补镜头生成视频", outputPath, taskNo: "", selected, updatedAt: Date.now(), own: true };
    this.update({ active: [...this.state.active, entry] });
    const started = startRun(this.runScope(REVISION_RUN), (run) => this.runRevision(group, selected, refs, model, duration, recordId, outputPath, entry, saveReferences, run), { parallel: true, target: recordId });
    if (!started) return;
    const work: Promise<void> = started.finally(() => {
      this.update({ active: this.state.active.filter((a) => a.id !== entry.id) });
      this.running.delete(work);
    });
    this.running.add(work);
    await work;
  }

  private async runRevision(
    group: GroupView,
    selected: string[],
    refs: SceneReferenceEntry[],
    model: SupplementModel,
    duration: number,
    recordId: string,
    outputPath: string,
    entry: ActiveEntry,
    saveReferences: () => Promise<void>,
    run: RunContext,
  ) {
    const { projectId, status, toast, files } = this.options;
    const numbered = numberReferences(refs);
    status("running", this.pick("补镜头视频生成中", "Generating clip revision video"), selected.join(", "), 8);
    const aspect = isObject(this.state.project?.videoResolution) ? textOf(this.state.project!.videoResolution.aspectRatio) || "16:9" : "16:9";
    let taskNo = "";
    try {
      await saveReferences();
      await this.writeRecord(group.key, recordId, { selected_scene_ids: selected, status: "running", status_text: "正在补镜头生成视频", model_key: model.task_code, output_path: outputPath, task_no: "", error: "" });
      const editor = this.state.editor;
      await this.updateFile<unknown[]>(REQUESTS_FILE, () => [], (list) => [
        ...(Array.isArray(list) ? list : []),
        {
          task_record_id: recordId,
          group_title: groupTitle(group.order, false),
          scene_ids: group.sceneIds,
          selected_scene_ids: selected,
          prompt: editor?.prompt ?? "",
          reference_images: numbered.map((r) => toSavedReference(r, this.state.project)),
          context_videos: this.contextVideos(group),
          model_key: model.task_code,
          model_config: model,
          duration_seconds: duration,
          aspect_ratio: aspect,
          generate_audio: true,
          saved_at: localTime(this.now()),
        },
      ]);
      const prompt = editor?.prompt ?? "";
      const onProgress = async (answer: TaskRecord) => {
        const no = textOf(answer.taskNo ?? answer.task_no);
        if (no) taskNo = no;
        const p = Number(answer.progress);
        status("running", this.pick("等待补镜头结果", "Waiting for clip revision result"), this.pick("正在补镜头生成视频", "Generating clip revision video"), Math.min(95, Math.max(10, Number.isFinite(p) ? p : 0)));
        entry.taskNo = taskNo;
        await this.writeRecord(group.key, recordId, { status: "running", status_text: "正在补镜头生成视频", output_path: outputPath, task_no: taskNo });
      };
      const client = await this.options.taskClient();
      const abs = (r: SceneReferenceEntry) => this.absolute(r.path);
      let url: string;
      if (KLING_OMNI_CODES.includes(model.task_code)) {
        const fileInfos: JsonObject[] = [];
        for (const r of numbered) {
          if (run.stopped()) break;
          fileInfos.push({ Type: "Url", Category: r.mediaType === "video" ? "Video" : r.mediaType === "audio" ? "Audio" : "Image", Url: await client.upload_file(abs(r)), ObjectId: r.promptAlias });
        }
        const videos = numbered.filter((r) => r.mediaType === "video").map(abs);
        const final = await client.submit_task_auto({
          project_code: toProjectCode(projectId),
          task_code: model.task_code,
          input_params: { type: "kling_omni_video", prompt, fileInfos, videoReferenceDuration: videos.length ? await sumReferenceDurations([...new Set(videos)], this.options.durationOf) : 0, durationSeconds: Math.max(4, duration), aspectRatio: aspect },
          sleep_after_submit: 30,
          poll_interval: 3,
          check_cancelled_callback: run.stopped,
          on_submitted: onProgress,
          on_progress: onProgress,
        });
        if (isTerminalTaskStatus(final.status) && !isSuccessStatus(final.status)) throw new Error(textOf(final.errorMessage) || this.pick("远端视频任务失败", "Remote video task failed"));
        url = isObject(final.resultData) ? textOf(final.resultData.videoUrl) || textOf(final.resultData.video_url) : "";
        url = url || textOf(final.videoUrl) || resultUrl(final, "videoUrl");
        if (!url) throw new Error("视频生成任务成功但未返回视频URL");
      } else {
        const whitelistOn = model.assetEnabled !== false;
        const visual = (t: string) => numbered.filter((r) => r.mediaType === t).map(abs);
        const whitelist = whitelistOn ? numbered.filter((r) => r.requiresAsset && r.mediaType !== "audio").map(abs) : [];
        const assetConfig: Record<string, unknown> = {};
        if (model.assetGroupEnabled !== undefined) assetConfig.asset_group_enabled = model.assetGroupEnabled;
        if (model.assetGroupTaskCode) assetConfig.asset_group_task_code = model.assetGroupTaskCode;
        if (model.assetTaskCode) assetConfig.asset_task_code = model.assetTaskCode;
        url = await client.s2v_generate_reference_video(toProjectCode(projectId), {
          prompt,
          task_code: model.task_code,
          mode: "reference_image",
          image_paths: visual("image"),
          video_paths: visual("video"),
          audio_paths: visual("audio"),
          auto_asset_whitelist: whitelistOn,
          whitelist_paths: whitelistOn ? whitelist : null,
          duration_seconds: Math.max(4, duration),
          aspect_ratio: aspect,
          generate_audio: true,
          on_progress: onProgress,
          check_cancelled_callback: run.stopped,
          cache_project_id: projectId,
          pre_whitelisted_asset_uris: null,
          on_submitted: onProgress,
          asset_config: Object.keys(assetConfig).length ? assetConfig : null,
        });
      }
      // Only a downloaded clip counts as done.
      if (!isHttp(textOf(url))) throw new Error(this.pick("任务成功但未返回视频URL", "Task succeeded but no video URL was returned."));
      await files.downloadFile(projectId, outputPath, url);
      const name = outputPath.split("/").pop() ?? "";
      await this.writeRecord(group.key, recordId, { status: "success", status_text: `已完成：${name}`, output_path: outputPath, task_no: taskNo, error: "" });
      status("success", this.pick("补镜头视频生成完成", "Clip revision video generated"), outputPath, 100);
      toast.success(this.pick("补镜头视频生成完成", "Clip revision video generated"));
    } catch (error) {
      const text = describeError(error);
      await this.writeRecord(group.key, recordId, { status: "failed", status_text: text, error: text }).catch(() => undefined);
      status("error", this.pick("补镜头生成失败", "Clip revision generation failed"), text);
      toast.error(this.pick(`补镜头生成失败：${text}`, `Clip revision generation failed: ${text}`));
    }
    this.update({ active: this.state.active.filter((a) => a.id !== entry.id) });
    await this.load();
    await this.refreshRevisions();
  }

  /** Replaces a revision's file with the subtitle-removed result. */
  async removeSubtitles(revision: Revision, title: string): Promise<void> {
    const editor = this.state.editor;
    const { toast, status, projectId, files } = this.options;
    if (!editor) return;
    const path = this.absolute(revision.path);
    if (!path) {
      toast.warning(this.pick("当前补镜头视频路径无效。", "The current clip revision video path is invalid."));
      return;
    }
    const group = editor.group;
    const covered = group.scenes.filter((s) => revision.sceneIds.includes(s.sceneId));
    const duration = Math.max(1, (covered.length ? covered : group.scenes).reduce((sum, s) => sum + Math.max(1, s.duration), 0));
    await startRun(this.runScope(ERASE_RUN), async (run) => {
      try {
        const client = await this.options.taskClient();
        const url = await client.smart_erase_video(
          toProjectCode(projectId),
          path,
          duration,
          "ai_smart_erase",
          (answer) => {
            const p = Number(answer.progress);
            status("running", this.pick("补镜头去字幕处理中", "Removing clip revision subtitles"), title, answer.progress === undefined || answer.progress === null || !Number.isFinite(p) ? 35 : Math.min(95, Math.max(8, p)));
          },
          run.stopped,
        );
        await files.downloadFile(projectId, this.relative(revision.path), url);
        if (revision.path === group.outputPath) {
          await this.writeRecord(group.key, "legacy", { status: "success", status_text: `已去字幕：${revision.path.split("/").pop()}`, output_path: revision.path, error: "" });
        }
        status("success", this.pick("补镜头去字幕完成", "Clip revision subtitles removed"), title);
        toast.success(this.pick(`${title} 去字幕完成`, `${title} subtitles removed`));
        await this.load();
        await this.refreshRevisions();
      } catch (error) {
        const text = describeError(error);
        status("error", this.pick("补镜头去字幕失败", "Failed to remove clip revision subtitles"), text);
        toast.error(this.pick(`去字幕失败：${text}`, `Failed to remove subtitles: ${text}`));
      }
    }, { parallel: true, target: revision.path });
  }
}

export const readTaskFileText = (text: string) => parseRecord(text) ?? {};
