import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UiLanguageProvider } from "@/i18n/UiLanguageProvider";
import { LumetraAuthProvider } from "@/lib/auth/LumetraAuthProvider";
import { toast } from "@/lib/ui";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { WORKSPACE_STATUS_EVENT } from "@/lib/workspaceStatus";
import AssetLibrarySection, { readAheadSection } from "./AssetLibrarySection";
import { cachedLoad } from "./librarySectionState";

vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 6_000 });

let host: FakeHost;
let files: Map<string, string>;
const section = { id: "premium-pipeline-assets", title: "资产库", icon: "", description: "", tips: [] };
const session = { token: "t", userInfo: { region: "CN", username: "alice" } };

function serve(projectId: string) {
  host.on("get_project", () => ({ id: projectId, projectPath: `/tmp/${projectId}`, projectType: "精品流程--流水线模式" }));
  host.on("list_project_files", ({ relativeDir, extension }) => {
    const prefix = `${relativeDir}/`;
    return [...files.keys()]
      .filter((path) => path.startsWith(prefix) && !path.slice(prefix.length).includes("/"))
      .map((path) => path.slice(prefix.length))
      .filter((name) => !extension || name.toLowerCase().endsWith(`.${String(extension)}`))
      .sort();
  });
  host.on("read_project_text_file", ({ relativePath }) => {
    const text = files.get(String(relativePath));
    if (text === undefined) throw "项目文本文件不存在";
    return text;
  });
  host.on("write_project_text_file", ({ relativePath, content }) => {
    files.set(String(relativePath), String(content));
    return true;
  });
}

function renderSection(projectId: string) {
  return render(
    <UiLanguageProvider>
      <LumetraAuthProvider>
        <AssetLibrarySection projectId={projectId} section={section} />
      </LumetraAuthProvider>
    </UiLanguageProvider>,
  );
}

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  files = new Map();
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ code: 200, data: [] }), { status: 200 })));
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("lumetra_auth_get_state", () => session);
  host.on("lumetra_get_base_url", () => "http://127.0.0.1:9");
});
afterEach(() => {
  host.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the asset library section", () => {
  it("shows the cards of every kind with their counts and filters by kind", async () => {
    files.set("assets/script/step1_out.json", JSON.stringify({ characters: [{ name: "旁白", is_system_narrator: true }, { name: "阿林", description: "一位男性" }] }));
    files.set("assets/script/sets.json", JSON.stringify({ sets: [{ name: "客栈" }] }));
    files.set("assets/script/props.json", JSON.stringify({ props: [] }));
    files.set("assets/script/wardrobe_part01.json", JSON.stringify([{ name: "阿林", from_sc: "EP01_SC01" }]));
    serve("p-cards");
    renderSection("p-cards");
    expect(await screen.findByRole("article", { name: "阿林" })).toBeTruthy();
    expect(screen.getByRole("article", { name: "客栈" })).toBeTruthy();
    expect(screen.getByRole("article", { name: "阿林-套装1" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "全部 (4)" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "男性 (1)" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "EP01 (1)" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "场景 (1)" }));
    await waitFor(() => expect(screen.queryByRole("article", { name: "阿林" })).toBeNull());
    expect(screen.getByRole("article", { name: "客栈" })).toBeTruthy();
  });

  it("shows the added asset's kind once it is saved", async () => {
    files.set("assets/script/step1_out.json", JSON.stringify({ characters: [{ name: "阿林" }] }));
    files.set("assets/script/sets.json", JSON.stringify({ sets: [] }));
    files.set("assets/script/props.json", JSON.stringify({ props: [] }));
    serve("p-added");
    renderSection("p-added");
    expect(await screen.findByRole("article", { name: "阿林" })).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("button", { name: "添加道具" })).toBeEnabled());
    fireEvent.click(screen.getByRole("button", { name: "添加道具" }));
    fireEvent.change(await screen.findByPlaceholderText("请输入道具名称"), { target: { value: "油纸伞" } });
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(await screen.findByRole("article", { name: "油纸伞" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "道具 (1)" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.queryByRole("article", { name: "阿林" })).toBeNull();
  });

  it("reads the lists ahead while the member reaches for it: the open shows them at once as its own load, or takes over a read still under way", async () => {
    files.set("assets/script/step1_out.json", JSON.stringify({ characters: [{ name: "阿林" }] }));
    files.set("assets/script/sets.json", JSON.stringify({ sets: [{ name: "客栈" }] }));
    files.set("assets/script/props.json", JSON.stringify({ props: [] }));
    const statuses: string[] = [];
    const onStatus = (event: Event) => statuses.push(String((event as CustomEvent<{ message?: unknown }>).detail.message));
    window.addEventListener(WORKSPACE_STATUS_EVENT, onStatus);
    try {
      serve("p-ahead");
      readAheadSection({ projectId: "p-ahead", section, uiLanguage: "zh-CN" });
      await waitFor(() => expect(cachedLoad("p-ahead", "zh-CN")).toBeTruthy());
      const { unmount } = renderSection("p-ahead");
      // In the first pass, with no skeleton and no wait.
      expect(screen.getByRole("article", { name: "阿林" })).toBeTruthy();
      expect(screen.getByRole("article", { name: "客栈" })).toBeTruthy();
      await waitFor(() => expect(statuses).toContain("资产列表已加载"));
      unmount();

      // Chosen while its read ahead is under way: that read is the open's, not read a second time.
      serve("p-under-way");
      readAheadSection({ projectId: "p-under-way", section, uiLanguage: "zh-CN" });
      const reads = () => host.callsOf("read_project_text_file").filter((args) => args.relativePath === "assets/script/step1_out.json" && args.projectId === "p-under-way").length;
      expect(reads()).toBe(1);
      renderSection("p-under-way");
      expect(await screen.findByRole("article", { name: "阿林" })).toBeTruthy();
      expect(reads()).toBe(1);
    } finally {
      window.removeEventListener(WORKSPACE_STATUS_EVENT, onStatus);
    }
  });

  it("reports a list file that is not JSON and shows the empty text", async () => {
    const error = vi.spyOn(toast, "error");
    files.set("assets/script/props.json", "{bad");
    serve("p-bad");
    renderSection("p-bad");
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(String(error.mock.calls[0]![0])).toMatch(/^加载资产失败：/);
    await act(async () => undefined);
    expect(screen.getByText("暂无资产，请先识别主体")).toBeTruthy();
  });
});
