import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { MediaToolsBootstrap } from "@/app/boot/MediaToolsBootstrap";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { ProbeView } from "@/shell/ProbeView";
import { Spinner } from "@/lib/ui";
import { LoginPage } from "@/shell/login/LoginPage";
import { RechargePage } from "@/shell/recharge/RechargePage";
import { MainShell } from "@/app/main/MainShell";
import { CreditsDetailPage } from "@/shell/credits/CreditsDetailPage";
import { CustomerServicePage } from "@/shell/credits/CustomerServicePage";
import { ImagePreviewView, VideoPlayerView } from "@/shell/player/MediaViews";
import { WorkspaceView } from "@/shell/views/StandInViews";
import { parseMediaItems } from "@/lib/windows/mediaItems";
import { isVideoPlayerPage, parseCurrentIndex, readRouteParams, type RouteParams } from "./routes";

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
