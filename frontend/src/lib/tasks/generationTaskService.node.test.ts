// @vitest-environment node
import { createTestProject, envelope, headerOf, recordingSleep, setupRealHost, taskRequests, type ScriptRule, type ServiceRequest } from "@/test/realHost";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { GenerationTaskService, isRealPersonRejection } from "./generationTaskService";
import { ProjectsApi } from "@/lib/api";
import type { TaskServiceOptions } from "./taskService";
import { getTaskService } from "./taskServices";

let files: string;

const host = setupRealHost({ signIn: true });
beforeAll(async () => {
  files = mkdtempSync(path.join(tmpdir(), "lumetra-generation-files-"));
  await host.signIn();
});
beforeEach(async () => {
  host.logs.length = 0;
});

const fast = () => recordingSleep();
const client = (options: TaskServiceOptions = {}) => new GenerationTaskService({ baseUrl: host.baseUrl, authToken: host.token, sleep: fast().sleep, ...options });
const submitReply = (taskNo: string): ScriptRule => ({ method: "POST", path: "/member/task/submit", body: envelope({ taskNo, status: "queued" }) });
const statusReply = (taskNo: string, data: Record<string, unknown>, times = 1): ScriptRule => ({ method: "GET", path: `/member/task/status/${taskNo}`, body: envelope({ taskNo, ...data }), times });
const succeeded = (taskNo: string, resultData: unknown, times = 1) => [submitReply(taskNo), statusReply(taskNo, { status: "success", resultData }, times)];
const submits = (requests: ServiceRequest[]) => taskRequests(requests).filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body));
const uploads = (requests: ServiceRequest[]) => taskRequests(requests).filter((r) => r.path.startsWith("/member/task/upload"));

function picture(name: string, bytes = [0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, name.length]) {
  const file = path.join(files, name);
  writeFileSync(file, Buffer.from(bytes));
  return file;
}

describe("chat tasks", () => {
  it("encodes the trimmed text and re-reads an empty success three times before failing", async () => {
    await host.script(...succeeded("H1", "", 4));
    const { sleep, slept } = recordingSleep();
    await expect(client({ sleep }).submit_reference_chat_task("AB12", { content: " 你好 ", task_type: "character_design" })).rejects.toThrow("任务成功但未返回有效内容");
    const requests = await host.requests();
    expect(submits(requests)).toEqual([{ projectCode: "AB12", taskCode: "character_design", files: null, inputParams: { userMessage: "5L2g5aW9", type: "chat" } }]);
    expect(taskRequests(requests).filter((r) => r.path === "/member/task/status/H1")).toHaveLength(4);
    expect(slept.filter((ms) => ms === 1000)).toEqual([1000, 1000, 1000]);
  });

  it.each([
    [{ content: "  答案  " }, "答案"],
    [["", { text: "第二" }], "第二"],
    [{ other: 1 }, '{"other":1}'],
  ])("reads the answer of %j", async (resultData, answer) => {
    await host.script(...succeeded("H2", resultData));
    expect(await client().submit_assets_desc("AB12", "描述")).toBe(answer);
  });

  it("fails a finished task with its own message and refuses blank input", async () => {
    await host.script(submitReply("H3"), statusReply("H3", { status: "FAILED", errorMessage: "模型繁忙" }));
    await expect(client().design_wardrobe("AB12", "衣服")).rejects.toThrow("模型繁忙");
    await expect(client().design_wardrobe("AB12", "  ")).rejects.toThrow("服装设计提示词不能为空");
    await expect(client().design_wardrobe(" ", "衣服")).rejects.toThrow("项目代码不能为空");
  });
});

describe("optimize_ref2v_prompt", () => {
  it("keeps only the prompt of a fenced, labelled answer", async () => {
    await host.script(...succeeded("O1", { content: "```text\n优化后的视频 Prompt：镜头缓慢推进，\n女孩转身。\n```" }));
    expect(await client().optimize_ref2v_prompt("AB12", "女孩转身", null, "", null, "ref2v_prompt_optimize")).toBe("镜头缓慢推进，\n女孩转身。");
    const [sent] = submits(await host.requests());
    const content = Buffer.from(sent.inputParams.userMessage, "base64").toString("utf8");
    expect(content.split("\n").slice(-5)).toEqual(["优化目标：叙事连贯性", "补充说明：无", "", "用户请求：", "叙事连贯性，帮我优化：女孩转身"]);
  });

  it("reruns the same content as set_desc_plus when the pipeline has no JSON mode", async () => {
    await host.script({ method: "POST", path: "/member/task/submit", status: 500, body: envelope(null, "LLMServiceConfig: getForceJson missing", 500) }, ...succeeded("O2", "新的提示词"));
    expect(await client().optimize_ref2v_prompt("AB12", "原始", "有敏感信息无法生成", "更安全", "英文剧本")).toBe("新的提示词");
    const [first, second] = submits(await host.requests());
    expect([first.taskCode, second.taskCode]).toEqual(["ref2v_prompt_optimize", "set_desc_plus"]);
    expect(second.inputParams).toEqual(first.inputParams);
  });
});

