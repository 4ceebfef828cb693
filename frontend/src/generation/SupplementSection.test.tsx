import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import { resetRuns } from "@/lib/workspace/runs";
import { resetWindowMemory } from "@/lib/windowMemory";
import SupplementSection from "./SupplementSection";

let finish: ((url: string) => void) | null = null;
const generate = vi.fn(
  (_code: string, options: { on_submitted?: (a: unknown) => Promise<void> }) =>
    new Promise<string>((resolve) => {
      void options.on_submitted?.({ taskNo: "T1" });
      finish = resolve;
    }),
);
vi.mock("@/lib/tasks/taskServices", () => ({
  getTaskService: vi.fn(async () => ({ s2v_generate_reference_video: generate })),
  getTaskReferenceService: vi.fn(),
}));
vi.mock("@/lib/tasks/remoteConfig", async (original) => ({
  ...(await original<typeof import("@/lib/tasks/remoteConfig")>()),
  remoteConfigClient: { getConfigItems: vi.fn(async () => [{ title: "标准", value: { service: "bailian_video", taskCode: "sd_reference", assetEnabled: false } }]) },
}));

const ROOT = "/projects/Demo";
let host: FakeHost;
let files: Map<string, string>;
let openFails: boolean;

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  openFails = false;
  const ids = ["EP01_SC03", "EP01_SC04"];
  files = new Map([
    ["assets/script/video_group_part01.json", JSON.stringify({ 1: { group: ids } })],
    ["assets/script/voice_scenes_out_part01.json", JSON.stringify({ chapters: [{ scenes: ids.map((id) => ({ scene_number: id, duration: 2, characters: ["林"] })) }] })],
    ["assets/characters/林.png", "png"],
  ]);
  const session = { token: "t", userInfo: { region: "CN", username: "alice" } };
  host.on("lumetra_auth_get_state", () => session);
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("get_project", () => ({ id: "p1", projectName: "Demo", projectPath: ROOT }));
  const under = (dir: string) => [...files.keys()].filter((p) => p.startsWith(`${dir}/`)).map((p) => p.slice(dir.length + 1));
  host.on("list_project_files", ({ relativeDir, extension }) => under(String(relativeDir)).filter((n) => !n.includes("/") && (!extension || n.endsWith(`.${String(extension)}`))));
  host.on("list_project_directories", ({ relativeDir }) => [...new Set(under(String(relativeDir)).filter((n) => n.includes("/")).map((n) => n.split("/")[0]))]);
  host.on("read_project_text_file", ({ relativePath }) => {
    const text = files.get(String(relativePath));
    if (text === undefined) throw new Error("项目文本文件不存在");
    return text;
  });
  host.on("write_project_text_file", ({ relativePath, content }) => void files.set(String(relativePath), String(content)));
  host.on("download_project_file", ({ relativePath }) => {
    files.set(String(relativePath), "mp4");
    return `${ROOT}/${String(relativePath)}`;
  });
  host.on("open_local_path", () => {
    if (openFails) throw new Error("没有可用的查看器");
    return true;
  });
});
afterEach(() => {
  host.uninstall();
  act(() => resetRuns());
  resetWindowMemory();
  finish = null;
});

const show = () => renderSection(SupplementSection, { id: "premium-pipeline-supplement", title: "补镜头" });
const badge = () => screen.getByText("第一组").parentElement!.querySelector("span")!.textContent;

async function openEditor() {
  fireEvent.click(await screen.findByTestId("supplement-open"));
  return screen.findByTestId("supplement-reference-open");
}

describe("clip revision section", () => {
  it("opens a picture reference with the system viewer under its cleaned name, and says why when that fails", async () => {
    show();
    const card = await openEditor();
    expect(within(card.parentElement!).getByText("林")).toBeInTheDocument();
    fireEvent.click(card);
    await waitFor(() => expect(host.callsOf("open_local_path")).toEqual([{ path: `${ROOT}/assets/characters/林.png` }]));
    openFails = true;
    fireEvent.click(card);
    expect(await screen.findByText(/^打开文件失败：.*没有可用的查看器/)).toBeInTheDocument();
  });

  it("shows a revision still running after the section is left and shown again, then its result without a refresh, submitted once", async () => {
    const first = show();
    await openEditor();
    fireEvent.click(screen.getByTestId("supplement-generate"));
    await waitFor(() => expect(finish).not.toBeNull());
    first.unmount();

    show();
    await waitFor(() => expect(badge()).toBe("生成中"));
    expect(screen.getByText("当前有 1 个生成中的视频任务")).toBeInTheDocument();
    await act(async () => finish!("http://127.0.0.1:9/files/clip.mp4"));
    await waitFor(() => expect(badge()).toBe("已补 1 个"));
    const record = Object.values(JSON.parse(files.get("assets/script/scene_group_supplement_tasks.json")!)["EP01::EP01_SC03|EP01_SC04"].tasks)[0] as { status: string; task_no: string };
    expect(record).toMatchObject({ status: "success", task_no: "T1" });
    expect(generate).toHaveBeenCalledTimes(1);
  });
});
