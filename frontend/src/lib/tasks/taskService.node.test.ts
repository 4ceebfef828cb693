// @vitest-environment node
import { assetAwareFetch, createTestProject, envelope, headerOf, recordingSleep, setupRealHost, taskRequests } from "@/test/realHost";
import { createHash } from "node:crypto";
import { appendFileSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { GenerationTaskService } from "./generationTaskService";
import { requestProjectTaskCancellation } from "./projectCancellation";
import { resultUrl, TaskService, type TaskServiceOptions } from "./taskService";
import { getTaskService } from "./taskServices";

let files: string;
const registryKey = (taskNo: string) => `Lumetra Studio.active-remote-task.${taskNo}`;

const host = setupRealHost({ reset: true });
beforeAll(async () => {
  files = mkdtempSync(path.join(tmpdir(), "lumetra-task-files-"));
});
beforeEach(async () => {
  host.logs.length = 0;
  localStorage.clear();
});

const client = (options: TaskServiceOptions = {}) => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: "tok-1", ...options });
const submitted = (data: Record<string, unknown>) => ({ method: "POST", path: "/member/task/submit", body: envelope(data) });
const status = (taskNo: string, data: unknown, extra: Record<string, unknown> = {}) => ({ method: "GET", path: `/member/task/status/${taskNo}`, body: envelope(data), ...extra });

describe("submit_task_auto", () => {
  it("posts the task, keeps it registered while it runs and ends on a success word", async () => {
    await host.script(
      submitted({ taskNo: "T1", status: "queued", executionMode: "ASYNC", projectCode: "AB12", taskCode: "script", memberId: 10001 }),
      status("T1", { taskNo: "T1", status: "running", progress: 40 }),
      status("T1", { taskNo: "T1", status: " Succeeded ", resultData: "https://cdn.test/out.mp4" }),
    );
    const seen: unknown[] = [];
    const { sleep, slept } = recordingSleep();
    const record = await client({ sleep }).submit_task_auto({
      project_code: "AB12",
      task_code: "script",
      input_params: { a: 1 },
      sleep_after_submit: 0,
      poll_interval: 0,
      on_progress: (r) => void seen.push([r.status, localStorage.getItem(registryKey("T1")) !== null]),
    });
    expect(record.status).toBe(" Succeeded ");
    expect(resultUrl(record, "videoUrl")).toBe("https://cdn.test/out.mp4");
    expect(seen).toEqual([["running", true], [" Succeeded ", false]]);
    expect(slept).toEqual([100]);

    const [submit, ...polls] = taskRequests(await host.requests());
    expect(submit.body).toBe('{"projectCode":"AB12","taskCode":"script","files":null,"inputParams":{"a":1}}');
    expect(headerOf(submit, "Lumetra-Client-Version")).toBe("2.1.0.3");
    expect(headerOf(submit, "Content-Type")).toBe("application/json");
    expect(headerOf(submit, "Authorization")).toBe("Bearer tok-1");
    expect(headerOf(submit, "X-Region")).toBeUndefined();
    expect(polls.map((r) => r.path)).toEqual(["/member/task/status/T1", "/member/task/status/T1"]);
    expect(host.logs.filter((l) => l.target === "frontend.task-service").map((l) => l.message.split(" {")[0])).toContain("[TaskService] HTTP request start");
  });

  it("returns a sync reply at once and leaves an already finished task unregistered", async () => {
    await host.script(submitted({ taskNo: "S1", status: "running", executionMode: "sync", resultData: { content: "hi" } }));
    const sync = await client().submit_task_auto({ project_code: "AB12", sleep_after_submit: 0 });
    expect(sync).toMatchObject({ taskNo: "S1", resultData: { content: "hi" } });
    expect(taskRequests(await host.requests()).map((r) => r.path)).toEqual(["/member/task/submit"]);
    expect(localStorage.getItem(registryKey("S1"))).not.toBeNull();

    await host.script(submitted({ taskNo: "D1", status: "DONE" }), status("D1", { taskNo: "D1", status: "done" }));
    const stored: (string | null)[] = [];
    const done = await client().submit_task_auto({ project_code: "AB12", sleep_after_submit: 0, on_submitted: () => void stored.push(localStorage.getItem(registryKey("D1"))) });
    expect(stored).toEqual([null]);
    expect(done.status).toBe("done");
  });

  it("ends a long first wait at the next tick once the project is cancelled, leaving the task registered", async () => {
    await host.script(submitted({ taskNo: "C1", status: "queued", projectCode: "AB12", taskCode: "chat_x" }));
    const { sleep, slept } = recordingSleep((_ms, count) => {
      if (count === 3) requestProjectTaskCancellation("ab-12");
    });
    const record = await client({ sleep }).submit_task_auto({ project_code: "AB12", task_code: "chat_x", sleep_after_submit: 30 });
    expect(record).toEqual({ projectCode: "AB12", taskCode: "chat_x", taskNo: "C1", status: "cancelled", errorMessage: "任务已被用户取消" });
    expect(slept).toEqual([200, 200, 200]);
    expect(taskRequests(await host.requests()).map((r) => r.path)).toEqual(["/member/task/submit"]);
    expect(localStorage.getItem(registryKey("C1"))).not.toBeNull();
  });

  it("stops polling on the caller's cancellation and keeps polling through unknown words", async () => {
    await host.script(submitted({ taskNo: "P1" }), status("P1", { status: "processing" }), status("P1", { status: "" }));
    let polls = 0;
    const record = await client({ sleep: async () => undefined }).submit_task_auto({
      project_code: "AB12",
      sleep_after_submit: null,
      on_progress: () => void polls++,
      check_cancelled_callback: () => polls >= 2,
    });
    expect(record).toEqual({ taskNo: "P1", status: "cancelled", errorMessage: "任务已被用户取消" });
    expect(polls).toBe(2);
  });

  it.each([
    ["a reply without data", { code: 500, msg: "提交被拒绝", data: null }, "提交被拒绝"],
    ["a reply without data or msg", { code: 500 }, "任务提交失败"],
    ["a blank task number", envelope({ taskNo: "  " }), "响应中未找到 taskNo"],
  ])("fails on %s", async (_name, body, message) => {
    await host.script({ method: "POST", path: "/member/task/submit", body });
    await expect(client().submit_task_auto({ project_code: "AB12" })).rejects.toThrow(message);
  });

  it("refuses a blank project code and reports HTTP failures with the reply", async () => {
    await expect(client().submit_task_auto({ project_code: "  " })).rejects.toThrow("project_code 不能为空");
    await host.script({ method: "POST", path: "/member/task/submit", status: 502, body: "bad gateway" });
    await expect(client().submit_task_auto({ project_code: "AB12" })).rejects.toThrow("请求失败: POST /member/task/submit (502) bad gateway");
  });
});

