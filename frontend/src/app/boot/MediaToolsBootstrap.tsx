import { useEffect, useRef } from "react";
import { toast } from "@/lib/ui/toaster";
import { i18n } from "@/i18n";
import { resourceApi, RESOURCE_PROGRESS_EVENT, type ResourceProgressEvent } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { useHostEvent } from "@/lib/query/useHostEvent";
import { publishWorkspaceStatus } from "@/lib/workspaceStatus";

type Phase = ResourceProgressEvent["phase"];

interface Report {
  phase: Phase;
  progress: number;
  message: string;
}

const TASK_KEY = "media-resource-bootstrap";

function publish(projectId: string | null | undefined, report: Report): void {
  if (!projectId) return;
  const progress = Math.min(100, Math.max(0, Number(report.progress) || 0));
  publishWorkspaceStatus({
    projectId,
    sectionId: "workspace",
    taskKey: TASK_KEY,
    state: report.phase === "done" ? "success" : report.phase === "error" ? "error" : "running",
    source: "媒体资源",
    message: report.message,
    detail: `TaskNo: ${TASK_KEY} · ${report.phase} · ${report.progress}%`,
    progress: { completed: progress, total: 100 },
    timestamp: Date.now(),
  });
}

/** Passes the first report, phase changes, terminal phases and steps of 10 points or more. */
export function createProgressThrottle(): (event: ResourceProgressEvent) => boolean {
  let last: ResourceProgressEvent | null = null;
  return (event) => {
    const pass =
      last === null ||
      event.phase !== last.phase ||
      event.phase === "done" ||
      event.phase === "error" ||
      Math.abs(event.progress - last.progress) >= 10;
    if (pass) last = event;
    return pass;
  };
}

/** Makes sure the local media tools are present; renders nothing. */
export function MediaToolsBootstrap({ enabled, projectId, uiLanguage }: { enabled: boolean; projectId?: string | null; uiLanguage?: string }) {
  // Progress goes to the check that is running, if any.
  const progress = useRef<((event: ResourceProgressEvent) => void) | null>(null);
  const listening = useHostEvent<ResourceProgressEvent>(enabled ? RESOURCE_PROGRESS_EVENT : null, (event) => progress.current?.(event.payload));
  useEffect(() => {
    if (!enabled || !listening) return;
    let active = true;
    const report = (r: Report) => {
      if (active) publish(projectId, r);
    };
    void (async () => {
      try {
        report({ phase: "checking", progress: 0, message: "正在检查本地媒体工具" });
        const status = await resourceApi.getStatus(uiLanguage);
        if (!active) return;
        if (status?.ready) {
          report({ phase: "done", progress: 100, message: "本地媒体工具已就绪" });
          return;
        }
        const pass = createProgressThrottle();
        progress.current = (payload) => {
          if (payload && pass(payload)) report({ phase: payload.phase, progress: payload.progress, message: payload.message ?? "" });
        };
        await resourceApi.startBootstrap(uiLanguage);
        report({ phase: "done", progress: 100, message: "媒体资源检查完成" });
      } catch (error) {
        if (!active) return;
        const text = errorText(error);
        report({ phase: "error", progress: 100, message: text });
        toast.error(i18n.t("bootstrap.resourceLoadFailed", { defaultValue: "资源加载失败" }), { description: text });
      }
    })();
    return () => {
      active = false;
      progress.current = null;
    };
  }, [enabled, listening, projectId, uiLanguage]);
  return null;
}
