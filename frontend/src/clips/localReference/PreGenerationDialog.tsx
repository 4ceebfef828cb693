// The dialog a generation run opens when groups were adjusted or role reference videos must be
// made locally first; its builds run one after another, as a run of the section, as soon as it opens.
import { useCallback, useEffect, useRef, useState } from "react";
import { convertFileSrc, convertMediaSrc } from "@/host";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import type { PickText } from "@/lib/storyboard";
import { useSectionState } from "@/lib/windowMemory";
import { stopRuns, useRuns } from "@/lib/workspace/runs";
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogTitle } from "@/lib/ui";
import { releaseMediaElement } from "../referenceTiles/releaseMedia";
import type { GroupAdjustment } from "../repair/groupRepair";
import type { ReferenceProject } from "../references/referenceTypes";
import { MISSING_FOLDER_MESSAGE, resetUnfinished, type BuildMedia, type BuildResult, type LocalBuildTask, type LocalPreparation } from "./localPlan";
import { LOCAL_BUILD_RUN, LOCAL_BUILD_TASKS, startLocalBuilds } from "./localBuildRun";

export interface PreGenerationDialogProps {
  open: boolean;
  projectId: string;
  sectionId: string;
  project: ReferenceProject;
  preparation: LocalPreparation;
  groupAdjustments?: readonly GroupAdjustment[];
  pick: PickText;
  /** "生成视频": the same groups again, local preparation skipped. */
  onGenerate(): void;
  /** Closed without generating: the pending run is dropped. */
  onDismiss(): void;
  onBuilt?(task: LocalBuildTask, result: BuildResult): void;
  media?: BuildMedia;
}

const STATUS_WORDS: Record<LocalBuildTask["status"], [string, string]> = {
  success: ["已完成", "Ready"],
  error: ["失败", "Failed"],
  running: ["合成中", "Synthesizing"],
  cancelled: ["已取消", "Cancelled"],
  pending: ["等待中", "Pending"],
};

const shotDigits = (ids: readonly string[], pick: PickText) => ids.map((id) => `SC${/SC(\d+)/i.exec(id)?.[1] ?? id}`).join(pick("、", ", "));

/** The built video, playing only here; it lets go of its source when another replaces it or the dialog closes. */
function PreviewVideo({ src }: { src: string }) {
  const element = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const video = element.current;
    return () => releaseMediaElement(video);
  }, []);
  return <video ref={element} src={src} controls className="size-full object-contain" />;
}