describe("get_task_status", () => {
  it("fails with the reply's msg when there is no data, and removes a finished task from the registry", async () => {
    await host.script(status("X1", null, { body: { code: 404, msg: "任务不存在", data: null } }));
    await expect(client().get_task_status("X1")).rejects.toThrow("任务不存在");
    await expect(client().get_task_status(" ")).rejects.toThrow("task_id 不能为空");

    localStorage.setItem(registryKey("a/b c"), JSON.stringify({ taskNo: "a/b c", submittedAt: 1 }));
    await host.script({ method: "GET", path: "/member/task/status/a%2Fb%20c", body: envelope({ status: "timed_out" }) });
    expect((await client().get_task_status("a/b c")).status).toBe("timed_out");
    expect(localStorage.getItem(registryKey(encodeURIComponent("a/b c")))).toBeNull();
  });
});

describe("wait_for_completion after a failed poll", () => {
  const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);

  it("polls again after a 503 and a dropped connection, and the task's result comes through", async () => {
    await host.script(
      status("R1", null, { status: 503, body: "unavailable" }),
      { method: "GET", path: "/member/task/status/R1", drop: true },
      status("R1", { taskNo: "R1", status: "success", resultData: "https://cdn.test/r1.mp4" }),
    );
    const { sleep, slept } = recordingSleep();
    const record = await client({ sleep }).wait_for_completion("R1", { poll_interval: 0 });
    expect(resultUrl(record, "videoUrl")).toBe("https://cdn.test/r1.mp4");
    expect(sum(slept)).toBe(3000);
    expect(taskRequests(await host.requests()).map((r) => r.path)).toEqual(Array(3).fill("/member/task/status/R1"));
  });

  it.each([
    ["a 5xx that persists", { status: 502, body: "bad gateway", times: 4 }, "(502) bad gateway", 4],
    ["a 4xx, which is not repeated", { status: 401, body: "unauthorised" }, "(401) unauthorised", 1],
  ])("fails on %s", async (_name, reply, message, polls) => {
    await host.script({ method: "GET", path: "/member/task/status/R2", ...reply });
    const { sleep } = recordingSleep();
    await expect(client({ sleep }).wait_for_completion("R2", { poll_interval: 0 })).rejects.toThrow(message);
    expect(taskRequests(await host.requests())).toHaveLength(polls);
  });

  it("ends as cancelled when stopped while waiting to poll again", async () => {
    await host.script(status("R3", null, { status: 503, body: "unavailable" }));
    let stopped = false;
    const { sleep } = recordingSleep((_ms, count) => {
      if (count === 2) stopped = true;
    });
    const record = await client({ sleep }).wait_for_completion("R3", { poll_interval: 0, check_cancelled_callback: () => stopped });
    expect(record).toEqual({ taskNo: "R3", status: "cancelled", errorMessage: "任务已被用户取消" });
    expect(taskRequests(await host.requests())).toHaveLength(1);
  });
});

