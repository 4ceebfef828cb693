// The real back end and member service for client tests in Vitest's node environment.
// Import this module before the code under test: it installs the page globals (window with the
// host bridge, localStorage) that the client expects. Commands without a handler run through
// the built `lumetra-invoke --serve` in a throw-away test home; the development member service
// runs on a free loopback port; `fetch` answers asset://localhost/ addresses from the files.
import { Blob as NodeBlob } from "node:buffer";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import { settleRuns } from "@/lib/workspace/runs";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface ServiceRequest {
  at: number;
  method: string;
  path: string;
  headers: [string, string][];
  body: string;
  [field: string]: unknown;
}

export interface ScriptRule {
  method?: string;
  path?: string;
  pathPrefix?: string;
  times?: number;
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  delayMs?: number;
  drop?: boolean;
}

export interface LogLine {
  level: string;
  message: string;
  target: string;
}

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const invokeBinary = process.env.LUMETRA_INVOKE_BIN || path.join(repoRoot, "build/dev/tools/invoke/lumetra-invoke");

// ---- page globals ---------------------------------------------------------------------------

class MemoryStorage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string) {
    return this.items.has(key) ? this.items.get(key)! : null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  clear() {
    this.items.clear();
  }
}

type PageWindow = EventTarget & { __LUMETRA__?: unknown; localStorage: MemoryStorage; [key: string]: unknown };
const g = globalThis as unknown as { window?: PageWindow; localStorage?: MemoryStorage };
if (typeof g.window === "undefined") {
  const storage = new MemoryStorage();
  const win = new EventTarget() as PageWindow;
  win.localStorage = storage;
  g.window = win;
  g.localStorage = storage;
}
const page = g.window!;

let current: RealHost | null = null;
const bridge = {
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    if (!current) return Promise.reject(`no test host for command ${cmd}`);
    return current.invoke(cmd, args);
  },
  metadata: { currentWindow: { label: "main" }, app: { name: "Lumetra Studio", version: "3.3.2" } },
};
page.__LUMETRA__ = bridge;

// ---- asset-scheme fetch -------------------------------------------------------------------

const MIME: Record<string, string> = {
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".mp4": "video/mp4",
  ".wav": "audio/wav",
  ".mp3": "audio/mpeg",
  ".zip": "application/zip",
  ".json": "application/json",
  ".txt": "text/plain",
};

const nodeFetch = globalThis.fetch.bind(globalThis);

