// Removing the burnt-in subtitles of a finished free video, overwriting its file.
import { toProjectRelativePath } from "@/lib/paths";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { describeError } from "@/lib/tasks/taskRecords";
import { FREE_VIDEO_TASK_TYPE, mergeRecord, type FreeVideoTaskView } from "./freeVideoRecords";
import { FreeVideoHistory } from "./freeVideoHistory";
import { freeVideoEraseRegistry } from "./freeVideoStore";
import { firstText, isAbsolutePath, isHttpUrl } from "./taskRecords";

export class FreeVideoSubtitles extends FreeVideoHistory {
  /** Removes burnt-in subtitles of a finished clip, overwriting it. Confirmation is the caller's. */
  async removeSubtitles(view: FreeVideoTaskView): Promise<void> {
    const { projectId, files, toast, status } = this.options;
    if (!view.videoPath) {
      toast.warning(this.pick("当前任务暂无可处理视频", "This task has no video to process."));
      return;
    }
    let project = this.state.project;
    try {
      project = project ?? (await files.get(projectId));
      this.update({ project });
    } catch (error) {
      const text = describeError(error);
      toast.error(this.pick(`读取项目路径失败：${text}`, `Failed to read project path: ${text}`));
      return;
    }
    const relative = isHttpUrl(view.videoPath) ? "" : isAbsolutePath(view.videoPath) ? (view.videoPath.replace(/\\/g, "/").startsWith(`${this.folder()}/`) ? toProjectRelativePath(project, view.videoPath) : "") : toProjectRelativePath(project, view.videoPath);
    if (!relative || isHttpUrl(relative) || !this.folder()) {
      toast.warning(this.pick("当前视频不是项目内本地文件，无法直接覆盖去字幕结果。", "This video is not a local project file, so it cannot be overwritten with the subtitle-removed result."));
      return;
    }
    const key = `${view.taskId}:subtitle-removal`;
    const id = view.taskId.replace(/^task_/, "");
    const { sectionId } = this.options;
    await freeVideoEraseRegistry.run(projectId, sectionId, view.taskId, async (run) => {
      this.update({ erasing: new Set([...this.state.erasing, view.taskId]) });
      status({ state: "running", message: this.pick("去字幕处理中", "Removing subtitles"), detail: view.taskId, percent: 5, taskKey: key, force: true });
      try {
        const client = await this.options.taskClient();
        const url = await client.smart_erase_video(
          toProjectCode(projectId),
          this.absolute(relative),
          Math.max(1, view.duration),
          "ai_smart_erase",
          (answer) => {
            const n = Number(answer.progress);
            const taskNo = firstText(answer.taskNo, answer.task_no);
            status({ state: "running", message: this.pick("去字幕处理中", "Removing subtitles"), detail: taskNo ? `TaskNo: ${taskNo}` : view.taskId, percent: Number.isFinite(n) && answer.progress !== null && answer.progress !== undefined ? Math.min(95, Math.max(8, n)) : 35, taskKey: key, force: true });
          },
          run.stopped,
        );
        await files.downloadFile(projectId, relative, url);
        const record = await this.rewrite(view.taskId, (stored) =>
          mergeRecord({ task_id: view.taskId, timestamp: view.createdAt, params: view.params, ...stored }, { task_type: FREE_VIDEO_TASK_TYPE, status: "success", video_path: relative, error: "" }),
        );
        this.putTask(this.view(record));
        status({ state: "success", message: this.pick("去字幕完成", "Subtitles removed"), detail: relative, percent: 100, taskKey: key, force: true });
        toast.success(this.pick(`${id} 去字幕完成`, `${id} subtitles removed`));
      } catch (error) {
        const text = describeError(error);
        status({ state: "error", message: this.pick("去字幕失败", "Failed to remove subtitles"), detail: text, taskKey: key, force: true });
        toast.error(this.pick(`去字幕失败：${text}`, `Failed to remove subtitles: ${text}`));
      } finally {
        const erasing = new Set(this.state.erasing);
        erasing.delete(view.taskId);
        this.update({ erasing });
      }
    });
  }
}
