import { isEnglish } from "./language";
import { MEDIA_TOOL_LABELS, STATUS_LABELS } from "./statusLabels";

function count(n: string, noun: string): string {
  return `${n} ${noun}${Number(n) === 1 ? "" : "s"}`;
}

function normalizeLabel(text: string): string {
  return text.replace(/[“”"\s，。：\-–—]/gu, "").trim();
}

function timeoutForm(text: string): string | null {
  const match = /^([\s\S]*?)任务超时(?:[:：][\s\S]*)?$/u.exec(text);
  if (!match) return null;
  const prefix = match[1].trim();
  if (!prefix) return "Task timed out";
  if (/[·•]$/u.test(prefix)) return `${prefix.replace(/\s*[·•]$/u, "").trim()} · Task timed out`;
  if (/[-–—]$/u.test(prefix)) return `${prefix.replace(/\s*[-–—]$/u, "").trim()} - Task timed out`;
  const cleaned = prefix.replace(/\s*[:：]$/u, "").trim();
  return cleaned ? `${cleaned}: Task timed out` : "Task timed out";
}

type Rewrite = [RegExp, string | ((...groups: string[]) => string)];

const N = "(\\d+)";
const S = "\\s*";
const re = (source: string) => new RegExp(source, "gu");
const counted = (noun: string, suffix = ""): ((m: string, n: string) => string) => (_m, n) => count(n, noun) + suffix;

const REWRITES: Rewrite[] = [
  [re(`视频片段生成完成，${N}${S}个场景未返回可下载的视频地址：(.+)$`), (_m, k, ids) => `Video clips finished; ${count(k, "shot")} returned no downloadable video address: ${ids.split("、").join(", ")}`],
  [re(`对口型视频生成完成，${N}${S}个场景未返回可下载的视频地址：(.+)$`), (_m, k, ids) => `Lip-sync finished; ${count(k, "shot")} returned no downloadable video address: ${ids.split("、").join(", ")}`],
  [re(`任务超时${S}(?:[:：]${S})?[A-Za-z0-9_-]*`), "Task timed out"],
  [re("任务已被用户取消"), "Task cancelled by user"],
  [re("扫描分镜、音频、视频和人脸数据"), "Scanning storyboard, audio, video, and face data"],
  [re("扫描 assets/env 与 assets/audios"), "Scanning assets/env and assets/audios"],
  [re("读取角色、音色库与已保存映射"), "Reading characters, voice library, and saved mappings"],
  [re("正在调用 voice_match 任务"), "Calling voice_match task"],
  [re("等待任务完成"), "Waiting for task completion"],
  [re(`正在设计${S}(EP\\d+)${S}服装`), (_m, id) => `Designing wardrobe for ${id}`],
  [re(`远端${S}(EP\\d+)${S}服装设计处理中`), (_m, id) => `Remote wardrobe design for ${id} in progress`],
  [re(`正在生成\\s+(.+?)${S}服装图`), (_m, x) => `Generating wardrobe image for ${x}`],
  [re(`远端\\s+(.+?)${S}服装图处理中`), (_m, x) => `Remote wardrobe image for ${x} in progress`],
  [re(`可生成${S}${N}${S}/${S}已生成${S}${N}`), (_m, a, b) => `ready ${a} / generated ${b}`],
  [re(`${N}${S}个${S}历史任务`), counted("historical task")],
  [re(`${N}${S}个${S}成功`), (_m, n) => `${n} succeeded`],
  [re(`${N}${S}个${S}失败`), (_m, n) => `${n} failed`],
  [re(`${N}${S}个${S}已完成`), (_m, n) => `${n} completed`],
  [re(`${N}${S}个${S}已生成`), (_m, n) => `${n} generated`],
  [re(`${N}${S}个${S}分组`), counted("group")],
  [re(`${N}${S}个${S}视频文件`), counted("video file")],
  [re(`${N}${S}集已合成`), counted("episode", " merged")],
  [re(`${N}${S}集`), counted("episode")],
  [re(`${N}${S}张封面`), counted("cover")],
  [re(`${N}${S}个角色`), counted("character")],
  [re(`${N}${S}个音色`), counted("voice")],
  [re(`${N}${S}个分镜`), counted("shot")],
  [re(`${N}${S}个场景`), counted("scene")],
  [re(`${N}${S}个道具`), counted("prop")],
  [re(`${N}${S}个换装`), counted("wardrobe")],
  [re(`分镜${S}${N}${S}个`), counted("shot")],
  [re(`待生成${S}${N}${S}个`), counted("item", " pending")],
  [re(`完成${S}${N}${S}/${S}${N}`), (_m, a, b) => `completed ${a}/${b}`],
  [re(`剧本分片${S}${N}`), counted("script part")],
  [re(`分镜文件${S}${N}`), counted("storyboard file")],
  [re(`角色${S}${N}`), counted("character")],
  [re(`音色${S}${N}`), counted("voice")],
  [re(`换装分片${S}${N}`), counted("wardrobe part")],
  [re(`场景${S}${N}`), counted("scene")],
  [re(`道具${S}${N}`), counted("prop")],
  [re(`换装${S}${N}`), counted("wardrobe")],
  [re(`图片${S}${N}`), counted("image")],
  [re(`视频${S}${N}`), counted("video")],
  [re(`音频${S}${N}`), counted("audio")],
  [re(`共${S}${N}${S}个分片`), counted("part", " total")],
  [re(`生成${S}${N}${S}个分片`), (_m, n) => `generated ${count(n, "part")}`],
  [re(`跳过${S}${N}${S}个已存在文件`), (_m, n) => `skipped ${count(n, "existing file")}`],
  [re(`已写入${S}${N}${S}个 wardrobe_part 文件`), (_m, n) => `wrote ${count(n, "wardrobe_part file")}`],
  [re(`已处理${S}${N}${S}张`), (_m, n) => `processed ${count(n, "image")}`],
  [re("个场景"), " scenes"],
  [re("个分片"), " parts"],
  [re("个角色"), " characters"],
  [re("个音色"), " voices"],
  [re("缺少音频文件，无法生成视频"), "is missing an audio file and cannot generate video"],
  [re("未找到可处理的剧本分片，请先完成剧本导入"), "No script part files found. Import the script first."],
  [re("项目不存在或已被删除"), "Project does not exist or has been deleted"],
  [re("项目不存在或已删除"), "Project does not exist or has been deleted"],
  [re("模型未返回内容"), "Model returned no content"],
  [re("未发现有效的匹配结果"), "No valid match results found"],
  [re("AI 未返回有效内容"), "AI returned no valid content"],
  [re("AI 返回内容不是有效 JSON"), "AI returned invalid JSON"],
  [/^正在生成\s+([\s\S]+)$/u, (_m, x) => `Generating ${x}`],
  [re("｜"), " | "],
  [re("："), ": "],
  [re("，"), ", "],
  [re("\\s{2,}"), " "],
];

/** The English rendering of a Chinese workspace status text; other languages get it unchanged. */
export function translateStatusText(text: string, language: string | null | undefined): string {
  if (!text || !isEnglish(language)) return text;
  const key = normalizeLabel(text);
  const label = STATUS_LABELS.get(text) ?? STATUS_LABELS.get(key) ?? MEDIA_TOOL_LABELS.get(text) ?? MEDIA_TOOL_LABELS.get(key);
  if (label !== undefined) return label;
  const timeout = timeoutForm(text);
  if (timeout !== null) return timeout;
  let result = text;
  for (const [pattern, replacement] of REWRITES) {
    result = result.replace(pattern, replacement as never);
  }
  return result.trim();
}
