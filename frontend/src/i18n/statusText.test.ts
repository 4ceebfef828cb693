import { describe, expect, it } from "vitest";
import { STATUS_LABELS } from "./statusLabels";
import { translateStatusText } from "./statusText";

describe("translateStatusText", () => {
  it.each([
    ["角色 3", "3 characters"],
    ["1 个音色", "1 voice"],
    ["2 个音色", "2 voices"],
    ["资产生成", "Assets"],
    ["“资产 生成”", "Assets"],
    ["分镜生成 · 任务超时：task_42", "分镜生成 · Task timed out"],
    ["分镜生成 - 任务超时", "分镜生成 - Task timed out"],
    ["分镜生成：任务超时", "分镜生成: Task timed out"],
    ["任务超时", "Task timed out"],
    ["等待任务完成，任务超时abc", "Waiting for task completion, Task timed out"],
    ["任务已被用户取消", "Task cancelled by user"],
    ["对口型视频生成完成，1 个场景未返回可下载的视频地址：EP01_SC03", "Lip-sync finished; 1 shot returned no downloadable video address: EP01_SC03"],
    ["视频片段生成完成，2 个场景未返回可下载的视频地址：EP01_SC01、EP01_SC02", "Video clips finished; 2 shots returned no downloadable video address: EP01_SC01, EP01_SC02"],
    ["正在设计EP02服装", "Designing wardrobe for EP02"],
    ["远端 EP3 服装设计处理中", "Remote wardrobe design for EP3 in progress"],
    ["正在生成 张三 服装图", "Generating wardrobe image for 张三"],
    ["可生成 3 / 已生成 1", "ready 3 / generated 1"],
    ["3 个历史任务", "3 historical tasks"],
    ["成功 2 个，失败 1 个", "成功 2 个, 失败 1 个"],
    ["2 个成功，1 个失败", "2 succeeded, 1 failed"],
    ["2 个视频文件", "2 video files"],
    ["3集已合成", "3 episodes merged"],
    ["1集", "1 episode"],
    ["分镜 5 个，待生成 2 个", "5 shots, 2 items pending"],
    ["完成 3/4", "completed 3/4"],
    ["剧本分片 1 ｜ 分镜文件 2", "1 script part | 2 storyboard files"],
    ["换装分片 2", "2 wardrobe parts"],
    ["共 4 个分片", "4 parts total"],
    ["跳过 1 个已存在文件", "skipped 1 existing file"],
    ["已写入 2 个 wardrobe_part 文件", "wrote 2 wardrobe_part files"],
    ["已处理 3 张", "processed 3 images"],
    ["多个场景", "多 scenes"],
    ["张三缺少音频文件，无法生成视频", "张三is missing an audio file and cannot generate video"],
    ["正在生成 封面", "Generating 封面"],
    ["项目不存在或已被删除", "Project does not exist or has been deleted"],
    ["未知状态：  完成", "未知状态: 完成"],
  ])("%s → %s", (input, expected) => {
    expect(translateStatusText(input, "en-US")).toBe(expected);
  });

  it("leaves the text unchanged in a Chinese UI and for empty text", () => {
    expect(translateStatusText("角色 3", "zh-CN")).toBe("角色 3");
    expect(translateStatusText("资产生成", "zh")).toBe("资产生成");
    expect(translateStatusText("", "en-US")).toBe("");
    expect(translateStatusText("角色 3", "EN")).toBe("3 characters");
  });

  it.each([
    ["媒体资源", "Media Resources"],
    ["正在检查本地媒体工具", "Checking local media tools"],
    ["本地媒体工具已就绪", "Local media tools are ready"],
    ["媒体资源检查完成", "Media resource check completed"],
  ])("renders the media-tool check's text %s in English and keeps it in Chinese", (input, expected) => {
    expect(translateStatusText(input, "en-US")).toBe(expected);
    expect(translateStatusText(input, "zh-CN")).toBe(input);
  });

  it("carries the full label map", () => {
    expect(STATUS_LABELS.size).toBe(128);
    expect(translateStatusText("后端任务编号已更新", "en")).toBe("Backend task number updated");
  });
});
