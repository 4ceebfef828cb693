function nonBlank(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

function firstPresent(record: Record<string, unknown>): unknown {
  for (const key of ["message", "error", "detail"]) {
    if (record[key] !== undefined && record[key] !== null) return record[key];
  }
  return undefined;
}

/** Readable text of any failure value: host rejections are plain strings. */
export function errorText(value: unknown): string {
  if (value === null || value === undefined || value === "") return "";
  if (typeof value === "string") return value;
  if (value instanceof Error && nonBlank(value.message)) return value.message;
  if (typeof value === "object") {
    const record = value as Record<string, unknown>;
    const first = firstPresent(record);
    if (nonBlank(first)) return first;
    const payload = record.payload;
    if (nonBlank(payload)) return payload;
    if (payload && typeof payload === "object") {
      const inner = firstPresent(payload as Record<string, unknown>);
      if (nonBlank(inner)) return inner;
    }
  }
  return "";
}

/**
 * The reason of a failure whose text may already begin with one of the given prefixes
 * ("prefix: reason" or "prefix：reason"), so that a message adding its own prefix shows it once.
 */
export function reasonAfter(text: string, prefixes: readonly string[]): string {
  const trimmed = text.trim();
  for (const prefix of prefixes) {
    if (!prefix || !trimmed.startsWith(prefix)) continue;
    const rest = trimmed.slice(prefix.length);
    const match = /^\s*[:：]\s*/.exec(rest);
    if (match) return rest.slice(match[0].length);
    if (rest === "") return "";
  }
  return trimmed;
}
