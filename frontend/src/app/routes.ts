// The query parameters a window is opened with, read once at start.
export type ViewName =
  | "projects"
  | "workspace"
  | "video-player"
  | "image-preview"
  | "customer-service"
  | "credits-detail"
  | "recharge"
  | "probe";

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

export function parseCurrentIndex(value: string | null | undefined): number {
  const n = Number.parseInt(value ?? "", 10);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function isVideoPlayerPage(params: RouteParams): boolean {
  return params.view === "video-player" && (params.src ?? "").trim() !== "";
}
