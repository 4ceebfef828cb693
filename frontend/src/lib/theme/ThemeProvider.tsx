import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { emit, invoke } from "@/host";
import { useHostEvent } from "@/lib/query/useHostEvent";
import { distributionProfile } from "@/lib/profile";

export type Theme = "light" | "dark" | "system";

export const THEME_CHANGED_EVENT = "Lumetra-theme-changed";

export function isTheme(value: unknown): value is Theme {
  return value === "light" || value === "dark" || value === "system";
}

interface ThemeValue {
  theme: Theme;
  setTheme(theme: Theme, pointer?: { x: number; y: number } | null): void;
}

const ThemeContext = createContext<ThemeValue | null>(null);

function readStoredTheme(storageKey: string): Theme | null {
  try {
    const stored = window.localStorage.getItem(storageKey);
    return isTheme(stored) ? stored : null;
  } catch {
    return null;
  }
}

function prefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  root.classList.remove("light", "dark");
  root.classList.add(theme === "system" ? (prefersDark() ? "dark" : "light") : theme);
}

function makeOriginId(): string {
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

interface ViewTransitionDocument {
  startViewTransition?: (update: () => void) => unknown;
}

export function ThemeProvider({
  children,
  defaultTheme = "system",
  storageKey = distributionProfile.themeStorageKey,
}: {
  children: ReactNode;
  defaultTheme?: Theme;
  storageKey?: string;
}) {
  const [theme, setThemeState] = useState<Theme>(() => readStoredTheme(storageKey) ?? defaultTheme);
  const origin = useRef(makeOriginId());
  const themeRef = useRef(theme);
  themeRef.current = theme;

  useEffect(() => {
    applyTheme(theme);
    try {
      window.localStorage.setItem(storageKey, theme);
    } catch {
      // The window still shows the theme.
    }
    invoke("set_window_theme", { theme }).catch((error) => console.debug("[theme] set_window_theme failed", error));
    if (theme !== "system" || typeof window.matchMedia !== "function") return;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const onChange = () => applyTheme("system");
    query.addEventListener?.("change", onChange);
    return () => query.removeEventListener?.("change", onChange);
  }, [theme, storageKey]);

  useHostEvent<{ origin?: string; storageKey?: string; theme?: unknown }>(THEME_CHANGED_EVENT, (event) => {
    const payload = event.payload ?? {};
    if (payload.origin === origin.current || payload.storageKey !== storageKey || !isTheme(payload.theme)) return;
    setThemeState(payload.theme);
  });

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === storageKey && isTheme(event.newValue)) setThemeState(event.newValue);
    };
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener("storage", onStorage);
    };
  }, [storageKey]);

  const setTheme = useCallback(
    (next: Theme, pointer?: { x: number; y: number } | null) => {
      if (next === themeRef.current) return;
      const root = document.documentElement;
      const x = pointer?.x ?? window.innerWidth / 2;
      const y = pointer?.y ?? window.innerHeight / 2;
      root.style.setProperty("--theme-transition-x", `${x}px`);
      root.style.setProperty("--theme-transition-y", `${y}px`);
      const doc = document as unknown as ViewTransitionDocument;
      const update = () => {
        themeRef.current = next;
        applyTheme(next);
        setThemeState(next);
      };
      if (typeof doc.startViewTransition === "function") doc.startViewTransition(update);
      else update();
      emit(THEME_CHANGED_EVENT, { origin: origin.current, storageKey, theme: next }).catch((error) =>
        console.debug("[theme] broadcast failed", error),
      );
    },
    [storageKey],
  );

  const value = useMemo(() => ({ theme, setTheme }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme must be used within a ThemeProvider");
  return value;
}
