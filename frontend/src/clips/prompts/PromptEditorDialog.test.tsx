import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { toast } from "@/lib/ui";
import { blankVideoGroup } from "../grouping/types";
import type { VideoGroupReferencePlan } from "../plans/submission";

const pictures = Array.from({ length: 10 }, (_, i) => ({ kind: "scene", name: `场景${i + 1}`, path: `/tmp/p/assets/scene/scene_${i + 1}.png`, media_type: "image" }));
const roleVideo = { kind: "character", name: "林夏", path: "/tmp/p/assets/characters/videos/林夏.mp4", media_type: "video", reference_subtype: "角色参考视频" };
const voice = { kind: "character", name: "林夏", path: "/tmp/p/assets/characters/voices/林夏.wav", media_type: "audio", reference_subtype: "角色说话声音" };
const group = blankVideoGroup({
  id: "EP01-1",
  groupKey: "1",
  order: 1,
  partNum: 1,
  sceneIds: ["EP01_SC01"],
  scenes: [{ partNum: 1, sceneId: "EP01_SC01", duration: 3 }],
  promptText: "参考信息说明：图片1是（场景：场景1）；夜景偏冷\n不要字幕，不要背景音乐\n正文",
  rewrittenPrompt: "参考信息说明：图片1是（场景：场景1）；夜景偏冷\n不要字幕，不要背景音乐\n正文",
  promptReferenceAssetInfos: pictures.slice(0, 9),
  systemPrompt: "参考信息说明：图片1是（场景：场景1）\n系统正文",
  systemReferenceAssetInfos: pictures,
});
// Scenes 1 to 9 are on disk, the tenth is not.
const index = { files: { "assets/scene": pictures.slice(0, 9).map((p) => p.path.split("/").pop()!) }, times: {} };

vi.mock("../references/referenceContext", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../references/referenceContext")>()),
  loadReferenceContext: async () => ({ index }),
}));
vi.mock("../references/candidateReferences", () => ({ candidateReferences: () => [pictures[9]] }));
const planned: { manual: boolean; chosen: number }[] = [];
let planFailure = "";
vi.mock("../plans/submission", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../plans/submission")>()),
  planGroupReferences: async ({ group: g }: { group: { promptReferenceSelectionManual: boolean; promptReferenceAssetInfos: unknown[] } }) => {
    planned.push({ manual: g.promptReferenceSelectionManual, chosen: g.promptReferenceAssetInfos.length });
    if (planFailure) throw new Error(planFailure);
    return { adoptedReferenceAssetInfos: pictures.slice(0, 8), unadoptedReferenceAssetInfos: pictures.slice(8), fixedImageReferenceCount: 1 };
  },
}));
const saved: unknown[] = [];
vi.mock("./promptFiles", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./promptFiles")>()),
  savePromptEntry: async (...args: unknown[]) => void saved.push(args),
}));
vi.mock("./referenceResolver", () => ({ contextResolver: () => ({}) }));
let onDisk = [group];
vi.mock("../grouping/loadGroups", () => ({
  loadVideoGroups: async () => ({ groups: onDisk, partStates: new Map([[1, { confirmed: true }]]) }),
}));

const { PromptEditorDialog } = await import("./PromptEditorDialog");

const sectionPlan = (adopted: object[], unadopted: object[], status: VideoGroupReferencePlan["status"] = "ready") =>
  ({ status, adoptedReferenceAssets: [], unadoptedReferenceAssets: [], adoptedReferenceAssetInfos: adopted, unadoptedReferenceAssetInfos: unadopted, fixedImageReferenceCount: 0, errorMessage: "" }) as unknown as VideoGroupReferencePlan;

function renderEditor(plan?: VideoGroupReferencePlan) {
  const element = (next?: VideoGroupReferencePlan) => (
    <PromptEditorDialog
      open
      projectId="p"
      project={{ projectPath: "/tmp/p" }}
      groupId="EP01-1"
      groupIds={["EP01-1"]}
      profileId="standard-15s"
      optionKey=""
      allowVideos
      plan={next}
      taskLanguage="zh"
      pick={(zh) => zh}
      onNavigate={() => undefined}
      onClose={() => undefined}
    />
  );
  const view = render(element(plan));
  return { rerender: (next?: VideoGroupReferencePlan) => view.rerender(element(next)) };
}

const rows = () => screen.getAllByTestId("prompt-editor-reference");
const referenceText = () => (screen.getByTestId("prompt-editor-reference-text") as HTMLTextAreaElement).value;
const checked = () => rows().map((row) => (row.querySelector("input[type=checkbox]") as HTMLInputElement).checked);

