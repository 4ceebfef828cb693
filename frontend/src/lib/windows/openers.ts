import { convertFileSrc, emitTo, listen, WebviewWindow, type WindowOptions } from "@/host";
import { i18n, isEnglish } from "@/i18n";
import { toast } from "@/lib/ui";
import type { MediaItem } from "./mediaItems";

export const WORKSPACE_SIZE = { width: 1480, height: 980 };
export const WORKSPACE_MIN_SIZE = { width: 1400, height: 760 };

type SingleLabel = "customer-service" | "credits-detail" | "recharge";

interface WindowSpec {
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  resizable: boolean;
  titleKey: string;
  titleDefault: string;
  failedKey: string;
  failedDefault: string;
}

function singleWindowSpec(label: SingleLabel, english: boolean): WindowSpec {
  switch (label) {
    case "customer-service":
      return {
        ...(english ? { width: 420, height: 475, minWidth: 360, minHeight: 445 } : { width: 420, height: 600, minWidth: 360, minHeight: 520 }),
        resizable: false,
        titleKey: "projects.contactSupport",
        titleDefault: "联系客服",
        failedKey: "projects.supportWindowOpenFailed",
        failedDefault: "客服窗口打开失败：{{error}}",
      };
    case "credits-detail":
      return {
        width: 980,
        height: 760,
        minWidth: 820,
        minHeight: 620,
        resizable: true,
        titleKey: "projects.creditTransactionsWindowTitle",
        titleDefault: "积分消费记录",
        failedKey: "projects.creditTransactionsOpenFailed",
        failedDefault: "积分明细窗口打开失败：{{error}}",
      };
    case "recharge":
      return {
        ...(english ? { width: 860, height: 500, minWidth: 720, minHeight: 460 } : { width: 1400, height: 820, minWidth: 1060, minHeight: 700 }),
        resizable: true,
        titleKey: "projects.recharge.title",
        titleDefault: "充值",
        failedKey: "projects.recharge.openFailed",
        failedDefault: "充值窗口打开失败：{{error}}",
      };
  }
}

const ROUTE_KEYS = ["view", "projectId", "src", "title", "localPath", "resourceUrl", "playlist", "currentIndex", "autoAdvance", "galleryKey"];

/** This page's address with the route replaced by the given parameters. */
export function pageUrl(params: Record<string, string>): string {
  const url = new URL(window.location.href);
  for (const key of ROUTE_KEYS) url.searchParams.delete(key);
  for (const [key, value] of Object.entries(params)) url.searchParams.set(key, value);
  return url.toString();
}

const ignore = () => undefined;

/** Un-minimise, show, focus, and lift the window above the others; failures are ignored. */
export async function bringToFront(win: WebviewWindow): Promise<void> {
  await win.unminimize().catch(ignore);
  await win.show().catch(ignore);
  await win.setFocus().catch(ignore);
  await win.setAlwaysOnTop(true).catch(ignore);
  await win.setAlwaysOnTop(false).catch(ignore);
  await win.setFocus().catch(ignore);
}

async function showAndFocus(win: WebviewWindow): Promise<void> {
  await win.show().catch(ignore);
  await win.setFocus().catch(ignore);
}

const pendingOpens = new Map<string, Promise<void>>();

function once(label: string, open: () => Promise<void>): Promise<void> {
  const running = pendingOpens.get(label);
  if (running) return running;
  const operation = open().finally(() => {
    if (pendingOpens.get(label) === operation) pendingOpens.delete(label);
  });
  pendingOpens.set(label, operation);
  return operation;
}

