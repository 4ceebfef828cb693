// The page side of the host bridge. The desktop host injects `window.__LUMETRA__`
// at document start; everything the front end asks of the host goes through it.

export type InvokeArgs = Record<string, unknown>;

export interface LumetraBridge {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  metadata: {
    currentWindow: { label: string };
    app: { name: string; version: string };
    /** Base address of the host's loopback media server ("" when it did not start). */
    mediaBaseUrl?: string;
  };
}

declare global {
  interface Window {
    __LUMETRA__?: LumetraBridge;
    __lumetra_event?: (event: string, payload: unknown) => void;
  }
}

export const BRIDGE_MISSING_TEXT =
  "Lumetra host bridge is not available: this page is not running inside the Lumetra Studio desktop app";

export function getBridge(): LumetraBridge | undefined {
  if (typeof window === "undefined") return undefined;
  return window.__LUMETRA__;
}

export function isHosted(): boolean {
  return getBridge() !== undefined;
}

/**
 * Calls a host command. Resolves with its JSON answer (null for none) and
 * rejects with the host's error text, a plain string, as the host gives it.
 */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const bridge = getBridge();
  if (!bridge) {
    return Promise.reject(`${BRIDGE_MISSING_TEXT} (command ${cmd})`);
  }
  try {
    return Promise.resolve(bridge.invoke(cmd, args)) as Promise<T>;
  } catch (error) {
    return Promise.reject(typeof error === "string" ? error : String(error));
  }
}

/** The label of the window this page runs in ("main" outside the host). */
export function currentWindowLabel(): string {
  return getBridge()?.metadata?.currentWindow?.label ?? "main";
}
