import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import {
  AUTH_CHANGED_EVENT,
  checkAccountRegion,
  DistributionMismatchError,
  isSessionExpiredError,
  REMEMBERED_USERNAME_KEY,
  SessionMachine,
  SESSION_REFRESH_INTERVAL_MS,
} from "./session";

const cnUser = { region: "CN", username: "  小明 ", memberId: 1 };

async function settle(machine: SessionMachine) {
  await vi.waitFor(() => expect(machine.getSnapshot().authStatus).not.toBe("checking"));
}

describe("SessionMachine", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
    localStorage.clear();
  });
  afterEach(() => {
    host.uninstall();
    vi.useRealTimers();
  });

  it("starts checking, ends signed in for a session of this edition and stores the region", async () => {
    host.on("lumetra_auth_refresh_session", () => ({ token: " tok ", userInfo: cnUser }));
    const machine = new SessionMachine("CN");
    const states: string[] = [];
    machine.subscribe(() => states.push(machine.getSnapshot().authStatus));
    expect(machine.getSnapshot().authStatus).toBe("checking");
    machine.start();
    await machine.firstCheck;
    expect(machine.getSnapshot()).toMatchObject({ authStatus: "authenticated", token: "tok", userInfo: cnUser });
    expect(localStorage.getItem("lumetra.region")).toBe("CN");
    expect(host.listened.has(AUTH_CHANGED_EVENT)).toBe(true);
    machine.stop();
  });

  it.each([
    ["no session (null)", () => null, false],
    ["both keys null", () => ({ token: null, userInfo: null }), false],
    ["a token of blanks", () => ({ token: "   ", userInfo: cnUser }), false],
    ["a failing refresh", () => { throw "登录态已失效"; }, false],
    ["an account without a region", () => ({ token: "t", userInfo: { username: "x" } }), false],
    ["an account of the other edition", () => ({ token: "t", userInfo: { region: "en" } }), true],
  ])("ends signed out for %s", async (_name, answer, signsOutOnBackEnd) => {
    host.on("lumetra_auth_refresh_session", answer as () => unknown);
    const machine = new SessionMachine("CN");
    machine.start();
    // A window's view waits on the first check, so it ends whatever the outcome.
    await machine.firstCheck;
    expect(machine.getSnapshot()).toMatchObject({ authStatus: "unauthenticated", token: null, userInfo: null });
    expect(host.callsOf("lumetra_auth_logout")).toHaveLength(signsOutOnBackEnd ? 1 : 0);
    machine.stop();
  });

  it("drops overlapping refreshes and refreshes silently every five minutes while signed in", async () => {
    vi.useFakeTimers();
    let answer: unknown = { token: "t", userInfo: cnUser };
    host.on("lumetra_auth_refresh_session", () => answer);
    const machine = new SessionMachine("CN");
    machine.start();
    void machine.refreshSession();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.callsOf("lumetra_auth_refresh_session")).toHaveLength(1);
    expect(machine.getSnapshot().authStatus).toBe("authenticated");
    const states: string[] = [];
    machine.subscribe(() => states.push(machine.getSnapshot().authStatus));
    await vi.advanceTimersByTimeAsync(SESSION_REFRESH_INTERVAL_MS);
    expect(host.callsOf("lumetra_auth_refresh_session")).toHaveLength(2);
    expect(states).not.toContain("checking");
    answer = { token: "", userInfo: null };
    await vi.advanceTimersByTimeAsync(SESSION_REFRESH_INTERVAL_MS);
    expect(machine.getSnapshot().authStatus).toBe("unauthenticated");
    await vi.advanceTimersByTimeAsync(SESSION_REFRESH_INTERVAL_MS * 3);
    expect(host.callsOf("lumetra_auth_refresh_session")).toHaveLength(3);
    machine.stop();
  });

  it("signs in with username (even with an at sign), remembers or forgets the account and tells every window", async () => {
    let saved: unknown = null;
    host.on("lumetra_auth_refresh_session", () => saved);
    host.on("lumetra_auth_login", () => (saved = { token: "tok", userInfo: cnUser, memberId: 1 }));
    const machine = new SessionMachine("CN");
    machine.start();
    await settle(machine);
    await machine.login("  a@b.cn ", " pw ", { rememberUsername: true });
    expect(host.callsOf("lumetra_auth_login")).toEqual([{ payload: { username: "a@b.cn", password: " pw " } }]);
    expect(localStorage.getItem(REMEMBERED_USERNAME_KEY)).toBe("a@b.cn");
    expect(machine.getSnapshot()).toMatchObject({ authStatus: "authenticated", token: "tok", rememberedUsername: "a@b.cn" });
    expect(host.callsOf("plugin:event|emit")).toEqual([{ event: AUTH_CHANGED_EVENT, payload: { reason: "login" } }]);
    await machine.login("other", "pw", { rememberUsername: false });
    expect(localStorage.getItem(REMEMBERED_USERNAME_KEY)).toBeNull();
    expect(machine.getSnapshot().rememberedUsername).toBe("");
    machine.stop();
  });

  it("sends email in the global edition and rejects a mismatched account without changing state", async () => {
    host.on("lumetra_auth_refresh_session", () => null);
    host.on("lumetra_auth_login", () => ({ token: "tok", userInfo: { region: "CN" } }));
    const machine = new SessionMachine("EN");
    machine.start();
    await settle(machine);
    localStorage.setItem(REMEMBERED_USERNAME_KEY, "kept");
    await expect(machine.login("a@b.com", "pw", { rememberUsername: false })).rejects.toThrow(
      "This account belongs to the China edition. Please install 岚珀 Studio.",
    );
    expect(host.callsOf("lumetra_auth_login")).toEqual([{ payload: { email: "a@b.com", password: "pw" } }]);
    expect(machine.getSnapshot().authStatus).toBe("unauthenticated");
    expect(localStorage.getItem(REMEMBERED_USERNAME_KEY)).toBe("kept");
    machine.stop();
  });

  it("signs in by phone with trimmed values and signs out; a failing sign-out keeps the session", async () => {
    let saved: unknown = null;
    host.on("lumetra_auth_refresh_session", () => saved);
    host.on("lumetra_auth_login_phone", () => (saved = { token: "tok", userInfo: cnUser }));
    const machine = new SessionMachine("CN");
    machine.start();
    await settle(machine);
    await machine.loginWithPhone(" 13800000000 ", " 123456 ", { rememberPhone: true });
    expect(host.callsOf("lumetra_auth_login_phone")).toEqual([{ payload: { phone: "13800000000", smsCode: "123456" } }]);
    expect(machine.getSnapshot().rememberedPhone).toBe("13800000000");
    host.on("lumetra_auth_logout", () => {
      throw "删除登录文件失败";
    });
    await expect(machine.logout()).rejects.toBe("删除登录文件失败");
    expect(machine.getSnapshot().authStatus).toBe("authenticated");
    host.on("lumetra_auth_logout", () => (saved = null));
    await machine.logout();
    expect(machine.getSnapshot()).toMatchObject({ authStatus: "unauthenticated", token: null });
    expect(host.callsOf("plugin:event|emit").at(-1)).toEqual({ event: AUTH_CHANGED_EVENT, payload: { reason: "logout" } });
    machine.stop();
  });

  it("refreshes when another window reports a sign-in", async () => {
    let signedIn = false;
    host.on("lumetra_auth_refresh_session", () => (signedIn ? { token: "t", userInfo: cnUser } : null));
    const machine = new SessionMachine("CN");
    machine.start();
    await settle(machine);
    await vi.waitFor(() => expect(host.listened.has(AUTH_CHANGED_EVENT)).toBe(true));
    signedIn = true;
    host.deliver(AUTH_CHANGED_EVENT, { reason: "login" });
    await vi.waitFor(() => expect(machine.getSnapshot().authStatus).toBe("authenticated"));
    machine.stop();
  });
});

