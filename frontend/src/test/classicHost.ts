// Test helpers of the classic sections: a recorded status publisher and toasts, deps on the real
// host, and project fixtures.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { GenerationTaskService } from "@/lib/tasks/generationTaskService";
import { RateLimitedTaskService } from "@/lib/tasks/rateLimitedTaskService";
import type { SectionDeps } from "@/classic/common";
import { recorder } from "./statusRecorder";

export { recorder, type Line } from "./statusRecorder";

const noSleep = async () => undefined;

export function realDeps(baseUrl: string, token: string) {
  const rec = recorder();
  const deps: SectionDeps = {
    files: ProjectsApi,
    media: mediaApi,
    tasks: async () => new GenerationTaskService({ baseUrl, authToken: token, sleep: noSleep }),
    status: rec.status,
    toast: rec.toast,
  };
  const chat = async () => new RateLimitedTaskService({ baseUrl, authToken: token, sleep: noSleep });
  return { ...rec, deps, chat };
}

export function write(file: string, content: string | object) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, typeof content === "string" ? content : JSON.stringify(content, null, 2));
}

/** A PNG of the given size made by ffmpeg. */
export function picture(file: string, width = 64, height = 36, color = "red") {
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `color=c=${color}:s=${width}x${height}`, "-frames:v", "1", file]);
}

export function clip(file: string, seconds = 1, { width = 64, height = 36 } = {}) {
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=s=${width}x${height}:r=25:d=${seconds}`, "-c:v", "libx264", "-pix_fmt", "yuv420p", file]);
}

export function wav(file: string, seconds = 1) {
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `sine=f=440:d=${seconds}`, file]);
}

export function probe(file: string): { duration: number; streams: { codec_type: string; codec_name: string; width?: number; height?: number }[] } {
  const out = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration:stream=codec_type,codec_name,width,height", "-of", "json", file], { encoding: "utf8" }));
  return { duration: Number(out.format?.duration ?? 0), streams: out.streams ?? [] };
}

export const submittedBodies = (requests: { path: string; body: string }[]) =>
  requests.filter((r) => r.path === "/member/task/submit").map((r) => JSON.parse(r.body) as { taskCode: string; projectCode: string; inputParams: Record<string, unknown> });

export const decodeMessage = (input: Record<string, unknown>) => Buffer.from(String(input.userMessage ?? ""), "base64").toString("utf8");

/** A reference-to-image project in the test home, made by the real command. */
export async function createClassicProject(
  host: { invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> },
  name: string,
  patch: Record<string, unknown> = {},
): Promise<{ id: string; projectPath: string }> {
  const input = {
    projectName: name,
    projectType: "参考生图",
    projectMode: "解说模式",
    videoResolution: { width: 1280, height: 720, aspectRatio: "16:9", description: "横屏 16:9", name: "1280_720" },
    style: { name: "默认风格", description: "水彩风格" },
    scriptLanguage: "中文剧本",
    ...patch,
  };
  return (await host.invoke("create_project", { input })) as { id: string; projectPath: string };
}
