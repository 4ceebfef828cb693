// Rendered in the page environment; the Node host and service run beside it (the file name says so for the type checks).
// The section against the real back end and the development member service, which holds each
// remote task until the test lets it go: a run goes on while the view is away and its result
// shows when the view is back, without a refresh and without a second submit.
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { videoGroupSignature } from "@/lib/storyboard/videoGroupMap";
import { createTestProject, setupRealHost } from "@/test/realHost";
import { renderSection } from "@/test/sectionHarness";
import VideoClipSection from "./VideoClipSection";
import { putFile } from "@/test/projectFiles";

// The real task clients, with their waits between status calls cut short.
vi.mock("@/lib/tasks/taskServices", async (original) => {
  const real = await original<typeof import("@/lib/tasks/taskServices")>();
  const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, Math.min(ms, 50)));
  return {
    getTaskService: (options = {}) => real.getTaskService({ sleep, ...options }),
    getTaskReferenceService: (options = {}) => real.getTaskReferenceService({ sleep, ...options }),
  };
});

const SECTION = { id: "premium-pipeline-video-clips", title: "视频片段" };
const host = setupRealHost({ signIn: true, nodeUploads: true });
afterEach(() => cleanup());

type Project = { id: string; projectPath: string };

const shot = (n: number, duration: number) => ({ scene_number: `SC0${n}`, scene_title: `镜头${n}`, duration, scene_description: "客厅", voice_content: "你好。" });

const put = (project: Project, relative: string, value: unknown) => putFile(project.projectPath, relative, value);

function seedStoryboard(project: Project) {
  put(project, "assets/script/voice_scenes_out_part01.json", { chapters: [{ chapter_number: 1, chapter_title: "第1集", scenes: [shot(1, 2), shot(2, 2)] }] });
}

// One confirmed group of both shots, with its saved prompt.
function seedGroup(project: Project) {
  const map = { 1: { group: ["EP01_SC01", "EP01_SC02"], reason: "同一场景" } };
  const now = Math.floor(Date.now() / 1000);
  const sig = videoGroupSignature(map);
  put(project, "assets/script/video_group_part01.json", map);
  put(project, "assets/script/video_group_prompt_part01.json", { 1: { prompt: "林夏在客厅里说话", updated_at: now } });
  put(project, "assets/script/video_group_confirmation.json", {
    parts: { 1: { current_signature: sig, current_mode: "AI 帮我分组", current_profile_id: "standard-15s", current_generated_at: now, confirmed_signature: sig, confirmed_mode: "AI 帮我分组", confirmed_profile_id: "standard-15s", confirmed_generated_at: now, confirmed_at: now } },
    needs_regroup_parts: [],
  });
}

const CLIP = "output/videos/EP01/GROUP01_4s.mp4";
let seededClip = Buffer.alloc(0);
function seedClip(project: Project) {
  const file = path.join(project.projectPath, CLIP);
  mkdirSync(path.dirname(file), { recursive: true });
  spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", "4", "-pix_fmt", "yuv420p", file]);
  seededClip = readFileSync(file);
  put(project, "output/videos/reference_to_video_clip_index.json", { EP01_SC01: CLIP, EP01_SC02: CLIP });
}

const submitted = async (taskCode: string) => (await host.requests()).filter((r) => r.path === "/member/task/submit" && JSON.parse(r.body).taskCode === taskCode).length;

async function release() {
  const state = (await (await fetch(`${host.baseUrl}/__control/state`)).json()) as { task: { tasks: Record<string, unknown> } };
  for (const taskNo of Object.keys(state.task.tasks)) {
    await fetch(`${host.baseUrl}/__dev/task/${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success", progress: 100 }) });
  }
}

const show = async (project: Project) => {
  renderSection(VideoClipSection, SECTION, project.id);
  await waitFor(() => expect(screen.getByTestId("video-clip-section")).toBeInTheDocument());
};
const card = () => screen.getByTestId("video-group-card");

interface Case {
  name: string;
  taskCode: string;
  seed(project: Project): void;
  start(): Promise<void>;
  running(): void;
  done(project: Project): Promise<void>;
}

const cases: Case[] = [
  {
    name: "AI grouping",
    taskCode: "video_generation_scene_grouping",
    seed: seedStoryboard,
    start: async () => {
      await waitFor(() => expect(screen.getByTestId("video-clip-ai-grouping")).toBeEnabled(), { timeout: 20_000 });
      fireEvent.click(screen.getByTestId("video-clip-ai-grouping"));
    },
    running: () => {
      expect(screen.getByTestId("video-clip-ai-grouping")).toBeDisabled();
      expect(screen.getByTestId("video-clip-ai-grouping").textContent).toContain("AI 分组中请稍候");
    },
    done: async () => {
      await waitFor(() => expect(screen.getAllByTestId("video-group-card").length).toBeGreaterThan(0), { timeout: 20_000 });
      expect(screen.getByTestId("video-clip-ai-grouping").textContent).toContain("AI 帮我分组");
    },
  },
  {
    name: "a clip run",
    taskCode: "sd_reference",
    seed: (project) => {
      seedStoryboard(project);
      seedGroup(project);
    },
    start: async () => {
      await waitFor(() => expect(screen.getByTestId("video-clip-start")).toBeEnabled(), { timeout: 20_000 });
      fireEvent.click(screen.getByTestId("video-clip-start"));
    },
    running: () => {
      expect(screen.getByTestId("video-clip-stop")).toBeEnabled();
      expect(within(card()).getByTestId("video-group-card-timer")).toBeInTheDocument();
    },
    done: async () => {
      await waitFor(() => expect(within(card()).getByTestId("video-group-card-preview")).toBeInTheDocument(), { timeout: 20_000 });
      await waitFor(() => expect(screen.getByTestId("video-clip-start")).toBeEnabled());
    },
  },
  {
    name: "a subtitle erase",
    taskCode: "ai_smart_erase",
    seed: (project) => {
      seedStoryboard(project);
      seedGroup(project);
      seedClip(project);
    },
    start: async () => {
      await waitFor(() => expect(within(card()).getByTestId("video-group-card-erase")).toBeEnabled(), { timeout: 20_000 });
      fireEvent.click(within(card()).getByTestId("video-group-card-erase"));
      fireEvent.click(await screen.findByRole("button", { name: "确认" }));
    },
    running: () => {
      expect(within(card()).getByTestId("video-group-card-erase").textContent).toContain("去字幕处理中...");
      expect(screen.getByTestId("video-clip-start")).toBeDisabled();
    },
    done: async (project) => {
      await waitFor(() => expect(within(card()).getByTestId("video-group-card-erase").textContent).toBe("去字幕"), { timeout: 20_000 });
      // The erased clip (its lower third blacked out) replaced the seeded one.
      expect(readFileSync(path.join(project.projectPath, CLIP)).equals(seededClip)).toBe(false);
    },
  },
];

describe("runs outlive the section's view", () => {
  it.each(cases)("$name goes on while the view is away, shows running on return, and its result shows without a refresh", async (test) => {
    const project = await createTestProject(host, `片段 ${test.name}`);
    test.seed(project);
    await host.setState({ taskScripts: { [test.taskCode]: { records: [{ status: "running", progress: 30 }] } } });
    await show(project);
    await test.start();
    await waitFor(async () => expect(await submitted(test.taskCode)).toBe(1), { timeout: 20_000 });
    test.running();

    cleanup();
    await show(project);
    await waitFor(() => test.running(), { timeout: 20_000 });

    await act(release);
    await test.done(project);
    expect(await submitted(test.taskCode)).toBe(1);
  }, 90_000);
});