describe("account region and expired sessions", () => {
  it("checks the account's region against the edition", () => {
    expect(() => checkAccountRegion({ region: " cn " }, "CN")).not.toThrow();
    expect(() => checkAccountRegion({ region: "EN" }, "CN")).toThrow(DistributionMismatchError);
    expect(() => checkAccountRegion({ region: "EN" }, "CN")).toThrow("该账号属于海外版，请下载安装 Lumetra Global。");
    expect(() => checkAccountRegion({ region: "US" }, "CN")).toThrow("无法确认账号所属区域，请联系支持。");
    expect(() => checkAccountRegion(null, "EN")).toThrow("The account region could not be determined. Contact support.");
  });

  it.each([
    ["HTTP 401", true],
    ["status 403: denied", true],
    ["code 4010", false],
    ["登录态已失效，请重新登录", true],
    ["令牌 已过期", true],
    ["Token expired", true],
    ["token  invalid", true],
    ["Unauthorized", true],
    ["request forbidden", true],
    ["forbiddenness", false],
    ["网络错误", false],
  ])("%s → %s", (text, expired) => {
    expect(isSessionExpiredError(text)).toBe(expired);
    expect(isSessionExpiredError(new Error(text))).toBe(expired);
  });
});

describe("SessionMachine restarts", () => {
  it("works again after a stop and start, as a remounted provider does", async () => {
    const host = installFakeHost();
    host.on("lumetra_auth_refresh_session", () => ({ token: "t", userInfo: cnUser }));
    const machine = new SessionMachine("CN");
    machine.start();
    machine.stop();
    machine.start();
    await settle(machine);
    expect(machine.getSnapshot().authStatus).toBe("authenticated");
    await vi.waitFor(() => expect(host.listened.has(AUTH_CHANGED_EVENT)).toBe(true));
    const before = host.callsOf("lumetra_auth_refresh_session").length;
    host.deliver(AUTH_CHANGED_EVENT, { reason: "login" });
    await vi.waitFor(() => expect(host.callsOf("lumetra_auth_refresh_session")).toHaveLength(before + 1));
    machine.stop();
    await vi.waitFor(() => expect(host.listened.has(AUTH_CHANGED_EVENT)).toBe(false));
    host.uninstall();
  });
});
