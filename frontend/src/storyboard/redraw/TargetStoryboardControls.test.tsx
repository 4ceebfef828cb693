import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import { sendArtifactUpdate } from "@/lib/storyboard";
import StoryboardSection from "../StoryboardSection";

let host: FakeHost;
let files: Record<string, string>;

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  files = {
    "redraw/source_shot/source_shot_ep4_part01.json": "[]",
    "redraw/source_shot/source_shot_ep5_part01.json": "[]",
    "assets/script/voice_scenes_out_part04.json": JSON.stringify({ chapters: [{ chapter_number: 4, scenes: [{ scene_number: "EP04_SC01" }] }] }),
  };
  host.on("get_project", () => ({ id: "p1", projectName: "Demo", projectPath: "/projects/Demo", projectType: "转绘模式" }));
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
});
afterEach(() => host.uninstall());

describe("redraw project storyboard controls", () => {
  it("offers the source-shot options and asks before regenerating a part that has a storyboard", async () => {
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    await waitFor(() => expect(screen.getAllByTestId("shot-card")).toHaveLength(1));
    // The panels mount just after the first cards.
    expect(((await screen.findByTestId("import-srt")) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByTestId("generation-controls")).toBeNull();
    await waitFor(() => expect(screen.getByTestId("source-shot-choice").textContent).toBe("全部分片"));
    fireEvent.click(screen.getByTestId("generate-target-storyboard"));
    await screen.findByText("以下分片已生成过分镜：EP04。是否重新生成？");
    expect(screen.getByText("重新生成")).toBeTruthy();
  });

  it("lists new source-shot options when the video analysis announces them", async () => {
    renderSection(StoryboardSection, { id: "premium-pipeline-storyboard", title: "分镜" });
    await waitFor(() => expect(screen.getByTestId("source-shot-choice").textContent).toBe("全部分片"));
    files["redraw/source_shot/source_shot_ep6_part01.json"] = "[]";
    fireEvent.click(screen.getByTestId("source-shot-choice"));
    expect(screen.queryByText("ep6")).toBeNull();
    sendArtifactUpdate({ projectId: "p1", artifact: "source-shot", changedFiles: ["source_shot_ep6_part01.json"] });
    await screen.findByText("ep6");
  });
});
