import { memo, useCallback, useMemo, useState, useSyncExternalStore, type DragEvent } from "react";
import { FolderOpen, ImagePlus, Trash2, X } from "lucide-react";
import { convertFileSrc, dialog } from "@/host";
import { isEnglish } from "@/i18n";
import { ProjectsApi } from "@/lib/api";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { modelOptionKey } from "@/lib/tasks/modelOptions";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { loadTaskReferenceService } from "@/lib/tasks/loadTaskServices";
import { describeError } from "@/lib/tasks/taskRecords";
import { createPercentProgress, createWorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { Button, cn, toast } from "@/lib/ui";
import { openImagePreviewWindow } from "@/lib/windows/openers";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { pathsOfDrop } from "./dropPaths";
import { GenerateBar, ModeSwitch, ModelError } from "./FormControls";
import { openResultFolder } from "./resultFolder";
import { TaskCardHeader, TaskHistoryPanel, TaskPrompt } from "./TaskHistoryPanel";
import { useSectionLoads } from "./useSectionLoads";
import {
  ASPECT_RATIOS,
  FREE_IMAGE_MAX_RUNNING,
  FREE_IMAGE_MODEL_GROUP,
  FreeImageController,
  IMAGE_EXTENSIONS,
  type FreeImageTaskView,
} from "./freeImage";
import { windowController } from "./windowController";
import { historyCountsText, fileNameOf, isAbsolutePath, isCancelledLike, isHttpUrl } from "./taskRecords";

// The workspace draws again on every status a section publishes; this section only when its
// own inputs change.
export default memo(function FreeImageSection({ projectId, section }: SectionComponentProps) {
  const { region, uiLanguage } = useLumetraAuth();
  const english = isEnglish(uiLanguage);
  const pick = useCallback((zh: string, en: string) => (english ? en : zh), [english]);
  const controller = windowController(projectId, section.id, "free-image", { english, region, uiLanguage }, (binding) => {
    const publisher = createWorkspaceStatusPublisher({ projectId, sectionId: section.id, source: section.title });
    return new FreeImageController({
      projectId,
      sectionId: section.id,
      files: ProjectsApi,
      taskClient: loadTaskReferenceService,
      loadModelItems: () => remoteConfigClient.getConfigItems({ region: binding.region, language: binding.uiLanguage, group: FREE_IMAGE_MODEL_GROUP }),
      english: () => binding.english,
      status: {
        running: (message, detail, percent) => publisher.running(message, detail, percent === undefined ? undefined : createPercentProgress({ percent })),
        success: (message, detail) => publisher.success(message, detail),
        warning: (message, detail) => publisher.warning(message, detail),
        error: (message, detail) => publisher.error(message, detail),
      },
      toast: { success: (t) => toast.success(t), warning: (t) => toast.warning(t), error: (t) => toast.error(t) },
    });
  });
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  const [dragOver, setDragOver] = useState(false);

  useSectionLoads(controller, projectId, section.id, region, uiLanguage);

  const projectFolder = String(state.project?.projectPath ?? "").replace(/[\\/]+$/, "");
  const absolutePath = useCallback((path: string) => absoluteIn(projectFolder, path), [projectFolder]);

  const pickReferences = async () => {
    try {
      const chosen = await dialog.open({ multiple: true, filters: [{ name: pick("图片", "Images"), extensions: IMAGE_EXTENSIONS }] });
      const paths = Array.isArray(chosen) ? chosen : chosen ? [chosen] : [];
      if (paths.length === 0) {
        controller.update({ mode: "image_to_image" });
        return;
      }
      controller.addReferences(paths, convertFileSrc, true);
    } catch (error) {
      toast.error(describeError(error));
    }
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragOver(false);
    const paths = pathsOfDrop(event.dataTransfer);
    if (paths.length) controller.addReferences(paths, convertFileSrc, false);
  };

  const previewReference = (index: number) => {
    const items = state.references.map((r) => ({ source: r.path, isLocalFile: !isHttpUrl(r.path), localPath: isHttpUrl(r.path) ? null : r.path, title: r.name }));
    void openImagePreviewWindow({ ...items[index], title: pick("参考图片预览", "Reference Image Preview"), previewItems: items, currentIndex: index }).catch((e) =>
      toast.error(describeError(e)),
    );
  };

  const previewResult = useCallback((task: FreeImageTaskView) => {
    const path = absolutePath(task.imagePath);
    if (!path) {
      toast.error(pick("没有找到可预览的图片", "No previewable image was found."));
      return;
    }
    void openImagePreviewWindow({ source: path, isLocalFile: !isHttpUrl(path), localPath: isHttpUrl(path) ? null : path, title: pick("自由生成图片预览", "Free Image Preview") }).catch(
      (e) => toast.error(describeError(e)),
    );
  }, [absolutePath, pick]);

  const openFolder = useCallback(
    (task: FreeImageTaskView) =>
      openResultFolder(absolutePath(task.imagePath), {
        missing: pick("没有找到可打开的图片位置", "No local image location was found."),
        failed: (text) => pick(`打开图片位置失败：${text}`, `Failed to open image location: ${text}`),
      }),
    [absolutePath, pick],
  );
  const loadParams = useCallback((task: FreeImageTaskView) => void controller.loadParameters(task, convertFileSrc), [controller]);
  const refresh = useCallback(() => void controller.loadHistory(), [controller]);

  const full = state.running >= FREE_IMAGE_MAX_RUNNING;
  const canGenerate = !state.loading && !full && !!controller.selectedModel;

  return (
    <section className="flex flex-col gap-4" data-testid="free-image-section">
      <div className="rounded-xl border border-border bg-card p-4">
        <div className="flex flex-wrap items-center gap-3">
          <ModeSwitch
            value={state.mode}
            options={[
              { value: "text_to_image", label: pick("文生图", "Text to Image") },
              { value: "image_to_image", label: pick("图生图", "Image to Image") },
            ]}
            onChange={(mode) => controller.update({ mode })}
          />
          <label className="flex items-center gap-2 text-sm">
            <span className="text-muted-foreground">{pick("比例", "Aspect ratio")}</span>
            <select
              className="h-8 rounded-md border border-border bg-background px-2 text-sm"
              value={state.aspectRatio}
              onChange={(e) => controller.update({ aspectRatio: e.target.value })}
              data-testid="free-image-ratio"
            >
              {[...new Set([...ASPECT_RATIOS, state.aspectRatio])].map((ratio) => (
                <option key={ratio} value={ratio}>
                  {ratio}
                </option>
              ))}
            </select>
          </label>
          <label className="flex min-w-0 flex-1 items-center gap-2 text-sm">
            <span className="shrink-0 text-muted-foreground">{pick("模型", "Model")}</span>
            <select
              className="h-8 min-w-0 flex-1 rounded-md border border-border bg-background px-2 text-sm"
              value={state.modelKey}
              onChange={(e) => controller.update({ modelKey: e.target.value })}
              data-testid="free-image-model"
            >
              {state.models.map((m) => (
                <option key={modelOptionKey(m)} value={modelOptionKey(m)} title={m.description}>
                  {m.subtitle ? `${m.name} · ${m.subtitle}` : m.name}
                </option>
              ))}
            </select>
          </label>
        </div>
        <ModelError error={state.modelError} pick={pick} />
        <textarea
          data-member-content
          className="mt-3 h-24 w-full resize-y rounded-md border border-border bg-background p-2 text-sm"
          value={state.prompt}
          onChange={(e) => controller.update({ prompt: e.target.value })}
          data-testid="free-image-prompt"
        />
        <div
          className={cn("mt-3 rounded-lg border border-dashed p-3", dragOver ? "border-primary bg-primary/5" : "border-border", state.mode === "text_to_image" && "opacity-70")}
          onDragOver={(e) => {
            e.preventDefault();
            setDragOver(true);
          }}
          onDragLeave={() => setDragOver(false)}
          onDrop={onDrop}
          data-testid="free-image-references"
        >
          <div className="flex items-center gap-2">
            <span className="text-sm font-medium">{pick("参考图片", "Reference images")}</span>
            <span className="text-xs text-muted-foreground">{state.references.length}</span>
            <div className="ml-auto flex gap-2">
              <Button size="sm" variant="outline" onClick={() => void pickReferences()}>
                <ImagePlus className="size-4" />
                {pick("上传图片", "Upload images")}
              </Button>
              {state.references.length > 0 && (
                <Button size="sm" variant="ghost" onClick={() => controller.update({ references: [] })}>
                  <Trash2 className="size-4" />
                  {pick("清空", "Clear")}
                </Button>
              )}
            </div>
          </div>
          {state.references.length > 0 && (
            <div className="mt-2 flex flex-wrap gap-2">
              {state.references.map((ref, index) => (
                <div key={ref.id} className="group relative size-20 overflow-hidden rounded-md border border-border">
                  <button type="button" className="size-full" onClick={() => previewReference(index)} title={ref.name}>
                    <img src={ref.previewUrl} alt={ref.name} className="size-full object-cover" />
                  </button>
                  <button
                    type="button"
                    aria-label={pick("移除", "Remove")}
                    className="absolute right-0.5 top-0.5 rounded bg-background/80 p-0.5"
                    onClick={() => controller.update({ references: state.references.filter((r) => r.id !== ref.id) })}
                  >
                    <X className="size-3" />
                  </button>
                </div>
              ))}
            </div>
          )}
        </div>
        <GenerateBar label={pick("生成图片", "Generate Image")} disabled={!canGenerate} running={state.running} limit={FREE_IMAGE_MAX_RUNNING} onGenerate={() => void controller.generate()} testId="free-image-generate" />
      </div>

      <TaskHistory
        tasks={state.tasks}
        loading={state.loading}
        pick={pick}
        absolutePath={absolutePath}
        onRefresh={refresh}
        onPreview={previewResult}
        onOpenFolder={openFolder}
        onLoadParams={loadParams}
      />
    </section>
  );
});

const srcOf = (path: string) => (isHttpUrl(path) ? path : convertFileSrc(path));

function absoluteIn(folder: string, path: string): string {
  if (!path) return "";
  if (isHttpUrl(path) || isAbsolutePath(path)) return path;
  return folder ? `${folder}/${path.replace(/^[\\/]+/, "")}` : "";
}

// The history panel and its cards only draw again when the list, the loading mark or the
// language changes: the section's form and the workspace around it change far more often.
const TaskHistory = memo(function TaskHistory(props: {
  tasks: FreeImageTaskView[];
  loading: boolean;
  pick: (zh: string, en: string) => string;
  absolutePath: (path: string) => string;
  onRefresh: () => void;
  onPreview: (task: FreeImageTaskView) => void;
  onOpenFolder: (task: FreeImageTaskView) => void;
  onLoadParams: (task: FreeImageTaskView) => void;
}) {
  const { tasks, pick, absolutePath } = props;
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const toggle = useCallback(
    (taskId: string) =>
      setExpanded((old) => {
        const next = new Set(old);
        if (next.has(taskId)) next.delete(taskId);
        else next.add(taskId);
        return next;
      }),
    [],
  );
  const countsText = useMemo(() => historyCountsText(tasks, pick), [tasks, pick]);
  return (
    <TaskHistoryPanel
      tasks={tasks}
      loading={props.loading}
      pick={pick}
      onRefresh={props.onRefresh}
      emptyTitle={pick("暂无图片任务", "No image tasks yet")}
      heading={
        <h3 className="text-sm font-semibold">
          {countsText}
        </h3>
      }
      renderCard={(task) => (
        <TaskCard
          key={task.taskId}
          task={task}
          pick={pick}
          expanded={expanded.has(task.taskId)}
          onToggle={toggle}
          imageSrc={task.imagePath ? srcOf(absolutePath(task.imagePath)) : ""}
          onPreview={props.onPreview}
          onOpenFolder={props.onOpenFolder}
          onLoadParams={props.onLoadParams}
        />
      )}
    />
  );
});

const TaskCard = memo(function TaskCard(props: {
  task: FreeImageTaskView;
  pick: (zh: string, en: string) => string;
  expanded: boolean;
  onToggle: (taskId: string) => void;
  imageSrc: string;
  onPreview: (task: FreeImageTaskView) => void;
  onOpenFolder: (task: FreeImageTaskView) => void;
  onLoadParams: (task: FreeImageTaskView) => void;
}) {
  const { task, pick, expanded } = props;
  const failed = task.status === "failed" || isCancelledLike(task.status);
  const size = task.width && task.height ? `${task.width}x${task.height}` : "-";
  return (
    <article className="flex flex-col gap-2 rounded-lg border border-border bg-background p-3" data-task-id={task.taskId} data-status={task.status}>
      <TaskCardHeader
        createdAt={task.createdAt}
        taskId={task.taskId}
        status={task.status}
        modeLabel={task.mode === "image_to_image" ? pick("图生图", "Image to Image") : pick("文生图", "Text to Image")}
        pick={pick}
        statusTestId="free-image-status"
      />
      {task.status === "success" && props.imageSrc && (
        <button type="button" className="overflow-hidden rounded-md bg-muted" onClick={() => props.onPreview(task)}>
          <img src={props.imageSrc} alt={fileNameOf(task.imagePath)} className="max-h-56 w-full object-contain" data-testid="free-image-result" />
        </button>
      )}
      <TaskPrompt prompt={task.prompt} expanded={expanded} onToggle={() => props.onToggle(task.taskId)} pick={pick} />
      {failed && <p className="whitespace-pre-wrap rounded bg-destructive/10 p-2 text-xs text-destructive">{task.error || pick("图片生成失败", "Image generation failed")}</p>}
      <p className="text-xs text-muted-foreground">
        {`${task.aspectRatio} • ${size} • ${task.referenceCount} ${pick("张参考", "refs")} • ${task.modelName}`}
      </p>
      {task.status === "success" && (
        <div className="flex gap-2">
          <Button size="sm" variant="outline" onClick={() => props.onOpenFolder(task)}>
            <FolderOpen className="size-4" />
            {pick("打开位置", "Open folder")}
          </Button>
          <Button size="sm" variant="outline" onClick={() => props.onLoadParams(task)}>
            {pick("加载参数", "Load params")}
          </Button>
        </div>
      )}
    </article>
  );
});
