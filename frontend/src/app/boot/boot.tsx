import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { dialog, exit, invoke, listen } from "@/host";
import { i18n } from "@/i18n";
import { distributionProfile } from "@/lib/profile";
import { App, beginSessionCheck, createQueryClient } from "@/app/App";
import { preloadRoute, preloadViewCode } from "@/app/ViewRouter";
import { readRouteParams } from "@/app/routes";

interface InitErrorPayload {
  path?: string | null;
  error?: string | null;
}

let fatalShown = false;

/** The blocking start-up failure: tell the member, then end with code 1. */
export async function showFatalConfigDialog(payload: InitErrorPayload | null | undefined): Promise<void> {
  if (fatalShown) return;
  fatalShown = true;
  const message = i18n.t("errors.configLoadFailedMessage", {
    path: payload?.path || "~/.lumetra/config.json",
    detail: payload?.error || "Unknown error",
  });
  try {
    await dialog.message(message, { title: i18n.t("errors.configLoadFailedTitle"), kind: "error" });
  } finally {
    await exit(1);
  }
}

function isMacPlatform(): boolean {
  const agent = navigator.userAgent ?? "";
  const platform = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData?.platform ?? navigator.platform ?? "";
  return /mac/i.test(agent) || /mac/i.test(platform);
}

function hasInitError(value: unknown): value is InitErrorPayload {
  if (!value || typeof value !== "object") return false;
  const { path, error } = value as InitErrorPayload;
  return (typeof path === "string" && path !== "") || (typeof error === "string" && error !== "");
}

/** Starts the page: document set-up, the start-up error check, then the view tree. */
export async function boot(container: HTMLElement): Promise<"rendered" | "fatal"> {
  fatalShown = false;
  document.title = distributionProfile.productName;
  if (isMacPlatform()) document.body.classList.add("is-mac");
  listen<InitErrorPayload>("configLoadError", (event) => void showFatalConfigDialog(event.payload)).catch(() => undefined);
  const params = readRouteParams();
  preloadViewCode(params);
  try {
    const initError = await invoke<InitErrorPayload | null>("get_init_error");
    if (hasInitError(initError)) {
      void showFatalConfigDialog(initError);
      return "fatal";
    }
  } catch {
    // Without the start-up status the page still starts.
  }
  // The route's own reads (a workspace's project) start beside the session check, not after the first render.
  const queryClient = createQueryClient();
  beginSessionCheck(params);
  preloadRoute(params, queryClient);
  createRoot(container).render(
    <StrictMode>
      <App params={params} queryClient={queryClient} />
    </StrictMode>,
  );
  return "rendered";
}
