// The voice area of a character card: generating, failed, playable or empty.
import { AlertCircle, Loader2, Mic } from "lucide-react";
import { useCallback, useSyncExternalStore } from "react";
import type { VoiceController, VoiceStatus } from "./voiceController";
import { tv } from "./texts";
import { VoicePlayer } from "./VoicePlayer";

/** The voice status of one character, re-rendered on every change. */
export function useVoiceStatus(controller: VoiceController | null | undefined, name: string): VoiceStatus {
  const subscribe = useCallback((listener: () => void) => controller?.subscribe(listener) ?? (() => undefined), [controller]);
  const read = useCallback(() => controller?.statusOf(name) ?? IDLE, [controller, name]);
  return useSyncExternalStore(subscribe, read, read);
}

const IDLE: VoiceStatus = { state: "idle" };

export interface CardVoiceAreaProps {
  status: VoiceStatus;
  /** Absolute path of the character's voice, if any. */
  voicePath?: string | null;
  version?: number;
}

export function CardVoiceArea({ status, voicePath, version }: CardVoiceAreaProps) {
  if (status.state === "queued" || status.state === "running") {
    return (
      <div className="flex items-center gap-2 text-xs text-muted-foreground" data-testid="voice-generating">
        <Loader2 className="h-3.5 w-3.5 animate-spin" />
        {tv("cardGenerating")}
      </div>
    );
  }
  if (status.state === "error" && status.message && status.message !== tv("needPicture")) {
    return (
      <div className="flex items-center gap-2 text-xs text-destructive" data-testid="voice-error">
        <AlertCircle className="h-3.5 w-3.5" />
        {tv("cardFailed", { error: status.message })}
      </div>
    );
  }
  if (voicePath) return <VoicePlayer path={voicePath} version={version} />;
  return (
    <div className="flex items-center gap-2 text-xs text-muted-foreground" data-testid="voice-empty">
      <Mic className="h-3.5 w-3.5" />
      <span>{tv("noVoice")}</span>
      <span className="flex-1 truncate">{tv("noVoiceHint")}</span>
      <span className="tabular-nums">--:--</span>
    </div>
  );
}

/** What the narrator's card shows instead of pictures. */
export function NarratorPictureNote() {
  return (
    <div className="flex flex-col items-center justify-center gap-1 p-4 text-center text-sm text-muted-foreground">
      <span className="font-medium">{tv("noImageNeeded")}</span>
      <span className="text-xs">{tv("narrationOnly")}</span>
    </div>
  );
}
