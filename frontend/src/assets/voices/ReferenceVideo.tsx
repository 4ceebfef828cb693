// A character's reference video: the card tile (thumbnail and play button) and the edit dialog's player.
import { Pause, Play, RotateCcw, Square } from "lucide-react";
import { useRef, useState } from "react";
import { convertFileSrc, convertMediaSrc } from "@/host";
import { Button } from "@/lib/ui";
import { tv } from "./texts";
import { formatClock } from "./VoicePlayer";

export interface ReferenceVideoTileProps {
  /** Absolute paths. */
  thumbnailPath?: string | null;
  videoPath: string;
  isLocal?: boolean;
  version?: number;
  onPlay: () => void;
}

export function ReferenceVideoTile({ thumbnailPath, isLocal, version, onPlay }: ReferenceVideoTileProps) {
  const label = tv(isLocal ? "localReference" : "uploadedReference");
  return (
    <button type="button" className="group relative block aspect-video w-full overflow-hidden rounded bg-muted" onClick={onPlay} aria-label={label} data-testid="reference-video-tile">
      {thumbnailPath ? <img src={`${convertFileSrc(thumbnailPath)}${version ? `?v=${version}` : ""}`} alt={label} className="h-full w-full object-cover" loading="lazy" /> : null}
      <span className="absolute inset-0 flex items-center justify-center bg-black/20 group-hover:bg-black/40">
        <Play className="h-8 w-8 text-white" />
      </span>
      <span className="absolute bottom-1 left-1 rounded bg-black/60 px-1 text-[10px] text-white">{label}</span>
    </button>
  );
}

export function ReferenceVideoPlayer({ videoPath, version }: { videoPath: string; version?: number }) {
  const video = useRef<HTMLVideoElement>(null);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const el = () => video.current;
  return (
    <div className="grid gap-2" data-testid="reference-video-player">
      <video
        ref={video}
        className="w-full rounded bg-black"
        src={`${convertMediaSrc(videoPath)}${version ? `?v=${version}` : ""}`}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onTimeUpdate={(e) => setTime(e.currentTarget.currentTime)}
        onLoadedMetadata={(e) => setDuration(Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : 0)}
      />
      <div className="flex items-center gap-2 text-xs">
        <Button size="sm" variant="ghost" aria-label={tv(playing ? "pause" : "play")} onClick={() => (el()?.paused ? void el()?.play() : el()?.pause())}>
          {playing ? <Pause className="h-4 w-4" /> : <Play className="h-4 w-4" />}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          aria-label="replay"
          onClick={() => {
            const v = el();
            if (!v) return;
            v.currentTime = 0;
            void v.play();
          }}
        >
          <RotateCcw className="h-4 w-4" />
        </Button>
        <Button
          size="sm"
          variant="ghost"
          aria-label="stop"
          onClick={() => {
            const v = el();
            if (!v) return;
            v.pause();
            v.currentTime = 0;
          }}
        >
          <Square className="h-4 w-4" />
        </Button>
        <input
          type="range"
          className="flex-1"
          min={0}
          max={duration || 0}
          step={0.05}
          value={Math.min(time, duration || 0)}
          onChange={(e) => {
            const v = el();
            if (v) v.currentTime = Number(e.target.value);
          }}
        />
        <span className="tabular-nums text-muted-foreground">
          {formatClock(time)} / {formatClock(duration)}
        </span>
      </div>
    </div>
  );
}
