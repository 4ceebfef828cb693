import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { THEME_CHANGED_EVENT, ThemeProvider, useTheme } from "./ThemeProvider";

function Probe({ name }: { name: string }) {
  const { theme, setTheme } = useTheme();
  return (
    <div>
      <span data-testid={`${name}-theme`}>{theme}</span>
      <button onClick={() => setTheme("system")}>{`${name}-system`}</button>
      <button onClick={() => setTheme("dark")}>{`${name}-dark`}</button>
    </div>
  );
}

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  document.documentElement.className = "";
});
afterEach(() => host.uninstall());

describe("ThemeProvider", () => {
  it("ignores an invalid stored theme and applies the system preference", () => {
    localStorage.setItem("Lumetra-theme", "blue");
    render(
      <ThemeProvider>
        <Probe name="a" />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("a-theme")).toHaveTextContent("system");
    expect(document.documentElement.classList.contains("light")).toBe(true);
    expect(host.callsOf("set_window_theme")).toEqual([{ theme: "system" }]);
  });

  it("reaches the other windows of the same storage key without echo", async () => {
    localStorage.setItem("Lumetra-theme", "dark");
    localStorage.setItem("other-key", "dark");
    render(
      <>
        <ThemeProvider>
          <Probe name="a" />
        </ThemeProvider>
        <ThemeProvider>
          <Probe name="b" />
        </ThemeProvider>
        <ThemeProvider storageKey="other-key">
          <Probe name="c" />
        </ThemeProvider>
      </>,
    );
    await vi.waitFor(() => expect(host.listened.has(THEME_CHANGED_EVENT)).toBe(true));
    await act(async () => {
      fireEvent.click(screen.getByText("a-system"));
    });
    await vi.waitFor(() => expect(screen.getByTestId("b-theme")).toHaveTextContent("system"));
    expect(screen.getByTestId("a-theme")).toHaveTextContent("system");
    expect(screen.getByTestId("c-theme")).toHaveTextContent("dark");
    expect(host.callsOf("plugin:event|emit")).toEqual([
      { event: THEME_CHANGED_EVENT, payload: { origin: expect.any(String), storageKey: "Lumetra-theme", theme: "system" } },
    ]);
    expect(localStorage.getItem("Lumetra-theme")).toBe("system");
    // Setting the same theme again does nothing.
    fireEvent.click(screen.getByText("a-system"));
    expect(host.callsOf("plugin:event|emit")).toHaveLength(1);
  });

  it("applies a valid theme from the storage event", async () => {
    render(
      <ThemeProvider>
        <Probe name="a" />
      </ThemeProvider>,
    );
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "Lumetra-theme", newValue: "dark" }));
      window.dispatchEvent(new StorageEvent("storage", { key: "Lumetra-theme", newValue: "blue" }));
    });
    expect(screen.getByTestId("a-theme")).toHaveTextContent("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("fails outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Probe name="x" />)).toThrow("useTheme must be used within a ThemeProvider");
  });
});
