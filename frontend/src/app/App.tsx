import { focusManager, QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { distributionProfile } from "@/lib/profile";
import { UiLanguageProvider } from "@/i18n/UiLanguageProvider";
import { LumetraAuthProvider } from "@/lib/auth/LumetraAuthProvider";
import { startSessionCheck } from "@/lib/auth/session";
import { ThemeProvider } from "@/lib/theme/ThemeProvider";
import { Toaster } from "@/lib/ui/toaster";
import { UpdateProvider } from "@/shell/update/UpdateProvider";
import { preloadRoute, ViewRouter } from "./ViewRouter";
import { isVideoPlayerPage, readRouteParams, type RouteParams } from "./routes";

// The query library counts a window as focused by page visibility only, but a member going from a
// workspace window back to the main window changes focus, not visibility: both count here, so
// "refetch on focus" reaches the other windows' work.
let focusHooked = false;
function hookWindowFocus(): void {
  if (focusHooked || typeof window === "undefined") return;
  focusHooked = true;
  focusManager.setEventListener((setFocused) => {
    const onFocus = () => setFocused(true);
    const onBlur = () => setFocused(false);
    const onVisibility = () => setFocused(document.visibilityState !== "hidden");
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  });
}

export function createQueryClient(): QueryClient {
  hookWindowFocus();
  return new QueryClient({
    defaultOptions: {
      queries: { retry: 1, refetchOnWindowFocus: true, staleTime: 0 },
      mutations: { retry: false },
    },
  });
}

const signedInWindow = (params: RouteParams) => !(isVideoPlayerPage(params) || params.view === "probe");

/** A window that shows the member's session starts checking it before its first render. */
export function beginSessionCheck(params: RouteParams = readRouteParams()): void {
  if (signedInWindow(params)) startSessionCheck();
}

function SignedInShell({ children }: { children: ReactNode }) {
  return (
    <LumetraAuthProvider>
      <UpdateProvider>{children}</UpdateProvider>
    </LumetraAuthProvider>
  );
}

/**
 * The window's view tree. Boot passes the query client it already started the route's reads with;
 * without one, the tree makes its own and starts those reads after its first render.
 */
export function App({ params: given, queryClient: givenClient }: { params?: RouteParams; queryClient?: QueryClient }) {
  const [queryClient] = useState(() => givenClient ?? createQueryClient());
  const [params] = useState(() => given ?? readRouteParams());
  const preloaded = !!givenClient;
  useEffect(() => {
    if (!preloaded) preloadRoute(params, queryClient);
  }, [params, queryClient, preloaded]);
  const content = (
    <>
      <ViewRouter params={params} />
      <Toaster />
    </>
  );
  return (
    <QueryClientProvider client={queryClient}>
      <UiLanguageProvider>
        <ThemeProvider defaultTheme="system" storageKey={distributionProfile.themeStorageKey}>
          {signedInWindow(params) ? <SignedInShell>{content}</SignedInShell> : content}
        </ThemeProvider>
      </UiLanguageProvider>
    </QueryClientProvider>
  );
}
