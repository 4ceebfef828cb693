import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import StoryboardSection from "../StoryboardSection";

let host: FakeHost;
let writes: string[];

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  writes = [];
  const files: Record<string, string> = {
    "assets/script/voice_scenes_out_part01.json": JSON.stringify({ chapters: [{ chapter_number: 1, scenes: [{ scene_number: "EP01_SC01" }] }] }),
  };
  host.on("get_project", () => ({ id: "p1", projectName: "Demo", projectPath: "/projects/Demo", projectType: "精品流程--流水线模式" }));
  host.on("list_project_files", ({ relativeDir }) =>
    Object.keys(files)
      .filter((key) => key.startsWith(`${relativeDir}/`))
      .map((key) => key.slice(String(relativeDir).length + 1)),
  );
  host.on("list_project_text_files", () => []);
  host.on("read_project_text_file", ({ relativePath }) => {
    const text = files[String(relativePath)];
    if (text === undefined) throw new Error("missing");
    return text;
  });
  host.on("write_project_text_file", ({ relativePath }) => {
    writes.push(String(relativePath));
    return true;
  });
  host.on("select_project_script_source_file", () => "/home/me/长分镜.docx");
  host.on("read_project_script_source_file", () => "镜".repeat(16_000));
});
afterEach(() => host.uninstall());

describe("import dialog", () => {
  it("keeps a row's chosen file, asks about an oversized one, and declining writes nothing", async () => {
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    await waitFor(() => expect(screen.getAllByTestId("shot-card")).toHaveLength(1));
    // The panels mount just after the first cards.
    fireEvent.click(await screen.findByTestId("import-storyboard"));
    const dialog = await screen.findByTestId("import-dialog");
    const row = () => dialog.querySelector('tr[data-part="1"]') as HTMLElement;
    expect(within(row()).getByTestId("import-row-status").textContent).toBe("未选择文件");
    fireEvent.click(within(row()).getByText("选择文件"));
    await waitFor(() => expect(within(row()).getByText("长分镜.docx")).toBeTruthy());
    expect(within(row()).getByTestId("import-row-status").textContent).toBe("待导入");
    expect(host.callsOf("select_project_script_source_file")[0]).toMatchObject({ title: "选择 EP01 的分镜文件", filterLabel: "剧本文件 (*.txt *.doc *.docx)" });
    fireEvent.click(within(dialog).getByText("添加 EP02"));
    await waitFor(() => expect(dialog.querySelector('tr[data-part="2"]')).toBeTruthy());

    fireEvent.click(within(dialog).getByText("全部导入"));
    await screen.findByText("分镜文件 长分镜.docx 超出 15000 字，导入效果可能受影响。仍要导入吗？");
    fireEvent.click(screen.getByText("取消"));
    await waitFor(() => expect(screen.queryByText(/超出 15000 字/)).toBeNull());
    expect(writes).toEqual([]);
    expect(within(row()).getByText("长分镜.docx")).toBeTruthy();
  });
});
