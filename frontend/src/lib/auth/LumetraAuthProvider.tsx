import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { distributionProfile, type Region, type UiLanguage } from "@/lib/profile";
import { useUiLanguage } from "@/i18n/UiLanguageProvider";
import type { LumetraAuthSession } from "@/lib/api";
import { displayName, SessionMachine, type AuthStatus } from "./session";

export interface LumetraAuthValue {
  authStatus: AuthStatus;
  isAuthenticated: boolean;
  token: string | null;
  userInfo: Record<string, unknown> | null;
  region: Region;
  uiLanguage: UiLanguage;
  distributionLanguage: string;
  username: string | null;
  rememberedUsername: string;
  rememberedPhone: string;
  login(account: string, password: string, options?: { rememberUsername?: boolean }): Promise<LumetraAuthSession>;
  loginWithPhone(phone: string, smsCode: string, options?: { rememberPhone?: boolean }): Promise<LumetraAuthSession>;
  logout(): Promise<void>;
  refreshSession(options?: { silent?: boolean }): Promise<void>;
  setRememberedUsername(value: string): void;
  /** Settles once the window's first session check has ended. */
  firstCheck?: Promise<void>;
}

const AuthContext = createContext<LumetraAuthValue | null>(null);

export function LumetraAuthProvider({ children, machine: given }: { children: ReactNode; machine?: SessionMachine }) {
  const [machine] = useState(() => given ?? new SessionMachine());
  const { uiLanguage } = useUiLanguage();
  useEffect(() => machine.start(), [machine]);
  const snapshot = useSyncExternalStore(machine.subscribe, machine.getSnapshot);
  const value = useMemo<LumetraAuthValue>(
    () => ({
      ...snapshot,
      isAuthenticated: snapshot.authStatus === "authenticated",
      region: distributionProfile.region,
      uiLanguage,
      distributionLanguage: distributionProfile.uiLanguage,
      username: displayName(snapshot.userInfo),
      login: (a, p, o) => machine.login(a, p, o),
      loginWithPhone: (p, c, o) => machine.loginWithPhone(p, c, o),
      logout: () => machine.logout(),
      refreshSession: (o) => machine.refreshSession(o),
      setRememberedUsername: (v) => machine.setRememberedUsername(v),
      firstCheck: machine.firstCheck,
    }),
    [snapshot, uiLanguage, machine],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useLumetraAuth(): LumetraAuthValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useLumetraAuth must be used within LumetraAuthProvider");
  return value;
}
