import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import StoryboardSection from "../StoryboardSection";

let host: FakeHost;
let files: Record<string, string>;

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const storyboard = (part: number, title: string) => json({ chapters: [{ chapter_number: part, scenes: [{ scene_number: `EP0${part}_SC01`, scene_title: title }] }] });

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  files = {
    "assets/script/voice_scenes_out_part01.json": storyboard(1, "原一"),
    "assets/script/voice_scenes_out_part02.json": storyboard(2, "原二"),
    "assets/script/voice_scenes_out_part03.json": storyboard(3, "原三"),
    "assets/script/opt_part01.json": json({ chapters: [{ chapter_number: 1, scenes: [{ scene_number: "EP01_SC01", scene_title: "新一" }] }], opt_summary: "补全台词" }),
    "assets/script/opt_part03.json": storyboard(3, "原三"),
  };
  host.on("get_project", () => ({ id: "p1", projectName: "Demo", projectPath: "/projects/Demo", projectType: "精品流程--流水线模式" }));
  host.on("list_project_files", ({ relativeDir }) =>
    Object.keys(files)
      .filter((key) => key.startsWith(`${relativeDir}/`) && !key.slice(String(relativeDir).length + 1).includes("/"))
      .map((key) => key.slice(String(relativeDir).length + 1)),
  );
  host.on("list_project_text_files", () => ["剧_part01.txt", "剧_part03.txt"]);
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

describe("optimisation dialog", () => {
  it("selects the parts with a script, lists the results, and applies one with a backup", async () => {
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    await waitFor(() => expect(screen.getAllByTestId("shot-card")).toHaveLength(3));
    // The panels follow the cards by a frame.
    fireEvent.click(await screen.findByTestId("optimise-storyboard"));
    const dialog = await screen.findByTestId("optimise-dialog");
    await waitFor(() => expect(within(dialog).getByText("补全台词")).toBeTruthy());
    expect(within(dialog).getByTestId("optimise-counter").textContent).toBe("已选择 2/2 个分片");
    const row = (part: number) => dialog.querySelector(`tr[data-part="${part}"]`) as HTMLElement;
    expect(within(row(2)).getByText("缺少剧本原文")).toBeTruthy();
    expect((within(row(2)).getByRole("checkbox") as HTMLButtonElement).disabled).toBe(true);
    // Part 3's result reads as its storyboard: already applied.
    expect((within(row(3)).getByText("已采用").closest("button") as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(within(row(1)).getByText("采用"));
    await screen.findByText("EP01 已采用，原文件已备份到 script/history");
    expect(files["assets/script/history/voice_scenes_out_part01_opted.json"]).toBe(storyboard(1, "原一"));
    expect(files["assets/script/voice_scenes_out_part01.json"]).toBe(files["assets/script/opt_part01.json"]);
    await waitFor(() => expect(within(row(1)).getByText("已采用")).toBeTruthy());
  });
});
