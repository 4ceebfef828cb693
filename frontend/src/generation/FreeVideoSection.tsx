import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { FolderOpen, Play } from "lucide-react";
import { convertFileSrc, convertMediaSrc } from "@/host";
import { isEnglish } from "@/i18n";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { loadTaskService } from "@/lib/tasks/loadTaskServices";
import { describeError } from "@/lib/tasks/taskRecords";
import { createPercentProgress, createWorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { Button, cn, ConfirmDialog, toast, Tooltip } from "@/lib/ui";
import { openVideoPlayerWindow } from "@/lib/windows/openers";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { useFirstFrame, extractFirstFrame, videoDuration } from "./firstFrames";
import { FreeVideoController } from "./freeVideoController";
import { FREE_VIDEO_MODEL_GROUP, VIDEO_ASPECT_RATIOS } from "./freeVideoModels";
import { failureText, type FreeVideoTaskView } from "./freeVideoRecords";
import { FREE_VIDEO_MAX_RUNNING } from "./freeVideoStore";
import { ReferenceMediaPanel } from "./ReferenceMediaPanel";
import { GenerateBar, ModeSwitch, ModelError } from "./FormControls";
import { openResultFolder } from "./resultFolder";
import { TaskCardHeader, TaskHistoryPanel, TaskPrompt } from "./TaskHistoryPanel";
import { useSectionLoads } from "./useSectionLoads";
import { addMediaPaths, emptyMediaLists, insertMention, keepInput, keptInput, mediaLabels, OrderCounter, type MediaItem, type MediaListName, type MediaLists } from "./referenceMedia";
import { historyCountsText, fileNameOf, isCancelledLike, isHttpUrl } from "./taskRecords";
import { useWindowDrops } from "./windowDrops";
import { windowController } from "./windowController";

type Area = "whitelist" | "reference";

// The workspace draws again on every status a section publishes; this section only when its
// own inputs change.
export default memo(function FreeVideoSection({ projectId, section, hideProjectAssetButtons }: SectionComponentProps) {
  const { region, uiLanguage } = useLumetraAuth();
  const english = isEnglish(uiLanguage);
  const pick = useCallback((zh: string, en: string) => (english ? en : zh), [english]);
  const title = section.title;
  const controller = windowController(projectId, section.id, "free-video", { english, region, uiLanguage }, (binding) => {
    const publisher = createWorkspaceStatusPublisher({ projectId, sectionId: section.id });
    return new FreeVideoController({
      projectId,
      sectionId: section.id,
      files: ProjectsApi,
      taskClient: loadTaskService,
      loadModelItems: () => remoteConfigClient.getConfigItems({ region: binding.region, language: binding.uiLanguage, group: FREE_VIDEO_MODEL_GROUP }),
      durationOf: async (path) => (await mediaApi.getDuration(path)).duration,
      english: () => binding.english,
      status: ({ state, message, detail, percent, taskKey, force }) =>
        publisher.publish({
          state,
          message,
          detail,
          taskKey,
          force,
          source: binding.english ? "Custom Video Generation" : title || "自由生成视频",
          progress: percent === undefined ? undefined : createPercentProgress({ percent }),
        }),
      toast: { success: (t) => toast.success(t), warning: (t) => toast.warning(t), error: (t) => toast.error(t) },
    });
  });
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  const rules = controller.rules;
  const projectFolder = String(state.project?.projectPath ?? "").replace(/[\\/]+$/, "");
  const mainOnly = state.project?.characterReferenceImageMode === "main_only";

  // The prompt and the media lists, kept for the window per project and section.
  const counter = useMemo(() => new OrderCounter(), []);
  const [lists, setListsState] = useState<MediaLists>(() => keptInput(projectId, section.id)?.lists ?? emptyMediaLists());
  const listsRef = useRef(lists);
  const setLists = useCallback((update: (old: MediaLists) => MediaLists) => {
    listsRef.current = update(listsRef.current);
    setListsState(listsRef.current);
  }, []);
  useEffect(() => {
    const kept = keptInput(projectId, section.id);
    if (kept?.prompt) controller.update({ prompt: kept.prompt });
  }, [controller, projectId, section.id]);
  useEffect(() => keepInput(projectId, section.id, { prompt: state.prompt, lists }), [projectId, section.id, state.prompt, lists]);
  const labels = useMemo(() => mediaLabels(lists, english), [lists, english]);

  useSectionLoads(controller, projectId, section.id, region, uiLanguage);

  const probe = useCallback(
    (items: MediaItem[], folder: string) => {
      for (const item of items) {
        const patch = (values: Partial<MediaItem>) =>
          setLists((old) => {
            const next = { ...old } as MediaLists;
            for (const name of Object.keys(next) as MediaListName[]) next[name] = next[name].map((i) => (i.id === item.id ? { ...i, ...values } : i));
            return next;
          });
        if (isHttpUrl(item.path)) continue;
        void videoDuration(item.path).then((duration) => duration && patch({ duration }));
        void extractFirstFrame(item.path, folder).then((thumbnail) => patch({ thumbnail }), () => undefined);
      }
    },
    [setLists],
  );

  const addPaths = useCallback(
    (area: Area, paths: string[]) => {
      if (area === "whitelist" && !controller.rules.whitelistUsable) return;
      const result = addMediaPaths(listsRef.current, area, paths, counter, convertFileSrc);
      setLists(() => result.lists);
      probe(result.newVideos, projectFolder);
    },
    [controller, counter, probe, projectFolder, setLists],
  );

  const areas = useRef<Record<Area, HTMLElement | null>>({ whitelist: null, reference: null });
  const dropTarget = useWindowDrops(areas, rules.whitelistUsable, addPaths);

  // "@" mentions.
  const promptBox = useRef<HTMLTextAreaElement | null>(null);
  const [mention, setMention] = useState<{ index: number } | null>(null);
  const mentionItems = [...(rules.whitelistUsable ? lists.whitelist : []), ...lists.images, ...lists.videos, ...lists.audios].map((i) => labels.get(i.id) ?? "").filter(Boolean);
  const insert = (label: string) => {
    const box = promptBox.current;
    const caret = box?.selectionStart ?? state.prompt.length;
    const result = insertMention(state.prompt, caret, label);
    controller.update({ prompt: result.text });
    setMention(null);
    requestAnimationFrame(() => {
      box?.focus();
      box?.setSelectionRange(result.caret, result.caret);
    });
  };
  const onPromptKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!mention || mentionItems.length === 0) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setMention({ index: (mention.index + step + mentionItems.length) % mentionItems.length });
    } else if (event.key === "Enter" || event.key === "Tab") {
      event.preventDefault();
      insert(mentionItems[mention.index]);
    } else if (event.key === "Escape") {
      event.preventDefault();
      setMention(null);
    }
  };

  const [confirmErase, setConfirmErase] = useState<FreeVideoTaskView | null>(null);
  const [frameVersions, setFrameVersions] = useState<Record<string, number>>({});

  const loadParams = useCallback(
    async (task: FreeVideoTaskView) => {
      const loaded = await controller.loadParameters(task);
      if (!loaded) return;
      let next = addMediaPaths(emptyMediaLists(), "whitelist", loaded.whitelist, counter, convertFileSrc);
      const videos = [...next.newVideos];
      next = addMediaPaths(next.lists, "reference", [...loaded.images, ...loaded.videos, ...loaded.audios], counter, convertFileSrc);
      videos.push(...next.newVideos);
      setLists(() => next.lists);
      probe(videos, projectFolder);
      promptBox.current?.focus();
    },
    [controller, counter, probe, projectFolder, setLists],
  );

  const play = useCallback(
    async (task: FreeVideoTaskView) => {
      const playable = controller.getState().tasks.filter((t) => t.status === "success" && t.videoPath);
      const entry = (t: FreeVideoTaskView) => {
        const path = controller.absolute(t.videoPath);
        return { source: path, isLocalFile: !isHttpUrl(path), localPath: isHttpUrl(path) ? null : path, title: `${pick("播放视频 - ", "Play video - ")}${t.prompt || t.taskId.replace(/^task_/, "")}` };
      };
      if (!task.videoPath || playable.length === 0) {
        toast.error(pick("没有找到可播放的视频文件", "No playable video file was found."));
        return;
      }
      try {
        await openVideoPlayerWindow({ ...entry(task), playlistItems: playable.map(entry), currentIndex: Math.max(0, playable.indexOf(task)) });
      } catch (error) {
        toast.error(pick(`播放视频失败：${describeError(error)}`, `Failed to play video: ${describeError(error)}`));
      }
    },
    [controller, pick],
  );
  const openFolder = useCallback(
    (task: FreeVideoTaskView) =>
      openResultFolder(controller.absolute(task.videoPath), {
        missing: pick("没有找到可打开的视频位置", "No local video location was found."),
        failed: (text) => pick(`打开视频位置失败：${text}`, `Failed to open video location: ${text}`),
      }),
    [controller, pick],
  );
  const refresh = useCallback(() => void controller.loadHistory(), [controller]);
  // The controller reads the folder from its state: a new folder must give a new function.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const absolute = useCallback((path: string) => controller.absolute(path), [controller, projectFolder]);

  const erasing = state.erasing.size > 0;
  const canGenerate = state.running < FREE_VIDEO_MAX_RUNNING && !!controller.selectedModel && !erasing;
  const durations = Array.from({ length: rules.maxDuration - rules.minDuration + 1 }, (_, i) => rules.minDuration + i);

  return (
    <section className="flex flex-col gap-4" data-testid="free-video-section">
      <div className="rounded-xl border border-border bg-card p-4">
        <div className="flex flex-wrap items-center gap-3">
          <ModeSwitch
            value={state.mode}
            options={[
              { value: "reference_image", label: pick("🔍 全能参考", "🔍 Reference") },
              { value: "first_last_frames", label: pick("🖼️ 首尾帧", "🖼️ First & last frames") },
            ]}
            onChange={(mode) => controller.update({ mode })}
          />
          <select className="h-8 rounded-md border border-border bg-background px-2 text-sm" value={state.aspectRatio} onChange={(e) => controller.update({ aspectRatio: e.target.value })} data-testid="free-video-ratio">
            {[...new Set([...VIDEO_ASPECT_RATIOS, state.aspectRatio])].map((r) => (
              <option key={r} value={r}>
                {r}
              </option>
            ))}
          </select>
          <select className="h-8 rounded-md border border-border bg-background px-2 text-sm" value={state.duration} onChange={(e) => controller.update({ duration: Number(e.target.value) })} data-testid="free-video-duration">
            {durations.map((d) => (
              <option key={d} value={d}>
                {pick(`${d} 秒`, `${d} sec`)}
              </option>
            ))}
          </select>
          <Tooltip content={rules.note}>
            <select
              className="h-8 min-w-0 flex-1 rounded-md border border-border bg-background px-2 text-sm"
              value={state.modelName}
              onChange={(e) => controller.selectModel(e.target.value)}
              data-testid="free-video-model"
            >
              {state.models.map((m) => (
                <option key={m.name} value={m.name}>
                  {m.subtitle ? `${m.name} · ${m.subtitle}` : m.name}
                </option>
              ))}
            </select>
          </Tooltip>
        </div>
        <ModelError error={state.modelError} pick={pick} />
        <div className="relative mt-3">
          <textarea
            data-member-content
            ref={promptBox}
            className="h-28 w-full resize-y rounded-md border border-border bg-background p-2 text-sm"
            placeholder={pick("描述你想要生成的视频场景、动作...\n使用 @ 快速调用参考内容，例如：@图片1 模仿 @视频1 的动作", "Describe the video scene or action you want to generate...\nUse @ to quickly reference items, for example: @Image1 mimics the motion of @Video1")}
            value={state.prompt}
            onChange={(e) => {
              controller.update({ prompt: e.target.value });
              const caret = e.target.selectionStart ?? 0;
              if (e.target.value[caret - 1] === "@" && mentionItems.length > 0) setMention({ index: 0 });
              else if (mention) setMention(null);
            }}
            onKeyDown={onPromptKey}
            onBlur={() => setTimeout(() => setMention(null), 150)}
            data-testid="free-video-prompt"
          />
          {mention && mentionItems.length > 0 && (
            <ul className="absolute left-2 top-full z-10 mt-1 min-w-32 rounded-md border border-border bg-popover py-1 text-sm shadow" role="listbox" data-testid="free-video-mentions">
              {mentionItems.map((label, i) => (
                <li key={label} role="option" aria-selected={i === mention.index}>
                  <button type="button" className={cn("w-full px-3 py-1 text-left", i === mention.index && "bg-accent")} onMouseDown={(e) => e.preventDefault()} onClick={() => insert(label)}>
                    @{label}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div className="mt-3">
          <ReferenceMediaPanel
            projectId={projectId}
            projectFolder={projectFolder}
            mainOnly={mainOnly}
            lists={lists}
            labels={labels}
            whitelistUsable={rules.whitelistUsable}
            limits={rules.limits}
            hideProjectAssetButtons={hideProjectAssetButtons === true}
            english={english}
            pick={pick}
            onAdd={addPaths}
            onRemove={(list, id) => setLists((old) => ({ ...old, [list]: old[list].filter((i) => i.id !== id) }))}
            dropTarget={dropTarget}
            registerArea={(area, el) => {
              areas.current[area] = el;
            }}
          />
        </div>
        <GenerateBar label={pick("生成视频", "Generate video")} disabled={!canGenerate} running={state.running} limit={FREE_VIDEO_MAX_RUNNING} onGenerate={() => void controller.generate(listsRef.current)} testId="free-video-generate" />
      </div>

      <VideoHistory
        tasks={state.tasks}
        loading={state.loading}
        erasing={state.erasing}
        frameVersions={frameVersions}
        projectFolder={projectFolder}
        absolutePath={absolute}
        pick={pick}
        english={english}
        onRefresh={refresh}
        onPlay={play}
        onOpenFolder={openFolder}
        onErase={setConfirmErase}
        onLoadParams={loadParams}
      />
      <ConfirmDialog
        isOpen={!!confirmErase}
        title={pick("去字幕", "Remove subtitles")}
        message={
          confirmErase
            ? [
                pick(`确认对 ${confirmErase.taskId.replace(/^task_/, "")} 执行去字幕吗？`, `Remove subtitles from ${confirmErase.taskId.replace(/^task_/, "")}?`),
                pick("处理完成后将直接覆盖原视频文件。", "The original video file will be overwritten when processing completes."),
                pick("生成时间预计 5-10 分钟。", "Estimated time: 5-10 minutes."),
              ].join("\n")
            : ""
        }
        onCancel={() => setConfirmErase(null)}
        onConfirm={() => {
          const task = confirmErase;
          setConfirmErase(null);
          if (task) void controller.removeSubtitles(task).then(() => setFrameVersions((old) => ({ ...old, [task.taskId]: (old[task.taskId] ?? 0) + 1 })));
        }}
      />
    </section>
  );
});

// The history panel and its cards only draw again when the list, the loading mark, a card's own
// state or the language changes: the form above and the workspace around change far more often.
const VideoHistory = memo(function VideoHistory(props: {
  tasks: FreeVideoTaskView[];
  loading: boolean;
  erasing: ReadonlySet<string>;
  frameVersions: Record<string, number>;
  projectFolder: string;
  absolutePath: (path: string) => string;
  pick: (zh: string, en: string) => string;
  english: boolean;
  onRefresh: () => void;
  onPlay: (task: FreeVideoTaskView) => void;
  onOpenFolder: (task: FreeVideoTaskView) => void;
  onErase: (task: FreeVideoTaskView) => void;
  onLoadParams: (task: FreeVideoTaskView) => void;
}) {
  const { tasks, pick } = props;
  const countsText = useMemo(() => historyCountsText(tasks, pick), [tasks, pick]);
  return (
    <TaskHistoryPanel
      tasks={tasks}
      loading={props.loading}
      pick={pick}
      onRefresh={props.onRefresh}
      emptyTitle={pick("暂无视频任务", "No video tasks yet")}
      heading={
        <>
          <h3 className="text-sm font-semibold">{pick("任务执行队列", "Task queue")}</h3>
          <span className="text-xs text-muted-foreground">
            {countsText}
          </span>
        </>
      }
      renderCard={(task) => (
        <VideoCard
          key={task.taskId}
          task={task}
          pick={pick}
          english={props.english}
          absolutePath={props.absolutePath(task.videoPath)}
          projectFolder={props.projectFolder}
          frameVersion={props.frameVersions[task.taskId] ?? 0}
          erasing={props.erasing.has(task.taskId)}
          onPlay={props.onPlay}
          onOpenFolder={props.onOpenFolder}
          onErase={props.onErase}
          onLoadParams={props.onLoadParams}
        />
      )}
    />
  );
});

const VideoCard = memo(function VideoCard(props: {
  task: FreeVideoTaskView;
  pick: (zh: string, en: string) => string;
  english: boolean;
  absolutePath: string;
  projectFolder: string;
  frameVersion: number;
  erasing: boolean;
  onPlay(task: FreeVideoTaskView): void;
  onOpenFolder(task: FreeVideoTaskView): void;
  onErase(task: FreeVideoTaskView): void;
  onLoadParams(task: FreeVideoTaskView): void;
}) {
  const { task, pick } = props;
  const [expanded, setExpanded] = useState(false);
  const done = task.status === "success" && !!task.videoPath;
  const frame = useFirstFrame(done ? props.absolutePath : "", props.projectFolder, props.frameVersion);
  const failedLike = task.status === "failed" || isCancelledLike(task.status);
  return (
    <article className="flex flex-col gap-2 rounded-lg border border-border bg-background p-3" data-task-id={task.taskId} data-status={task.status}>
      <TaskCardHeader
        createdAt={task.createdAt}
        taskId={task.taskId}
        status={task.status}
        modeLabel={task.mode === "first_last_frames" ? pick("首尾帧", "First and last frames") : pick("全能参考", "Reference")}
        pick={pick}
        statusTestId="free-video-status"
      />
      {done && (
        <button type="button" className="flex aspect-video items-center justify-center overflow-hidden rounded-md bg-muted" onClick={() => props.onPlay(task)} data-testid="free-video-preview">
          {frame.path ? (
            <img src={`${convertFileSrc(frame.path)}?v=${props.frameVersion}`} alt={fileNameOf(task.videoPath)} className="size-full object-contain" data-testid="free-video-frame" />
          ) : frame.failed ? (
            <video src={isHttpUrl(props.absolutePath) ? props.absolutePath : convertMediaSrc(props.absolutePath)} muted preload="metadata" className="size-full object-contain" />
          ) : (
            <Play className="size-6 text-muted-foreground" />
          )}
        </button>
      )}
      <TaskPrompt prompt={task.prompt} expanded={expanded} onToggle={() => setExpanded(!expanded)} pick={pick} />
      {failedLike && (
        <div className="rounded bg-destructive/10 p-2 text-xs text-destructive">
          {expanded && <p className="font-medium">{pick("失败原因", "Failure reason")}</p>}
          <p className="whitespace-pre-wrap">{failureText(task.error, props.english)}</p>
        </div>
      )}
      <p className="text-xs text-muted-foreground">{`📐 ${task.aspectRatio} • ⏱️ ${task.duration}s • 📎 ${task.referenceCount}${pick("个", " refs")} • 🤖 ${task.modelName}`}</p>
      <div className="flex flex-wrap gap-2">
        {done && (
          <>
            <Button size="sm" variant="outline" onClick={() => props.onOpenFolder(task)}>
              <FolderOpen className="size-4" />
              {pick("打开位置", "Open folder")}
            </Button>
            <Button size="sm" variant="outline" onClick={() => props.onErase(task)} disabled={props.erasing} data-testid="free-video-erase">
              {props.erasing ? pick("去字幕中...", "Removing...") : pick("去字幕", "Remove")}
            </Button>
          </>
        )}
        <Button size="sm" variant="outline" onClick={() => props.onLoadParams(task)}>
          {pick("加载参数", "Load params")}
        </Button>
      </div>
    </article>
  );
});
