// One episode of the list: its name, size, duration and stage states, with play and delete, or a
// drag handle while the order is edited.
import type { PointerEvent as ReactPointerEvent } from "react";
import { GripVertical, Play } from "lucide-react";
import { Button, cn } from "@/lib/ui";
import { deferredModule, menuStandInProps, useDeferredTrigger } from "@/lib/ui/deferred";
import { formatDuration, formatMegabytes, redrawFileStem, type RedrawVideo, type stageStates } from "./redrawModel";
import { MoreButton } from "./moreButton";
import { STAGE_COLOURS } from "./stageColours";
import { rt } from "./texts";

const STAGES = [
  ["asr", "analysis.asrStage"],
  ["analysis", "analysis.understandingStage"],
  ["sourceShot", "analysis.sourceShotStage"],
] as const;

// The card's menu loads at the member's first input in the window; a press before that opens it once loaded.
const moreMenu = deferredModule(() => import("./EpisodeMenu"));

function EpisodeMoreMenu({ deleteDisabled, onDelete }: { deleteDisabled: boolean; onDelete: () => void }) {
  const trigger = useDeferredTrigger(moreMenu, { opens: true });
  if (trigger.loaded) return <trigger.loaded.EpisodeMenu deleteDisabled={deleteDisabled} onDelete={onDelete} defaultOpen={trigger.pressed} />;
  return <MoreButton {...menuStandInProps(trigger)} />;
}

export function EpisodeCard(props: {
  video: RedrawVideo;
  stages: ReturnType<typeof stageStates>;
  selected: boolean;
  orderMode: boolean;
  dragged: boolean;
  /** Drop lines shown before and after the card while another is dragged. */
  lineBefore: boolean;
  lineAfter: boolean;
  deleteDisabled: boolean;
  cardRef(el: HTMLElement | null): void;
  onSelect(): void;
  onPointerDown(event: ReactPointerEvent<HTMLElement>): void;
  onPlay(): void;
  onDelete(): void;
}) {
  const { video, stages, selected, orderMode, dragged, lineBefore, lineAfter, deleteDisabled } = props;
  return (
    <div>
      {lineBefore && <div className="mb-1 h-0.5 rounded bg-blue-500" />}
      <article
        ref={props.cardRef}
        role="button"
        tabIndex={0}
        data-file-name={video.fileName}
        onClick={() => !orderMode && props.onSelect()}
        onKeyDown={(e) => {
          if (!orderMode && (e.key === "Enter" || e.key === " ")) {
            e.preventDefault();
            props.onSelect();
          }
        }}
        onPointerDown={props.onPointerDown}
        className={cn(
          "rounded-lg border bg-background p-3 text-left outline-none focus-visible:ring-2 focus-visible:ring-ring",
          selected && !orderMode ? "border-primary" : "border-border",
          dragged && "opacity-40",
          orderMode && "cursor-grab select-none",
        )}
      >
        <div className="flex items-center gap-2">
          {orderMode && <GripVertical className="size-4 text-muted-foreground" aria-hidden />}
          <span className="font-semibold">{redrawFileStem(video.fileName)}</span>
          <span className="min-w-0 flex-1 truncate text-xs text-muted-foreground" title={video.originalFileName}>
            {video.originalFileName}
          </span>
          {!orderMode && (
            <>
              <Button
                size="sm"
                variant="ghost"
                className="h-7 px-2"
                onClick={(e) => {
                  e.stopPropagation();
                  props.onPlay();
                }}
              >
                <Play className="size-3.5" aria-hidden />
                {rt("screen.play")}
              </Button>
              <EpisodeMoreMenu deleteDisabled={deleteDisabled} onDelete={props.onDelete} />
            </>
          )}
        </div>
        <div className="mt-1 flex gap-3 text-xs text-muted-foreground">
          <span>{formatMegabytes(video.fileSizeBytes)}</span>
          <span>{formatDuration(video.duration)}</span>
        </div>
        <ul className="mt-2 flex flex-col gap-0.5 text-xs">
          {STAGES.map(([key, stageKey]) => (
            <li key={key} className={STAGE_COLOURS[stages[key]]} data-stage={key} data-state={stages[key]}>
              {rt(`analysis.${stages[key]}`, { stage: rt(stageKey) })}
            </li>
          ))}
        </ul>
      </article>
      {lineAfter && <div className="mt-1 h-0.5 rounded bg-blue-500" />}
    </div>
  );
}
