// The result pane of the chosen episode: its stages, the buttons to rerun one, and its source
// shots or the reason it failed.
import { useEffect, useRef, useState } from "react";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Button, Spinner, Tooltip, cn } from "@/lib/ui";
import { redrawFileStem, resultFiles, stageStates, type RedrawVideo, type ResultSets, type StageState } from "./redrawModel";
import { useRedrawRun } from "./runStore";
import { STAGE_COLOURS } from "./stageColours";
import { rt } from "./texts";

function errorTextFor(fileName: string, errors: Record<string, string>): string {
  const strip = (text: string, titles: string[]) => {
    for (const title of titles) {
      if (text.startsWith(title)) {
        const rest = text.slice(title.length).replace(/^[：:，,]/, "").trim();
        return rest || text;
      }
    }
    return text;
  };
  const asr = errors[`asr:${fileName}`];
  if (asr) return strip(asr, ["语音识别失败", "Speech recognition failed"]);
  const analysis = errors[`analysis:${fileName}`];
  if (analysis) return strip(analysis, ["视频分析失败", "Video analysis failed"]);
  return "";
}

export function ResultView({
  projectId,
  video,
  sets,
  busy,
  disabled,
  onAsr,
  onAnalyse,
}: {
  projectId: string;
  video: RedrawVideo | null;
  sets: ResultSets;
  busy: { preparing: boolean; importing: boolean };
  disabled: boolean;
  onAsr(v: RedrawVideo): void;
  onAnalyse(v: RedrawVideo): void;
}) {
  const run = useRedrawRun(projectId);
  const [shots, setShots] = useState<{ file: string; text: string | null; error: string | null; loading: boolean }>({ file: "", text: null, error: null, loading: false });
  const sourceShotFile = video ? resultFiles(video.fileName).sourceShot : "";
  const hasShots = video ? sets.sourceShot.has(`source_shot_${redrawFileStem(video.fileName)}.json`) : false;
  const readSeq = useRef(0);
  useEffect(() => {
    const seq = ++readSeq.current;
    if (!video || !hasShots) {
      setShots({ file: sourceShotFile, text: null, error: null, loading: false });
      return;
    }
    setShots({ file: sourceShotFile, text: null, error: null, loading: true });
    ProjectsApi.readProjectTextFile(projectId, sourceShotFile).then(
      (text) => {
        if (seq !== readSeq.current) return;
        let shown = text;
        try {
          shown = JSON.stringify(JSON.parse(text), null, 2);
        } catch {
          // shown as written
        }
        setShots({ file: sourceShotFile, text: shown, error: null, loading: false });
      },
      (error) => seq === readSeq.current && setShots({ file: sourceShotFile, text: null, error: errorText(error), loading: false }),
    );
  }, [projectId, video, hasShots, sourceShotFile]);

  if (!video) {
    return (
      <section className="flex flex-col items-center justify-center rounded-xl border border-border bg-card p-6 text-center text-sm text-muted-foreground">
        {(busy.preparing || busy.importing) && (
          <>
            <h3 className="font-semibold text-foreground">{rt("screen.processingTitle")}</h3>
            <p>{busy.preparing ? rt("screen.checking") : rt("screen.transcoding")}</p>
          </>
        )}
      </section>
    );
  }
  const stages = stageStates(video.fileName, run, sets);
  const recordedError = errorTextFor(video.fileName, run.taskErrors);
  const errorShown = recordedError || shots.error || "";
  const stageBusy = stages.asr === "running" || stages.analysis === "running" || disabled;
  const waiting = busy.preparing
    ? rt("screen.checking")
    : busy.importing
      ? rt("screen.transcoding")
      : stages.asr === "running"
        ? rt("analysis.waitAsr")
        : stages.analysis === "running"
          ? rt("analysis.waitUnderstanding")
          : shots.loading
            ? rt("analysis.loadingSourceShot")
            : "";
  const dot = (state: StageState, label: string) => (
    <span className={cn("flex items-center gap-1 text-xs", STAGE_COLOURS[state])} data-diagram-stage={label}>
      <span className={cn("inline-flex size-4 items-center justify-center rounded-full border-2", state === "success" ? "border-emerald-500 bg-emerald-500 text-white" : "border-current")}>
        {state === "success" ? "✓" : ""}
      </span>
      {label}
    </span>
  );
  return (
    <section className="flex min-h-0 flex-col rounded-xl border border-border bg-card" data-testid="redraw-result-view">
      <header className="flex flex-col gap-2 border-b border-border p-4">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <div>
            <h3 className="text-sm font-semibold">{rt("analysis.resultTitle", { episode: redrawFileStem(video.fileName) })}</h3>
            <p className="text-xs text-muted-foreground">{sourceShotFile}</p>
          </div>
          <div className="flex gap-2">
            <Button size="sm" variant="outline" disabled={stageBusy} onClick={() => onAsr(video)}>
              {rt("analysis.asrStage")}
            </Button>
            <Tooltip content={stages.asr === "success" ? undefined : rt("analysis.asrFirst")}>
              <span>
                <Button size="sm" variant="outline" disabled={stageBusy || stages.asr !== "success"} onClick={() => onAnalyse(video)}>
                  {rt("analysis.understandingStage")}
                </Button>
              </span>
            </Tooltip>
          </div>
        </div>
        <div className="flex items-center gap-2">
          <div className="flex flex-col gap-1">
            {dot(stages.asr, rt("analysis.asrStage"))}
            {dot(stages.analysis, rt("analysis.understandingStage"))}
          </div>
          <span className="text-muted-foreground">→</span>
          {dot(stages.sourceShot, rt("analysis.sourceShotStage"))}
        </div>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto p-4 text-sm">
        {waiting ? (
          <div className="py-8 text-center text-muted-foreground">
            <Spinner />
            <p className="mt-2">{waiting}</p>
            <p className="text-xs">{busy.preparing || busy.importing ? rt("screen.progressiveHint") : video.fileName}</p>
          </div>
        ) : errorShown ? (
          <div className="rounded-lg border border-destructive/40 bg-destructive/5 p-3" title={recordedError ? `${video.fileName}：${recordedError}` : undefined}>
            <h4 className="font-semibold text-destructive">{rt("analysis.failed")}</h4>
            <p className="mt-1 whitespace-pre-wrap text-xs">{errorShown}</p>
          </div>
        ) : shots.text !== null ? (
          <pre className="max-h-full overflow-auto rounded-lg bg-muted p-3 text-xs" data-testid="redraw-source-shots">{shots.text}</pre>
        ) : (
          <p className="py-8 text-center text-muted-foreground">{rt("analysis.noSourceShot")}</p>
        )}
      </div>
    </section>
  );
}
