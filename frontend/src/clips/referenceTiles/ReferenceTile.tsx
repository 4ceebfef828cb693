// A reference as a tile: its picture (a click opens the file), its labels, its voice and its mark.
import { useEffect, useRef, useState } from "react";
import { Pause, Volume2 } from "lucide-react";
import { convertMediaSrc } from "@/host";
import { useExclusiveAudio } from "@/lib/exclusiveAudio";
import { isHttpUrl } from "@/lib/paths";
import type { PickText } from "@/lib/storyboard";
import { cn } from "@/lib/ui";
import { kindLabel, subtypeLabel, type PlanDisplayItem } from "./displayItem";
import { openReference, opensOnClick, type ReferenceOpeners } from "./openReference";
import { ReferenceThumbnail } from "./ReferenceThumbnail";
import { releaseMediaElement } from "./releaseMedia";

function VoiceButton({ path, role, tooltip, pick }: { path: string; role: string; tooltip?: string; pick: PickText }) {
  const [on, setOn] = useState(false);
  // The audio element exists only once the voice is asked for, and lets go of its source when the tile goes.
  const [armed, setArmed] = useState(false);
  const playWhenArmed = useRef(false);
  const { audio, toggle } = useExclusiveAudio({ fromStart: true, onFail: () => setOn(false) });
  useEffect(() => {
    if (!armed) return undefined;
    const element = audio.current;
    if (playWhenArmed.current) {
      playWhenArmed.current = false;
      toggle();
    }
    return () => releaseMediaElement(element);
    // Runs once the element is mounted; toggle reads it through the ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [armed]);
  const click = () => {
    if (armed) {
      toggle();
      return;
    }
    playWhenArmed.current = true;
    setArmed(true);
  };
  const label = pick(`播放音色 ${role}`, `Play voice ${role}`);
  return (
    <>
      <button type="button" className="inline-flex max-w-full items-center gap-0.5 truncate text-[10px] text-primary hover:underline" onClick={click} title={tooltip ? `${label} (${tooltip})` : label} data-testid="reference-tile-voice" data-playing={on || undefined}>
        {on ? <Pause className="size-3 shrink-0" /> : <Volume2 className="size-3 shrink-0" />}
        <span className="truncate">{label}</span>
      </button>
      {armed ? <audio ref={audio} src={isHttpUrl(path) ? path : convertMediaSrc(path)} preload="none" onPlay={() => setOn(true)} onPause={() => setOn(false)} onEnded={() => setOn(false)} /> : null}
    </>
  );
}

export type ReferenceMark = "adopted" | "calculating" | "unadopted";

export interface ReferenceTileProps {
  item: PlanDisplayItem;
  pick: PickText;
  mark?: ReferenceMark;
  openers?: ReferenceOpeners;
}

export function ReferenceTile({ item, pick, mark, openers }: ReferenceTileProps) {
  const name = item.isRuntimeTailFrame && !item.path ? pick("上一个视频的尾帧", "Previous video's last frame") : item.name;
  const kind = item.info ? kindLabel(item.info.kind, pick) : item.isRuntimeTailFrame ? kindLabel("other", pick) : "";
  const subtype = item.info?.reference_subtype ? subtypeLabel(item.info.reference_subtype, pick) : "";
  const clickable = opensOnClick(item);
  const markText = mark === "adopted" ? pick("已采用", "Used") : mark === "calculating" ? pick("计算中", "Calculating") : mark === "unadopted" ? pick("未采用", "Not used") : "";
  return (
    <li className="flex w-20 shrink-0 flex-col items-center gap-0.5" title={name} data-testid="reference-tile" data-mark={mark} data-missing={item.missing || undefined}>
      <button type="button" className={cn("relative rounded", clickable ? "cursor-pointer hover:ring-2 hover:ring-primary/40" : "cursor-default")} disabled={!clickable} onClick={() => void openReference(item, pick, openers)} data-testid="reference-tile-open">
        <ReferenceThumbnail item={item} pick={pick} className={cn("size-16", mark === "unadopted" && "opacity-60")} />
        {markText ? (
          <span className={cn("absolute left-0.5 top-0.5 rounded px-1 text-[9px] leading-4", mark === "unadopted" ? "bg-muted-foreground/80 text-background" : mark === "calculating" ? "bg-muted text-muted-foreground" : "bg-primary text-primary-foreground")} data-testid="reference-tile-mark">
            {markText}
          </span>
        ) : null}
      </button>
      <span className="w-full truncate text-center text-[10px]">
        {kind ? `${kind} · ` : ""}
        <span data-member-content>{name}</span>
      </span>
      {subtype ? <span className="w-full break-words text-center text-[10px] leading-tight text-muted-foreground">{subtype}</span> : null}
      {item.voicePreviewPath ? <VoiceButton path={item.voicePreviewPath} role={item.voiceRoleName || item.name} tooltip={item.voicePreviewTooltip} pick={pick} /> : null}
    </li>
  );
}
