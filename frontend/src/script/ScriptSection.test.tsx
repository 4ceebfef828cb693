import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import { resetWindowMemory } from "@/lib/windowMemory";
import { resetRuns } from "@/lib/workspace/runs";
import ScriptSection from "./ScriptSection";

vi.mock("@/lib/tasks/taskServices", () => ({
  getTaskService: vi.fn(async () => ({ submit_assets_desc: chat })),
  getTaskReferenceService: vi.fn(),
}));
const chat = vi.fn(async (..._args: unknown[]) => "");

let host: FakeHost;
let disk: Map<string, string>;
const section = { id: "premium-pipeline-script", title: "剧本", componentKey: "script-import-tab" };

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  disk = new Map([
    ["assets/pre_clipped/剧本_背景信息.txt", "背景"],
    ["assets/pre_clipped/剧本_part01.txt", "第一集正文"],
    ["assets/pre_clipped/剧本_part02.txt", "第二集正文"],
    ["assets/pre_clipped/剧本_part03.txt", "第三集正文"],
  ]);
  const session = { token: "t", userInfo: { region: "CN", username: "alice" } };
  host.on("lumetra_auth_get_state", () => session);
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("list_project_text_files", ({ relativeDir }) =>
    [...disk.keys()].filter((k) => k.startsWith(`${relativeDir}/`)).map((k) => k.slice(String(relativeDir).length + 1)),
  );
  host.on("list_project_files", () => []);
  host.on("read_project_text_file", ({ relativePath }) => disk.get(String(relativePath)) ?? "");
  host.on("write_project_text_file", ({ relativePath, content }) => {
    disk.set(String(relativePath), String(content));
    return true;
  });
  host.on("delete_project_files", ({ relativePaths }) => {
    for (const path of relativePaths as string[]) disk.delete(path);
    return (relativePaths as string[]).length;
  });
  host.on("process_project_script_text", () => ({ appendMode: false, savedFiles: ["Demo_背景信息.txt", "Demo_part01.txt", "Demo_part02.txt"], savedCount: 3 }));
  chat.mockReset();
});
afterEach(() => {
  host.uninstall();
  resetRuns();
  resetWindowMemory();
});

const renderScript = () => renderSection(ScriptSection, section);

const fileList = () => screen.getByTestId("script-file-list");

