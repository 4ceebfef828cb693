import type { QueryClient } from "@tanstack/react-query";
import { lazy, Suspense, useMemo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { MediaToolsBootstrap } from "@/app/boot/MediaToolsBootstrap";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import type { ProjectRecord } from "@/lib/api";
import { projectKeys } from "@/lib/query/keys";
import { prefetchProject } from "@/lib/query/projects";
import { Spinner } from "@/lib/ui/Spinner";
import { parseMediaItems } from "@/lib/windows/mediaItems";
import { isVideoPlayerPage, parseCurrentIndex, readRouteParams, type RouteParams } from "./routes";

// Each window loads only its own view: a player or preview window never loads the workspace.
const ProbeView = lazy(() => import("@/shell/ProbeView").then((m) => ({ default: m.ProbeView })));
const LoginPage = lazy(() => import("@/shell/login/LoginPage").then((m) => ({ default: m.LoginPage })));
const RechargePage = lazy(() => import("@/shell/recharge/RechargePage").then((m) => ({ default: m.RechargePage })));
const MainShell = lazy(() => import("@/app/main/MainShell").then((m) => ({ default: m.MainShell })));
const CreditsDetailPage = lazy(() => import("@/shell/credits/CreditsDetailPage").then((m) => ({ default: m.CreditsDetailPage })));
const CustomerServicePage = lazy(() => import("@/shell/credits/CustomerServicePage").then((m) => ({ default: m.CustomerServicePage })));
const VideoPlayerView = lazy(() => import("@/shell/player/MediaViews").then((m) => ({ default: m.VideoPlayerView })));
const ImagePreviewView = lazy(() => import("@/shell/player/MediaViews").then((m) => ({ default: m.ImagePreviewView })));
const loadWorkspaceRoute = () => import("./WorkspaceRoute");
const WorkspaceRoute = lazy(() => loadWorkspaceRoute().then((m) => ({ default: m.WorkspaceRoute })));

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

export function AuthGate({ params }: { params: RouteParams }) {
  const { t } = useTranslation();
  const auth = useLumetraAuth();
  if (auth.authStatus === "checking") {
    return (
      <div className="flex min-h-screen items-center justify-center gap-3 text-sm text-muted-foreground" data-view="checking">
        <Spinner />
        <span>{t("app.authChecking")}</span>
      </div>
    );
  }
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
