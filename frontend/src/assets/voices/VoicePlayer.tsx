// A compact voice player; starting one pauses every other voice player on the page.
import { Pause, Play } from "lucide-react";
import { useState } from "react";
import { convertMediaSrc } from "@/host";
import { useExclusiveAudio } from "@/lib/exclusiveAudio";
import { Button } from "@/lib/ui";
import { tv } from "./texts";

export function formatClock(seconds: number | null | undefined): string {
  if (!Number.isFinite(seconds) || (seconds ?? -1) < 0) return "00:00";
  const whole = Math.floor(seconds!);
  return `${String(Math.floor(whole / 60)).padStart(2, "0")}:${String(whole % 60).padStart(2, "0")}`;
}

export interface VoicePlayerProps {
  /** Absolute path of the voice file. */
  path: string;
  /** Changes when the file was replaced, so the new one loads. */
  version?: number;
}

export function VoicePlayer({ path, version }: VoicePlayerProps) {
  const [isPlaying, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState<number | null>(null);
  const src = `${convertMediaSrc(path)}${version ? `?v=${version}` : ""}`;
  const { audio, toggle } = useExclusiveAudio({ onFail: () => setPlaying(false) });

  return (
    <div className="flex items-center gap-2 text-xs" data-testid="voice-player">
      <audio
        ref={audio}
        src={src}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onTimeUpdate={(e) => setTime(e.currentTarget.currentTime)}
        onLoadedMetadata={(e) => setDuration(Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : null)}
      />
      <Button size="sm" variant="ghost" className="h-7 w-7 p-0" aria-label={tv(isPlaying ? "pause" : "play")} onClick={toggle}>
        {isPlaying ? <Pause className="h-4 w-4" /> : <Play className="h-4 w-4" />}
      </Button>
      <div className="h-1 flex-1 overflow-hidden rounded bg-muted">
        <div className="h-full bg-primary" style={{ width: `${duration ? Math.min(100, (time / duration) * 100) : 0}%` }} />
      </div>
      <span className="tabular-nums text-muted-foreground">
        {formatClock(time)} / {formatClock(duration)}
      </span>
    </div>
  );
}