describe("script section", () => {
  it("lists the background first and the parts in order, and opens the first file", async () => {
    renderScript();
    await waitFor(() => expect(within(fileList()).getAllByRole("listitem")).toHaveLength(4));
    expect(within(fileList()).getAllByRole("listitem").map((li) => li.getAttribute("data-script-file"))).toEqual([
      "剧本_背景信息.txt",
      "剧本_part01.txt",
      "剧本_part02.txt",
      "剧本_part03.txt",
    ]);
    expect(screen.getByTestId("script-editor")).toHaveValue("背景");
    expect(screen.getByText("共2字")).toBeInTheDocument();
    expect(screen.getAllByText("共 5 字")).toHaveLength(3);
  });

  it("refuses to edit the split list while the open file has unsaved edits", async () => {
    renderScript();
    await waitFor(() => expect(screen.getByTestId("script-editor")).toHaveValue("背景"));
    fireEvent.change(screen.getByTestId("script-editor"), { target: { value: "改过的背景" } });
    fireEvent.click(screen.getByRole("button", { name: /修改分拆/ }));
    expect(await screen.findByText("请先保存当前编辑的剧本文件，再修改分拆列表。")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "删除" })).not.toBeInTheDocument();
  });

  it("deletes a part from the list: kept parts are written under their new names before anything is deleted", async () => {
    renderScript();
    await waitFor(() => expect(within(fileList()).getAllByRole("listitem")).toHaveLength(4));
    fireEvent.click(screen.getByRole("button", { name: /修改分拆/ }));
    fireEvent.click(within(screen.getByText("剧本_part01.txt").closest("li")!).getByRole("button", { name: "删除" }));
    expect(screen.getByText((_, el) => el?.tagName === "DIV" && el.textContent === "将重命名为：剧本_part01.txt")).toBeInTheDocument();
    expect(screen.getByText("保存后删除")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "保存修改" }));
    expect(await screen.findByText(/确认删除 1 个分集并重新整理编号吗？保存后将保留 2 个连续分集/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(await screen.findByText("已删除 1 个分集，并整理为连续编号。")).toBeInTheDocument();
    const order = host.calls.filter((c) => c.cmd === "write_project_text_file" || c.cmd === "delete_project_files").map((c) => c.cmd);
    expect(order).toEqual(["write_project_text_file", "write_project_text_file", "delete_project_files"]);
    expect(disk.get("assets/pre_clipped/剧本_part01.txt")).toBe("第二集正文");
    expect(disk.get("assets/pre_clipped/剧本_part02.txt")).toBe("第三集正文");
    expect(disk.has("assets/pre_clipped/剧本_part03.txt")).toBe(false);
    expect(disk.get("assets/pre_clipped/剧本_背景信息.txt")).toBe("背景");
  });

  it("applies typed text in length mode without a split pressed as numbered markers", async () => {
    renderScript();
    await waitFor(() => expect(within(fileList()).getAllByRole("listitem")).toHaveLength(4));
    fireEvent.click(screen.getByRole("button", { name: "输入文字" }));
    const text = ("字".repeat(500) + "\n").repeat(3);
    fireEvent.change(await screen.findByTestId("script-import-text"), { target: { value: text } });
    fireEvent.click(screen.getByRole("radio", { name: /按字数分割/ }));
    fireEvent.click(screen.getByRole("button", { name: "应用到项目" }));
    expect(await screen.findByText("已导入 2 个剧本分片")).toBeInTheDocument();
    expect(host.callsOf("process_project_script_text")).toEqual([
      {
        projectId: "p1",
        content: ("字".repeat(500) + "\n").repeat(2) + "---分割标记1---\n" + "字".repeat(500),
        appendMode: false,
        uiLanguage: "zh-CN",
        splitMode: "length",
        splitLength: 900,
      },
    ]);
  });

  it("translates typed text with the language in the prompt, and keeps the text when the answer is blank", async () => {
    chat.mockResolvedValueOnce("Episode 1\nHello").mockResolvedValueOnce("   ");
    renderScript();
    await waitFor(() => expect(within(fileList()).getAllByRole("listitem")).toHaveLength(4));
    fireEvent.click(screen.getByRole("button", { name: "输入文字" }));
    fireEvent.change(await screen.findByTestId("script-import-text"), { target: { value: "  第一集\r\n你好  " } });
    fireEvent.click(screen.getByRole("button", { name: "剧本翻译" }));
    fireEvent.click(await screen.findByRole("button", { name: "确认翻译" }));
    expect(await screen.findByText("剧本已翻译成中文，请重新选择拆分方式。")).toBeInTheDocument();
    expect(chat.mock.calls[0].slice(0, 3)).toEqual(["P1", "请帮我将剧本翻译成中文\n\n第一集\n你好", "llm_script_transfer"]);
    expect(screen.getByTestId("script-import-text")).toHaveValue("Episode 1\nHello");
    await waitFor(() => expect(screen.queryByRole("button", { name: "确认翻译" })).not.toBeInTheDocument());
    fireEvent.click(screen.getByRole("button", { name: "剧本翻译" }));
    fireEvent.click(await screen.findByRole("button", { name: "确认翻译" }));
    expect(await screen.findByText("剧本翻译失败：剧本翻译结果为空")).toBeInTheDocument();
    expect(screen.getByTestId("script-import-text")).toHaveValue("Episode 1\nHello");
  });

  it("stores a split length out of range clamped once the field is left", async () => {
    renderScript();
    await waitFor(() => expect(within(fileList()).getAllByRole("listitem")).toHaveLength(4));
    fireEvent.click(screen.getByRole("button", { name: "输入文字" }));
    fireEvent.change(await screen.findByTestId("script-import-text"), { target: { value: "甲\n乙" } });
    fireEvent.click(screen.getByRole("radio", { name: /按字数分割/ }));
    const field = screen.getByRole("spinbutton", { name: "分割字数" });
    fireEvent.change(field, { target: { value: "7" } });
    expect(field).toHaveValue(7);
    fireEvent.blur(field);
    expect(field).toHaveValue(100);
    fireEvent.change(field, { target: { value: "99999" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(field).toHaveValue(5000);
    fireEvent.click(screen.getByRole("button", { name: "应用到项目" }));
    await waitFor(() => expect(host.callsOf("process_project_script_text")).toHaveLength(1));
    expect(host.callsOf("process_project_script_text")[0]).toMatchObject({ splitMode: "length", splitLength: 5000 });
  });

  it("imports a file with the episode split done, and optimising sends the text and asks for a method again", async () => {
    host.on("select_project_script_source_file", () => "/tmp/剧本.docx");
    host.on("read_project_script_source_file", () => "序言\r\n第一集\r\n甲\r\n第二集\r\n乙");
    chat.mockResolvedValueOnce("  优化后的第一集\n正文  ");
    renderScript();
    await waitFor(() => expect(within(fileList()).getAllByRole("listitem")).toHaveLength(4));
    fireEvent.click(screen.getByRole("button", { name: "选择剧本" }));
    expect(await screen.findByText("自动分集分拆完成：插入了 2 个分割标记，分出 2 集。")).toBeInTheDocument();
    expect(screen.getByTestId("script-import-text")).toHaveValue("---背景信息---\n序言\n---分割标记2---\n第一集\n甲\n---分割标记1---\n第二集\n乙");
    fireEvent.click(screen.getByRole("button", { name: /剧本处理/ }));
    fireEvent.click(screen.getByRole("button", { name: "经典优化" }));
    expect(await screen.findByText("剧本经典优化完成，请重新选择拆分方式。")).toBeInTheDocument();
    expect(chat.mock.calls[0].slice(0, 3)).toEqual(["P1", expect.stringContaining("---分割标记2---\n第一集"), "llm_script_optimization"]);
    expect(screen.getByTestId("script-import-text")).toHaveValue("优化后的第一集\n正文");
    expect(screen.getByRole("button", { name: "应用到项目" })).toBeDisabled();
    expect(screen.getByText("请选择拆分方式")).toBeInTheDocument();
  });
});