describe("image_auto_generate", () => {
  it("uploads local references and routes Seedream to the edit mode", async () => {
    const refs = [picture("a.png"), picture("b.png")];
    await host.script(...succeeded("I1", { imageUrl: "https://cdn.test/out.png" }));
    expect(await client().image_auto_generate({ project_code: "AB12", service_name: "Seedream", prompt: " 山 ", image_paths: refs, width: 1024, height: 576 })).toBe("https://cdn.test/out.png");
    const requests = await host.requests();
    const sentUploads = uploads(requests);
    expect(sentUploads).toHaveLength(2);
    const [sent] = submits(requests);
    expect(sent.taskCode).toBe("rh_image_generate");
    expect(sent.inputParams).toEqual({ type: "runninghub_image", prompt: "山", width: 1024, height: 576, imageUrls: sent.files, mode: "edit" });
    expect(sent.files).toHaveLength(2);
  });

  it.each([
    ["nano_image", [], "nanobanana_image", { type: "nano_image", mode: "generate", prompt: "p", aspectRatio: "16:9" }],
    ["runninghub_image", ["https://x/1.png", "https://x/2.png"], "rh_image_generate", { type: "runninghub_image", prompt: "p", imageUrls: ["https://x/1.png", "https://x/2.png"], mode: "compose" }],
  ])("routes %s", async (service, urls, taskCode, input) => {
    await host.script(...succeeded("I2", { url: "https://cdn.test/i2.png" }));
    await client().image_auto_generate({ project_code: "AB12", service_name: service, prompt: "p", image_urls: urls });
    const [sent] = submits(await host.requests());
    expect(sent.taskCode).toBe(taskCode);
    expect(sent.inputParams).toEqual(input);
    expect(sent.files).toEqual(urls.length ? urls : null);
  });

  it("refuses an unknown service before any request and reports a result without picture", async () => {
    await expect(client().image_auto_generate({ project_code: "AB12", service_name: "foo", prompt: "p" })).rejects.toThrow("未知的服务: foo");
    expect(taskRequests(await host.requests())).toEqual([]);
    await host.script(...succeeded("I3", {}));
    await expect(client().image_auto_generate({ project_code: "AB12", service_name: "nanobanana", prompt: "p" })).rejects.toThrow("NanoBanana 远程生图成功但未返回图片URL");
  });
});

