import { act, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setExtractionState } from "@/lib/assets/sourceAssetExtraction";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import RedrawVideoImportSection from "./RedrawVideoImportSection";

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  const session = { token: "t", userInfo: { region: "CN", username: "alice" } };
  host.on("lumetra_auth_get_state", () => session);
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("get_project", () => ({ id: "p1", projectName: "Demo", projectPath: "/projects/Demo", projectType: "转绘模式" }));
  host.on("list_project_files", () => []);
});
afterEach(() => {
  setExtractionState("p1", { running: false, kinds: {} });
  host.uninstall();
});

describe("redraw import section", () => {
  it("locks the target editor while the asset library extracts the project's source assets", async () => {
    renderSection(RedrawVideoImportSection, { id: "redraw-video-import", title: "转绘" });
    const edit = await screen.findByRole("button", { name: "修改转绘目标" });
    await waitFor(() => expect(edit).toBeEnabled());
    act(() => setExtractionState("p1", { running: true, kinds: { character: { state: "running" } } }));
    expect(edit).toBeDisabled();
    act(() => setExtractionState("p1", { running: false, kinds: { character: { state: "success", count: 1 } } }));
    expect(edit).toBeEnabled();
  });
});
