import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { MediaToolsBootstrap } from "./boot/MediaToolsBootstrap";
import { useLumetraAuth } from "./auth/LumetraAuthProvider";
import { ProbeView } from "./ProbeView";
import { Spinner } from "./ui";
import { LoginPage } from "./login/LoginPage";
import { RechargePage } from "./recharge/RechargePage";
import { MainShell } from "./main/MainShell";
import { SimpleView, WorkspaceView } from "./views/StandInViews";
import { isVideoPlayerPage, readRouteParams, type RouteParams } from "./windows/routes";

export function ViewRouter({ params: given }: { params?: RouteParams }) {
  const params = useMemo(() => given ?? readRouteParams(), [given]);
  if (params.view === "probe") return <ProbeView />;
  if (isVideoPlayerPage(params)) return <SimpleView view="video-player" />;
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
  if (view === "image-preview" && src) return <SimpleView view="image-preview" />;
  if (view === "recharge") return <RechargePage />;
  if (view === "customer-service" || view === "credits-detail") return <SimpleView view={view} />;
  const mediaTools = view === null || view === "projects" || view === "workspace";
  return (
    <>
      <MediaToolsBootstrap enabled={mediaTools} uiLanguage={auth.uiLanguage} />
      <MainShell />
    </>
  );
}
