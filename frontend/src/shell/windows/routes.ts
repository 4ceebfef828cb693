export type ViewName =
  | "projects"
  | "workspace"
  | "video-player"
  | "image-preview"
  | "customer-service"
  | "credits-detail"
  | "recharge"
  | "probe";

export interface MediaItem {
  source: string;
  title: string | null;
  localPath: string | null;
  resourceUrl: string | null;
}

export interface RouteParams {
  view: string | null;
  projectId: string | null;
  src: string | null;
  title: string | null;
  localPath: string | null;
  resourceUrl: string | null;
  playlist: string | null;
  currentIndex: string | null;
  autoAdvance: string | null;
  galleryKey: string | null;
}

export function readRouteParams(search: string = window.location.search): RouteParams {
  const params = new URLSearchParams(search);
  const get = (key: string) => params.get(key);
  return {
    view: get("view"),
    projectId: get("projectId"),
    src: get("src"),
    title: get("title"),
    localPath: get("localPath"),
    resourceUrl: get("resourceUrl"),
    playlist: get("playlist"),
    currentIndex: get("currentIndex"),
    autoAdvance: get("autoAdvance"),
    galleryKey: get("galleryKey"),
  };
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

export function parseCurrentIndex(value: string | null | undefined): number {
  const n = Number.parseInt(value ?? "", 10);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function isVideoPlayerPage(params: RouteParams): boolean {
  return params.view === "video-player" && (params.src ?? "").trim() !== "";
}