export function PreGenerationDialog(props: PreGenerationDialogProps) {
  const { open, project, projectId, sectionId, preparation, pick } = props;
  const adjustments = props.groupAdjustments ?? [];
  // The builds and their statuses live in the window, so a dialog shown again finds them as they stand.
  const [tasks, setTasks] = useSectionState<LocalBuildTask[]>(projectId, sectionId, LOCAL_BUILD_TASKS, preparation.tasks);
  const [builtFor, setBuiltFor] = useSectionState<LocalPreparation | null>(projectId, sectionId, "local-reference-build-preparation", null);
  const buildRuns = useRuns(projectId, sectionId, LOCAL_BUILD_RUN);
  const running = buildRuns.length > 0;
  const cancelAsked = buildRuns.some((run) => run.status === "stopping");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  // Reads the latest props through the ref, so a new project object does not restart the builds.
  const runBuilds = useCallback((start: LocalBuildTask[]) => {
    const { project, projectId, sectionId, pick, media } = propsRef.current;
    void startLocalBuilds(start, {
      projectId,
      sectionId,
      project,
      media,
      missingFolderMessage: pick(MISSING_FOLDER_MESSAGE.zh, MISSING_FOLDER_MESSAGE.en),
      onBuilt: (task, result) => propsRef.current.onBuilt?.(task, result),
    });
  }, []);

  // The builds start once, when the dialog first opens with a new preparation.
  useEffect(() => {
    if (!open || builtFor === preparation) return;
    setBuiltFor(preparation);
    setTasks(preparation.tasks);
    setSelectedId(null);
    if (preparation.tasks.length) runBuilds(preparation.tasks);
  }, [open, preparation, builtFor, setBuiltFor, setTasks, runBuilds]);

  const total = tasks.length;
  const done = tasks.filter((task) => task.status === "success").length;
  const allDone = done === total;
  const unfinished = tasks.some((task) => task.status === "error" || task.status === "cancelled");

  const cancel = () => {
    if (running) {
      stopRuns({ projectId, sectionId, kind: LOCAL_BUILD_RUN });
      return;
    }
    setTasks((list) => list.map((task) => (task.status === "pending" ? { ...task, status: "cancelled" } : task)));
  };
  const close = () => {
    if (running) cancel();
    else props.onDismiss();
  };
  const retry = () => runBuilds(resetUnfinished(tasks));

  let statusText: string;
  let statusTone = "text-muted-foreground";
  if (allDone && !running) {
    statusText = total
      ? pick("所需参考视频已全部准备完成，可以继续生成视频。", "All required reference videos are ready. You can continue generating videos.")
      : pick("GROUP 已按参考素材上限自动优化，可以继续生成视频。", "GROUPs were automatically optimized for the reference limits. You can continue generating videos.");
    statusTone = "text-emerald-600";
  } else if (cancelAsked && running) {
    statusText = pick("取消请求已收到；当前文件会安全完成，其余任务不会继续。", "Cancellation requested. The current file will finish safely and remaining tasks will not continue.");
  } else if (running) {
    statusText = pick(`正在本地合成 ${done + 1}/${total}，不消耗积分。`, `Synthesizing ${done + 1}/${total} locally. No credits are used.`);
  } else if (unfinished) {
    statusText = pick("部分参考视频尚未完成，请重试后再生成视频。", "Some reference videos are not ready. Retry before generating videos.");
    statusTone = "text-destructive";
  } else {
    statusText = pick("正在准备本次生成所需的角色参考视频。", "Preparing the character reference videos required for this generation.");
  }

  const selected = tasks.find((task) => task.id === selectedId) ?? tasks.find((task) => task.status === "success") ?? tasks[0];
  const absolute = (path: string) => buildAbsoluteProjectPath(project, path) || path;

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? undefined : close())}>
      <DialogContent className="max-h-[90vh] max-w-4xl overflow-auto" data-testid="pre-generation-dialog">
        <div className="flex items-center gap-2">
          <DialogTitle className="text-base font-semibold">{pick("生成前参考优化", "Pre-generation reference optimization")}</DialogTitle>
          <span className="rounded bg-emerald-100 px-2 py-0.5 text-xs text-emerald-700">{pick("本地处理 · 0 积分", "Local processing · 0 credits")}</span>
        </div>
        <DialogDescription className="text-xs text-muted-foreground">
          {pick(
            "视频模型最多接收 9 张图片、3 个视频和 3 个音频参考。程序会先在不删除必要参考的前提下自动调整 GROUP 边界；仍需释放图片或音频槽位时，再把角色三视图/主图与已有音色本地合成为短参考视频。只有实际存在音色文件的角色参与音频统计，全部本地处理均不消耗积分。",
            "The video model accepts up to 9 images, 3 videos, and 3 audio references. The app first adjusts GROUP boundaries without dropping required references, then locally combines a character portrait/turnaround with an existing voice when image or audio slots still need to be freed. Only actual voice files count toward the audio limit, and all local processing uses no credits.",
          )}
        </DialogDescription>

        <div className="grid gap-4 md:grid-cols-2">
          <div className="flex flex-col gap-3 text-sm">
            {adjustments.length ? (
              <section>
                <h3 className="font-medium">
                  {pick("自动调整的 GROUP", "Automatically adjusted GROUPs")} <span className="text-muted-foreground">{adjustments.length}</span>
                </h3>
                <ul className="mt-1 flex flex-col gap-1 text-xs">
                  {adjustments.map((item) => (
                    <li key={item.partNum} className="rounded border border-border p-2">
                      <div className="font-medium">{`EP${String(item.partNum).padStart(2, "0")}`}</div>
                      <div>{item.summary}</div>
                      <div className="text-muted-foreground">{shotDigits(item.affectedSceneIds, pick)}</div>
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}
            {preparation.affectedGroups.length ? (
              <section>
                <h3 className="font-medium">
                  {pick("需要补充参考视频的 GROUP", "Affected GROUPs")} <span className="text-muted-foreground">{preparation.affectedGroups.length}</span>
                </h3>
                <ul className="mt-1 flex flex-col gap-1 text-xs">
                  {preparation.affectedGroups.map((item) => (
                    <li key={item.groupId} className="rounded border border-border p-2">
                      <div className="font-medium">{item.label}</div>
                      <div>
                        {pick(
                          `实际音色 ${item.originalAudioCount} 个、图片 ${item.originalImageCount} 张，需要合成 ${item.taskIds.length} 个角色参考视频；处理后为 ${item.finalAudioCount} 个独立音频、${item.finalImageCount}/${item.maxImageCount} 张图片。`,
                          `${item.originalAudioCount} actual voice files and ${item.originalImageCount} images; ${item.taskIds.length} character reference video(s) will be synthesized, leaving ${item.finalAudioCount} standalone audio references and ${item.finalImageCount}/${item.maxImageCount} images.`,
                        )}
                      </div>
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}
            {tasks.length ? (
              <section>
                <h3 className="font-medium">
                  {pick("本地合成任务", "Local synthesis tasks")} <span className="text-muted-foreground">{`${done}/${total}`}</span>
                </h3>
                <ul className="mt-1 flex flex-col gap-1 text-xs">
                  {tasks.map((task) => (
                    <li key={task.id}>
                      <button
                        type="button"
                        className={cn("flex w-full flex-col items-start rounded border p-2 text-left", selected?.id === task.id ? "border-primary" : "border-border")}
                        onClick={() => setSelectedId(task.id)}
                        data-testid="local-build-task"
                      >
                        <span className="flex w-full justify-between gap-2">
                          <span className="font-medium">{task.displayName}</span>
                          <span data-status={task.status}>{pick(...STATUS_WORDS[task.status])}</span>
                        </span>
                        <span className="text-muted-foreground">{task.kind === "wardrobe" ? pick("换装角色", "Wardrobe character") : pick("基础角色", "Base character")}</span>
                        <span className="text-muted-foreground">
                          {pick(`全剧说话分镜 ${task.speakingSceneCount} 个 · 用于 ${task.affectedGroupIds.length} 个 GROUP`, `${task.speakingSceneCount} speaking scenes in the project · used by ${task.affectedGroupIds.length} GROUP(s)`)}
                        </span>
                        {task.errorMessage ? <span className="text-destructive">{task.errorMessage}</span> : null}
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}
          </div>

          <section className="flex flex-col gap-2 text-xs">
            <h3 className="text-sm font-medium">{pick("参考视频预览", "Reference video preview")}</h3>
            <div className="flex aspect-video items-center justify-center overflow-hidden rounded border border-border bg-muted">
              {selected?.status === "success" ? (
                <PreviewVideo key={`${selected.id}:${done}`} src={`${convertMediaSrc(absolute(selected.outputRelativePath))}?v=${done}`} />
              ) : selected?.imagePath ? (
                <img src={convertFileSrc(absolute(selected.imagePath))} alt={selected.displayName} className="size-full object-contain" />
              ) : (
                <p className="p-4 text-center text-muted-foreground">{pick("本次只需调整 GROUP，无需额外合成角色参考视频。", "This generation only requires GROUP adjustment; no additional character reference video is needed.")}</p>
              )}
            </div>
            {selected ? (
              <dl className="grid grid-cols-[auto_1fr] gap-x-2 gap-y-1 break-all">
                <dt className="text-muted-foreground">{pick("源图片", "Image")}</dt>
                <dd>{selected.imagePath}</dd>
                <dt className="text-muted-foreground">{pick("现有音色", "Voice")}</dt>
                <dd>{selected.audioPath}</dd>
                <dt className="text-muted-foreground">{pick("输出", "Output")}</dt>
                <dd>{selected.outputRelativePath}</dd>
              </dl>
            ) : null}
            <p className="text-muted-foreground">
              {pick(
                "合成只读取已有图片与音色，不修改或替换原音色，也不会覆盖用户上传或 AI 生成的参考视频。",
                "Synthesis only reads the existing image and voice. It does not modify the voice or overwrite uploaded or AI-generated reference videos.",
              )}
            </p>
          </section>
        </div>

        <p className={cn("text-sm", statusTone)} data-testid="pre-generation-status">
          {statusText}
        </p>
        <div className="flex flex-wrap justify-end gap-2">
          {running ? (
            <Button variant="outline" size="sm" disabled={cancelAsked} onClick={cancel}>
              {cancelAsked ? pick("等待当前项完成", "Finishing current item") : pick("完成当前项后取消", "Cancel after current")}
            </Button>
          ) : null}
          {!running && unfinished ? (
            <Button variant="outline" size="sm" onClick={retry}>
              {pick("重试未完成项", "Retry unfinished")}
            </Button>
          ) : null}
          {!running && !allDone ? (
            <Button variant="ghost" size="sm" onClick={close}>
              {pick("关闭", "Close")}
            </Button>
          ) : null}
          <Button size="sm" disabled={!allDone || running} onClick={props.onGenerate} data-testid="pre-generation-generate">
            {pick("生成视频", "Generate videos")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
