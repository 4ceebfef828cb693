// The media list a player or preview window is opened with, as the opener encodes it.
export interface MediaItem {
  source: string;
  title: string | null;
  localPath: string | null;
  resourceUrl: string | null;
}

/** Media items from JSON: entries without a text `source` are dropped, other non-text fields become null. */
export function parseMediaItems(text: string | null | undefined): MediaItem[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const textOrNull = (value: unknown) => (typeof value === "string" ? value : null);
  return parsed
    .filter((entry): entry is Record<string, unknown> => !!entry && typeof entry === "object" && typeof entry.source === "string")
    .map((entry) => ({
      source: entry.source as string,
      title: textOrNull(entry.title),
      localPath: textOrNull(entry.localPath),
      resourceUrl: textOrNull(entry.resourceUrl),
    }));
}
