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
