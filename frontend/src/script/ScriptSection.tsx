// The script section: the part files of a project, their editor, editing the split list, and the
// import panel that hands a marked script to the back end.
import { AlertTriangle, FileText, Pencil, RefreshCw, Save, Undo2 } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { useSectionState } from "@/lib/windowMemory";
import { startRun, useRunBusy } from "@/lib/workspace/runs";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { loadTaskService } from "@/lib/tasks/loadTaskServices";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { Button, ConfirmDialog, Spinner, cn, toast } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { translationLanguageOf, useScriptLanguage, type Pick } from "./language";
import type { ImportPanelState } from "./ScriptImportPanel";
import {
  CHAR_LIMIT,
  DEFAULT_SPLIT_LENGTH,
  PART_FOLDER,
  clampSplitLength,
  compareScriptFiles,
  contentToApply,
  episodeSplit,
  isPartFile,
  lengthSplit,
  measureText,
  normalizeLineEnds,
  removeAllMarkers,
  removeLengthMarkers,
  unitWord,
  type SplitMode,
  type TextMeasure,
  type UiMode,
} from "./scriptText";
import { planSplitList, saveSplitList } from "./splitList";

// The import panel (with its form controls) loads when it first opens: the section's first view
// does not need it.
const ScriptImportPanel = lazy(() => import("./ScriptImportPanel").then((m) => ({ default: m.ScriptImportPanel })));

export interface ScriptFileEntry extends TextMeasure {
  name: string;
  content: string;
}

const entryOf = (name: string, content: string): ScriptFileEntry => ({ name, content, ...measureText(content) });
const overLimit = (entry: ScriptFileEntry) => isPartFile(entry.name) && entry.isOverLimit;

const CLOSED_PANEL: ImportPanelState = {
  open: false,
  text: "",
  append: false,
  sourcePath: "",
  splitMode: "",
  splitLength: DEFAULT_SPLIT_LENGTH,
  lengthInserted: false,
  message: "",
  completed: false,
  processingOpen: false,
};

function rowCount(entry: ScriptFileEntry, p: Pick, ui: UiMode, format: (n: number) => string): string {
  const count = format(entry.wordCount);
  let text = ui === "en" ? `${count} ${entry.countUnit === "word" ? "words" : "chars"}` : `共 ${count} ${unitWord(entry.countUnit, "zh")}`;
  if (overLimit(entry)) {
    const excess = format(entry.wordCount - entry.limit);
    text += p(` · 超出 ${excess} ${unitWord(entry.countUnit, "zh")}`, ` · ${excess} over the recommendation`);
  }
  return text;
}

function rowTooltip(entry: ScriptFileEntry, p: Pick, ui: UiMode, format: (n: number) => string): string {
  if (!overLimit(entry)) return entry.name;
  const unit = unitWord(entry.countUnit, ui);
  return p(
    `当前分集长度为 ${format(entry.wordCount)} ${unit}，超过建议长度 ${format(entry.limit)} ${unit}`,
    `Current part length is ${format(entry.wordCount)} ${unit}, above the recommended ${format(entry.limit)} ${unit}`,
  );
}

function editorWarning(measure: TextMeasure, ui: UiMode): string {
  if (ui === "en") return `Storyboard quality may drop when parts exceed ${measure.limit} ${measure.countUnit === "word" ? "words" : "chars"}.`;
  if (measure.countUnit === "char" && measure.limit === CHAR_LIMIT) return "超过1500字分镜生成效果会变差（强烈建议不要超过2000汉字）";
  return `超过${measure.limit}${unitWord(measure.countUnit, "zh")}分镜生成效果会变差`;
}

