// One voice at a time on the page: starting an audio element pauses the one that played before.
import { useEffect, useRef, type RefObject } from "react";

let playing: HTMLAudioElement | null = null;

/**
 * The element's ref and a play/pause toggle. `fromStart` replays from the beginning;
 * `onFail` runs when the web view refuses to play.
 */
export function useExclusiveAudio(options: { fromStart?: boolean; onFail: () => void }): {
  audio: RefObject<HTMLAudioElement | null>;
  toggle: () => void;
} {
  const audio = useRef<HTMLAudioElement>(null);
  useEffect(() => {
    const element = audio.current;
    return () => {
      if (playing === element) playing = null;
    };
  }, []);
  const toggle = () => {
    const element = audio.current;
    if (!element) return;
    if (!element.paused) {
      element.pause();
      return;
    }
    if (playing && playing !== element) playing.pause();
    playing = element;
    if (options.fromStart) element.currentTime = 0;
    void element.play()?.catch(options.onFail);
  };
  return { audio, toggle };
}
