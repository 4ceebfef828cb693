// The texts of chat tasks: the encoded message sent, the answer read back, an optimised prompt cleaned.
import type { TaskRecord } from "./taskService";

/** Base64 of the trimmed text's UTF-8 bytes. */
export function encodeChatMessage(content: string): string {
  const bytes = new TextEncoder().encode(String(content ?? "").trim());
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export const chatInput = (content: string) => ({ userMessage: encodeChatMessage(content), type: "chat" });

const CHAT_KEYS = ["response", "content", "text", "result", "output", "message"];

export function normalize_chat_text(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value.trim();
  if (Array.isArray(value)) {
    for (const item of value) {
      const normalised = normalize_chat_text(item);
      if (normalised) return normalised;
    }
    return JSON.stringify(value);
  }
  if (typeof value === "object") {
    const record = value as Record<string, unknown>;
    for (const key of [...CHAT_KEYS, "rawResponse", "data"]) {
      if (!(key in record)) continue;
      const normalised = normalize_chat_text(record[key]);
      if (normalised) return normalised;
    }
    return JSON.stringify(value);
  }
  return String(value).trim();
}

export function extract_chat_response(record: TaskRecord | null | undefined): string {
  if (!record) return "";
  const fromResult = normalize_chat_text(record.resultData);
  if (fromResult) return fromResult;
  for (const key of CHAT_KEYS) {
    const value = normalize_chat_text(record[key]);
    if (value) return value;
  }
  return "";
}

export function cleanOptimizedPrompt(answer: string): string {
  let value = answer.trim();
  const fenced = /```[A-Za-z0-9_-]*[^\S\r\n]*\r?\n?([\s\S]*?)```/.exec(value);
  if (fenced) value = fenced[1];
  value = value.trim();
  const label = /^(?:(?:优化后|改写后)的?)?(?:视频)?\s*(?:prompt|提示词|正文)\s*[:：]/i;
  value = value.replace(label, "").trimStart();
  value = value.replace(/^(?:优化结果|最终结果|输出内容)\s*[:：]/, "").trimStart();
  let lines = value.split(/\r?\n/).map((line) => line.replace(/\s+$/, ""));
  const dropBlank = () => {
    while (lines.length && !lines[0].trim()) lines = lines.slice(1);
  };
  dropBlank();
  const bareLabel = /^(?:(?:优化后|改写后)的?)?(?:视频)?\s*(?:prompt|提示词|正文|结果)$/i;
  while (lines.length && bareLabel.test(lines[0].trim())) {
    lines = lines.slice(1);
    dropBlank();
  }
  return lines.join("\n").trim();
}
