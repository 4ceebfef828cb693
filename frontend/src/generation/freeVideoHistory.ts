// Loading the free video history: records read, stale ones ended, tasks still running remotely
// queried and resumed, and a resumed clip downloaded when its task ends.
import { describeError, isSuccessStatus, resultUrl, type TaskRecord } from "@/lib/tasks/taskRecords";
import type { RunContext } from "@/lib/workspace/runs";
import {
  FREE_VIDEO_STALE_SECONDS,
  isCancelledExactly,
  isFailedLike,
  isVideoTerminal,
  mergeRecord,
  readFreeVideoRecord,
  remoteFields,
  remoteMessage,
  resumeOutputPath,
} from "./freeVideoRecords";
import { FREE_VIDEO_MAX_RUNNING, FreeVideoStore, type FreeVideoState, type VideoTaskClient } from "./freeVideoStore";
import { TASK_RECORDS_DIR, readRecordHistory, historyCountsText, USER_CANCELLED_TEXT, firstText, isRunningLike, isStale, sameOrder, textOf, type JsonObject } from "./taskRecords";

export class FreeVideoHistory extends FreeVideoStore {
  /** Resumed tasks in flight, for callers that wait for them. */
  readonly resuming = new Set<Promise<void>>();

  /** Merges a status answer; downloads a success's clip. Answers the new record. */
  private async applyAnswer(record: JsonObject, answer: TaskRecord): Promise<JsonObject> {
    let next = mergeRecord(record, remoteFields(answer, textOf(record.remote_task_no)));
    const status = answer.status;
    const url = resultUrl(answer, "videoUrl");
    if (isSuccessStatus(status) && url) {
      const outputPath = resumeOutputPath(record);
      try {
        await this.options.files.downloadFile(this.options.projectId, outputPath, url);
        next = mergeRecord(next, { status: "success", video_path: outputPath, result_url: url });
      } catch (error) {
        next = mergeRecord(next, { status: "success", video_path: url, result_url: url, download_error: describeError(error) });
      }
    } else if (isCancelledExactly(status)) next = mergeRecord(next, { status: "cancelled", error: remoteMessage(answer) || USER_CANCELLED_TEXT });
    else if (isFailedLike(status)) next = mergeRecord(next, { status: "failed", error: remoteMessage(answer) || this.pick("远端视频任务失败", "Remote video task failed") });
    else if (isVideoTerminal(status)) next = mergeRecord(next, { status: "failed", error: remoteMessage(answer) || this.pick("远端任务完成但没有返回视频 URL", "Remote task finished but returned no video URL.") });
    return next;
  }

  async loadHistory(): Promise<void> {
    const { projectId, sectionId, files, status, toast } = this.options;
    this.update({ loading: true });
    status({ state: "running", message: this.pick("加载自由生成视频任务", "Loading free video tasks"), detail: "task_records/*.json" });
    let project: FreeVideoState["project"] | undefined;
    try {
      // Nothing waits for the project record but a remote call, a write and the end; the files of the
      // last listing are read beside the new listing, the files it adds once it arrives.
      const projectRead = files.get(projectId);
      projectRead.then((p) => void (project = p), () => undefined);
      const now = this.now().getTime();
      // The task client is only needed for records still running remotely.
      let client: Promise<VideoTaskClient> | null = null;
      const clientOnce = () => (client ??= this.options.taskClient());
      const queued: JsonObject[] = [];
      // Records whose status query failed now: nobody polls them, so they hold no slot.
      const unreachable = new Set<string>();
      const english = this.english();
      const tasks = await readRecordHistory({
        views: this.views,
        list: () => files.listProjectFiles(projectId, TASK_RECORDS_DIR, "json"),
        read: (name) => files.readProjectTextFile(projectId, `${TASK_RECORDS_DIR}/${name}`).catch(() => ""),
        english,
        toView: readFreeVideoRecord,
        runsHere: (taskId) => this.registry.has(projectId, sectionId, taskId),
        settle: async (raw, view, name) => {
          if (!isRunningLike(view.status)) return view;
          await projectRead;
          let change: ((current: JsonObject) => JsonObject | Promise<JsonObject>) | null = null;
          let answered = false;
          if (isRunningLike(view.status) && view.remoteTaskNo) {
            try {
              const answer = await (await clientOnce()).get_task_status(view.remoteTaskNo);
              answered = true;
              change = (current) => this.applyAnswer(current, answer);
            } catch (error) {
              const text = describeError(error);
              // A query that failed at an earlier load too, on a record past the stale age, ends it:
              // otherwise it would show running for ever.
              const failedBefore = textOf(raw.remote_recover_error).trim() !== "";
              if (failedBefore && isStale(view.createdAt, view.taskId, FREE_VIDEO_STALE_SECONDS, now)) {
                change = (current) => mergeRecord(current, { status: "cancelled", remote_task_no: view.remoteTaskNo, remote_recover_error: text, error: view.error || USER_CANCELLED_TEXT });
              } else {
                change = (current) => mergeRecord(current, { remote_task_no: view.remoteTaskNo, remote_recover_error: text });
              }
            }
          } else if (isRunningLike(view.status) && isStale(view.createdAt, view.taskId, FREE_VIDEO_STALE_SECONDS, now)) {
            change = (current) => mergeRecord(current, { status: "cancelled", error: view.error || USER_CANCELLED_TEXT });
          }
          // Most records are finished and untouched: nothing to compare, write or read again.
          if (!change) return view;
          // Read before the query: an overlapping load or a resume may have ended it since.
          const record = await this.changeWhileRunning(raw, change);
          if (isRunningLike(record.status)) {
            if (!answered) unreachable.add(view.taskId);
            else if (!isVideoTerminal(record.remote_status)) queued.push(record);
          }
          return readFreeVideoRecord(record, name, english);
        },
      });
      project = await projectRead;
      const running = Math.min(FREE_VIDEO_MAX_RUNNING, Math.max(this.registry.size(projectId, sectionId), tasks.filter((t) => isRunningLike(t.status) && !unreachable.has(t.taskId)).length));
      this.update({ project, tasks: sameOrder(this.state.tasks, tasks), running, loading: false });
      status({
        state: "success",
        message: this.pick("自由生成视频任务已加载", "Free video tasks loaded"),
        detail: historyCountsText(tasks, (zh, en) => this.pick(zh, en)),
      });
      if (queued.length > 0) {
        const resolved = await clientOnce();
        for (const record of queued) {
          const taskId = textOf(record.task_id);
          if (this.registry.has(projectId, sectionId, taskId)) continue;
          const started = this.resume(record, resolved);
          if (!started) continue;
          const done: Promise<void> = started.finally(() => this.resuming.delete(done));
          this.resuming.add(done);
        }
      }
    } catch (error) {
      const text = describeError(error);
      toast.error(this.pick(`加载自由生成视频任务失败：${text}`, `Failed to load free video tasks: ${text}`));
      status({ state: "error", message: this.pick("加载自由生成视频任务失败", "Failed to load free video tasks"), detail: text });
    } finally {
      // A load that failed after reading the project still shows its folder.
      const patch: Partial<FreeVideoState> = {};
      if (this.state.loading) patch.loading = false;
      if (project && this.state.project !== project) patch.project = project;
      if (Object.keys(patch).length > 0) this.update(patch);
    }
  }

