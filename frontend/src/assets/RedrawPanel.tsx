// The asset steps of a redraw project: source and target assets step by step, or the one-click
// run of source assets, target assets, pictures and voices.
import { useState, useSyncExternalStore } from "react";
import type { LoadedAssets } from "@/lib/assets/load";
import { useSectionState } from "@/lib/windowMemory";
import { startRun, useRunBusy } from "@/lib/workspace/runs";
import { textOf, type AssetListKind } from "@/lib/assets/records";
import { Button, ConfirmDialog, Progress, TabList, toast } from "@/lib/ui";
import { Checkbox, Select } from "@/lib/forms";
import { designTargetAssets, extractSourceAssets, getExtractionState, subscribeExtractionState, type RedrawEnvironment, type RedrawSelection } from "./identify";
import { ta } from "./texts";

type StepState = "pending" | "running" | "success" | "error";
type StepId = "source" | "target" | "image" | "voice";
const STEPS: StepId[] = ["source", "target", "image", "voice"];
const STEP_TEXT: Record<StepId, string> = { source: "redraw.stepSource", target: "redraw.stepTarget", image: "redraw.stepImage", voice: "redraw.stepVoice" };
const IDLE_STEPS: Record<StepId, StepState> = { source: "pending", target: "pending", image: "pending", voice: "pending" };
// The one-click run belongs to the window, so leaving the section neither stops it nor shows it idle.
export const REDRAW_ONE_CLICK_RUN = "redraw-one-click";
const hasRecords = (p: LoadedAssets["payloads"] | null | undefined) => !!p && (p.characters.length > 0 || p.scenes.length > 0 || p.props.length > 0);

export interface RedrawPanelProps {
  projectId: string;
  env: RedrawEnvironment;
  stylePrompt: string;
  busy: boolean;
  picturesRunning: boolean;
  /** A full load; answers the loaded state or nothing. */
  load: () => Promise<LoadedAssets | null>;
  runImages: (loaded: LoadedAssets, skipExisting: boolean) => Promise<void>;
  runVoices: (loaded: LoadedAssets, skipExisting: boolean) => Promise<void>;
  children?: React.ReactNode;
}

