import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LocalBuildTask, LocalPreparation } from "./localPlan";
import { PreGenerationDialog } from "./PreGenerationDialog";
import { LOCAL_BUILD_RUN } from "./localBuildRun";
import { isRunBusy } from "@/lib/workspace/runs";

const zh = (text: string) => text;
const task = (role: string): LocalBuildTask => ({
  id: `local-reference-${role}`,
  kind: "character",
  roleName: role,
  displayName: role,
  imagePath: `assets/characters/${role}.png`,
  audioPath: `assets/characters/voices/${role}.wav`,
  outputRelativePath: `assets/characters/videos/${role}_local_voice_reference.mp4`,
  thumbnailRelativePath: `assets/characters/videos/thumbnails/${role}_local_voice_reference.jpg`,
  affectedGroupIds: ["EP01-1"],
  affectedGroupLabels: ["EP01 · 第一组"],
  speakingSceneCount: 2,
  status: "pending",
  errorMessage: "",
});

function preparation(roles: string[]): LocalPreparation {
  return {
    tasks: roles.map(task),
    affectedGroups: [{ groupId: "EP01-1", label: "EP01 · 第一组", originalAudioCount: 4, finalAudioCount: 3, originalImageCount: 9, finalImageCount: 8, maxImageCount: 9, taskIds: roles.map((role) => `local-reference-${role}`) }],
  };
}

describe("pre-generation dialog", () => {
  it("builds one after another, spends no credits, and offers generation once all are ready", async () => {
    const order: string[] = [];
    let failOnce = true;
    const media = {
      createReferenceVideoFromImageAndAudio: vi.fn(async (_image: string, _audio: string, output: string, seconds?: number) => {
        order.push(`start ${output.split("/").pop()} ${seconds}`);
        await new Promise((resolve) => setTimeout(resolve, 5));
        if (output.includes("乙") && failOnce) {
          failOnce = false;
          throw new Error("合成失败");
        }
        order.push(`end ${output.split("/").pop()}`);
        return output;
      }),
      extractFirstFrame: vi.fn(async (_video: string, image: string) => image),
    };
    const onGenerate = vi.fn();
    const events: string[][] = [];
    window.addEventListener("premium-pipeline-artifact-updated", (event) => events.push((event as CustomEvent).detail.changedFiles));
    render(
      <PreGenerationDialog open projectId="p" sectionId="s" project={{ projectPath: "/proj-dialog" }} preparation={preparation(["甲", "乙"])} pick={zh} onGenerate={onGenerate} onDismiss={() => {}} media={media} />,
    );
    expect(screen.getByText("本地处理 · 0 积分")).toBeTruthy();
    expect(screen.getByText(/实际音色 4 个、图片 9 张，需要合成 2 个角色参考视频；处理后为 3 个独立音频、8\/9 张图片。/)).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("pre-generation-status").textContent).toBe("部分参考视频尚未完成，请重试后再生成视频。"));
    expect(order).toEqual(["start 甲_local_voice_reference.mp4 4", "end 甲_local_voice_reference.mp4", "start 乙_local_voice_reference.mp4 4"]);
    expect(screen.getByText("合成失败")).toBeTruthy();
    expect((screen.getByTestId("pre-generation-generate") as HTMLButtonElement).disabled).toBe(true);
    expect(events).toEqual([["assets/characters/videos/甲_local_voice_reference.mp4", "assets/characters/videos/thumbnails/甲_local_voice_reference.jpg"]]);

    fireEvent.click(screen.getByText("重试未完成项"));
    await waitFor(() => expect(screen.getByTestId("pre-generation-status").textContent).toBe("所需参考视频已全部准备完成，可以继续生成视频。"));
    // The finished build was not made again.
    expect(order.filter((line) => line.startsWith("start 甲"))).toHaveLength(1);
    fireEvent.click(screen.getByTestId("pre-generation-generate"));
    expect(onGenerate).toHaveBeenCalledTimes(1);
  });

  it("with only group adjustments, generation is offered at once", () => {
    const onGenerate = vi.fn();
    render(
      <PreGenerationDialog
        open
        projectId="p"
        sectionId="s2"
        project={{ projectPath: "/proj" }}
        preparation={{ tasks: [], affectedGroups: [] }}
        groupAdjustments={[{ partNum: 1, beforeGroupCount: 1, afterGroupCount: 2, affectedSceneIds: ["EP01_SC03", "EP01_SC04"], summary: "EP01 已自动调整 2 个 SC 的 GROUP 边界，分组数 1 → 2。" }]}
        pick={zh}
        onGenerate={onGenerate}
        onDismiss={() => {}}
      />,
    );
    expect(screen.getByText("SC03、SC04")).toBeTruthy();
    expect(screen.getByText("本次只需调整 GROUP，无需额外合成角色参考视频。")).toBeTruthy();
    expect(screen.getByTestId("pre-generation-status").textContent).toBe("GROUP 已按参考素材上限自动优化，可以继续生成视频。");
    fireEvent.click(screen.getByTestId("pre-generation-generate"));
    expect(onGenerate).toHaveBeenCalledTimes(1);
  });

  it("the builds are a run of the section: they go on when the dialog is left, show as they stand on return, and Cancel stops them", async () => {
    const releases: (() => void)[] = [];
    const media = {
      createReferenceVideoFromImageAndAudio: vi.fn((_image: string, _audio: string, output: string) => new Promise<string>((resolve) => releases.push(() => resolve(output)))),
      extractFirstFrame: vi.fn(async (_video: string, image: string) => image),
    };
    const shown = preparation(["丙", "丁", "戊"]);
    const view = (
      <PreGenerationDialog open projectId="p3" sectionId="clips" project={{ projectPath: "/proj-run" }} preparation={shown} pick={zh} onGenerate={() => {}} onDismiss={() => {}} media={media} />
    );
    const first = render(view);
    await waitFor(() => expect(releases).toHaveLength(1));
    expect(isRunBusy({ projectId: "p3", sectionId: "clips", kind: LOCAL_BUILD_RUN })).toBe(true);
    first.unmount();
    releases[0]!();
    await waitFor(() => expect(releases).toHaveLength(2));

    // Shown again: the second build is running, the first is done, nothing was started twice.
    render(view);
    expect(screen.getByTestId("pre-generation-status").textContent).toBe("正在本地合成 2/3，不消耗积分。");
    expect(media.createReferenceVideoFromImageAndAudio).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole("button", { name: "完成当前项后取消" }));
    expect(screen.getByTestId("pre-generation-status").textContent).toBe("取消请求已收到；当前文件会安全完成，其余任务不会继续。");
    releases[1]!();
    await waitFor(() => expect(isRunBusy({ projectId: "p3", sectionId: "clips", kind: LOCAL_BUILD_RUN })).toBe(false));
    expect(screen.getByTestId("pre-generation-status").textContent).toBe("部分参考视频尚未完成，请重试后再生成视频。");
    expect(media.createReferenceVideoFromImageAndAudio).toHaveBeenCalledTimes(2);
  });
});