export default function ScriptSection({ projectId, section }: SectionComponentProps) {
  const { ui, p, languageCode, numberFormat } = useScriptLanguage();
  const status = useWorkspaceStatus({ projectId, sectionId: section.id, source: section.title });

  const [files, setFiles] = useState<ScriptFileEntry[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [editorText, setEditorText] = useState("");
  const [savedText, setSavedText] = useState("");
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  // Imports, split-list saves and the panel's remote work outlive the view: a view shown again
  // finds them busy, and the panel they fill back into is kept with them.
  const scope = (kind: string) => ({ projectId, sectionId: section.id, kind });
  const processing = useRunBusy(projectId, section.id, "import");
  const optimizing = useRunBusy(projectId, section.id, "optimize");
  const translating = useRunBusy(projectId, section.id, "translate");
  const listSaving = useRunBusy(projectId, section.id, "split-list");
  const [listEditing, setListEditing] = useState(false);
  const [marked, setMarked] = useState<Set<string>>(() => new Set());
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [panel, setPanel] = useSectionState<ImportPanelState>(projectId, section.id, "import-panel", CLOSED_PANEL);
  // Once opened, the panel stays mounted so that it closes with its own animation.
  const [panelMounted, setPanelMounted] = useState(panel.open);
  if (panel.open && !panelMounted) setPanelMounted(true);
  const [translateOpen, setTranslateOpen] = useSectionState(projectId, section.id, "translate-open", false);
  const [translateLanguage, setTranslateLanguage] = useSectionState<string>(projectId, section.id, "translate-language", "中文");
  // Raised when a run changed the part files, so whichever view is shown reloads them.
  const [filesVersion, setFilesVersion] = useSectionState(projectId, section.id, "files-version", 0);

  // The newest load wins; an older one that ends later changes nothing.
  const loadSeq = useRef(0);

  const load = useCallback(async () => {
    const seq = ++loadSeq.current;
    setLoading(true);
    status.running(p("加载分拆剧本", "Loading split scripts"), PART_FOLDER);
    try {
      const names = [...(await ProjectsApi.listProjectTextFiles(projectId, PART_FOLDER))].sort(compareScriptFiles);
      const contents = await Promise.all(names.map((name) => ProjectsApi.readProjectTextFile(projectId, `${PART_FOLDER}/${name}`)));
      if (seq !== loadSeq.current) return;
      const entries = names.map((name, i) => entryOf(name, String(contents[i] ?? "")));
      setFiles(entries);
      setSelected(entries[0]?.name ?? null);
      setEditorText(entries[0]?.content ?? "");
      setSavedText(entries[0]?.content ?? "");
      setListEditing(false);
      setMarked(new Set());
      status.success(p("分拆剧本已加载", "Split scripts loaded"), p(`${entries.length} 个文件`, `${entries.length} file(s)`));
    } catch (error) {
      if (seq !== loadSeq.current) return;
      toast.error(`${p("加载剧本失败：", "Failed to load scripts: ")}${errorText(error)}`);
      status.error(p("加载剧本失败", "Failed to load scripts"), errorText(error));
    } finally {
      if (seq === loadSeq.current) setLoading(false);
    }
  }, [projectId, status, p]);

  useEffect(() => {
    void load();
    // A new project or a run that changed the files reloads; the refresh button reloads on demand.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [projectId, filesVersion]);
  const filesChanged = () => setFilesVersion((v) => v + 1);

  const selectedEntry = files.find((entry) => entry.name === selected) ?? null;
  const dirty = selectedEntry !== null && editorText !== savedText;
  const editorMeasure = measureText(editorText);
  const partFiles = files.filter((entry) => isPartFile(entry.name));
  const overCount = files.filter(overLimit).length;

  const selectFile = (entry: ScriptFileEntry) => {
    setSelected(entry.name);
    setEditorText(entry.content);
    setSavedText(entry.content);
    status.idle(p("切换剧本文件", "Switched script file"), entry.name);
  };

  const saveFile = async () => {
    if (!selectedEntry || saving) return;
    const name = selectedEntry.name;
    const content = editorText;
    setSaving(true);
    try {
      await ProjectsApi.writeProjectTextFile(projectId, `${PART_FOLDER}/${name}`, content);
      setSavedText(content);
      setFiles((list) => list.map((entry) => (entry.name === name ? entryOf(name, content) : entry)));
      status.success(p("文件已保存", "File saved"), name);
    } catch (error) {
      toast.error(`${p("保存文件失败：", "Failed to save file: ")}${errorText(error)}`);
      status.error(p("保存文件失败", "Failed to save file"), errorText(error));
    } finally {
      setSaving(false);
    }
  };

  // ---- split list --------------------------------------------------------------------------

  const startListEditing = () => {
    if (dirty) {
      toast.error(p("请先保存当前编辑的剧本文件，再修改分拆列表。", "Save the current script file before editing the split list."));
      return;
    }
    setMarked(new Set());
    setListEditing(true);
  };

  const toggleMark = (name: string) =>
    setMarked((current) => {
      const next = new Set(current);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      return next;
    });

  const plan = listEditing ? planSplitList(files, marked) : [];
  const renameOf = new Map(plan.filter((entry) => !entry.marked && entry.newName !== entry.name).map((entry) => [entry.name, entry.newName as string]));
  const keptCount = plan.filter((entry) => !entry.marked).length;

  const saveListEdits = async () => {
    setConfirmOpen(false);
    if (marked.size === 0) {
      setListEditing(false);
      return;
    }
    const deleted = plan.filter((entry) => entry.marked).length;
    const listed = files;
    const toDelete = marked;
    await startRun(scope("split-list"), async () => {
      status.running(p("修改分拆列表", "Editing split list"), p("正在整理分集编号", "Renumbering episode files"));
      try {
        const result = await saveSplitList(ProjectsApi, projectId, listed, toDelete);
        toast.success(p(`已删除 ${deleted} 个分集，并整理为连续编号。`, `Deleted ${deleted} episode(s) and renumbered the list.`));
        status.success(p("分拆列表已更新", "Split list updated"), p(`${result.kept} 个分集`, `${result.kept} episode(s)`));
      } catch (error) {
        toast.error(`${p("修改分拆列表失败：", "Failed to edit split list: ")}${errorText(error)}`);
        status.error(p("修改分拆列表失败", "Failed to edit split list"), errorText(error));
      } finally {
        // Show what is on disk now, in whichever view is shown.
        filesChanged();
      }
    });
  };

  // ---- import panel ------------------------------------------------------------------------

  const chooseSourceFile = async (append: boolean) => {
    const path = await ProjectsApi.selectProjectScriptSourceFile(
      append ? p("选择剧本文件进行追加分拆", "Choose a script file to append and split") : p("选择剧本文件进行分拆", "Choose a script file to import and split"),
      p("剧本文件 (*.txt *.doc *.docx)", "Script files (*.txt *.doc *.docx)"),
    ).catch((error: unknown) => {
      toast.error(`${p("读取剧本失败：", "Failed to read script: ")}${errorText(error)}`);
      return null;
    });
    if (!path) return;
    await startRun(scope("import"), async () => {
      status.running(append ? p("读取追加剧本", "Reading script to append") : p("读取导入剧本", "Reading script to import"), path);
      try {
        const raw = normalizeLineEnds(await ProjectsApi.readProjectScriptSourceFile(path));
        const split = episodeSplit(raw, ui);
        setPanel({
          open: true,
          text: split.text,
          append,
          sourcePath: path,
          splitMode: "episode",
          splitLength: DEFAULT_SPLIT_LENGTH,
          lengthInserted: false,
          message: split.message,
          completed: split.completed,
          processingOpen: false,
        });
        status.success(p("剧本已读取", "Script read"), p("默认按集标题拆分", "Default split by episode heading"));
      } catch (error) {
        toast.error(`${p("读取剧本失败：", "Failed to read script: ")}${errorText(error)}`);
        status.error(append ? p("读取追加剧本失败", "Failed to read script to append") : p("读取导入剧本失败", "Failed to read script to import"), errorText(error));
      }
    });
  };

  const openTypedText = () => setPanel({ ...CLOSED_PANEL, open: true });

  const setPanelText = (text: string) => setPanel((s) => ({ ...s, text, lengthInserted: false, message: "", completed: false }));

  const chooseSplitMode = (mode: SplitMode) =>
    setPanel((s) => ({
      ...s,
      splitMode: mode,
      text: mode === "length" ? removeAllMarkers(s.text) : mode === "episode" ? removeLengthMarkers(s.text) : s.text,
      lengthInserted: false,
      message: "",
      completed: false,
    }));

  const changeSplitLength = (value: unknown) =>
    setPanel((s) => {
      const splitLength = clampSplitLength(value);
      if (s.splitMode !== "length") return { ...s, splitLength };
      return { ...s, splitLength, text: removeLengthMarkers(s.text), lengthInserted: false, message: "", completed: false };
    });

  const runEpisodeSplit = () =>
    setPanel((s) => {
      const result = episodeSplit(removeAllMarkers(s.text), ui);
      return { ...s, text: result.text, splitMode: "episode", lengthInserted: false, message: result.message, completed: result.completed };
    });

  const runLengthSplit = () =>
    setPanel((s) => {
      const result = lengthSplit(removeAllMarkers(s.text), s.splitLength, ui);
      return { ...s, text: result.text, splitMode: "length", lengthInserted: true, message: result.message, completed: result.completed };
    });

  const sourceLabel = (path: string) => (path ? path.split(/[\\/]/).pop() || path : p("手动输入", "Manual input"));

  const fillBack = (result: string, message: string) =>
    setPanel((s) => ({ ...s, text: normalizeLineEnds(result).trim(), splitMode: "", lengthInserted: false, message, completed: false }));

  const optimize = async () => {
    const text = normalizeLineEnds(panel.text).trim();
    if (!text) {
      toast.error(p("请输入剧本内容", "Enter script text first"));
      return;
    }
    await startRun(scope("optimize"), async (run) => {
      status.running(p("剧本经典优化", "Script optimization"), sourceLabel(panel.sourcePath));
      try {
        const service = await loadTaskService();
        const result = await service.submit_assets_desc(toProjectCode(projectId), text, "llm_script_optimization", undefined, run.stopped, 300);
        if (!String(result ?? "").trim()) throw new Error(p("剧本优化结果为空", "Script optimization returned empty"));
        fillBack(result, p("剧本经典优化完成，请重新选择拆分方式。", "Script optimized. Choose a split method again."));
        toast.success(p("剧本经典优化完成", "Script optimized"));
        status.success(p("剧本经典优化完成", "Script optimization completed"), p("已回填到当前文本", "Filled back into the current text"));
      } catch (error) {
        toast.error(`${p("剧本优化失败：", "Failed to optimize script: ")}${errorText(error)}`);
        status.error(p("剧本优化失败", "Failed to optimize script"), errorText(error));
      }
    });
  };

  const translate = async () => {
    const text = normalizeLineEnds(panel.text).trim();
    if (!text) {
      toast.error(p("请输入剧本内容", "Enter script text first"));
      return;
    }
    const language = translationLanguageOf(translateLanguage);
    await startRun(scope("translate"), async (run) => {
      status.running(p("剧本翻译", "Script translation"), p(`翻译成${language.zh}`, `Translate to ${language.en}`));
      try {
        const service = await loadTaskService();
        const prompt = `请帮我将剧本翻译成${language.value}\n\n${text}`;
        const result = await service.submit_assets_desc(toProjectCode(projectId), prompt, "llm_script_transfer", undefined, run.stopped, 300);
        if (!String(result ?? "").trim()) throw new Error(p("剧本翻译结果为空", "Script translation returned empty"));
        fillBack(result, p(`剧本已翻译成${language.zh}，请重新选择拆分方式。`, `Script translated to ${language.en}. Choose a split method again.`));
        toast.success(p(`剧本已翻译成${language.zh}`, `Script translated to ${language.en}`));
        status.success(p("剧本翻译完成", "Script translation completed"), p("已回填到当前文本", "Filled back into the current text"));
        setTranslateOpen(false);
      } catch (error) {
        toast.error(`${p("剧本翻译失败：", "Failed to translate script: ")}${errorText(error)}`);
        status.error(p("剧本翻译失败", "Failed to translate script"), errorText(error));
      }
    });
  };

  const apply = async () => {
    const text = normalizeLineEnds(panel.text).trim();
    if (!text) {
      toast.error(p("请输入剧本内容", "Enter script text first"));
      return;
    }
    const content = contentToApply(text, panel.splitMode, panel.lengthInserted, panel.splitLength, ui);
    const options =
      panel.splitMode === "length" ? { splitMode: "length", splitLength: panel.splitLength } : panel.splitMode === "episode" ? { splitMode: "episode" } : {};
    const label = panel.sourcePath
      ? panel.append
        ? p("追加剧本", "Append script")
        : p("导入剧本", "Import script")
      : p("导入输入剧本", "Import entered script");
    const append = panel.append;
    await startRun(scope("import"), async () => {
      status.running(label, panel.sourcePath || p("手动输入", "Manual input"));
      try {
        const result = await ProjectsApi.processProjectScriptText(projectId, content, append, languageCode, options);
        // The back end lists the background file among the saved ones; the count is of parts.
        const reply = (result ?? {}) as { savedFiles?: unknown; savedCount?: unknown };
        const count = Array.isArray(reply.savedFiles) ? reply.savedFiles.filter((name) => isPartFile(String(name))).length : Number(reply.savedCount ?? 0);
        toast.success(append ? p(`已追加 ${count} 个剧本分片`, `Appended ${count} script part(s)`) : p(`已导入 ${count} 个剧本分片`, `Imported ${count} script part(s)`));
        status.success(p(`${label}完成`, `${label} completed`), p(`${count} 个文件`, `${count} file(s)`));
        setPanel(CLOSED_PANEL);
        filesChanged();
      } catch (error) {
        toast.error(`${p("处理输入剧本失败：", "Failed to process entered script: ")}${errorText(error)}`);
        status.error(p("处理输入剧本失败", "Failed to process entered script"), errorText(error));
      }
    });
  };

  // ---- view --------------------------------------------------------------------------------

  const countText =
    ui === "en"
      ? `${numberFormat(editorMeasure.wordCount)} ${editorMeasure.countUnit === "word" ? (editorMeasure.wordCount === 1 ? "word" : "words") : "chars"}`
      : `共${numberFormat(editorMeasure.wordCount)}${unitWord(editorMeasure.countUnit, "zh")}`;
  // An import beside a split-list save would renumber the files under it.
  const importLocked = processing || listSaving;
  const editorOver = selectedEntry !== null && isPartFile(selectedEntry.name) && editorMeasure.isOverLimit;

  return (
    <div data-script-section className="flex h-full min-h-0 flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <Button disabled={importLocked} onClick={() => void chooseSourceFile(false)}>
          {p("选择剧本", "Import from File")}
        </Button>
        <Button variant="outline" disabled={importLocked} onClick={openTypedText}>
          {p("输入文字", "Enter Text")}
        </Button>
        <Button variant="outline" disabled={importLocked} onClick={() => void chooseSourceFile(true)}>
          {p("追加剧本", "Append Script")}
        </Button>
        <Button variant="ghost" className="ml-auto" disabled={loading} onClick={() => void load()}>
          <RefreshCw className={cn("size-4", loading && "animate-spin")} aria-hidden />
          {p("刷新分拆文件", "Refresh script files")}
        </Button>
      </div>

      <div className="grid h-[calc(100vh-200px)] min-h-[480px] grid-cols-[minmax(240px,320px)_1fr] gap-4">
        <aside className="flex min-h-0 flex-col rounded-lg border border-border bg-card" data-testid="script-file-list">
          <div className="flex items-center gap-2 border-b border-border px-3 py-2">
            <div className="min-w-0 flex-1">
              <div className="text-sm font-semibold">{p("分拆文件", "Script files")}</div>
              <div className="text-xs text-muted-foreground">
                {p(`${files.length} 个文件`, `${files.length} files`)}
                {overCount > 0 && <span className="ml-2 text-amber-600 dark:text-amber-400">{p(`${overCount} 个超限`, `${overCount} over limit`)}</span>}
              </div>
            </div>
            {listEditing ? (
              <div className="flex gap-1">
                <Button size="sm" variant="ghost" disabled={listSaving} onClick={() => setListEditing(false)}>
                  {p("取消", "Cancel")}
                </Button>
                <Button size="sm" disabled={listSaving || marked.size === 0} onClick={() => setConfirmOpen(true)}>
                  {p("保存修改", "Save")}
                </Button>
              </div>
            ) : (
              <Button size="sm" variant="outline" disabled={loading || processing || listSaving || partFiles.length === 0} onClick={startListEditing}>
                <Pencil className="size-3.5" aria-hidden />
                {p("修改分拆", "Edit")}
              </Button>
            )}
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto p-2">
            {loading && files.length === 0 ? (
              <div className="flex justify-center p-6">
                <Spinner />
              </div>
            ) : files.length === 0 ? (
              <p className="p-6 text-center text-sm text-muted-foreground">{p("暂无分拆剧本文件", "No script files yet")}</p>
            ) : (
              <ul className="grid gap-1">
                {files.map((entry) => {
                  const isMarked = listEditing && marked.has(entry.name);
                  const rename = listEditing ? renameOf.get(entry.name) : undefined;
                  return (
                    <li key={entry.name} data-script-file={entry.name}>
                      <div
                        className={cn(
                          "flex items-start gap-2 rounded-md border px-2 py-2 text-left",
                          entry.name === selected ? "border-primary bg-primary/5" : "border-transparent hover:bg-accent",
                        )}
                      >
                        <button
                          type="button"
                          title={rowTooltip(entry, p, ui, numberFormat)}
                          data-member-content={overLimit(entry) ? undefined : "title"}
                          className="min-w-0 flex-1 text-left"
                          onClick={() => selectFile(entry)}
                        >
                          <div className={cn("flex items-center gap-1 text-sm font-medium", isMarked && "line-through opacity-60")}>
                            <FileText className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
                            <span className="truncate" data-member-content>
                              {entry.name}
                            </span>
                            {overLimit(entry) && <AlertTriangle aria-label={p("超出建议长度", "Over the recommended length")} className="size-3.5 shrink-0 text-amber-500" />}
                          </div>
                          <div className={cn("text-xs", overLimit(entry) ? "text-amber-600 dark:text-amber-400" : "text-muted-foreground")}>
                            {rowCount(entry, p, ui, numberFormat)}
                          </div>
                          {isMarked && <div className="text-xs text-destructive">{p("保存后删除", "Deleted on save")}</div>}
                          {rename && (
                            <div className="text-xs text-primary">
                              {p("将重命名为：", "Rename to: ")}
                              <span data-member-content>{rename}</span>
                            </div>
                          )}
                        </button>
                        {listEditing && isPartFile(entry.name) && (
                          <Button size="sm" variant={isMarked ? "outline" : "ghost"} disabled={listSaving} onClick={() => toggleMark(entry.name)}>
                            {isMarked ? <Undo2 className="size-3.5" aria-hidden /> : null}
                            {isMarked ? p("撤销", "Undo") : p("删除", "Delete")}
                          </Button>
                        )}
                      </div>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        </aside>

        <section className="flex min-h-0 flex-col rounded-lg border border-border bg-card">
          <div className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2">
            <div className="min-w-0 flex-1">
              <div className="truncate text-sm font-semibold" data-testid="script-editor-title">
                {selectedEntry ? (
                  <>
                    {p("当前编辑：", "Editing: ")}
                    <span data-member-content>{selectedEntry.name}</span>
                  </>
                ) : (
                  p("请选择要编辑的文件", "Select a file to edit")
                )}
              </div>
              <div className={cn("text-xs", editorOver ? "text-amber-600 dark:text-amber-400" : "text-muted-foreground")}>
                {countText}
                {editorOver && ` · ${editorWarning(editorMeasure, ui)}`}
              </div>
            </div>
            <Button size="sm" disabled={!dirty || saving} onClick={() => void saveFile()}>
              <Save className="size-3.5" aria-hidden />
              {p("保存文件", "Save File")}
            </Button>
          </div>
          <textarea
            aria-label={p("剧本内容", "Script text")}
            data-testid="script-editor"
            className="min-h-0 flex-1 resize-none bg-transparent p-3 font-mono text-sm leading-6 outline-none disabled:opacity-60"
            value={editorText}
            disabled={loading || !selectedEntry}
            placeholder={p("选择左侧分拆文件后在这里编辑剧本内容", "Select a split file on the left, then edit the script here")}
            onChange={(event) => setEditorText(event.target.value)}
          />
        </section>
      </div>

      <ConfirmDialog
        isOpen={confirmOpen}
        title={p("修改分拆", "Edit")}
        message={p(
          `确认删除 ${marked.size} 个分集并重新整理编号吗？保存后将保留 ${keptCount} 个连续分集，并清理受影响编号的分镜、资产等下游文件。`,
          `Delete ${marked.size} episode(s) and renumber the remaining list? This keeps ${keptCount} consecutive episode(s) and clears downstream files for affected part numbers.`,
        )}
        confirmText={p("确定", "OK")}
        cancelText={p("取消", "Cancel")}
        onConfirm={() => void saveListEdits()}
        onCancel={() => setConfirmOpen(false)}
      />

      {panelMounted && (
        <Suspense fallback={null}>
          <ScriptImportPanel
            state={panel}
            processing={processing}
            optimizing={optimizing}
            translating={translating}
            translateOpen={translateOpen}
            translateLanguage={translateLanguage}
            onClose={() => setPanel(CLOSED_PANEL)}
            onTextChange={setPanelText}
            onSplitMode={chooseSplitMode}
            onSplitLength={changeSplitLength}
            onEpisodeSplit={runEpisodeSplit}
            onLengthSplit={runLengthSplit}
            onProcessingOpen={(open) => setPanel((s) => ({ ...s, processingOpen: open }))}
            onChangeFile={() => void chooseSourceFile(panel.append)}
            onOptimize={() => void optimize()}
            onTranslateOpen={setTranslateOpen}
            onTranslateLanguage={setTranslateLanguage}
            onTranslate={() => void translate()}
            onApply={() => void apply()}
          />
        </Suspense>
      )}
    </div>
  );
}
