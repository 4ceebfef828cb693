// Subscribes a component to an application event for as long as it is mounted.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { listen, type HostEvent } from "@/host";
import { errorText } from "../errors";
import { frontendLogger } from "../logger";

/**
 * Calls `handler` for each `name` event while mounted; a null name listens to nothing.
 * The latest handler is used, so it need not be memoised. The registration resolves
 * asynchronously: when the component unmounts first, it is removed as soon as it
 * arrives and the handler is never called. Returns true once the registration has
 * settled (live, or failed and logged), for callers that must ask for something
 * only once they can hear the answer.
 */
export function useHostEvent<T = unknown>(name: string | null | undefined, handler: (event: HostEvent<T>) => void): boolean {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  const [live, setLive] = useState<string | null>(null);
  useEffect(() => {
    if (!name) return;
    let stopped = false;
    let unlisten: (() => void) | null = null;
    listen<T>(name, (event) => {
      if (!stopped) latest.current(event);
    })
      .then((fn) => {
        if (stopped) {
          fn();
          return;
        }
        unlisten = fn;
        setLive(name);
      })
      .catch((error) => {
        void frontendLogger.warn("[events] cannot listen", { event: name, error: errorText(error) });
        if (!stopped) setLive(name);
      });
    return () => {
      stopped = true;
      unlisten?.();
      setLive((current) => (current === name ? null : current));
    };
  }, [name]);
  return !!name && live === name;
}