describe("prompt editor", () => {
  it("restoring the system references plans them as an automatic choice: ten pictures fit again", async () => {
    renderEditor();
    await waitFor(() => expect(rows()).toHaveLength(10));
    planned.length = 0;
    planFailure = "";
    fireEvent.click(screen.getByTestId("prompt-editor-restore-references"));
    await waitFor(() => expect(planned).toEqual([{ manual: false, chosen: 10 }]));
    await waitFor(() => expect(checked().filter(Boolean)).toHaveLength(8));
    expect(screen.queryByTestId("prompt-editor-limit")).toBeNull();
    expect(screen.getByTestId("prompt-editor-save")).not.toBeDisabled();

    const errors = vi.spyOn(toast, "error");
    planFailure = "探测失败";
    fireEvent.click(screen.getByTestId("prompt-editor-restore-references"));
    await waitFor(() => expect(errors).toHaveBeenCalledWith("恢复系统参考失败：探测失败"));
    planFailure = "";
    errors.mockRestore();
  });

  it("saving refuses when the group now holds other shots, and saves when it is as opened", async () => {
    const busy: boolean[] = [];
    render(
      <PromptEditorDialog open projectId="p" project={{ projectPath: "/tmp/p" }} groupId="EP01-1" groupIds={["EP01-1"]} profileId="standard-15s" optionKey="" allowVideos taskLanguage="zh" pick={(zh) => zh} onNavigate={() => undefined} onClose={() => undefined} onBusy={(on) => busy.push(on)} />,
    );
    await waitFor(() => expect(rows()).toHaveLength(10));
    saved.length = 0;
    const errors = vi.spyOn(toast, "error");
    onDisk = [{ ...group, sceneIds: ["EP01_SC01", "EP01_SC02"] }];
    await act(async () => fireEvent.click(screen.getByTestId("prompt-editor-save")));
    await waitFor(() => expect(errors).toHaveBeenCalledWith("当前分组不存在，请刷新后再试"));
    errors.mockRestore();
    expect(saved).toHaveLength(0);
    onDisk = [group];
    await act(async () => fireEvent.click(screen.getByTestId("prompt-editor-save")));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(busy).toContain(true);
    expect(busy.at(-1)).toBe(false);
  });

  it("shows the limit when a tenth picture is chosen and blocks saving", async () => {
    renderEditor();
    await waitFor(() => expect(rows()).toHaveLength(10));
    expect(screen.getByTestId("prompt-editor-save")).not.toBeDisabled();
    // Eight adopted pictures and the slot kept for the tail frame.
    expect(screen.getByTestId("prompt-editor-counts").textContent).toBe("图片 9/9 · 视频 0/3 · 音频 0/3");
    const boxes = screen.getAllByRole("checkbox");
    fireEvent.click(boxes[boxes.length - 1]);
    expect(screen.getByTestId("prompt-editor-limit").textContent).toBe("参考文件超出限制：图片 10/9");
    expect(screen.getByTestId("prompt-editor-save")).toBeDisabled();
    expect(referenceText()).toContain("图片9是（场景：场景10）");
  });

  it("a plan that finishes after opening replaces the untouched list and its reference line, keeping the user's item", async () => {
    const { rerender } = renderEditor(sectionPlan(pictures.slice(0, 2), [], "loading"));
    await waitFor(() => expect(rows()).toHaveLength(10));
    expect(checked().filter(Boolean)).toHaveLength(8);

    rerender(sectionPlan([pictures[2], roleVideo], [voice]));
    await waitFor(() => expect(checked()).toEqual([true, true, false, false]));
    expect(rows()[1].textContent).toContain("林夏");
    expect(screen.getByTestId("prompt-editor-counts").textContent).toBe("图片 1/9 · 视频 1/3 · 音频 0/3");
    expect(referenceText()).toBe("参考信息说明：图片1是（场景：场景3）；视频1是（角色：林夏，角色音色要与视频1保持一致，但台词不要用视频1中的）；夜景偏冷");

    // Each row shows its picture: a file on disk, a video waiting for its frame, a voice, a missing picture.
    const tile = (name: string) => rows().find((row) => row.textContent?.includes(name))!.querySelector("[data-testid=reference-thumbnail]")!;
    expect(tile("场景3").querySelector("img")?.getAttribute("src")).toContain("scene_3.png");
    expect(tile("角色参考视频").getAttribute("data-media-type")).toBe("video");
    expect(tile("角色音色").textContent).toBe("音频");
    expect(tile("场景10").textContent).toBe("缺少参考图");
  });

  it("searches the shown kind and subtype labels too", async () => {
    const { rerender } = renderEditor(sectionPlan([], [], "loading"));
    await waitFor(() => expect(rows()).toHaveLength(10));
    rerender(sectionPlan([pictures[2], roleVideo], [voice]));
    await waitFor(() => expect(rows()).toHaveLength(4));
    const search = screen.getByPlaceholderText("搜索名称、类别或参考类型");
    fireEvent.change(search, { target: { value: "角色音色" } });
    expect(rows().map((row) => row.textContent)).toEqual([expect.stringContaining("角色音色")]);
    fireEvent.change(search, { target: { value: "场景" } });
    expect(rows()).toHaveLength(2);
  });

  it("a late plan leaves a list the user changed alone", async () => {
    const { rerender } = renderEditor(sectionPlan([], [], "loading"));
    await waitFor(() => expect(rows()).toHaveLength(10));
    fireEvent.click(screen.getAllByRole("checkbox")[0]);
    const before = referenceText();
    rerender(sectionPlan([pictures[2]], []));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(checked().filter(Boolean)).toHaveLength(7);
    expect(referenceText()).toBe(before);
  });
});
