// What a member reads for a failed clip: platform blocks in plain words, with the request id.
import type { PickText } from "@/lib/storyboard";

const REQUEST_ID = /request id:\s*([A-Za-z0-9]+)/i;

export function failureUserText(message: unknown, pick: PickText): string {
  const text = String(message ?? "").trim();
  if (!text) return pick("视频生成失败", "Video generation failed");
  const id = REQUEST_ID.exec(text)?.[1];
  const suffix = id ? pick(` 请求 ID：${id}`, ` Request ID: ${id}`) : "";
  if (text.includes("OutputVideoSensitiveContentDetected.PolicyViolation") || text.includes("copyright restrictions")) {
    return pick("输出视频可能触发版权限制，任务已被平台拦截。", "The output video may trigger copyright restrictions, so the platform blocked the task.") + suffix;
  }
  if (text.includes("OutputVideoSensitiveContentDetected") || text.includes("sensitive information")) {
    return pick("输出视频可能包含敏感信息，任务已被平台拦截。", "The output video may contain sensitive information, so the platform blocked the task.") + suffix;
  }
  if (text.includes("PolicyViolation")) {
    return pick("内容触发平台策略限制，任务已被平台拦截。", "The content triggered platform policy limits, so the platform blocked the task.") + suffix;
  }
  return text;
}
