// A stand-in for the desktop host's injected bridge, for Vitest.
import { vi } from "vitest";
import { APP_VERSION } from "@/generated/version";
import { resetEventRegistry } from "@/host/event";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeHost {
  calls: FakeCall[];
  handlers: Map<string, Handler>;
  /** Answers `cmd` with the handler's value (a thrown string rejects). */
  on(cmd: string, handler: Handler): void;
  /** Delivers an event as the host would, to this window's listeners. */
  deliver(event: string, payload: unknown): void;
  /** Commands called so far with this name. */
  callsOf(cmd: string): Record<string, unknown>[];
  /** Listened event names (host registrations currently active). */
  listened: Set<string>;
  windows: Set<string>;
  uninstall(): void;
}

export const FAKE_MEDIA_BASE_URL = "http://127.0.0.1:4321/0a1b2c/";

export function installFakeHost(label = "main"): FakeHost {
  resetEventRegistry();
  let nextId = 1;
  const listenIds = new Map<number, string>();
  const host: FakeHost = {
    calls: [],
    handlers: new Map(),
    listened: new Set(),
    windows: new Set(["main"]),
    on(cmd, handler) {
      host.handlers.set(cmd, handler);
    },
    deliver(event, payload) {
      if (!host.listened.has(event)) return;
      window.__lumetra_event?.(event, payload);
    },
    callsOf(cmd) {
      return host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    uninstall() {
      delete window.__LUMETRA__;
    },
  };
  host.on("plugin:event|listen", (args) => {
    const id = nextId++;
    listenIds.set(id, String(args.event));
    host.listened.add(String(args.event));
    return id;
  });
  host.on("plugin:event|unlisten", (args) => {
    const name = listenIds.get(Number(args.eventId));
    listenIds.delete(Number(args.eventId));
    if (name && ![...listenIds.values()].includes(name)) host.listened.delete(name);
    return null;
  });
  host.on("plugin:event|emit", (args) => {
    queueMicrotask(() => host.deliver(String(args.event), args.payload));
    return null;
  });
  host.on("plugin:window|get_all_windows", () => [...host.windows]);
  // The storyboard reads answer from the test's own listing and reads, as the host's one command
  // answers from the folder.
  host.on("read_storyboard_files", async ({ projectId, parts }) => {
    const listing = host.handlers.get("list_project_files");
    const read = host.handlers.get("read_project_text_file");
    const listed = listing ? await listing({ projectId, relativeDir: "assets/script", extension: "json" }) : [];
    const scriptFiles = (Array.isArray(listed) ? listed : []).map(String).filter((name) => /\.json$/i.test(name));
    const texts: Record<string, string> = {};
    for (const name of scriptFiles) {
      const part = /^voice_scenes_out_part(\d+)\.json$/i.exec(name);
      if (!part || !read || (Array.isArray(parts) && !parts.includes(Number(part[1])))) continue;
      try {
        texts[name] = String(await read({ projectId, relativePath: `assets/script/${name}` }));
      } catch {
        // Gone since the listing: absent, as the host leaves it.
      }
    }
    return { scriptFiles, storyboards: {}, texts };
  });
  window.__LUMETRA__ = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      host.calls.push({ cmd, args });
      const handler = host.handlers.get(cmd);
      if (!handler) return null;
      try {
        return await handler(args);
      } catch (error) {
        throw typeof error === "string" ? error : String(error);
      }
    }),
    metadata: { currentWindow: { label }, app: { name: "Lumetra Studio", version: APP_VERSION }, mediaBaseUrl: FAKE_MEDIA_BASE_URL },
  };
  return host;
}