/** The web view's fetch as far as the client uses it: asset://localhost/ reads the file. */
export const assetAwareFetch = async (input: string | URL | Request, init?: RequestInit): Promise<Response> => {
  const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
  const prefix = "asset://localhost/";
  if (!url.startsWith(prefix)) return nodeFetch(input, init);
  const file = decodeURIComponent(url.slice(prefix.length).split(/[?#]/)[0]);
  if (!existsSync(file)) return new Response("not found", { status: 404 });
  const bytes = readFileSync(file);
  const type = MIME[path.extname(file).toLowerCase()] ?? "application/octet-stream";
  // Ranges as the host's scheme answers them: one "bytes=first-last" range, the last clamped to the file.
  const range = /^bytes=(\d+)-(\d+)$/.exec(new Headers(init?.headers).get("Range") ?? "");
  if (range) {
    const first = Number(range[1]);
    if (first >= bytes.length) return new Response(null, { status: 416, headers: { "Content-Range": `bytes */${bytes.length}` } });
    const last = Math.min(Number(range[2]), bytes.length - 1);
    const part = bytes.subarray(first, last + 1);
    return new Response(part, { status: 206, headers: { "Content-Type": type, "Content-Length": String(part.length), "Content-Range": `bytes ${first}-${last}/${bytes.length}` } });
  }
  return new Response(bytes, { status: 200, headers: { "Content-Type": type, "Content-Length": String(bytes.length) } });
};

// ---- the host -------------------------------------------------------------------------------

export interface RealHost {
  baseUrl: string;
  home: string;
  /** Commands the page called, in order. */
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** `app_log` lines (answered here, not by the back end, to keep calls cheap). */
  logs: LogLine[];
  on(cmd: string, handler: Handler): void;
  /** Drops the handler of a command, so it runs on the back end again. */
  off(cmd: string): void;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Runs a command on the back end, past any handler (for handlers that change only some calls). */
  backend(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** What the headless host recorded (opened paths, dialogs, ...), in order. */
  headlessRecord(): { kind: string; detail: Record<string, unknown> }[];
  /** Signs the demo member in through the real command; answers the token. */
  signIn(): Promise<string>;
  script(...rules: ScriptRule[]): Promise<void>;
  requests(): Promise<ServiceRequest[]>;
  setState(patch: Record<string, unknown>): Promise<void>;
  resetService(): Promise<void>;
  stop(): Promise<void>;
}

function startService(env: NodeJS.ProcessEnv): Promise<{ child: ChildProcess; baseUrl: string }> {
  const child = spawn(process.execPath, [path.join(repoRoot, "tools/dev-member-service/server.js"), "--port", "0"], { stdio: ["ignore", "pipe", "inherit"], env });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout!.on("data", (chunk) => {
      out += chunk;
      const m = /listening (127\.0\.0\.1:\d+)/.exec(out);
      if (m) resolve({ child, baseUrl: `http://${m[1]}` });
    });
    child.on("exit", (code) => reject(new Error(`the development member service exited (${code})`)));
  });
}

function startInvoke(env: NodeJS.ProcessEnv) {
  if (!existsSync(invokeBinary)) throw new Error(`lumetra-invoke is not built: ${invokeBinary} (run scripts/build)`);
  const child = spawn(invokeBinary, ["--serve"], { stdio: ["pipe", "pipe", "inherit"], env });
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  let nextId = 1;
  createInterface({ input: child.stdout! }).on("line", (line) => {
    let reply: { id?: number; ok?: boolean; value?: unknown; error?: string };
    try {
      reply = JSON.parse(line);
    } catch {
      return;
    }
    const waiter = pending.get(Number(reply.id));
    if (!waiter) return;
    pending.delete(Number(reply.id));
    if (reply.ok) waiter.resolve(reply.value ?? null);
    else waiter.reject(String(reply.error ?? ""));
  });
  child.on("exit", () => {
    for (const waiter of pending.values()) waiter.reject("lumetra-invoke ended");
    pending.clear();
  });
  return {
    child,
    call(cmd: string, args: Record<string, unknown>) {
      const id = nextId++;
      return new Promise<unknown>((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin!.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
  };
}

/** Starts the member service and the back end for one test file. */
export async function startRealHost(): Promise<RealHost> {
  const home = mkdtempSync(path.join(tmpdir(), "lumetra-client-test-"));
  const baseEnv: NodeJS.ProcessEnv = {
    ...process.env,
    LUMETRA_TEST_HOME: home,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_STATE_HOME: path.join(home, ".local/state"),
  };
  const service = await startService(baseEnv);
  const recordFile = path.join(home, "headless-record.jsonl");
  const backend = startInvoke({ ...baseEnv, LUMETRA_API_BASE_URL: service.baseUrl, LUMETRA_LOCAL_DEV: "", LUMETRA_HEADLESS_RECORD: recordFile });
  const handlers = new Map<string, Handler>();
  const control = async (method: string, p: string, body?: unknown) => {
    const send = () =>
      nodeFetch(`${service.baseUrl}${p}`, {
        method,
        headers: body === undefined ? undefined : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    // A kept-alive connection the service closed while idle fails once; a new one serves.
    const response = await send().catch(send);
    return response.json();
  };
  const host: RealHost = {
    baseUrl: service.baseUrl,
    home,
    calls: [],
    logs: [],
    on(cmd, handler) {
      handlers.set(cmd, handler);
    },
    off(cmd) {
      handlers.delete(cmd);
    },
    backend(cmd, args = {}) {
      return backend.call(cmd, args);
    },
    headlessRecord() {
      if (!existsSync(recordFile)) return [];
      return readFileSync(recordFile, "utf8")
        .split("\n")
        .filter((line) => line.trim())
        .map((line) => JSON.parse(line) as { kind: string; detail: Record<string, unknown> });
    },
    async invoke(cmd, args = {}) {
      host.calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      if (handler) {
        try {
          return await handler(args);
        } catch (error) {
          throw typeof error === "string" ? error : String(error);
        }
      }
      return backend.call(cmd, args);
    },
    async signIn() {
      const session = (await backend.call("lumetra_auth_login", { payload: { username: "demo", password: "demo123" } })) as { token?: string };
      return String(session?.token ?? "");
    },
    async script(...rules) {
      await control("POST", "/__control/script", { rules });
    },
    async requests() {
      return (await control("GET", "/__control/requests")) as ServiceRequest[];
    },
    async setState(patch) {
      await control("POST", "/__control/state", patch);
    },
    async resetService() {
      await control("POST", "/__control/reset");
    },
    async stop() {
      if (current === host) current = null;
      globalThis.fetch = nodeFetch;
      backend.child.stdin!.end();
      backend.child.kill("SIGTERM");
      service.child.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    },
  };
  host.on("app_log", (args) => {
    host.logs.push({ level: String(args.level), message: String(args.message), target: String(args.target) });
    return null;
  });
  current = host;
  globalThis.fetch = assetAwareFetch as typeof fetch;
  return host;
}

export interface FileHostOptions {
  /** Before each test: the service's state and scripts are reset and the demo member signs in again. */
  signIn?: boolean;
  /** Before each test: the service is reset (without a sign-in). */
  reset?: boolean;
  /** Set in this process before the back end starts (it inherits them). */
  env?: Record<string, string>;
  /** Time allowed for the start. */
  startTimeout?: number;
  /**
   * While the file runs, the page's Blob and FormData are Node's: uploads go through Node's fetch,
   * which sends only its own, not the test window's.
   */
  nodeUploads?: boolean;
}

export type FileHost = RealHost & {
  /** The token of the last sign-in (by `signIn: true` or a call of `signIn`). */
  readonly token: string;
};

/**
 * One real host for the whole test file: started before its tests, stopped after them. Call it
 * at the top of the file; the answer stands for the host once it has started.
 */
export function setupRealHost(options: FileHostOptions = {}): FileHost {
  let started: RealHost | undefined;
  let token = "";
  beforeAll(async () => {
    Object.assign(process.env, options.env);
    started = await startRealHost();
  }, options.startTimeout);
  // Runs still going end before the next test (and before the file's window goes); registered
  // first, this runs after the file's own clean-up, which may forget them.
  afterEach(() => settleRuns());
  afterAll(() => started?.stop());
  if (options.nodeUploads) {
    const page = { Blob: globalThis.Blob, FormData: globalThis.FormData };
    beforeAll(async () => {
      const form = await new Response("a=1", { headers: { "Content-Type": "application/x-www-form-urlencoded" } }).formData();
      Object.assign(globalThis, { Blob: NodeBlob, FormData: form.constructor });
    });
    afterAll(() => void Object.assign(globalThis, page));
  }
  if (options.signIn || options.reset) {
    beforeEach(async () => {
      await started!.resetService();
      if (options.signIn) token = await started!.signIn();
    });
  }
  return new Proxy({} as FileHost, {
    get(_, key) {
      if (key === "token") return token;
      if (!started) throw new Error(`the test host is not started (reading ${String(key)})`);
      if (key === "signIn") {
        const host = started;
        return async () => (token = await host.signIn());
      }
      const value = Reflect.get(started, key);
      return typeof value === "function" ? value.bind(started) : value;
    },
  });
}

/** Node's fetch may reuse a kept-alive connection the service has just closed on a busy machine;
 * the web view's own networking retries that case, so tests' task clients can too. */
export const retryingFetch = async (input: string | URL | Request, init?: RequestInit): Promise<Response> => {
  try {
    return await fetch(input, init);
  } catch (error) {
    if (!(error instanceof TypeError)) throw error;
    return fetch(input, init);
  }
};

/** Only the requests to the service's own paths (not the control paths), newest last. */
export const taskRequests = (requests: ServiceRequest[], prefix = "/member/task/") => requests.filter((r) => r.path.startsWith(prefix));
export const headerOf = (request: ServiceRequest, name: string) => request.headers.find(([key]) => key.toLowerCase() === name.toLowerCase())?.[1];

/** A project in the test home, made by the real command; answers its record. */
export async function createTestProject(host: RealHost, name: string, fields: Record<string, unknown> = {}): Promise<{ id: string; projectPath: string }> {
  const input = {
    projectName: name,
    projectType: "精品流程-手搓模式",
    projectMode: "解说模式",
    videoResolution: { width: 1280, height: 720, aspectRatio: "16:9", description: "横屏 16:9", name: "1280_720" },
    style: { name: "默认风格" },
    scriptLanguage: "中文剧本",
    ...fields,
  };
  return (await host.invoke("create_project", { input })) as { id: string; projectPath: string };
}

/** A service envelope, as the member service answers. */
export const envelope = (data: unknown, msg = "success", code = 200) => ({ code, msg, data });

/** A sleep that records what it was asked for and returns at once (time does not pass). */
export function recordingSleep(onSleep?: (ms: number, count: number) => void | Promise<void>) {
  const slept: number[] = [];
  const sleep = async (ms: number) => {
    slept.push(ms);
    await onSleep?.(ms, slept.length);
  };
  return { slept, sleep };
}
