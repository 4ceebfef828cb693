// "导入分镜" and, in redraw projects, "导入SRT": their buttons, dialogs and runs.
import { useState } from "react";
import { CircleHelp } from "lucide-react";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { isRedrawType } from "@/lib/projectLabels";
import { episodeLabel, scriptPartOf, storyboardPartOf } from "@/lib/storyboard";
import { getTaskService } from "@/lib/tasks/taskServices";
import { Button, ConfirmDialog, Tooltip, toast } from "@/lib/ui";
import { useSectionState } from "@/lib/windowMemory";
import { isRunBusy, isStopError, startRun, type RunContext } from "@/lib/workspace/runs";
import { afterStoryboardWrite, type StoryboardFlowProps } from "../flowContext";
import { RUN_KIND, stopFlagOf, useSectionRuns } from "../sectionRuns";
import { ImportDialog } from "./ImportDialog";
import { chooseImportFile, chooseSrtFile, correctStoryboardFromSrt, importRows, importStoryboards, srtRows, type ImportRow } from "./importFlow";

type DialogKind = "import" | "srt";

function mergeRows(fresh: ImportRow[], current: readonly ImportRow[]): ImportRow[] {
  const byPart = new Map(current.map((row) => [row.partNum, row]));
  return fresh.map((row) => {
    const old = byPart.get(row.partNum);
    return old ? { ...old, partFileName: row.partFileName } : row;
  });
}

