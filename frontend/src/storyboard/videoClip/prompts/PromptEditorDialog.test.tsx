import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { blankVideoGroup } from "../grouping/types";

const pictures = Array.from({ length: 10 }, (_, i) => ({ kind: "scene", name: `场景${i + 1}`, path: `assets/scene/scene_${i + 1}.png`, media_type: "image" }));
const group = blankVideoGroup({
  id: "EP01-1",
  groupKey: "1",
  order: 1,
  partNum: 1,
  sceneIds: ["EP01_SC01"],
  scenes: [{ partNum: 1, sceneId: "EP01_SC01", duration: 3 }],
  promptText: "不要字幕，不要背景音乐\n正文",
  rewrittenPrompt: "不要字幕，不要背景音乐\n正文",
  promptReferenceAssetInfos: pictures.slice(0, 9),
});

vi.mock("../references/groupReferences", () => ({
  loadReferenceContext: async () => ({ index: { files: {}, times: {} } }),
  candidateReferences: () => [pictures[9]],
}));
vi.mock("../plans/submission", () => ({
  planGroupReferences: async () => ({ adoptedReferenceAssetInfos: pictures.slice(0, 8), unadoptedReferenceAssetInfos: pictures.slice(8), fixedImageReferenceCount: 1 }),
}));
vi.mock("./referenceResolver", () => ({ contextResolver: () => ({}) }));
vi.mock("../grouping/loadGroups", () => ({
  loadVideoGroups: async () => ({ groups: [group], partStates: new Map([[1, { confirmed: true }]]) }),
}));

const { PromptEditorDialog } = await import("./PromptEditorDialog");

describe("prompt editor", () => {
  it("shows the limit when a tenth picture is chosen and blocks saving", async () => {
    render(
      <PromptEditorDialog
        open
        projectId="p"
        project={{ projectPath: "/tmp/p" }}
        groupId="EP01-1"
        groupIds={["EP01-1"]}
        profileId="standard-15s"
        optionKey=""
        allowVideos
        taskLanguage="zh"
        pick={(zh) => zh}
        onNavigate={() => undefined}
        onClose={() => undefined}
      />,
    );
    await waitFor(() => expect(screen.getAllByTestId("prompt-editor-reference")).toHaveLength(10));
    expect(screen.getByTestId("prompt-editor-save")).not.toBeDisabled();
    // Eight adopted pictures and the slot kept for the tail frame.
    expect(screen.getByTestId("prompt-editor-counts").textContent).toBe("图片 9/9 · 视频 0/3 · 音频 0/3");
    const boxes = screen.getAllByRole("checkbox");
    fireEvent.click(boxes[boxes.length - 1]);
    expect(screen.getByTestId("prompt-editor-limit").textContent).toBe("参考文件超出限制：图片 10/9");
    expect(screen.getByTestId("prompt-editor-save")).toBeDisabled();
    expect((screen.getByTestId("prompt-editor-reference-text") as HTMLTextAreaElement).value).toContain("图片9是（场景：场景10）");
  });
});
