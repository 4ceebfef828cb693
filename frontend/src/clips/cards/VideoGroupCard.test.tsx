import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { clipPlayPath, canPlayGroup, partPlaylist } from "./playback";
import { VideoGroupCard, type VideoGroupCardGroup } from "./VideoGroupCard";

const project = { projectPath: "/home/u/projects/demo" };
const zh = (text: string) => text;

describe("clip paths and playlists", () => {
  it.each([
    ["videos/EP01/GROUP01_8s.mp4", "/home/u/projects/demo/output/videos/EP01/GROUP01_8s.mp4"],
    ["output/videos/EP01/GROUP01_8s.mp4", "/home/u/projects/demo/output/videos/EP01/GROUP01_8s.mp4"],
    ["/home/u/projects/demo/output/videos/profiles/x/EP01/GROUP01_8s.mp4", "/home/u/projects/demo/output/videos/profiles/x/EP01/GROUP01_8s.mp4"],
    ["EP01\\GROUP02_5s.mp4", "/home/u/projects/demo/output/videos/EP01/GROUP02_5s.mp4"],
    ["/mnt/elsewhere/clip.mp4", "/mnt/elsewhere/clip.mp4"],
  ])("%s plays %s", (stored, played) => {
    expect(clipPlayPath(project, stored)).toBe(played);
  });

  it("a part's playlist lists its groups in order, each with its first clip", () => {
    const groups = [
      { id: "EP01-2", partNum: 1, order: 2, title: "二", scenes: [{ videoPath: "" }, { videoPath: "output/videos/EP01/GROUP02_4s.mp4" }] },
      { id: "EP02-1", partNum: 2, order: 1, title: "other", scenes: [{ videoPath: "output/videos/EP02/GROUP01_4s.mp4" }] },
      { id: "EP01-1", partNum: 1, order: 1, title: "一", scenes: [{ videoPath: "videos/EP01/GROUP01_8s.mp4" }] },
      { id: "EP01-3", partNum: 1, order: 3, title: "三", scenes: [{ videoPath: "" }] },
    ];
    expect(partPlaylist(project, groups, 1)).toEqual([
      { groupId: "EP01-1", title: "一", source: "/home/u/projects/demo/output/videos/EP01/GROUP01_8s.mp4" },
      { groupId: "EP01-2", title: "二", source: "/home/u/projects/demo/output/videos/EP01/GROUP02_4s.mp4" },
    ]);
  });
});

describe("video group card", () => {
  const base: VideoGroupCardGroup = {
    id: "EP01-1",
    partNum: 1,
    order: 1,
    title: "EP01 · 第一组 · SC01 · 8秒",
    reason: "同一场景",
    rewrittenPrompt: "镜头推进",
    scenes: [{ videoPath: "output/videos/EP01/GROUP01_8s.mp4" }],
  };
  const renderCard = (group: VideoGroupCardGroup, handlers = { onPlay: vi.fn(), onPlayPart: vi.fn() }) =>
    render(
      <VideoGroupCard
        group={group}
        project={project}
        pick={zh}
        busy={false}
        mayRegenerate
        erasing={false}
        activeTask={null}
        partHasClip
        aspect={{ width: 9, height: 16 }}
        onPlay={handlers.onPlay}
        onPlayPart={handlers.onPlayPart}
        onSmartErase={vi.fn()}
        onRegenerate={vi.fn()}
        onEditPrompt={vi.fn()}
      />,
    );

  it.each([
    ["a saved prompt", "镜头推进", "镜头推进", true],
    ["no saved entry (the system prompt is not shown in its place)", "", "暂无分组提示词", false],
  ])("with %s the prompt panel reads its text and editing needs a prompt", (_name, rewrittenPrompt, shown, editable) => {
    renderCard({ ...base, rewrittenPrompt, ...({ systemPrompt: "系统提示词" } as object) });
    expect(screen.getByTestId("video-group-card-prompt").textContent).toBe(shown);
    expect((screen.getByTestId("video-group-card-edit-prompt") as HTMLButtonElement).disabled).toBe(!editable);
  });

  it("a group with a failure shows it and cannot be played though an older clip exists", () => {
    const failed = { ...base, failureMessage: "PolicyViolation request id: R1" };
    expect(canPlayGroup(project, failed)).toBe(false);
    renderCard(failed);
    expect(screen.getByTestId("video-group-card-failure").textContent).toContain("内容触发平台策略限制，任务已被平台拦截。 请求 ID：R1");
    expect(screen.queryByTestId("video-group-card-preview")).toBeNull();
    expect((screen.getByTestId("video-group-card-play") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId("video-group-card-play-part") as HTMLButtonElement).disabled).toBe(true);
  });

  it("a group with a clip previews it in the project's frame and plays it", () => {
    const handlers = { onPlay: vi.fn(), onPlayPart: vi.fn() };
    renderCard(base, handlers);
    const preview = screen.getByTestId("video-group-card-preview");
    expect(preview.getAttribute("data-clip-path")).toBe("/home/u/projects/demo/output/videos/EP01/GROUP01_8s.mp4");
    expect(preview.style.aspectRatio).toBe("9 / 16");
    expect(screen.getByText("同一场景").closest("p")?.textContent).toBe("分组原因：同一场景");
    fireEvent.click(screen.getByTestId("video-group-card-play"));
    fireEvent.click(screen.getByText("从头播放 EP01 分片"));
    expect(handlers.onPlay).toHaveBeenCalledTimes(1);
    expect(handlers.onPlayPart).toHaveBeenCalledTimes(1);
  });
});