export function ImportActions(props: StoryboardFlowProps) {
  const { pick, status, data } = props;
  const redraw = isRedrawType(String(data.project?.projectType ?? ""));
  const { projectId, sectionId } = props;
  const [open, setOpen] = useState<DialogKind | null>(null);
  // Each dialog keeps its rows (chosen files, states of running rows) for the window's life, so a
  // run that goes on while the section is away updates them and a return shows them as they stand.
  const [rowsOf, setRowsOf] = useSectionState<Record<DialogKind, ImportRow[]>>(projectId, sectionId, "import-rows", { import: [], srt: [] });
  const rows = open ? rowsOf[open] : [];
  const setRows = (kind: DialogKind, change: (current: ImportRow[]) => ImportRow[]) => setRowsOf((all) => ({ ...all, [kind]: change(all[kind]) }));
  const [addedParts, setAddedParts] = useSectionState<number[]>(projectId, sectionId, "import-added-parts", []);
  const runs = useSectionRuns(projectId, sectionId);
  const running = runs.has(RUN_KIND.import) || runs.has(RUN_KIND.srt);
  const [question, setQuestion] = useState<{ message: string; answer: (yes: boolean) => void } | null>(null);

  const freshRows = (kind: DialogKind, added = addedParts) =>
    kind === "import" ? importRows(data.scriptParts, data.storyboardFiles, added, scriptPartOf, storyboardPartOf) : srtRows(data.storyboardFiles, storyboardPartOf);

  const openDialog = (kind: DialogKind) => {
    setRows(kind, (current) => mergeRows(freshRows(kind), current));
    setOpen(kind);
  };
  const updateRowOf = (kind: DialogKind) => (part: number, change: Partial<ImportRow>) =>
    setRows(kind, (current) => current.map((row) => (row.partNum === part ? { ...row, ...change } : row)));
  const updateRow = updateRowOf("import");
  const updateSrtRow = updateRowOf("srt");
  const nextPart = rows.length ? Math.max(...rows.map((row) => row.partNum)) + 1 : 1;
  const addPart = () => {
    const added = [...addedParts, nextPart];
    setAddedParts(added);
    setRows("import", (current) => mergeRows(freshRows("import", added), current));
  };

  const refuse = () => toast.error(pick("当前已有分镜任务在执行", "A storyboard task is already running"));
  // An import waits for no other run than a generation or another import; a correction also for an import.
  const blocked = (kind: "import" | "srt") =>
    [RUN_KIND.generate, RUN_KIND.import, ...(kind === "srt" ? [RUN_KIND.srt] : [])].some((k) => isRunBusy({ projectId, sectionId, kind: k }));
  const begin = <T,>(kind: "import" | "srt", body: (run: RunContext) => Promise<T>) => {
    if (blocked(kind)) return void refuse();
    const started = startRun({ projectId, sectionId, kind: kind === "import" ? RUN_KIND.import : RUN_KIND.srt }, body);
    if (!started) refuse();
    return started;
  };

  const choose = async (row: ImportRow) => {
    try {
      const path = open === "srt" ? await chooseSrtFile(ProjectsApi, row.partNum, pick) : await chooseImportFile(ProjectsApi, row.partNum, pick);
      if (path && open) updateRowOf(open)(row.partNum, { selectedFilePath: path, status: "idle", statusText: "" });
    } catch (error) {
      const message = errorText(error);
      toast.error(open === "srt" ? pick(`选择 SRT 文件失败：${message}`, `Failed to choose SRT file: ${message}`) : pick(`选择分镜文件失败：${message}`, `Failed to choose storyboard file: ${message}`));
    }
  };

  const confirmOversized = (message: string) => new Promise<boolean>((resolve) => setQuestion({ message, answer: resolve }));

  const runImport = async (chosen: ImportRow[], all: boolean) => {
    if (all && !chosen.length) {
      toast.error(pick("请先为至少一个 EP 选择导入文件", "Choose an import file for at least one EP first"));
      return;
    }
    await begin("import", (run) => importRun(run, chosen, all));
  };

  const importRun = async (run: RunContext, chosen: ImportRow[], all: boolean) => {
    try {
      const outcome = await importStoryboards({
        store: ProjectsApi,
        service: await getTaskService(),
        projectId: props.projectId,
        project: data.project as Record<string, unknown> | null,
        flowVariant: props.flowVariant,
        rows: chosen,
        pick,
        confirmOversized,
        onRow: updateRow,
        stop: stopFlagOf(run),
        onStatus: (message, detail, progress) =>
          status.running(
            message,
            detail,
            progress.total ? status.createCountProgress({ completed: progress.completed ?? 0, total: progress.total }) : status.createPercentProgress({ percent: progress.percent ?? 1 }),
          ),
      });
      if (outcome.cancelled) return;
      if (outcome.imported.length) await afterStoryboardWrite(props, outcome.imported);
      if (outcome.stopped) {
        status.idle(pick("导入分镜已停止", "Storyboard import stopped"));
        return;
      }
      const done = outcome.imported.length;
      const failed = outcome.failed.length;
      if (failed) {
        if (!all && chosen.length === 1) toast.error(outcome.failed[0].message);
        else toast.warning(pick(`导入完成 ${done} 个，失败 ${failed} 个`, `Imported ${done}; failed ${failed}`));
        status.error(pick("导入分镜部分失败", "Storyboard import partially failed"), pick(`成功 ${done}｜失败 ${failed}`, `Success ${done} | Failed ${failed}`));
      } else {
        toast.success(pick(`导入分镜完成：${done} 个分片`, `Storyboard import completed: ${done} parts`));
        status.success(pick("导入分镜完成", "Storyboard import completed"), pick(`${done} 个分片`, `${done} parts`));
      }
    } catch (error) {
      if (isStopError(error, run.signal)) {
        chosen.forEach((row) => updateRow(row.partNum, { status: "idle", statusText: "" }));
        status.idle(pick("导入分镜已停止", "Storyboard import stopped"));
        return;
      }
      const message = errorText(error);
      if (all) toast.error(pick(`批量导入分镜失败：${message}`, `Batch storyboard import failed: ${message}`));
      else toast.error(pick(`导入分镜失败：${message}`, `Storyboard import failed: ${message}`));
      // A single row shows what stopped it (an empty file, an unreadable one).
      if (!all && chosen.length === 1) updateRow(chosen[0].partNum, { status: "error", statusText: message });
      status.error(pick("导入分镜失败", "Storyboard import failed"), message);
    }
  };

  const runSrt = async (row: ImportRow) => {
    await begin("srt", (run) => srtRun(run, row));
  };

  const srtRun = async (run: RunContext, row: ImportRow) => {
    const label = episodeLabel(row.partNum);
    try {
      const written = await correctStoryboardFromSrt({
        store: ProjectsApi,
        service: await getTaskService(),
        projectId: props.projectId,
        row,
        pick,
        onRow: updateSrtRow,
        stop: stopFlagOf(run),
        onStatus: (message, detail, percent) => status.running(message, detail, status.createPercentProgress({ percent })),
      });
      if (!written) return;
      await afterStoryboardWrite(props, [written]);
      updateSrtRow(row.partNum, { status: "success", statusText: pick("已矫正", "Corrected") });
      toast.success(pick(`${label} SRT 台词矫正完成`, `${label} SRT dialogue correction completed`));
      status.success(pick("SRT 台词矫正完成", "SRT dialogue correction completed"), written, status.createPercentProgress({ percent: 100 }));
    } catch (error) {
      if (isStopError(error, run.signal)) {
        updateSrtRow(row.partNum, { status: "idle", statusText: "" });
        status.idle(pick("SRT 台词矫正已停止", "SRT dialogue correction stopped"));
        return;
      }
      const message = errorText(error);
      updateSrtRow(row.partNum, { status: "error", statusText: message });
      toast.error(pick(`导入 SRT 失败：${message}`, `SRT import failed: ${message}`));
      status.error(pick("导入 SRT 失败", "SRT import failed"), message);
    }
  };

  const hasStoryboards = data.storyboardFiles.length > 0 && data.shots.length > 0;
  const dialogBusy = running || props.busy;

  return (
    <>
      <span className="inline-flex items-center gap-1">
        <Button size="sm" variant="outline" disabled={props.busy} onClick={() => openDialog("import")} data-testid="import-storyboard">
          {pick("导入分镜", "Import storyboard")}
        </Button>
        <Tooltip content={pick("如果你有自己的分镜，可以直接导入，大模型会帮你处理成工具依赖的格式。", "If you have your own storyboard, import it directly and the model will convert it to the format required by the tool.")}>
          <CircleHelp className="size-4 text-muted-foreground" aria-label={pick("导入分镜说明", "About importing storyboards")} />
        </Tooltip>
      </span>
      {redraw ? (
        <span className="inline-flex items-center gap-1">
          <Tooltip content={hasStoryboards ? "" : pick("请先生成分镜文件", "Generate storyboard files first")}>
            <span>
              <Button size="sm" variant="outline" disabled={props.busy || !hasStoryboards} onClick={() => openDialog("srt")} data-testid="import-srt">
                {pick("导入SRT", "Import SRT")}
              </Button>
            </span>
          </Tooltip>
          <Tooltip content={pick("用原片的 SRT 字幕矫正目标分镜中的台词。", "Correct the target storyboard's dialogue from the source video's SRT subtitles.")}>
            <CircleHelp className="size-4 text-muted-foreground" aria-label={pick("导入SRT说明", "About importing SRT")} />
          </Tooltip>
        </span>
      ) : null}
      <ImportDialog
        open={open === "import"}
        testId="import-dialog"
        title={pick("导入分镜", "Import storyboard")}
        description={pick("为每个分片选择自己的分镜文件（txt、doc、docx），大模型会把它整理成分镜脚本。", "Choose your own storyboard file (txt, doc, docx) for each episode; the model turns it into a storyboard script.")}
        rows={rows}
        disabled={dialogBusy}
        pick={pick}
        partFileLabel={(row) => row.partFileName || pick("无剧本分片，将用导入内容创建", "No script part; the import creates one")}
        statusTexts={{ success: ["已导入", "Imported"], error: ["导入失败", "Failed"] }}
        runLabel={pick("导入", "Import")}
        onChoose={(row) => void choose(row)}
        onRun={(row) => void runImport([row], false)}
        onRunAll={() => void runImport(rows.filter((row) => row.selectedFilePath), true)}
        onAddPart={addPart}
        nextPart={nextPart}
        onClose={() => setOpen(null)}
      />
      <ImportDialog
        open={open === "srt"}
        testId="srt-dialog"
        title={pick("导入SRT", "Import SRT")}
        description={pick("为每个分片选择 SRT 字幕文件，用字幕矫正分镜中的台词。", "Choose an SRT subtitle file for each episode to correct the storyboard's dialogue.")}
        rows={rows}
        disabled={dialogBusy}
        pick={pick}
        partFileLabel={(row) => row.partFileName}
        statusTexts={{ success: ["已矫正", "Corrected"], error: ["矫正失败", "Failed"] }}
        runLabel={pick("矫正", "Correct")}
        onChoose={(row) => void choose(row)}
        onRun={(row) => void runSrt(row)}
        onClose={() => setOpen(null)}
      />
      <ConfirmDialog
        isOpen={question !== null}
        title={pick("导入分镜", "Import storyboard")}
        message={question?.message ?? ""}
        onConfirm={() => {
          question?.answer(true);
          setQuestion(null);
        }}
        onCancel={() => {
          question?.answer(false);
          setQuestion(null);
        }}
      />
    </>
  );
}