describe("downloads", () => {
  it("retries three times a second apart, then gives up with null and an error line", async () => {
    const url = `${host.baseUrl}/files/report.bin`;
    await host.script({ method: "GET", path: "/files/report.bin", status: 500, body: "no", times: 3 }, { method: "GET", path: "/files/report.bin", body: "payload" });
    const { sleep, slept } = recordingSleep();
    const bytes = await client({ sleep }).download_file(url);
    expect(new TextDecoder().decode(bytes as Uint8Array)).toBe("payload");
    expect(slept).toEqual([1000, 1000, 1000]);

    await host.script({ method: "GET", path: "/files/report.bin", status: 503, body: "no", times: 4 });
    const failing = recordingSleep();
    expect(await client({ sleep: failing.sleep }).download_file(url)).toBeNull();
    expect(failing.slept).toEqual([1000, 1000, 1000]);
    const errors = host.logs.filter((l) => l.level === "error");
    expect(errors.map((l) => l.message)).toEqual([expect.stringContaining("[TaskService] download_file failed")]);
    expect(errors[0].message).toContain("下载文件失败");

    await host.script({ method: "GET", path: "/member/task/download/f%201", body: "by id" });
    expect(await client().download_file_by_id("f 1", "/tmp/ignored.bin")).toBe(`${host.baseUrl}/member/task/download/f%201`);
    await expect(client().download_file(" ")).rejects.toThrow("file_url 不能为空");
  });

  it.each([
    ["https://api.example.com/files/x", true],
    ["https://api.example.com/v1/files/x", true],
    ["https://API.example.com:443/files/x", true],
    ["https://api.example.com.evil.net/x", false],
    ["https://api.example.com:8443/x", false],
    ["http://api.example.com/files/x", false],
    ["https://api.example.com@evil.net/x", false],
    ["https://cdn.example.com/x", false],
  ])("sends the token for %s: %s", async (url, withToken) => {
    const seen: Record<string, string>[] = [];
    const fetch = async (_input: string, init?: RequestInit) => {
      seen.push((init?.headers ?? {}) as Record<string, string>);
      return new Response("ok");
    };
    await new TaskService({ baseUrl: "https://api.example.com/", authToken: "secret", fetch }).download_file(url);
    expect(seen[0].Authorization === "Bearer secret").toBe(withToken);
    expect(seen[0]["Content-Type"]).toBeUndefined();
    expect(seen[0]["Lumetra-Client-Version"]).toBe("2.1.0.3");
  });

  it("keeps the token inside a base address that has a path", async () => {
    const seen: string[] = [];
    const fetch = async (input: string, init?: RequestInit) => {
      if ((init?.headers as Record<string, string>)?.Authorization) seen.push(input);
      return new Response("ok");
    };
    const service = new TaskService({ baseUrl: "https://api.example.com/api", authToken: "secret", fetch });
    for (const url of ["https://api.example.com/api/files/x", "https://api.example.com/apis/x", "https://api.example.com/other"]) await service.download_file(url);
    expect(seen).toEqual(["https://api.example.com/api/files/x"]);
  });
});

