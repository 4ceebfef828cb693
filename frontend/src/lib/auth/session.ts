import { emit, listen, type UnlistenFn } from "@/host";
import { distributionProfile, type Region } from "@/lib/profile";
import { authApi, type LumetraAuthSession } from "@/lib/api";
import { frontendLogger } from "@/lib/logger";

export type AuthStatus = "checking" | "authenticated" | "unauthenticated";

export interface SessionSnapshot {
  authStatus: AuthStatus;
  token: string | null;
  userInfo: Record<string, unknown> | null;
  rememberedUsername: string;
  rememberedPhone: string;
}

export const AUTH_CHANGED_EVENT = "lumetra-auth-changed";
export const REMEMBERED_USERNAME_KEY = "lumetra.auth.remembered-username";
export const REMEMBERED_PHONE_KEY = "lumetra.auth.remembered-phone";
export const SESSION_REFRESH_INTERVAL_MS = 300_000;

export class DistributionMismatchError extends Error {
  constructor(region: Region = distributionProfile.region) {
    super(
      region === "CN"
        ? "该账号属于海外版，请下载安装 Lumetra Global。"
        : "This account belongs to the China edition. Please install 岚珀 Studio.",
    );
    this.name = "DistributionMismatchError";
  }
}

export function undeterminedRegionMessage(region: Region = distributionProfile.region): string {
  return region === "CN" ? "无法确认账号所属区域，请联系支持。" : "The account region could not be determined. Contact support.";
}

/** Accepts only accounts of this edition's region. */
export function checkAccountRegion(userInfo: unknown, region: Region = distributionProfile.region): void {
  const raw = userInfo && typeof userInfo === "object" ? (userInfo as Record<string, unknown>).region : undefined;
  const accountRegion = typeof raw === "string" ? raw.trim().toUpperCase() : "";
  if (accountRegion !== "CN" && accountRegion !== "EN") throw new Error(undeterminedRegionMessage(region));
  if (accountRegion !== region) throw new DistributionMismatchError(region);
}

const EXPIRED_PATTERNS = [
  /\b(?:401|403)\b/,
  /token\s*(?:无效|失效|过期|invalid|expired)/i,
  /(?:令牌|登录态).*(?:无效|失效|过期)/s,
  /\b(?:unauthorized|forbidden)\b/i,
];

export function isSessionExpiredError(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error ?? "");
  return EXPIRED_PATTERNS.some((pattern) => pattern.test(text));
}

export function displayName(userInfo: Record<string, unknown> | null): string | null {
  for (const key of ["username", "userName", "nickname", "nickName"]) {
    const value = userInfo?.[key];
    if (typeof value === "string" && value.trim()) return value.trim();
  }
  return null;
}

function readStored(key: string): string {
  try {
    return window.localStorage.getItem(key) ?? "";
  } catch {
    return "";
  }
}

function writeStored(key: string, value: string): void {
  try {
    const trimmed = value.trim();
    if (trimmed) window.localStorage.setItem(key, trimmed);
    else window.localStorage.removeItem(key);
  } catch (error) {
    void frontendLogger.warn("[auth] failed to store remembered account", { key, error: String(error) });
  }
}

