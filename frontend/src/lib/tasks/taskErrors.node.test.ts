// @vitest-environment node
// The task client speaks the interface language, and a stop is told from a failure by its kind, or
// by its text in either language, never by the Chinese text alone.
import { envelope, setupRealHost } from "@/test/realHost";
import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "@/i18n";
import { isStopError } from "@/lib/workspace/runs";
import { GenerationTaskService } from "./generationTaskService";
import { RateLimitedTaskService } from "./rateLimitedTaskService";
import { TaskError, isTaskCancelled } from "./taskErrors";

const host = setupRealHost({ reset: true });
const client = () => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: "tok-1" });

afterEach(async () => {
  await i18n.changeLanguage("zh");
});

describe.each([
  ["zh", "任务已被用户取消", "project_code 不能为空", "请求失败: POST /member/task/submit (502) bad gateway", "任务执行失败，未知错误"],
  ["en", "Task cancelled by user", "project_code must not be empty", "Request failed: POST /member/task/submit (502) bad gateway", "The task failed with an unknown error"],
])("the task client in %s", (language, cancelled, blankProject, httpFailure, taskFailure) => {
  it("answers its cancellation record, refusals and failures in that language", async () => {
    await i18n.changeLanguage(language);
    await host.script({ method: "POST", path: "/member/task/submit", body: envelope({ taskNo: "L1", status: "queued" }) });
    const record = await client().submit_task_auto({ project_code: "AB12", sleep_after_submit: 0, check_cancelled_callback: () => true });
    expect(record).toMatchObject({ taskNo: "L1", status: "cancelled", errorMessage: cancelled });

    await expect(client().submit_task_auto({ project_code: " " })).rejects.toThrow(blankProject);
    await host.script({ method: "POST", path: "/member/task/submit", status: 502, body: "bad gateway" });
    await expect(client().submit_task_auto({ project_code: "AB12" })).rejects.toThrow(httpFailure);

    // A task that ends failed without a message of its own gets the client's text.
    await host.script(
      { method: "POST", path: "/member/task/submit", body: envelope({ taskNo: "L2", status: "queued" }) },
      { method: "GET", path: "/member/task/status/L2", body: envelope({ taskNo: "L2", status: "failed" }) },
    );
    await expect(client().submit_reference_chat_task("AB12", { content: "x", sleep_after_submit: 0 })).rejects.toThrow(taskFailure);
  });

  it("a cancelled chat task fails as a stop, by its kind", async () => {
    await i18n.changeLanguage(language);
    await host.script({ method: "POST", path: "/member/task/submit", body: envelope({ taskNo: "L3", status: "queued" }) });
    const failure = await client()
      .submit_reference_chat_task("AB12", { content: "x", sleep_after_submit: 0, check_cancelled_callback: () => true })
      .catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(TaskError);
    expect((failure as TaskError).kind).toBe("cancelled");
    expect((failure as TaskError).message).toBe(cancelled);
    expect(isStopError(failure)).toBe(true);

    const paced = new RateLimitedTaskService({ baseUrl: host.baseUrl, authToken: "tok-1" });
    expect(() => paced.throw_if_cancelled(() => true)).toThrow(cancelled);
  });
});

describe("telling a stop from a failure", () => {
  it.each([
    ["the client's cancellation", new TaskError("cancelled", "anything"), true],
    ["the Chinese text rethrown by a caller", new Error("分镜生成失败：任务已被用户取消"), true],
    ["the English text rethrown by a caller", new Error("Storyboard generation failed: Task cancelled by user"), true],
    ["a plain text", "任务已被用户取消", true],
    ["a failure of the client", new TaskError("task-failed", "视频生成失败"), false],
    ["another failure", new Error("Request failed: POST /member/task/submit (502)"), false],
  ])("%s", (_name, error, stop) => {
    expect(isTaskCancelled(error)).toBe(stop);
    expect(isStopError(error)).toBe(stop);
  });
});