export function RedrawPanel({ projectId, env, stylePrompt, busy, picturesRunning, load, runImages, runVoices, children }: RedrawPanelProps) {
  const sectionId = env.sectionId;
  const [mode, setMode] = useSectionState<"one-click" | "steps">(projectId, sectionId, "redraw-mode", "one-click");
  const [steps, setSteps] = useSectionState(projectId, sectionId, "redraw-one-click-steps", IDLE_STEPS);
  const running = useRunBusy(projectId, sectionId, REDRAW_ONE_CLICK_RUN);
  const [skipFinished, setSkipFinished] = useSectionState(projectId, sectionId, "redraw-skip-finished", true);
  const [sourceKind, setSourceKind] = useState<RedrawSelection>("all");
  const [targetKind, setTargetKind] = useState<RedrawSelection>("all");
  const [noStyle, setNoStyle] = useState(false);
  const extraction = useSyncExternalStore(subscribeExtractionState, () => getExtractionState(projectId));
  const extracting = !!extraction?.running;
  const kindOptions = [
    { value: "all", label: ta("redraw.kindAll") },
    ...(["character", "scene", "prop"] as const).map((kind) => ({ value: kind, label: ta(`kind.${kind}`) })),
  ];

  const set = (id: StepId, state: StepState) => setSteps((current) => ({ ...current, [id]: state }));

  const runOneClick = () => {
    if (running || busy || picturesRunning || extracting) return;
    void startRun({ projectId, sectionId, kind: REDRAW_ONE_CLICK_RUN }, () => oneClick(skipFinished));
  };

  const oneClick = async (skipFinished: boolean) => {
    setSteps(IDLE_STEPS);
    let loaded = await load();
    if (!stylePrompt.trim()) {
      setNoStyle(true);
      return;
    }
    if (!textOf(env.project?.redrawTarget)) {
      toast.warning(ta("redraw.needTarget"));
      set("target", "error");
      return;
    }
    set("source", "running");
    if (skipFinished && hasRecords(loaded?.sourcePayloads)) set("source", "success");
    else {
      await extractSourceAssets(env, "all");
      loaded = await load();
      const kinds = Object.values(getExtractionState(projectId)?.kinds ?? {});
      set("source", kinds.some((k) => k?.state === "error") ? "error" : "success");
    }
    set("target", "running");
    if (!(skipFinished && hasRecords(loaded?.payloads))) {
      await designTargetAssets(env, "all");
      loaded = await load();
    }
    if (!hasRecords(loaded?.payloads)) {
      set("target", "error");
      return;
    }
    set("target", "success");
    set("image", "running");
    try {
      await runImages(loaded!, skipFinished);
      loaded = (await load()) ?? loaded;
      set("image", "success");
    } catch {
      set("image", "error");
    }
    set("voice", "running");
    try {
      await runVoices(loaded!, skipFinished);
      await load();
      set("voice", "success");
    } catch {
      set("voice", "error");
    }
  };

  return (
    <div className="flex flex-col gap-3 rounded-lg border p-3 text-sm">
      <TabList
        value={mode}
        aria-label={ta("redraw.oneClick")}
        onChange={setMode}
        tabs={[
          { value: "one-click" as const, label: ta("redraw.oneClick") },
          { value: "steps" as const, label: ta("redraw.stepByStep") },
        ]}
      />
      {mode === "one-click" ? (
        <div className="flex flex-col gap-2">
          {STEPS.map((id) => (
            <div key={id} className="flex items-center gap-3" data-step={id} data-state={steps[id]}>
              <span className="w-28 shrink-0">{ta(STEP_TEXT[id])}</span>
              <Progress
                value={steps[id] === "pending" ? 0 : steps[id] === "running" ? 45 : 100}
                className={steps[id] === "running" ? "animate-pulse" : steps[id] === "error" ? "[&>div]:bg-destructive" : steps[id] === "success" ? "[&>div]:bg-blue-600" : undefined}
              />
            </div>
          ))}
          <div className="flex items-center gap-3">
            <label className="flex items-center gap-1">
              <Checkbox checked={skipFinished} onCheckedChange={(v) => setSkipFinished(v === true)} aria-label={ta("redraw.skipFinished")} />
              {ta("redraw.skipFinished")}
            </label>
            <Button size="sm" disabled={running || busy || picturesRunning || extracting} onClick={runOneClick}>
              {running ? ta("redraw.running") : ta("redraw.start")}
            </Button>
          </div>
        </div>
      ) : (
        <div className="flex flex-col gap-2">
          <div className="font-medium">{ta("redraw.assetStep")}</div>
          <p className="text-muted-foreground">{ta("redraw.assetStepHint")}</p>
          <div className="flex flex-wrap items-center gap-2">
            <div className="w-28">
              <Select aria-label={ta("redraw.stepSource")} value={sourceKind} options={kindOptions} onValueChange={(v) => setSourceKind(v as RedrawSelection)} />
            </div>
            <Button size="sm" disabled={busy || extracting} onClick={() => void extractSourceAssets(env, sourceKind).then(load)}>
              {ta("redraw.stepSource")}
            </Button>
            <div className="w-28">
              <Select aria-label={ta("redraw.stepTarget")} value={targetKind} options={kindOptions} onValueChange={(v) => setTargetKind(v as RedrawSelection)} />
            </div>
            <Button size="sm" disabled={busy || extracting} onClick={() => void designTargetAssets(env, targetKind).then(load)}>
              {targetKind === "all" ? ta("redraw.stepTarget") : ta("redraw.stepTargetKind", { kind: ta(`kind.${targetKind as AssetListKind}`) })}
            </Button>
          </div>
          {children}
        </div>
      )}
      <ConfirmDialog
        isOpen={noStyle}
        title={ta("redraw.noStyleTitle")}
        message={ta("redraw.noStyle")}
        showCancel={false}
        confirmText={ta("confirm.ok")}
        onConfirm={() => setNoStyle(false)}
        onCancel={() => setNoStyle(false)}
      />
    </div>
  );
}
