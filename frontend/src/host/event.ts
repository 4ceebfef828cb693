import { invoke } from "./bridge";

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: HostEvent<T>) => void;
export type UnlistenFn = () => void;

interface Registration {
  /** The host's listener id, once the host answered. */
  hostId: Promise<number>;
  handlers: Map<number, EventCallback<unknown>>;
}

// One host registration per event name: the host delivers an event once per
// window, and this table fans it out to every local handler.
const registrations = new Map<string, Registration>();
let nextLocalId = 1;

function deliver(event: string, payload: unknown): void {
  const registration = registrations.get(event);
  if (!registration) return;
  for (const [id, handler] of [...registration.handlers]) {
    try {
      handler({ event, id, payload });
    } catch (error) {
      console.error(`[event] handler for ${event} failed`, error);
    }
  }
}

if (typeof window !== "undefined") {
  window.__lumetra_event = deliver;
}

/** Registers a handler for an application event; resolves with its remover. */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  if (typeof window !== "undefined") window.__lumetra_event = deliver;
  let registration = registrations.get(event);
  let created = false;
  if (!registration) {
    created = true;
    registration = {
      hostId: invoke<number>("plugin:event|listen", { event }),
      handlers: new Map(),
    };
    registrations.set(event, registration);
  }
  const localId = nextLocalId++;
  registration.handlers.set(localId, handler as EventCallback<unknown>);
  try {
    await registration.hostId;
  } catch (error) {
    registration.handlers.delete(localId);
    if (created && registrations.get(event) === registration) registrations.delete(event);
    throw error;
  }
  const owned = registration;
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    owned.handlers.delete(localId);
    if (owned.handlers.size === 0 && registrations.get(event) === owned) {
      registrations.delete(event);
      void owned.hostId
        .then((eventId) => invoke("plugin:event|unlisten", { event, eventId }))
        .catch(() => undefined);
    }
  };
}

/** Like `listen`, for the next delivery only. */
export async function once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  // Assigned once, but read by the handler, which may run before the assignment.
  // eslint-disable-next-line prefer-const
  unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    unlisten?.();
    handler(e);
  });
  if (fired) unlisten();
  return unlisten;
}

/** Sends an application event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an application event to the window with the given label only. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}

/** Forgets every registration; for a fresh host bridge (tests). */
export function resetEventRegistry(): void {
  registrations.clear();
}
