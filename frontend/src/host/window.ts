import { currentWindowLabel, invoke } from "./bridge";
import { listen, type UnlistenFn } from "./event";

export interface LogicalSize {
  width: number;
  height: number;
}

export interface WindowOptions {
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  resizable?: boolean;
  visible?: boolean;
  focus?: boolean;
}

export interface Monitor {
  name: string | null;
  size: LogicalSize;
  workArea: { position: { x: number; y: number }; size: LogicalSize };
  scaleFactor: number;
}

export const WINDOW_CREATED_EVENT = "lumetra://window-created";
export const WINDOW_ERROR_EVENT = "lumetra://window-error";
/** Sent by the host to a workspace window whose page listens, in place of closing it at once. */
export const CLOSE_REQUESTED_EVENT = "lumetra://close-requested";

/** Files dragged over or dropped on a window, sent by the host to that window's page. */
export const DRAG_DROP_EVENT = "lumetra://drag-drop";

export interface DragDropEvent {
  type: "over" | "drop" | "leave";
  /** Logical pixels from the window's top left. */
  position: { x: number; y: number };
  paths: string[];
}

export interface CloseRequestedEvent {
  /** The window stays open; the handler closes or destroys it itself when done. */
  preventDefault(): void;
  isPreventDefault(): boolean;
}

type CreationState =
  | { kind: "pending" }
  | { kind: "created" }
  | { kind: "error"; error: string };

/** A window addressed by its label; the host owns the real window. */
export class WebviewWindow {
  readonly label: string;
  private creation: CreationState = { kind: "created" };
  private createdCallbacks: Array<() => void> = [];
  private errorCallbacks: Array<(error: string) => void> = [];

  /**
   * With options, asks the host to create the window; its outcome arrives
   * through `once("created" | "error", ...)`.
   */
  constructor(label: string, options?: WindowOptions) {
    this.label = label;
    if (options) {
      this.creation = { kind: "pending" };
      void this.create(options);
    }
  }

  private async create(options: WindowOptions): Promise<void> {
    const unlisteners: UnlistenFn[] = [];
    const finish = (state: CreationState) => {
      if (this.creation.kind !== "pending") return;
      this.creation = state;
      unlisteners.forEach((u) => u());
      if (state.kind === "created") this.createdCallbacks.splice(0).forEach((cb) => cb());
      if (state.kind === "error") this.errorCallbacks.splice(0).forEach((cb) => cb(state.error));
      this.createdCallbacks = [];
      this.errorCallbacks = [];
    };
    try {
      unlisteners.push(
        await listen<{ label?: string }>(WINDOW_CREATED_EVENT, (e) => {
          if (e.payload?.label === this.label) finish({ kind: "created" });
        }),
      );
      unlisteners.push(
        await listen<{ label?: string; error?: unknown }>(WINDOW_ERROR_EVENT, (e) => {
          if (e.payload?.label === this.label) {
            finish({ kind: "error", error: String(e.payload.error ?? "unknown error") });
          }
        }),
      );
      await invoke("plugin:webview|create_webview_window", {
        options: { label: this.label, ...options },
      });
    } catch (error) {
      finish({ kind: "error", error: typeof error === "string" ? error : String(error) });
    }
  }

  once(event: "created", handler: () => void): void;
  once(event: "error", handler: (error: string) => void): void;
  once(event: "created" | "error", handler: ((error: string) => void) | (() => void)): void {
    const state = this.creation;
    if (event === "created") {
      if (state.kind === "created") queueMicrotask(() => (handler as () => void)());
      else if (state.kind === "pending") this.createdCallbacks.push(handler as () => void);
    } else if (state.kind === "error") {
      const error = state.error;
      queueMicrotask(() => (handler as (error: string) => void)(error));
    } else if (state.kind === "pending") {
      this.errorCallbacks.push(handler as (error: string) => void);
    }
  }

  /** Resolves once the host created the window; rejects with its error text. */
  created(): Promise<void> {
    return new Promise((resolve, reject) => {
      this.once("created", resolve);
      this.once("error", reject);
    });
  }

  static async getByLabel(label: string): Promise<WebviewWindow | null> {
    const labels = await getAllWindowLabels();
    return labels.includes(label) ? new WebviewWindow(label) : null;
  }

  private call<T = null>(command: string, extra: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...extra });
  }

  show() { return this.call("show"); }
  setFocus() { return this.call("set_focus"); }
  unminimize() { return this.call("unminimize"); }
  minimize() { return this.call("minimize"); }
  toggleMaximize() { return this.call("toggle_maximize"); }
  center() { return this.call("center"); }
  close() { return this.call("close"); }
  destroy() { return this.call("destroy"); }
  isVisible() { return this.call<boolean>("is_visible"); }
  isMinimized() { return this.call<boolean>("is_minimized"); }
  title() { return this.call<string>("title"); }
  setAlwaysOnTop(value: boolean) { return this.call("set_always_on_top", { value }); }
  setTitle(value: string) { return this.call("set_title", { value }); }
  setMinSize(value: LogicalSize | null) { return this.call("set_min_size", { value }); }
  setSize(value: LogicalSize) { return this.call("set_size", { value }); }
  innerSize() { return this.call<LogicalSize>("inner_size"); }
  currentMonitor() { return this.call<Monitor | null>("current_monitor"); }
  primaryMonitor() { return this.call<Monitor | null>("primary_monitor"); }

  /**
   * While registered, the host hands a close request of this window to the page instead of
   * closing it. Unless the handler calls `preventDefault`, the window is destroyed once the
   * handler has run.
   */
  async onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen<{ label?: string } | null>(CLOSE_REQUESTED_EVENT, (e) => {
      if (e.payload?.label && e.payload.label !== this.label) return;
      let prevented = false;
      const event: CloseRequestedEvent = {
        preventDefault: () => {
          prevented = true;
        },
        isPreventDefault: () => prevented,
      };
      void Promise.resolve()
        .then(() => handler(event))
        .catch((error) => console.error("[window] close handler failed", error))
        .then(() => {
          if (!prevented) return this.destroy();
        })
        .catch(() => undefined);
    });
  }

  /** Drag-and-drop of files on this window; resolves with the remover. */
  async onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
    return listen<(Partial<DragDropEvent> & { label?: string }) | null>(DRAG_DROP_EVENT, (e) => {
      const payload = e.payload;
      if (!payload || (payload.label && payload.label !== this.label)) return;
      if (payload.type !== "over" && payload.type !== "drop" && payload.type !== "leave") return;
      const x = Number(payload.position?.x);
      const y = Number(payload.position?.y);
      handler({
        type: payload.type,
        position: { x: Number.isFinite(x) ? x : 0, y: Number.isFinite(y) ? y : 0 },
        paths: Array.isArray(payload.paths) ? payload.paths.filter((p): p is string => typeof p === "string" && p !== "") : [],
      });
    });
  }

  /** The usable screen area around this window (work area, logical pixels). */
  async availableMonitorSize(): Promise<LogicalSize | null> {
    const monitor = (await this.currentMonitor().catch(() => null)) ?? (await this.primaryMonitor());
    return monitor?.workArea?.size ?? monitor?.size ?? null;
  }
}

export function getAllWindowLabels(): Promise<string[]> {
  return invoke<string[]>("plugin:window|get_all_windows");
}

export function getCurrentWindow(): WebviewWindow {
  return new WebviewWindow(currentWindowLabel());
}
