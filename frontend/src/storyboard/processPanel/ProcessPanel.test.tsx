import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import StoryboardSection from "../StoryboardSection";

let host: FakeHost;
let files: Record<string, string>;

const shot = (n: number, extra: object = {}) => ({ scene_number: `EP01_SC0${n}`, duration: 2, voice_type: "无", narrator_instructions: "无", ...extra });

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  files = {
    "assets/script/voice_scenes_out_part01.json": JSON.stringify({
      use_default_clothing: false,
      chapters: [{ chapter_number: 1, scenes: [shot(1), shot(2, { set: "码头" }), shot(3), shot(4), shot(5, { sets: ["码头"] })] }],
    }),
  };
  host.on("get_project", () => ({ id: "p1", projectName: "Demo", projectPath: "/projects/Demo", projectType: "精品流程--流水线模式" }));
  host.on("list_project_files", ({ relativeDir }) =>
    Object.keys(files)
      .filter((key) => key.startsWith(`${relativeDir}/`))
      .map((key) => key.slice(String(relativeDir).length + 1)),
  );
  host.on("list_project_directories", () => []);
  host.on("list_project_text_files", () => []);
  host.on("read_project_text_file", ({ relativePath }) => {
    const text = files[String(relativePath)];
    if (text === undefined) throw new Error("missing");
    return text;
  });
  host.on("write_project_text_file", ({ relativePath, content }) => {
    files[String(relativePath)] = String(content);
    return true;
  });
});
afterEach(() => host.uninstall());

describe("storyboard processing panel", () => {
  it("adds a new scene set only, under the shots that use it, and shows it added but not designed", async () => {
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    const panel = await screen.findByTestId("process-panel");
    await waitFor(() => expect(within(panel).getByTestId("new-assets-summary").textContent).toBe("EP01，共 1 个资产待处理"));
    expect(within(panel).getAllByTestId("wardrobe-summary").map((line) => line.textContent)).toEqual(["建议 EP01 分片换装", "EP01 还未完成换装"]);
    expect(panel.getAttribute("aria-label")).toBe("新资产：EP01，共 1 个资产待处理；换装：建议 EP01 分片换装；EP01 还未完成换装");

    fireEvent.click(within(panel).getByText("处理新资产"));
    const dialog = await screen.findByTestId("new-assets-dialog");
    const row = within(dialog).getByText("码头").closest("tr")!;
    expect(within(row).getByText("EP01:2个分镜")).toBeTruthy();
    fireEvent.click(within(row).getByText("只添加"));

    await waitFor(() => expect(within(screen.getByTestId("new-assets-dialog")).getByTestId("asset-status").textContent).toBe("已添加未设计"));
    const written = files["assets/script/sets.json"];
    expect(written.endsWith("}\n")).toBe(true);
    expect(JSON.parse(written).sets[0]).toMatchObject({ name: "码头", scene_number: ["EP01_SC02", "EP01_SC05"], manual_reference_upload_required: true });
  });
});
