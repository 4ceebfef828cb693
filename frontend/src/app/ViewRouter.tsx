import type { QueryClient } from "@tanstack/react-query";
import { lazy, Suspense, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { MediaToolsBootstrap } from "@/app/boot/MediaToolsBootstrap";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { authApi, type ProjectRecord } from "@/lib/api";
import { projectKeys } from "@/lib/query/keys";
import { prefetchProject } from "@/lib/query/projects";
import { Spinner } from "@/lib/ui/Spinner";
import { parseMediaItems } from "@/lib/windows/mediaItems";
import { isVideoPlayerPage, parseCurrentIndex, readRouteParams, type RouteParams } from "./routes";

// Each window loads only its own view: a player or preview window never loads the workspace.
// A view's code is fetched once: the boot preload and the lazy view share the same request.
function once<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () => {
    pending ??= load().catch((error: unknown) => {
      pending = null;
      throw error;
    });
    return pending;
  };
}

const loadProbeView = once(() => import("@/shell/ProbeView"));
const loadLoginPage = once(() => import("@/shell/login/LoginPage"));
const loadRechargePage = once(() => import("@/shell/recharge/RechargePage"));
const loadMainShell = once(() => import("@/app/main/MainShell"));
const loadCreditsDetailPage = once(() => import("@/shell/credits/CreditsDetailPage"));
const loadCustomerServicePage = once(() => import("@/shell/credits/CustomerServicePage"));
const loadMediaViews = once(() => import("@/shell/player/MediaViews"));
const loadWorkspaceRoute = once(() => import("./WorkspaceRoute"));

const ProbeView = lazy(() => loadProbeView().then((m) => ({ default: m.ProbeView })));
const LoginPage = lazy(() => loadLoginPage().then((m) => ({ default: m.LoginPage })));
const RechargePage = lazy(() => loadRechargePage().then((m) => ({ default: m.RechargePage })));
const MainShell = lazy(() => loadMainShell().then((m) => ({ default: m.MainShell })));
const CreditsDetailPage = lazy(() => loadCreditsDetailPage().then((m) => ({ default: m.CreditsDetailPage })));
const CustomerServicePage = lazy(() => loadCustomerServicePage().then((m) => ({ default: m.CustomerServicePage })));
const VideoPlayerView = lazy(() => loadMediaViews().then((m) => ({ default: m.VideoPlayerView })));
const ImagePreviewView = lazy(() => loadMediaViews().then((m) => ({ default: m.ImagePreviewView })));
const WorkspaceRoute = lazy(() => loadWorkspaceRoute().then((m) => ({ default: m.WorkspaceRoute })));

/**
 * Starts fetching the code of the view this window will most likely show, so the fetch runs
 * alongside the start-up check and the session check instead of after them. A window without a
 * view shows the projects when a session is saved and the sign-in otherwise; the saved-token check
 * reads only the local session file. A wrong guess costs one unused fetch, never a different view.
 */
export function preloadViewCode(params: RouteParams = readRouteParams()): void {
  const quiet = (load: () => Promise<unknown>) => void load().catch(() => undefined);
  const { view } = params;
  if (view === "probe") quiet(loadProbeView);
  else if (isVideoPlayerPage(params) || (view === "image-preview" && params.src)) quiet(loadMediaViews);
  else if (view === "workspace" && params.projectId) quiet(loadWorkspaceRoute);
  else if (view === "recharge") quiet(loadRechargePage);
  else if (view === "credits-detail") quiet(loadCreditsDetailPage);
  else if (view === "customer-service") quiet(loadCustomerServicePage);
  else {
    quiet(() =>
      authApi
        .validateToken()
        .catch(() => false)
        .then((signedIn): Promise<unknown> => (signedIn ? loadMainShell() : loadLoginPage())),
    );
  }
}

/**
 * Work a window's first view needs that can start before the session check ends: the workspace
 * window fetches its view's code and reads its project meanwhile, then its first section's code.
 */
