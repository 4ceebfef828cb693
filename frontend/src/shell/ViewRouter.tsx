import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { MediaToolsBootstrap } from "./boot/MediaToolsBootstrap";
import { useLumetraAuth } from "./auth/LumetraAuthProvider";
import { ProbeView } from "./ProbeView";
import { Spinner } from "./ui";
import { LoginPage } from "./login/LoginPage";
import { RechargePage } from "./recharge/RechargePage";
import { MainShell } from "./main/MainShell";
import { CreditsDetailPage } from "./credits/CreditsDetailPage";
import { CustomerServicePage } from "./credits/CustomerServicePage";
import { ImagePreviewView, VideoPlayerView } from "./player/MediaViews";
import { WorkspaceView } from "./views/StandInViews";
import { isVideoPlayerPage, parseCurrentIndex, parseMediaItems, readRouteParams, type RouteParams } from "./windows/routes";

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
  if (params.view === "probe") return <ProbeView />;
  if (isVideoPlayerPage(params)) return <VideoPlayerRoute params={params} />;
  return <AuthGate params={params} />;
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
        <WorkspaceView projectId={projectId} />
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