describe("uploads", () => {
  it("sends the file with overwrite and answers the trimmed url", async () => {
    const file = path.join(files, "cover.png");
    writeFileSync(file, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 255]));
    await host.signIn();
    const service = await getTaskService({ baseUrl: host.baseUrl });
    const url = await service.upload_file(file, "file", "styles");
    expect(url).toMatch(/\/files\/styles\//);
    const [upload] = taskRequests(await host.requests());
    expect(upload.path).toBe("/member/task/upload?path=styles");
    expect(headerOf(upload, "Content-Type")).toMatch(/^multipart\/form-data; boundary=/);
    expect(upload.body).toContain('name="file"; filename="cover.png"');
    expect(upload.body).toContain("Content-Type: image/png");
    expect(upload.body).toMatch(/name="overwrite"\r\n\r\ntrue/);
  });

  it.each([
    ["a reply that is not JSON", { status: 200, body: "<html>busy</html>" }, "上传结果缺少 url: "],
    ["a failed reply", { status: 413, body: "too large" }, "上传文件失败: "],
  ])("fails on %s", async (_name, reply, message) => {
    const file = path.join(files, "a.txt");
    writeFileSync(file, "abc");
    await host.script({ method: "POST", path: "/member/task/upload", ...reply });
    await expect(client().upload_file(file)).rejects.toThrow(`${message}${file}`);
  });

  // Files are read in ranges of 4 MiB: an empty file, one range, and a second, short one.
  it.each([0, 5, 4 * 1024 * 1024 + 17])("sends and reads the exact bytes of a %i-byte file", async (size) => {
    const file = path.join(files, `exact-${size}.png`);
    const bytes = Buffer.alloc(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 31 + (i >> 12)) & 0xff;
    writeFileSync(file, bytes);
    await host.signIn();
    const service = await getTaskService({ baseUrl: host.baseUrl });
    expect(await service.upload_file(file)).toMatch(/\/files\//);
    const [upload] = taskRequests(await host.requests());
    const [part] = upload.parts as { size: number; sha256: string; type: string }[];
    expect([part.size, part.sha256, part.type]).toEqual([size, createHash("sha256").update(bytes).digest("hex"), "image/png"]);
    const read = await service.readLocalFileBytes(file);
    expect(Buffer.from(read.bytes).equals(bytes)).toBe(true);
    expect(read.contentType).toBe("image/png");
  });

  it("fails rather than mixing the ranges of a file that grows while it is read", async () => {
    const file = path.join(files, "growing.png");
    writeFileSync(file, Buffer.alloc(4 * 1024 * 1024 + 10));
    let reads = 0;
    const fetch = async (input: string | URL | Request, init?: RequestInit) => {
      const reply = await assetAwareFetch(input, init);
      if (String(input).startsWith("asset:") && ++reads === 1) appendFileSync(file, "more");
      return reply;
    };
    await expect(client({ fetch }).upload_file(file)).rejects.toThrow(`读取本地文件失败: ${file}`);
    expect(taskRequests(await host.requests())).toEqual([]);
  });

  it("reports a local file that cannot be read", async () => {
    await expect(client().upload_file(path.join(files, "missing.png"))).rejects.toThrow(`读取本地文件失败: ${path.join(files, "missing.png")}`);
    await expect(client().upload_file("  ")).rejects.toThrow("file_path 不能为空");
  });
});

describe("upload_error_log", () => {
  it("refuses what is not a zip before any request, and sends detail then file", async () => {
    await expect(client().upload_error_log("坏了", path.join(files, "x.7z"))).rejects.toThrow("日志文件必须是ZIP格式");
    await expect(client().upload_error_log("  ", path.join(files, "x.zip"))).rejects.toThrow("错误描述不能为空");
    expect(taskRequests(await host.requests())).toEqual([]);

    const zip = path.join(files, "logs.ZIP");
    writeFileSync(zip, "PK\u0003\u0004fake");
    await host.signIn();
    expect(await (await getTaskService({ baseUrl: host.baseUrl })).upload_error_log("坏了", zip)).toBe(true);
    const [sent] = taskRequests(await host.requests());
    expect(sent.path).toBe("/member/task/errorLog");
    expect(sent.body.indexOf('name="detail"')).toBeLessThan(sent.body.indexOf('name="file"; filename="logs.ZIP"'));

    await host.script({ method: "POST", path: "/member/task/errorLog", body: { code: "200", msg: "" } });
    await expect(client().upload_error_log("坏了", zip)).rejects.toThrow("上传失败，未知错误");
  });
});

describe("factories and configuration values", () => {
  it("take the session's token unless told otherwise, and parse JSON values", async () => {
    const token = await host.signIn();
    expect(token).not.toBe("");
    await host.script(
      { method: "GET", path: "/client/config/k1", body: envelope({ configValue: '{"a":[1]}' }) },
      { method: "GET", path: "/client/config/k1", body: envelope({ configValue: null }, "没有这个配置") },
    );
    const service = await getTaskService();
    expect(service.baseUrl).toBe(host.baseUrl);
    expect(await service.get_config(" k1 ")).toEqual({ a: [1] });
    await expect(service._get_config("k1")).rejects.toThrow("没有这个配置");
    const anonymous = await getTaskService({ authToken: null });
    await anonymous.get_config("k1").catch(() => undefined);
    const configs = (await host.requests()).filter((r) => r.path.startsWith("/client/config/"));
    expect(configs.map((r) => headerOf(r, "Authorization"))).toEqual([`Bearer ${token}`, `Bearer ${token}`, undefined]);
  });

  it("hands the real project files to the reference cache", async () => {
    const project = await createTestProject(host, "Factory");
    const service = await getTaskService();
    await service.writeProjectJson(project.id, "probe.json", { ok: true });
    expect(await service.readProjectJson(project.id, "probe.json")).toEqual({ ok: true });
  });
});
