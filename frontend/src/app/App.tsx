import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { distributionProfile } from "@/lib/profile";
import { UiLanguageProvider } from "@/i18n/UiLanguageProvider";
import { LumetraAuthProvider } from "@/lib/auth/LumetraAuthProvider";
import { ThemeProvider } from "@/lib/theme/ThemeProvider";
import { Toaster } from "@/lib/ui/toaster";
import { UpdateProvider } from "@/shell/update/UpdateProvider";
import { preloadRoute, ViewRouter } from "./ViewRouter";
import { isVideoPlayerPage, readRouteParams, type RouteParams } from "./routes";

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: 1, refetchOnWindowFocus: true, staleTime: 0 },
      mutations: { retry: false },
    },
  });
}

function SignedInShell({ children }: { children: ReactNode }) {
  return (
    <LumetraAuthProvider>
      <UpdateProvider>{children}</UpdateProvider>
    </LumetraAuthProvider>
  );
}

export function App({ params: given }: { params?: RouteParams }) {
  const [queryClient] = useState(createQueryClient);
  const [params] = useState(() => given ?? readRouteParams());
  useEffect(() => preloadRoute(params, queryClient), [params, queryClient]);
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
          {isVideoPlayerPage(params) || params.view === "probe" ? content : <SignedInShell>{content}</SignedInShell>}
        </ThemeProvider>
      </UiLanguageProvider>
    </QueryClientProvider>
  );
}
