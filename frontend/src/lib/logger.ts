import { invoke } from "@/host";

export type LogLevel = "trace" | "debug" | "info" | "warn" | "error";

const SENSITIVE_KEY = /authorization|token|password|secret|credential/i;
const MAX_DETAIL_CHARS = 50_000;

export function redact(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(redact);
  if (value !== null && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [key, inner] of Object.entries(value as Record<string, unknown>)) {
      out[key] = SENSITIVE_KEY.test(key) ? "[REDACTED]" : redact(inner);
    }
    return out;
  }
  return value;
}

/** The line sent to the log: the message, then the redacted details as compact JSON. */
export function formatLogMessage(message: string, details?: unknown): string {
  if (details === undefined) return message;
  let json: string;
  try {
    json = JSON.stringify(redact(details)) ?? String(details);
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    return `${message} [payload stringify failed: ${reason}]`;
  }
  if (json.length > MAX_DETAIL_CHARS) json = `${json.slice(0, MAX_DETAIL_CHARS)}...[TRUNCATED]`;
  return `${message} ${json}`;
}

async function send(level: LogLevel, message: string, details?: unknown, target = "frontend"): Promise<void> {
  let line: string;
  try {
    line = formatLogMessage(message, details);
  } catch {
    line = message;
  }
  try {
    await invoke("app_log", { level, message: line, target });
  } catch (failure) {
    const write = level === "error" ? console.error : console.log;
    write(`[${target}] ${message}`, details, failure);
  }
}

type LogMethod = (message: string, details?: unknown, target?: string) => Promise<void>;

export const frontendLogger: Record<LogLevel, LogMethod> = {
  trace: (m, d, t) => send("trace", m, d, t),
  debug: (m, d, t) => send("debug", m, d, t),
  info: (m, d, t) => send("info", m, d, t),
  warn: (m, d, t) => send("warn", m, d, t),
  error: (m, d, t) => send("error", m, d, t),
};
