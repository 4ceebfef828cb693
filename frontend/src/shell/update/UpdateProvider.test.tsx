import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { UpdateProvider, useUpdate, windowMayUpdate, type UpdateValue } from "./UpdateProvider";

let host: FakeHost;
let current: UpdateValue;
function Capture() {
  current = useUpdate();
  return null;
}

beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  host.on("plugin:app|version", () => "3.3.2");
  host.on("plugin:updater|check", () => ({ rid: 1, currentVersion: "3.3.2", version: "3.4.0", date: "2026-12-01", body: "[zh]修复[/zh]" }));
});
afterEach(() => host.uninstall());

describe("UpdateProvider", () => {
  it("moves a legacy dismissed version to the new key and marks the update dismissed", async () => {
    localStorage.setItem("dismissedUpdateVersion", "3.4.0");
    render(
      <UpdateProvider scheduled={false}>
        <Capture />
      </UpdateProvider>,
    );
    await act(async () => {
      expect(await current.checkUpdate()).toBe(true);
    });
    expect(current).toMatchObject({
      hasUpdate: true,
      isDismissed: true,
      updateInfo: { currentVersion: "3.3.2", availableVersion: "3.4.0", notes: "[zh]修复[/zh]", pubDate: "2026-12-01" },
    });
    expect(localStorage.getItem("Lumetra:update:dismissedVersion")).toBe("3.4.0");
    expect(localStorage.getItem("dismissedUpdateVersion")).toBeNull();
    act(() => current.resetDismiss());
    expect(current.isDismissed).toBe(false);
    expect(localStorage.getItem("Lumetra:update:dismissedVersion")).toBeNull();
  });

  it("holds a failed check's error and clears the update", async () => {
    host.on("plugin:updater|check", () => {
      throw "network down";
    });
    render(
      <UpdateProvider scheduled={false}>
        <Capture />
      </UpdateProvider>,
    );
    await act(async () => {
      await expect(current.checkLatestUpdate()).rejects.toBe("network down");
    });
    expect(current).toMatchObject({ hasUpdate: false, error: "network down", isChecking: false });
  });

  it("installs the latest update once at a time", async () => {
    render(
      <UpdateProvider scheduled={false}>
        <Capture />
      </UpdateProvider>,
    );
    let results: boolean[] = [];
    await act(async () => {
      results = await Promise.all([current.installLatestUpdate(), current.installLatestUpdate()]);
    });
    expect(results).toEqual([true, false]);
    expect(host.callsOf("plugin:updater|download_and_install")).toEqual([{ rid: 1 }]);
  });

  it("knows which windows may update and fails outside the provider", () => {
    expect(["main", "project-workspace-p1", "recharge", "video-player-x"].map((l) => windowMayUpdate(l))).toEqual([true, true, false, false]);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Capture />)).toThrow("useUpdate must be used within UpdateProvider");
  });
});
