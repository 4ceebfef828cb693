// The cover section: a base picture, an optional reference cover, a title and a prompt become a
// cover picture drawn by the member service into the project's covers folder.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FolderOpen, ImagePlus, Loader2, Square, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useReducer, useState } from "react";
import { convertFileSrc } from "@/host/app";
import { open as openDialog } from "@/host/dialog";
import { ProjectsApi, type ProjectRecord } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Select, Textarea } from "@/lib/forms";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import { projectKeys } from "@/lib/query/keys";
import { modelOptionKey, readModelOptions, coverImageDropdownGroup, type ModelOption } from "@/lib/tasks/modelOptions";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import type { TaskRecord } from "@/lib/tasks/taskService";
import { useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { Button, cn, toast } from "@/lib/ui";
import { openImagePreviewWindow } from "@/lib/windows/openers";
import { isStopError, startRun, stopRuns, useRuns, useSectionChanges } from "@/lib/workspace/runs";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import {
  COVER_ASPECT_RATIOS,
  COVER_DIR,
  coverOutputPath,
  coverSize,
  initialPromptState,
  isHttpUrl,
  normalizeCoverModel,
  promptReducer,
  sortCovers,
  type CoverLanguage,
} from "./coverModel";

interface Picture {
  path: string;
  name: string;
  previewUrl: string;
}

const pictureOf = (path: string): Picture => ({ path, name: path.split(/[\\/]/).pop() || path, previewUrl: convertFileSrc(path) });

function UploadCard({
  title,
  hint,
  empty,
  picture,
  disabled,
  onPick,
  onPreview,
  onRemove,
  removeLabel,
  testId,
}: {
  title: string;
  hint: string;
  empty: string;
  picture: Picture | null;
  disabled: boolean;
  onPick(): void;
  onPreview(): void;
  onRemove(): void;
  removeLabel: string;
  testId: string;
}) {
  return (
    <section data-testid={testId} className="rounded-lg border border-border bg-card p-3">
      <div className="mb-2">
        <h3 className="text-sm font-semibold">{title}</h3>
        <p className="text-xs text-muted-foreground">{hint}</p>
      </div>
      {picture ? (
        <div className="relative">
          <button type="button" className="block w-full overflow-hidden rounded-md border border-border bg-muted" disabled={disabled} onClick={onPreview}>
            <img src={picture.previewUrl} alt={picture.name} className="h-32 w-full object-contain" />
          </button>
          <div className="mt-1 flex items-center gap-2">
            <span className="min-w-0 flex-1 truncate text-xs text-muted-foreground" title={picture.path} data-member-content>
              {picture.name}
            </span>
            <Button size="icon" variant="ghost" className="size-7" aria-label={removeLabel} disabled={disabled} onClick={onRemove}>
              <X className="size-4" aria-hidden />
            </Button>
          </div>
        </div>
      ) : (
        <button
          type="button"
          disabled={disabled}
          onClick={onPick}
          className="flex h-32 w-full flex-col items-center justify-center gap-2 rounded-md border border-dashed border-border text-sm text-muted-foreground hover:bg-accent disabled:opacity-60"
        >
          <ImagePlus className="size-6" aria-hidden />
          {empty}
        </button>
      )}
    </section>
  );
}

export default function CoverImageSection({ projectId, section }: SectionComponentProps) {
  const { uiLanguage, region } = useLumetraAuth();
  const language: CoverLanguage = String(uiLanguage ?? "").startsWith("en") ? "en" : "zh";
  const p = useCallback((zh: string, en: string) => (language === "en" ? en : zh), [language]);
  const status = useWorkspaceStatus({ projectId, sectionId: section.id, source: section.title });
  const queryClient = useQueryClient();

  const [project, setProject] = useState<ProjectRecord | null>(null);
  const [promptState, dispatch] = useReducer(promptReducer, language, initialPromptState);
  const [aspectRatio, setAspectRatio] = useState<string>("16:9");
  const [basePicture, setBasePicture] = useState<Picture | null>(null);
  const [referencePicture, setReferencePicture] = useState<Picture | null>(null);
  const [covers, setCovers] = useState<string[]>([]);
  const [loading, setLoading] = useState(true);
  // The generation is a window-wide run: leaving the section neither stops nor forgets it, and the
  // project's cancellation stops it through the run's own token.
  const runScope = { projectId, sectionId: section.id, kind: "generate" };
  const coverRuns = useRuns(projectId, section.id, "generate");
  const generating = coverRuns.length > 0;
  const changes = useSectionChanges(projectId, section.id);
  const [selectedKey, setSelectedKey] = useState("");

  useEffect(() => dispatch({ type: "language", language }), [language]);

  const load = useCallback(async () => {
    setLoading(true);
    status.running(p("加载封面图资源", "Loading cover image assets"), COVER_DIR);
    try {
      const [record, names] = await Promise.all([
        queryClient.fetchQuery({ queryKey: projectKeys.detail(projectId), queryFn: () => ProjectsApi.get(projectId), staleTime: 0 }),
        ProjectsApi.listProjectFiles(projectId, COVER_DIR),
      ]);
      const list = sortCovers(names ?? []);
      setProject(record ?? null);
      setCovers(list);
      if (record?.projectName) dispatch({ type: "projectName", name: record.projectName });
      status.success(p("封面图资源已加载", "Cover image assets loaded"), p(`${list.length} 张封面`, `${list.length} cover images`));
    } catch (error) {
      toast.error(`${p("加载封面图资源失败：", "Failed to load cover image assets: ")}${errorText(error)}`);
      status.error(p("加载封面图资源失败", "Failed to load cover image assets"), errorText(error));
    } finally {
      setLoading(false);
    }
  }, [projectId, queryClient, status, p]);

  useEffect(() => {
    void load();
    // Loads again for another project and when a generation of this section ended.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [projectId, changes]);

  // ---- models ------------------------------------------------------------------------------

  const group = coverImageDropdownGroup(section.id);
  const models = useQuery({
    queryKey: ["cover-models", group, region, uiLanguage],
    queryFn: async () => readModelOptions(await remoteConfigClient.getConfigItems({ region, language: uiLanguage, group }), group),
    retry: false,
    staleTime: 60_000,
  });
  const options: ModelOption[] = useMemo(() => models.data ?? [], [models.data]);
  useEffect(() => {
    if (!options.length) {
      if (models.isError) setSelectedKey("");
      return;
    }
    setSelectedKey((key) => (options.some((o) => modelOptionKey(o) === key) ? key : modelOptionKey(options[0])));
  }, [options, models.isError]);
  const selected = options.find((o) => modelOptionKey(o) === selectedKey) ?? null;
  const modelError = models.isError
    ? errorText(models.error)
    : models.isSuccess && options.length === 0
      ? p("封面图模型配置为空", "Cover image model configuration is empty.")
      : "";

  // ---- pictures ----------------------------------------------------------------------------

  const pickPicture = async (kind: "base" | "reference") => {
    const chosen = await openDialog({ multiple: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "bmp", "webp"] }] }).catch(() => null);
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    if (kind === "base") {
      setBasePicture(pictureOf(path));
      dispatch({ type: "basePicked" });
    } else {
      setReferencePicture(pictureOf(path));
      dispatch({ type: "referencePicked" });
    }
  };

  const removeReference = () => {
    setReferencePicture(null);
    dispatch({ type: "referenceRemoved" });
  };

  const preview = (picture: Picture, title: string) =>
    void openImagePreviewWindow({ source: picture.path, isLocalFile: true, localPath: picture.path, title }).catch((error) => toast.error(errorText(error)));

  const coverAbsolutePath = (name: string) => buildAbsoluteProjectPath(project, `${COVER_DIR}/${name}`);

  const openResults = async () => {
    if (!project?.projectPath) {
      toast.error(p("项目目录未加载，无法打开结果目录", "Project folder is not loaded, so the results folder cannot be opened."));
      return;
    }
    try {
      await ProjectsApi.openLocalPath(buildAbsoluteProjectPath(project, COVER_DIR));
    } catch (error) {
      toast.error(`${p("打开结果目录失败：", "Failed to open results folder: ")}${errorText(error)}`);
    }
  };

  const previewCover = (name: string) => {
    const path = coverAbsolutePath(name);
    if (!path) {
      toast.error(p("项目目录未加载，无法预览封面图", "Project folder is not loaded, so the cover image cannot be previewed."));
      return;
    }
    preview(pictureOf(path), p("封面预览", "Cover Preview"));
  };

  // ---- generation --------------------------------------------------------------------------

  const generate = async () => {
    const warn = (zh: string, en: string) => toast.warning(p(zh, en));
    if (!promptState.title.trim()) return warn("请填写封面标题", "Enter a cover title.");
    if (!basePicture && !referencePicture) return warn("请至少上传一张底图", "Upload at least one base image.");
    if (referencePicture && !basePicture) return warn("上传参考封面图时，请同时上传底图", "Upload a base image together with the reference cover image.");
    if (!promptState.prompt.trim()) return warn("请先填写封面图提示词", "Enter the cover image prompt first.");
    if (!selected) return warn("封面图模型配置未加载，请稍后重试", "Cover image model configuration is not loaded. Try again later.");

    const images = [basePicture, referencePicture].filter((pic): pic is Picture => pic !== null).map((pic) => pic.path);
    const prompt = promptState.prompt.trim();
    const taskKey = "cover-image-generate";
    await startRun(runScope, async (run) => {
      try {
        const model = normalizeCoverModel(selected);
        const { width, height } = coverSize(aspectRatio);
        const outputPath = coverOutputPath();
        status.running(p("封面图生成中", "Generating cover image"), `${model.name}｜${aspectRatio}`, status.createPercentProgress({ percent: 20 }), true, taskKey);
        // A cover may take minutes: each request of this client may wait up to 300 s.
        const client = await getTaskReferenceService({ timeout: 300 });
        const answer = await client.image_auto_generate({
          project_code: toProjectCode(projectId),
          service_name: model.service,
          task_code: model.taskCode,
          prompt,
          width,
          height,
          aspect_ratio: aspectRatio,
          mode: "edit",
          image_paths: images,
          output_filename: outputPath,
          poll_interval: 2,
          check_cancelled_callback: run.stopped,
          on_progress: (record: TaskRecord) => {
            const progress = Number(record?.progress);
            const percent = Number.isFinite(progress) && progress > 0 ? Math.min(95, progress) : 45;
            const taskNo = String(record?.taskNo ?? "").trim();
            status.running(p("封面图生成中", "Generating cover image"), taskNo ? `TaskNo: ${taskNo}` : undefined, status.createPercentProgress({ percent }), false, taskKey);
          },
        });
        run.throwIfStopped();
        // A success without a picture address is no cover: nothing is written.
        if (!isHttpUrl(answer)) throw new Error(p("任务成功但未返回图片URL", "Task succeeded but no image URL was returned."));
        await ProjectsApi.downloadFile(projectId, outputPath, String(answer).trim());
        status.success(p("封面图生成完成", "Cover image generated"), outputPath, undefined, true, taskKey);
        toast.success(p("封面图生成完成", "Cover image generated"));
      } catch (error) {
        if (isStopError(error, run.signal)) {
          toast.warning(p("封面图生成已停止", "Cover image generation stopped"));
          status.warning(p("封面图生成已停止", "Cover image generation stopped"), errorText(error), undefined, true, taskKey);
          return;
        }
        toast.error(`${p("封面图生成失败：", "Cover image generation failed: ")}${errorText(error)}`);
        status.error(p("封面图生成失败", "Cover image generation failed"), errorText(error), undefined, true, taskKey);
      }
    });
  };

  const stop = () => stopRuns(runScope);

  const locked = loading || generating;
  const stopping = coverRuns.some((r) => r.status === "stopping");
  const newest = covers[0];
  const newestPath = newest ? coverAbsolutePath(newest) : "";

  return (
    <div data-cover-section className="grid gap-4 lg:grid-cols-[minmax(0,1fr)_minmax(280px,380px)]">
      <div className="grid content-start gap-4">
        <label className="flex items-center gap-3">
          <span className="shrink-0 text-sm font-medium">{p("封面标题：", "Cover title:")}</span>
          <input
            data-testid="cover-title"
            className="h-10 w-full rounded-md border border-border bg-background px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            value={promptState.title}
            placeholder={p("请输入封面标题", "Enter a cover title")}
            onChange={(event) => dispatch({ type: "title", title: event.target.value })}
          />
        </label>
        <div className="grid gap-2">
          <span className="text-sm font-medium">{p("封面图提示词：", "Cover image prompt:")}</span>
          <Textarea
            data-testid="cover-prompt"
            className="min-h-[320px] font-mono text-xs leading-5"
            value={promptState.prompt}
            placeholder={p(
              "上传底图后，如未上传参考封面图，将自动带入封面设计提示词模板。",
              "After you upload a base image, the cover design prompt template will be inserted automatically if no reference cover image is provided.",
            )}
            onChange={(event) => dispatch({ type: "typed", prompt: event.target.value })}
          />
        </div>
        <div className="grid gap-3 rounded-lg border border-border bg-card p-3">
          <h3 className="text-sm font-semibold">{p("生成封面图", "Generate Cover Image")}</h3>
          <div className="flex flex-wrap items-end gap-3">
            <label className="grid min-w-56 flex-1 gap-1 text-xs text-muted-foreground">
              {p("图片生成模型", "Image generation model")}
              <Select
                aria-label={p("图片生成模型", "Image generation model")}
                value={selectedKey}
                disabled={locked}
                onValueChange={setSelectedKey}
                options={options.map((o) => ({ value: modelOptionKey(o), label: o.name }))}
              />
            </label>
            <label className="grid w-36 gap-1 text-xs text-muted-foreground">
              {p("封面图比例", "Cover aspect ratio")}
              <Select
                aria-label={p("封面图比例", "Cover aspect ratio")}
                value={aspectRatio}
                disabled={generating}
                onValueChange={setAspectRatio}
                options={COVER_ASPECT_RATIOS.map((ratio) => ({ value: ratio, label: ratio }))}
              />
            </label>
            <Button data-testid="cover-generate" disabled={locked || options.length === 0} onClick={() => void generate()}>
              {generating && <Loader2 className="size-4 animate-spin" aria-hidden />}
              {generating ? p("生成中...", "Generating...") : p("生成封面图", "Generate Cover Image")}
            </Button>
            {generating && (
              <Button data-testid="cover-stop" variant="outline" disabled={stopping} onClick={stop}>
                <Square className="size-3.5" aria-hidden />
                {stopping ? p("停止中...", "Stopping...") : p("停止生成", "Stop")}
              </Button>
            )}
          </div>
          {modelError && <p className="text-xs text-destructive">{p(`模型配置加载失败：${modelError}`, `Failed to load model configuration: ${modelError}`)}</p>}
        </div>
      </div>

      <div className="grid content-start gap-4">
        <UploadCard
          testId="cover-base"
          title={p("上传底图", "Upload Base Image")}
          hint={p("底图决定画面，参考封面图决定文字风格", "The base image defines the scene. The reference cover controls the text style.")}
          empty={p("点击上传底图", "Upload base image")}
          picture={basePicture}
          disabled={locked}
          onPick={() => void pickPicture("base")}
          onPreview={() => basePicture && preview(basePicture, p("预览底图", "Base Image Preview"))}
          onRemove={() => setBasePicture(null)}
          removeLabel={p("移除底图", "Remove base image")}
        />
        <UploadCard
          testId="cover-reference"
          title={p("上传参考封面图", "Upload Reference Cover")}
          hint={p("可选择好看的封面图进行参考生成", "Use a polished cover image as the style reference.")}
          empty={p("点击上传参考封面图", "Upload reference cover")}
          picture={referencePicture}
          disabled={locked}
          onPick={() => void pickPicture("reference")}
          onPreview={() => referencePicture && preview(referencePicture, p("预览参考封面图", "Reference Cover Preview"))}
          onRemove={removeReference}
          removeLabel={p("移除参考封面图", "Remove reference cover")}
        />
        <section data-testid="cover-results" className="rounded-lg border border-border bg-card p-3">
          <div className="mb-2 flex items-center justify-between">
            <h3 className="text-sm font-semibold">{p("查看结果", "View results")}</h3>
            <Button size="sm" variant="outline" onClick={() => void openResults()}>
              <FolderOpen className="size-3.5" aria-hidden />
              {p("打开结果目录", "Open folder")}
            </Button>
          </div>
          {newest ? (
            <div className="grid gap-1">
              <button type="button" className="overflow-hidden rounded-md border border-border bg-muted" onClick={() => previewCover(newest)}>
                {newestPath && <img data-testid="cover-newest" src={convertFileSrc(newestPath)} alt={newest} className="max-h-48 w-full object-contain" />}
              </button>
              <span className="truncate text-xs text-muted-foreground" data-member-content>
                {newest}
              </span>
              {covers.length > 1 && (
                <span className="text-xs text-muted-foreground">{p(`已生成封面：${covers.length} 张，展示最新一张`, `${covers.length} cover images generated. Showing the latest one.`)}</span>
              )}
            </div>
          ) : (
            <p className={cn("rounded-md border border-dashed border-border p-6 text-center text-sm text-muted-foreground")}>{p("待生成", "Pending generation")}</p>
          )}
        </section>
      </div>
    </div>
  );
}