function asObject(value: unknown): Record<string, unknown> | null {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

// The window's first session check may start at boot, before the view tree renders; the window's
// session then takes that answer for its first check instead of asking again.
let earlyStarted = false;
let earlyCheck: Promise<unknown> | null = null;

/** Starts the window's first session check now (once per page). */
export function startSessionCheck(): void {
  if (earlyStarted) return;
  earlyStarted = true;
  earlyCheck = authApi.refreshSession();
  // The first check reads the outcome, a failure too.
  earlyCheck.catch(() => undefined);
}

function takeEarlyCheck(): Promise<unknown> | null {
  const early = earlyCheck;
  earlyCheck = null;
  return early;
}

/** One window's view of the member's session. */
export class SessionMachine {
  private snapshot: SessionSnapshot;
  private listeners = new Set<() => void>();
  private refreshing = false;
  private timer: ReturnType<typeof setInterval> | null = null;
  private unlisten: UnlistenFn | null = null;
  private stopped = false;
  private runs = 0;
  private readonly region: Region;
  private settleFirstCheck!: () => void;
  /** Settles once the first check has ended, whatever its outcome; a view can wait on it. */
  readonly firstCheck: Promise<void>;

  constructor(region: Region = distributionProfile.region) {
    this.region = region;
    this.firstCheck = new Promise<void>((resolve) => (this.settleFirstCheck = resolve));
    this.snapshot = {
      authStatus: "checking",
      token: null,
      userInfo: null,
      rememberedUsername: readStored(REMEMBERED_USERNAME_KEY),
      rememberedPhone: readStored(REMEMBERED_PHONE_KEY),
    };
  }

  getSnapshot = (): SessionSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<SessionSnapshot>): void {
    if (this.stopped) return;
    this.snapshot = { ...this.snapshot, ...patch };
    if (this.snapshot.authStatus !== "checking") this.settleFirstCheck();
    this.syncTimer();
    this.listeners.forEach((listener) => listener());
  }

  private syncTimer(): void {
    const authenticated = this.snapshot.authStatus === "authenticated";
    if (authenticated && !this.timer) {
      this.timer = setInterval(() => void this.refreshSession({ silent: true }), SESSION_REFRESH_INTERVAL_MS);
    } else if (!authenticated && this.timer) {
      clearInterval(this.timer);
      this.timer = null;
    }
  }

  private clearSession(): void {
    this.set({ authStatus: "unauthenticated", token: null, userInfo: null });
  }

  /** Begins the first check and follows sign-ins and sign-outs of other windows. */
  start(): () => void {
    this.stopped = false;
    const run = ++this.runs;
    try {
      window.localStorage.setItem(distributionProfile.regionStorageKey, this.region);
    } catch {
      // Storage is optional here: nothing reads the region back.
    }
    listen(AUTH_CHANGED_EVENT, () => void this.refreshSession())
      .then((unlisten) => {
        if (run !== this.runs) unlisten();
        else this.unlisten = unlisten;
      })
      .catch((error) => void frontendLogger.warn("[auth] failed to listen for session changes", { error: String(error) }));
    void this.refreshSession();
    return () => this.stop();
  }

  stop(): void {
    this.stopped = true;
    this.runs++;
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.unlisten?.();
    this.unlisten = null;
  }

  async refreshSession(options: { silent?: boolean } = {}): Promise<void> {
    if (this.refreshing) return;
    this.refreshing = true;
    try {
      if (!options.silent) this.set({ authStatus: "checking" });
      const answer = asObject(await (takeEarlyCheck() ?? authApi.refreshSession()));
      const token = typeof answer?.token === "string" ? answer.token.trim() : "";
      if (!token) {
        this.clearSession();
        return;
      }
      const userInfo = asObject(answer?.userInfo);
      checkAccountRegion(userInfo, this.region);
      this.set({ authStatus: "authenticated", token, userInfo });
    } catch (error) {
      if (error instanceof DistributionMismatchError) {
        await authApi.logout().catch((failure) => {
          void frontendLogger.warn("[auth] sign-out after region mismatch failed", { error: String(failure) });
        });
      }
      this.clearSession();
    } finally {
      this.refreshing = false;
      this.settleFirstCheck();
    }
  }

  private async accept(answer: LumetraAuthSession, rememberKey: string, remembered: string | null): Promise<void> {
    checkAccountRegion(answer?.userInfo, this.region);
    writeStored(rememberKey, remembered ?? "");
    this.set({
      rememberedUsername: readStored(REMEMBERED_USERNAME_KEY),
      rememberedPhone: readStored(REMEMBERED_PHONE_KEY),
      authStatus: "authenticated",
      token: answer.token,
      userInfo: asObject(answer.userInfo),
    });
    await emit(AUTH_CHANGED_EVENT, { reason: "login" }).catch((error) => {
      void frontendLogger.warn("[auth] failed to announce sign-in", { error: String(error) });
    });
  }

  async login(account: string, password: string, options: { rememberUsername?: boolean } = {}): Promise<LumetraAuthSession> {
    const trimmed = account.trim();
    const payload =
      this.region === "EN" && trimmed.includes("@") ? { email: trimmed, password } : { username: trimmed, password };
    const answer = await authApi.loginPassword(payload);
    await this.accept(answer, REMEMBERED_USERNAME_KEY, options.rememberUsername ? trimmed : null);
    return answer;
  }

  async loginWithPhone(phone: string, smsCode: string, options: { rememberPhone?: boolean } = {}): Promise<LumetraAuthSession> {
    const trimmedPhone = phone.trim();
    const answer = await authApi.loginPhone({ phone: trimmedPhone, smsCode: smsCode.trim() });
    await this.accept(answer, REMEMBERED_PHONE_KEY, options.rememberPhone ? trimmedPhone : null);
    return answer;
  }

  async logout(): Promise<void> {
    await authApi.logout();
    this.clearSession();
    await emit(AUTH_CHANGED_EVENT, { reason: "logout" }).catch((error) => {
      void frontendLogger.warn("[auth] failed to announce sign-out", { error: String(error) });
    });
  }

  setRememberedUsername(value: string): void {
    writeStored(REMEMBERED_USERNAME_KEY, value);
    this.set({ rememberedUsername: readStored(REMEMBERED_USERNAME_KEY) });
  }
}