export function preloadRoute(params: RouteParams, queryClient: QueryClient): void {
  if (params.view !== "workspace" || !params.projectId) return;
  const id = params.projectId;
  void Promise.all([loadWorkspaceRoute(), prefetchProject(queryClient, id)])
    .then(([route]) => {
      const project = queryClient.getQueryData<ProjectRecord | null>(projectKeys.detail(id));
      if (project) route.preloadFirstSection(project);
    })
    .catch(() => undefined);
}

function Loading() {
  return (
    <div className="flex min-h-screen items-center justify-center text-muted-foreground" data-view="loading">
      <Spinner />
    </div>
  );
}

function VideoPlayerRoute({ params }: { params: RouteParams }) {
  const { t } = useTranslation();
  return (
    <VideoPlayerView
      source={params.src ?? ""}
      title={params.title || t("projects.referenceVideo.playVideo")}
      localPath={params.localPath}
      resourceUrl={params.resourceUrl}
      playlistItems={parseMediaItems(params.playlist)}
      initialIndex={parseCurrentIndex(params.currentIndex)}
      autoAdvance={params.autoAdvance !== "false" && params.autoAdvance !== "0"}
    />
  );
}

export function ViewRouter({ params: given }: { params?: RouteParams }) {
  const params = useMemo(() => given ?? readRouteParams(), [given]);
  let route: ReactNode;
  if (params.view === "probe") route = <ProbeView />;
  else if (isVideoPlayerPage(params)) route = <VideoPlayerRoute params={params} />;
  else route = <AuthGate params={params} />;
  return <Suspense fallback={<Loading />}>{route}</Suspense>;
}

function SessionChecking() {
  const { t } = useTranslation();
  return (
    <div className="flex min-h-screen items-center justify-center gap-3 text-sm text-muted-foreground" data-view="checking">
      <Spinner />
      <span>{t("app.authChecking")}</span>
    </div>
  );
}

/**
 * The window's first session check waits inside the same loading boundary as the view's code, so
 * the first render already shows that boundary's fallback (the check, then the spinner) and the
 * view appears once both are ready. React reveals a boundary's content no sooner than 300 ms after
 * a fallback last appeared; with the check outside the boundary, that wait began only once the
 * check had ended.
 */
export function AuthGate({ params }: { params: RouteParams }) {
  const auth = useLumetraAuth();
  const [AfterFirstCheck] = useState(() =>
    lazy(() => Promise.resolve(auth.firstCheck).then(() => ({ default: SignedInRoute }))),
  );
  return (
    <Suspense fallback={auth.authStatus === "checking" ? <SessionChecking /> : <Loading />}>
      <AfterFirstCheck params={params} />
    </Suspense>
  );
}

function SignedInRoute({ params }: { params: RouteParams }) {
  const auth = useLumetraAuth();
  // Later checks (after another window signs in or out) show the check in place of the view.
  if (auth.authStatus === "checking") return <SessionChecking />;
  if (!auth.isAuthenticated) return <LoginPage />;
  const { view, projectId, src } = params;
  if (view === "workspace" && projectId) {
    return (
      <>
        <MediaToolsBootstrap enabled projectId={projectId} uiLanguage={auth.uiLanguage} />
        <WorkspaceRoute projectId={projectId} />
      </>
    );
  }
  if (view === "image-preview" && src) {
    return (
      <ImagePreviewView
        source={src}
        title={params.title}
        localPath={params.localPath}
        resourceUrl={params.resourceUrl}
        previewItems={parseMediaItems(params.playlist)}
        initialIndex={parseCurrentIndex(params.currentIndex)}
        galleryKey={params.galleryKey}
      />
    );
  }
  if (view === "recharge") return <RechargePage />;
  if (view === "credits-detail") return <CreditsDetailPage />;
  if (view === "customer-service") return <CustomerServicePage />;
  const mediaTools = view === null || view === "projects" || view === "workspace";
  return (
    <>
      <MediaToolsBootstrap enabled={mediaTools} uiLanguage={auth.uiLanguage} />
      <MainShell />
    </>
  );
}