describe("reference assets", () => {
  const readCache = (projectPath: string) => JSON.parse(readFileSync(path.join(projectPath, "asset_uri_cache.json"), "utf8"));
  const assetFlow = (group: string | null, assets: string[]): ScriptRule[] => [
    ...(group ? succeeded(group, { groupId: `grp-${group}` }) : []),
    ...assets.flatMap((no) => succeeded(no, { asset_uri: `asset://${no}` })),
  ];

  // The asset of each local file, as the reference-video submission makes it (its context is the service's own).
  const assetUris = async (service: GenerationTaskService, options: { task_code: string; cache_project_id: string; asset_group_enabled?: boolean }, paths: string[]) => {
    const ctx = service["assetContext"]("ABC", options.task_code, options, options.cache_project_id, () => false);
    const uris: Record<string, string> = {};
    for (const file of paths) uris[file] = await service.createOrReuseReferenceVideoAssetUri(ctx, file, "image");
    return uris;
  };

  it("creates one asset for one content asked twice at once, and caches it by its MD5", async () => {
    const project = await createTestProject(host, "Assets");
    const service = await getTaskService({ sleep: fast().sleep });
    const image = picture("face.png", [1, 2, 3, 4, 5]);
    await host.script(...assetFlow("G1", ["A1"]));
    const ask = () => assetUris(service, { task_code: "sd_reference_fast_transcode", cache_project_id: project.id }, [image, image]);
    const [first, second] = await Promise.all([ask(), ask()]);
    expect(first).toEqual({ [image]: "asset://A1" });
    expect(second).toEqual(first);

    const requests = await host.requests();
    expect(uploads(requests)).toHaveLength(1);
    expect(submits(requests).map((s) => [s.taskCode, s.inputParams])).toEqual([
      ["sd_asset_group_create", { type: "volc_asset_group", name: "ABC" }],
      ["sd_asset_create", { type: "volc_asset", groupId: "grp-G1", url: expect.stringContaining("/files/"), name: "ABC", assetType: "Image" }],
    ]);
    const cache = readCache(project.projectPath);
    const [md5] = Object.keys(cache.image);
    expect(md5).toBe("7cfdd07889b3295d6a550914ab35e068");
    expect(cache.image[md5]).toMatchObject({ platform_task_code: "sd_reference_transcode", asset_task_code: "sd_asset_create", asset_group_enabled: true, file_name: "face.png", content_md5: md5, asset_uri: "asset://A1" });
    expect(cache.image[md5].updated_time).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    expect(JSON.parse(readFileSync(path.join(project.projectPath, "asset_group.json"), "utf8"))).toMatchObject({ asset_group_id: "grp-G1", project_code: "ABC", asset_group_name: "ABC" });

    // a later run reuses the entry while it is fresh and made for the same platform
    await host.resetService();
    await host.signIn();
    const again = await assetUris(await getTaskService({ sleep: fast().sleep }), { task_code: "sd_reference_transcode", cache_project_id: project.id }, [image]);
    expect(again[image]).toBe("asset://A1");
    expect(taskRequests(await host.requests())).toEqual([]);
    expect(host.logs.some((l) => l.message.startsWith("[TaskService] reference asset whitelist cache hit"))).toBe(true);
  });

  it.each([
    ["written 601 hours ago", true, "sd_reference_transcode"],
    ["made for another platform", false, "sd_reference_tressavel_transcode"],
  ])("does not use an entry %s", async (_name, stale, taskCode) => {
    const project = await createTestProject(host, `Stale ${taskCode}`);
    const image = picture("stale.png", [9, 9, 9]);
    await host.script(...assetFlow(null, ["A2"]));
    await assetUris(await getTaskService({ sleep: fast().sleep }), { cache_project_id: project.id, task_code: "sd_reference_transcode", asset_group_enabled: false }, [image]);
    const cache = readCache(project.projectPath);
    const [md5] = Object.keys(cache.image);
    if (stale) {
      const old = new Date(Date.now() - 601 * 3600 * 1000);
      const p = (n: number) => String(n).padStart(2, "0");
      cache.image[md5].updated_time = `${old.getFullYear()}-${p(old.getMonth() + 1)}-${p(old.getDate())} ${p(old.getHours())}:${p(old.getMinutes())}:${p(old.getSeconds())}`;
      writeFileSync(path.join(project.projectPath, "asset_uri_cache.json"), JSON.stringify(cache));
    }
    await host.resetService();
    await host.signIn();
    await host.script(...assetFlow(null, ["A3"]));
    const result = await assetUris(await getTaskService({ sleep: fast().sleep }), { cache_project_id: project.id, task_code: taskCode, asset_group_enabled: false }, [image]);
    expect(result[image]).toBe("asset://A3");
    expect(submits(await host.requests()).map((s) => s.taskCode)).toEqual([taskCode === "sd_reference_transcode" ? "sd_asset_create" : "sd_asset_create_tressavel"]);
  });

  it("keeps both entries when two files finish at once", async () => {
    const project = await createTestProject(host, "Two at once");
    // the real project files, read a little slowly so that the two writers overlap
    const projectFileStore = {
      readProjectTextFile: async (id: string, file: string) => {
        const content = await ProjectsApi.readProjectTextFile(id, file);
        await new Promise((resolve) => setTimeout(resolve, 100));
        return content;
      },
      writeProjectTextFile: (id: string, file: string, content: string) => ProjectsApi.writeProjectTextFile(id, file, content),
    };
    const service = await getTaskService({ sleep: fast().sleep, projectFileStore });
    const [x, y] = [picture("x.png", [1]), picture("y.png", [2])];
    // both assets finish together, so both cache writers run at the same time
    await host.script(...assetFlow("G3", []), submitReply("A4"), submitReply("A5"), ...["A4", "A5"].map((no) => ({ ...statusReply(no, { status: "success", resultData: { asset_uri: `asset://${no}` } }), delayMs: 300 })));
    const ask = (file: string) => assetUris(service, { cache_project_id: project.id, task_code: "sd_reference_transcode" }, [file]);
    const [rx, ry] = await Promise.all([ask(x), ask(y)]);
    expect(new Set([rx[x], ry[y]])).toEqual(new Set(["asset://A4", "asset://A5"]));
    expect(Object.keys(readCache(project.projectPath).image)).toHaveLength(2);
    expect(submits(await host.requests()).filter((s) => s.taskCode === "sd_asset_group_create")).toHaveLength(1);
  });

  it("sends the rounded-up length of the local reference videos", async () => {
    const clips = [3.2, 4.1].map((seconds, i) => {
      const out = path.join(files, `clip${i}.mp4`);
      const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc=duration=${seconds}:size=64x64:rate=10`, "-pix_fmt", "yuv420p", out]);
      expect(made.status).toBe(0);
      return out;
    });
    await host.script(...succeeded("V1", { videoUrl: "https://cdn.test/v1.mp4", lastFrameUrl: "https://cdn.test/v1.png" }));
    const result = await client().s2v_generate_reference_video_with_result("AB12", { prompt: "走", task_code: "sd_reference_transcode", video_paths: [...clips, "https://cdn.test/remote.mp4"], duration_seconds: 5 });
    expect(result).toMatchObject({ videoUrl: "https://cdn.test/v1.mp4", lastFrameUrl: "https://cdn.test/v1.png" });
    const [sent] = submits(await host.requests());
    expect(sent.inputParams).toMatchObject({ type: "bailian_video", prompt: "走", videoReferenceDuration: 8, audioUrls: [], imageUrls: [], durationSeconds: 5, generateAudio: true });
    expect(sent.inputParams.videoUrls).toHaveLength(3);
  }, 120_000);

  it("retries a real-person rejection once with every local picture whitelisted", async () => {
    const project = await createTestProject(host, "Real person");
    const [known, other] = [picture("known.png", [7, 1]), picture("other.png", [7, 2])];
    await host.script(
      ...assetFlow("G4", ["A6"]),
      submitReply("V2"),
      statusReply("V2", { status: "failed", errorMessage: "Input image contains a real person." }),
      ...assetFlow(null, ["A7"]),
      ...succeeded("V3", { videoUrl: "https://cdn.test/v3.mp4" }),
    );
    const service = await getTaskService({ sleep: fast().sleep });
    const url = await service.s2v_generate_reference_video("AB12", {
      prompt: "p",
      task_code: "sd_reference_transcode",
      image_paths: [known, other],
      auto_asset_whitelist: true,
      whitelist_paths: [known],
      cache_project_id: project.id,
    });
    expect(url).toBe("https://cdn.test/v3.mp4");
    const videoSubmits = submits(await host.requests()).filter((s) => s.taskCode === "sd_reference_transcode");
    expect(videoSubmits.map((s) => s.inputParams.imageUrls)).toEqual([["asset://A6", expect.stringContaining("/files/")], ["asset://A6", "asset://A7"]]);
    expect(host.logs.filter((l) => l.level === "warn").map((l) => l.message)).toEqual([expect.stringContaining('"addedWhitelistPathCount":1,"totalWhitelistPathCount":2')]);

    await host.script(submitReply("V4"), statusReply("V4", { status: "failed", errorMessage: "输入的参考图片包含真人，无法生成" }));
    await expect(
      service.s2v_generate_reference_video("AB12", { prompt: "p", task_code: "sd_reference_transcode", image_paths: ["https://cdn.test/a.png"], auto_asset_whitelist: true }),
    ).rejects.toThrow("输入的参考图片包含真人");
    expect(submits(await host.requests()).filter((s) => s.taskCode === "sd_reference_transcode")).toHaveLength(3);
  });

  it.each([
    ["Input image contains a real person", true],
    ["The reference video: real  person detected in input video", true],
    ["参考视频中检测到人脸", true],
    ["检测到真人出现在参考图片", true],
    ["参考图片很好。包含真人的是另一段", false],
    ["timeout", false],
  ])("tells a real-person rejection: %s", (message, rejected) => {
    expect(isRealPersonRejection(message)).toBe(rejected);
  });
});

describe("video results", () => {
  it("uploads each local file under its own key and reads the tail frame", async () => {
    const image = picture("still.png");
    await host.script(...succeeded("W1", { video_url: "https://cdn.test/w1.mp4", tail_frame_url: "https://cdn.test/w1.png" }));
    const { sleep, slept } = recordingSleep();
    const url = await client({ sleep }).wan_video_generate_video("AB12", "bailian_wan", "p", null, image, 5, "720P", "16:9", 1280, 720);
    expect(url).toBe("https://cdn.test/w1.mp4");
    const [sent] = submits(await host.requests());
    expect(Object.keys(sent.inputParams)).toEqual(["type", "prompt", "resolution", "aspectRatio", "negativePrompt", "imageFile", "durationSeconds", "width", "height"]);
    expect(sent.inputParams.negativePrompt).toBeNull();
    expect(sent.files).toEqual([sent.inputParams.imageFile]);
    expect(slept.slice(0, 150).every((ms) => ms === 200)).toBe(true);
    expect(slept).toHaveLength(150);
    expect(headerOf(uploads(await host.requests())[0], "Authorization")).toBe(`Bearer ${host.token}`);
  });
});