  private resume(stored: JsonObject, client: VideoTaskClient): Promise<void> | null {
    const { projectId, sectionId } = this.options;
    return this.registry.run(projectId, sectionId, textOf(stored.task_id), (run) => this.resumeRun(stored, client, run));
  }

  private async resumeRun(stored: JsonObject, client: VideoTaskClient, run: RunContext): Promise<void> {
    const { status } = this.options;
    const taskId = textOf(stored.task_id);
    const taskNo = textOf(stored.remote_task_no) || firstText(stored.remoteTaskNo, stored.task_no, stored.taskNo);
    let record = stored;
    const percentOf = (value: unknown) => {
      const n = Number(value);
      return value === null || value === undefined || value === "" || !Number.isFinite(n) ? 35 : Math.max(1, Math.min(95, n));
    };
    try {
      status({ state: "running", message: this.pick("恢复远端视频任务轮询", "Recovering remote video task"), detail: `TaskNo: ${taskNo}`, percent: percentOf(record.remote_progress), taskKey: taskId, force: true });
      const final = await client.wait_for_completion(taskNo, {
        timeout: 0,
        poll_interval: 3,
        check_cancelled_callback: run.stopped,
        on_progress: async (answer: TaskRecord) => {
          if (isVideoTerminal(answer.status)) return;
          record = await this.changeWhileRunning(record, (current) => mergeRecord(current, remoteFields(answer, taskNo)));
          this.putTask(this.view(record));
          status({ state: "running", message: this.pick("等待远端生成结果", "Waiting for remote result"), detail: `TaskNo: ${taskNo}`, percent: percentOf(answer.progress), taskKey: taskId, force: true });
        },
      });
      record = await this.changeWhileRunning(record, (current) => this.applyAnswer(current, final));
      this.putTask(this.view(record));
      const view = this.view(record);
      if (view.status === "success") {
        status({ state: "success", message: this.pick("自由生成视频任务已恢复完成", "Recovered video task completed"), detail: view.videoPath, percent: 100, taskKey: taskId, force: true });
      } else if (isCancelledExactly(view.status)) {
        status({ state: "warning", message: this.pick("自由生成视频任务已取消", "Recovered video task cancelled"), detail: view.error || USER_CANCELLED_TEXT, taskKey: taskId, force: true });
      } else {
        status({ state: "error", message: this.pick("自由生成视频任务失败", "Free video task failed"), detail: view.error || remoteMessage(final) || this.pick("远端视频任务失败", "Remote video task failed"), taskKey: taskId, force: true });
      }
      this.releaseSlot();
    } catch (error) {
      const text = describeError(error);
      const next = await this.changeWhileRunning(record, (current) => mergeRecord(current, { remote_task_no: taskNo, remote_recover_error: text })).catch(() => record);
      this.putTask(this.view(next));
      status({ state: "warning", message: this.pick("恢复远端视频任务中断", "Remote video recovery interrupted"), detail: `TaskNo: ${taskNo}\n${text}`, taskKey: taskId, force: true });
    }
  }

}
