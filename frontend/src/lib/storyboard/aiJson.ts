// Reads the JSON out of a model's storyboard reply. Unlike the asset library's reader it has
// no fallback to a bare list: storyboard replies are objects, and a stray "[...]" in the prose
// must not be taken for one.
import { pair } from "@/i18n";

export const AI_EMPTY_REPLY = "AI 未返回有效内容";
export const AI_INVALID_JSON = "AI 返回内容不是有效 JSON";
const AI_EMPTY_REPLY_EN = "AI returned no valid content";
const AI_INVALID_JSON_EN = "AI returned invalid JSON";

const FENCED_BLOCK = /```(?:json)?([\s\S]*?)```/i;

export function readStoryboardAiJson(reply: unknown): unknown {
  const text = String(reply ?? "").trim();
  if (!text) throw new Error(pair(AI_EMPTY_REPLY, AI_EMPTY_REPLY_EN));
  const fenced = FENCED_BLOCK.exec(text);
  const source = fenced ? fenced[1].trim() : text;
  try {
    return JSON.parse(source);
  } catch {
    const start = source.indexOf("{");
    const end = source.lastIndexOf("}");
    if (start < 0 || end <= start) throw new Error(pair(AI_INVALID_JSON, AI_INVALID_JSON_EN));
    return JSON.parse(source.slice(start, end + 1));
  }
}
