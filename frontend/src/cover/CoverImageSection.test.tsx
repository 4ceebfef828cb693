import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import { resetWindowMemory } from "@/lib/windowMemory";
import { resetRuns } from "@/lib/workspace/runs";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import CoverImageSection from "./CoverImageSection";
import { designPrompt, referencePrompt } from "./coverModel";

const generate = vi.fn(async (_options: Record<string, unknown>): Promise<string> => "http://127.0.0.1:9/files/results/cover.png");
let configItems: unknown[] = [];

vi.mock("@/lib/tasks/taskServices", () => ({
  getTaskService: vi.fn(),
  getTaskReferenceService: vi.fn(async () => ({ image_auto_generate: generate })),
}));
vi.mock("@/lib/tasks/remoteConfig", async (original) => ({
  ...(await original<typeof import("@/lib/tasks/remoteConfig")>()),
  remoteConfigClient: { getConfigItems: vi.fn(async () => configItems) },
}));

const item = (title: string, service: string, taskCode: string) => ({ code: title, title, value: { service, taskCode } });

let host: FakeHost;
let dialogAnswers: string[];

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  dialogAnswers = [];
  configItems = [item("Seedream 封面", "runninghub_image", "rh_cover_image")];
  generate.mockClear();
  const session = { token: "t", userInfo: { region: "CN", username: "alice" } };
  host.on("lumetra_auth_get_state", () => session);
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("get_project", () => ({ id: "p1", projectName: "Demo", projectPath: "/projects/Demo" }));
  host.on("list_project_files", () => ["cover_20260101_000000.png"]);
  host.on("plugin:dialog|open", () => dialogAnswers.shift() ?? null);
  host.on("download_project_file", ({ relativePath }) => `/projects/Demo/${relativePath}`);
});
afterEach(() => {
  host.uninstall();
  resetRuns();
  resetWindowMemory();
});

async function renderCover() {
  renderSection(CoverImageSection, { id: "premium-pipeline-cover", title: "封面" });
  await waitFor(() => expect(screen.getByTestId("cover-title")).toHaveValue("Demo"));
  await waitFor(() => expect(screen.getByTestId("cover-generate")).toBeEnabled());
}

const pick = async (testId: string, path: string) => {
  dialogAnswers.push(path);
  fireEvent.click(screen.getByTestId(testId).querySelector("button")!);
  await waitFor(() => expect(screen.getByTestId(testId).querySelector("img")).not.toBeNull());
};

describe("cover section", () => {
  it("refuses a reference cover without a base picture before any request", async () => {
    await renderCover();
    expect(screen.getByTestId("cover-prompt")).toHaveValue(designPrompt("Demo", "zh"));
    await pick("cover-reference", "/pictures/ref.png");
    expect(screen.getByTestId("cover-prompt")).toHaveValue(referencePrompt("Demo", "zh"));
    fireEvent.click(screen.getByTestId("cover-generate"));
    expect(await screen.findByText("上传参考封面图时，请同时上传底图")).toBeInTheDocument();
    expect(generate).not.toHaveBeenCalled();
  });

  it("sends a runninghub_image model as seedream with both pictures, base first, and stores the answer", async () => {
    await renderCover();
    await pick("cover-base", "/pictures/base.png");
    await pick("cover-reference", "/pictures/ref.png");
    fireEvent.change(screen.getByTestId("cover-prompt"), { target: { value: "  自定提示词  " } });
    fireEvent.change(screen.getByTestId("cover-title"), { target: { value: "星河" } });
    expect(screen.getByTestId("cover-prompt")).toHaveValue("  自定提示词  ");
    fireEvent.click(screen.getByTestId("cover-generate"));
    expect(await screen.findByText("封面图生成完成")).toBeInTheDocument();
    const options = generate.mock.calls[0][0];
    expect(options).toMatchObject({
      project_code: "P1",
      service_name: "seedream",
      task_code: "rh_cover_image",
      prompt: "自定提示词",
      width: 2560,
      height: 1440,
      aspect_ratio: "16:9",
      mode: "edit",
      image_paths: ["/pictures/base.png", "/pictures/ref.png"],
      poll_interval: 2,
    });
    expect(options.output_filename).toMatch(/^output\/images\/cover_images\/cover_\d{8}_\d{6}\.png$/);
    expect(getTaskReferenceService).toHaveBeenCalledWith({ timeout: 300 });
    expect(host.callsOf("download_project_file")).toEqual([
      { projectId: "p1", relativePath: options.output_filename, url: "http://127.0.0.1:9/files/results/cover.png" },
    ]);
  });

  it.each([
    ["an unknown service", () => (configItems = [item("Foo 封面", "foo", "foo_cover")]), "封面图生成失败：Unsupported cover image service: foo"],
    ["a success without a picture address", () => generate.mockResolvedValueOnce("oss://bucket/cover.png"), "封面图生成失败：任务成功但未返回图片URL"],
  ])("fails on %s and downloads nothing", async (_name, arrange, message) => {
    arrange();
    await renderCover();
    await pick("cover-base", "/pictures/base.png");
    fireEvent.click(screen.getByTestId("cover-generate"));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(host.callsOf("download_project_file")).toEqual([]);
  });
});