function errorString(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

/** Creates a window; resolves after `onCreated`, or toasts the failure and rejects with the host's text. */
function createWindow(
  label: string,
  options: WindowOptions,
  onCreated: (win: WebviewWindow) => Promise<void>,
  failedText: (error: string) => string,
): Promise<void> {
  return new Promise((resolve, reject) => {
    const win = new WebviewWindow(label, { center: true, ...options });
    win.once("created", () => {
      void onCreated(win).then(() => resolve());
    });
    win.once("error", (error) => {
      const text = errorString(error);
      toast.error(failedText(text));
      reject(text);
    });
  });
}

function translate(key: string, fallback: string, options: Record<string, unknown> = {}, language?: string): string {
  const t = language ? i18n.getFixedT(isEnglish(language) ? "en" : "zh") : i18n.t.bind(i18n);
  return t(key, { defaultValue: fallback, ...options }) as string;
}

function openSingleWindow(label: SingleLabel): Promise<void> {
  return once(label, async () => {
    const existing = await WebviewWindow.getByLabel(label).catch(() => null);
    if (existing) {
      await showAndFocus(existing);
      return;
    }
    const spec = singleWindowSpec(label, isEnglish(i18n.language));
    await createWindow(
      label,
      {
        url: pageUrl({ view: label }),
        title: translate(spec.titleKey, spec.titleDefault),
        width: spec.width,
        height: spec.height,
        minWidth: spec.minWidth,
        minHeight: spec.minHeight,
        resizable: spec.resizable,
      },
      showAndFocus,
      (error) => translate(spec.failedKey, spec.failedDefault, { error }),
    );
  });
}

export const openCreditsDetailWindow = () => openSingleWindow("credits-detail");
export const openRechargeWindow = () => openSingleWindow("recharge");
export const openCustomerServiceWindow = () => openSingleWindow("customer-service");

export function workspaceWindowLabel(projectId: string): string {
  return `project-workspace-${projectId}`;
}

/** Opens the project's workspace window, or brings the open one to the front. */
export function openWorkspaceWindow(project: { id: string; projectName?: string | null }, uiLanguage?: string): Promise<void> {
  const label = workspaceWindowLabel(project.id);
  return once(label, async () => {
    const language = uiLanguage ?? i18n.language;
    const title = translate("projects.workspace.windowTitle", "项目工作台 - {{name}}", { name: project.projectName ?? "" }, language);
    const existing = await WebviewWindow.getByLabel(label).catch(() => null);
    if (existing) {
      await existing.setTitle(title).catch(ignore);
      await existing.setMinSize(WORKSPACE_MIN_SIZE).catch(ignore);
      await bringToFront(existing);
      return;
    }
    await createWindow(
      label,
      {
        url: pageUrl({ view: "workspace", projectId: project.id }),
        title,
        width: WORKSPACE_SIZE.width,
        height: WORKSPACE_SIZE.height,
        minWidth: WORKSPACE_MIN_SIZE.width,
        minHeight: WORKSPACE_MIN_SIZE.height,
        resizable: true,
      },
      bringToFront,
      (error) => translate("projects.workspaceOpenFailed", "工作台窗口打开失败：{{error}}", { error }, language),
    );
  });
}

export interface MediaOpenItem {
  source: string;
  isLocalFile?: boolean;
  title?: string | null;
  localPath?: string | null;
  resourceUrl?: string | null;
}

export interface MediaOpenRequest extends MediaOpenItem {
  currentIndex?: number;
}

function toMediaItem(item: MediaOpenItem): MediaItem {
  return {
    source: item.isLocalFile ? convertFileSrc(item.source) : item.source,
    title: item.title ?? null,
    localPath: item.localPath ?? null,
    resourceUrl: item.resourceUrl ?? null,
  };
}

function present(value: string | null | undefined): value is string {
  return typeof value === "string" && value !== "";
}

function resolveMedia(request: MediaOpenRequest, given: MediaOpenItem[] | undefined, clampToLast: boolean) {
  const items = (given ?? []).filter((item) => present(item?.source)).map(toMediaItem);
  let index = Math.max(0, Math.floor(Number(request.currentIndex ?? 0) || 0));
  if (clampToLast) index = Math.min(index, Math.max(0, items.length - 1));
  const current: MediaItem = present(request.source) ? toMediaItem(request) : { source: "", title: request.title ?? null, localPath: request.localPath ?? null, resourceUrl: request.resourceUrl ?? null };
  const chosen = items[index];
  if (chosen) {
    if (present(chosen.source)) current.source = chosen.source;
    if (present(chosen.title)) current.title = chosen.title;
    if (present(chosen.localPath)) current.localPath = chosen.localPath;
    if (present(chosen.resourceUrl)) current.resourceUrl = chosen.resourceUrl;
  }
  return { items, index, current };
}

function utf8Base64(text: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** A label-safe key that is the same for the same media. */
export function mediaWindowKey(media: { localPath?: string | null; resourceUrl?: string | null; source?: string | null }): string {
  const basis = (present(media.localPath) && media.localPath) || (present(media.resourceUrl) && media.resourceUrl) || media.source || "";
  return utf8Base64(basis).replace(/[^A-Za-z0-9_-]/g, "").slice(0, 48);
}

function routeFor(view: string, current: MediaItem): Record<string, string> {
  const params: Record<string, string> = { view, src: current.source };
  for (const key of ["title", "localPath", "resourceUrl"] as const) {
    const value = current[key];
    if (value && value.trim()) params[key] = value;
  }
  return params;
}

async function closeExisting(label: string): Promise<void> {
  const existing = await WebviewWindow.getByLabel(label).catch(() => null);
  if (existing) await existing.close().catch(ignore);
}

export const GALLERY_REQUEST_EVENT = "image-preview-gallery-request";
export const GALLERY_RESPONSE_EVENT = "image-preview-gallery-response";

const galleries = new Map<string, MediaItem[]>();
const galleryByLabel = new Map<string, string>();
let galleryListener: Promise<boolean> | null = null;

function ensureGalleryListener(): Promise<boolean> {
  if (!galleryListener) {
    galleryListener = listen<{ galleryKey?: string; targetLabel?: string }>(GALLERY_REQUEST_EVENT, (event) => {
      const { galleryKey, targetLabel } = event.payload ?? {};
      if (!galleryKey || !targetLabel) return;
      const items = galleries.get(galleryKey);
      if (items) void emitTo(targetLabel, GALLERY_RESPONSE_EVENT, { galleryKey, items }).catch(ignore);
    })
      .then(() => true)
      .catch(() => {
        galleryListener = null;
        return false;
      });
  }
  return galleryListener;
}

function forgetGallery(label: string): void {
  const key = galleryByLabel.get(label);
  if (key) galleries.delete(key);
  galleryByLabel.delete(label);
}

export interface ImagePreviewRequest extends MediaOpenRequest {
  previewItems?: MediaOpenItem[];
}

export async function openImagePreviewWindow(request: ImagePreviewRequest): Promise<void> {
  const { items, index, current } = resolveMedia(request, request.previewItems, true);
  const label = `image-preview-${mediaWindowKey(current)}`;
  await closeExisting(label);
  forgetGallery(label);
  let galleryKey: string | null = null;
  if (items.length >= 2 && (await ensureGalleryListener())) {
    galleryKey = `image-preview-gallery-${Date.now()}-${Math.random().toString(36).slice(2)}`;
    galleries.set(galleryKey, items);
    galleryByLabel.set(label, galleryKey);
  }
  const params = routeFor("image-preview", current);
  if (galleryKey) params.galleryKey = galleryKey;
  params.currentIndex = String(index);
  try {
    await createWindow(
      label,
      {
        url: pageUrl(params),
        title: translate("projects.imagePreview.windowTitle", "Lumetra 图片预览"),
        width: 1080,
        height: 680,
        minWidth: 320,
        minHeight: 180,
        resizable: true,
      },
      showAndFocus,
      (error) => translate("projects.imagePreview.openFailed", "图片预览窗口打开失败：{{error}}", { error }),
    );
  } catch (error) {
    forgetGallery(label);
    throw error;
  }
}

export interface VideoPlayerRequest extends MediaOpenRequest {
  playlistItems?: MediaOpenItem[];
  autoAdvance?: boolean;
}

export async function openVideoPlayerWindow(request: VideoPlayerRequest): Promise<void> {
  const { items, index, current } = resolveMedia(request, request.playlistItems, false);
  const label = `video-player-${mediaWindowKey(current)}`;
  await closeExisting(label);
  const params = routeFor("video-player", current);
  if (items.length > 1) params.playlist = JSON.stringify(items);
  params.currentIndex = String(index);
  if (request.autoAdvance === false) params.autoAdvance = "0";
  const title = current.title && current.title.trim() ? current.title : translate("projects.referenceVideo.playerWindowTitle", "Lumetra 视频播放器");
  await createWindow(
    label,
    { url: pageUrl(params), title, width: 1100, height: 760, minWidth: 720, minHeight: 480, resizable: true },
    showAndFocus,
    (error) => translate("projects.referenceVideo.playerOpenFailed", "播放器窗口打开失败：{{error}}", { error }),
  );
}
