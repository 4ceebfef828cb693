import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { blankVideoGroup } from "../grouping/types";

const shots = ["EP01_SC01", "EP01_SC02", "EP01_SC03"].map((sceneId) => ({ partNum: 1, sceneId, duration: 2 }));
vi.mock("../grouping/loadGroups", () => ({
  loadVideoGroups: async () => ({
    shots,
    groups: [blankVideoGroup({ id: "EP01-1", groupKey: "1", order: 1, partNum: 1, sceneIds: ["EP01_SC01", "EP01_SC02"], scenes: shots.slice(0, 2) }), blankVideoGroup({ id: "EP01-2", groupKey: "2", order: 2, partNum: 1, sceneIds: ["EP01_SC03"], scenes: shots.slice(2) })],
    partStates: new Map([[1, { partNum: 1, confirmed: true }]]),
  }),
}));
const { GroupEditorDialog } = await import("./GroupEditorDialog");

const chip = (id: string) => screen.getAllByTestId("group-editor-chip").find((item) => item.textContent === id)!;
const selected = (id: string) => chip(id).className.includes("bg-primary");

describe("group editor", () => {
  it("a drag released outside any chip does not swallow the next click; a drag ending on its chip does", async () => {
    // The page has no layout here: a release finds no group card under it.
    Object.defineProperty(document, "elementFromPoint", { value: () => null, configurable: true });
    render(<GroupEditorDialog open projectId="p" project={{ projectPath: "/p" }} profileId="standard-15s" optionKey="" pick={(zh) => zh} onClose={() => undefined} />);
    fireEvent.click(await screen.findByRole("button", { name: "编辑" }));
    // The hint sits on the extra card, not on the groups.
    expect(screen.getByRole("button", { name: /添加新组/ }).textContent).toBe("添加新组将 Shot 移入后生效");

    fireEvent.pointerDown(chip("EP01_SC01"), { button: 0, clientX: 0, clientY: 0 });
    fireEvent.pointerMove(window, { clientX: 40, clientY: 0 });
    fireEvent.pointerUp(document.body, { clientX: 40, clientY: 0 });
    fireEvent.click(chip("EP01_SC02"));
    expect(selected("EP01_SC02")).toBe(true);

    fireEvent.pointerDown(chip("EP01_SC03"), { button: 0, clientX: 0, clientY: 0 });
    fireEvent.pointerMove(window, { clientX: 40, clientY: 0 });
    fireEvent.pointerUp(chip("EP01_SC03"), { clientX: 40, clientY: 0 });
    fireEvent.click(chip("EP01_SC03"));
    await waitFor(() => expect(selected("EP01_SC03")).toBe(false));
    expect(selected("EP01_SC02")).toBe(true);
  });
});
