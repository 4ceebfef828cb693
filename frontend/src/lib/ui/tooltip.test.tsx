import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Tooltip } from "./tooltip";

// The hint's code loads at the window's first input, once per page: the cases run in order.
describe("tooltip before and after its code has loaded", () => {
  it("keeps a focused trigger (same element, focus kept) while the code arrives, then hints on the next focus", async () => {
    render(
      <>
        <Tooltip content="保存到项目">
          <button type="button">save</button>
        </Tooltip>
        <button type="button">other</button>
      </>,
    );
    const trigger = screen.getByRole("button", { name: "save" });
    act(() => trigger.focus());
    fireEvent.keyDown(trigger, { key: "Tab" });
    // The code has arrived; the member's focus stays on the element they hold.
    await act(async () => {
      await import("./tooltipParts");
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect(screen.getByRole("button", { name: "save" })).toBe(trigger);
    expect(document.activeElement).toBe(trigger);
    expect(screen.queryByRole("tooltip")).toBeNull();

    act(() => screen.getByRole("button", { name: "other" }).focus());
    await waitFor(() => expect(screen.getByRole("button", { name: "save" })).not.toBe(trigger));
    act(() => screen.getByRole("button", { name: "save" }).focus());
    expect(await screen.findByRole("tooltip")).toHaveTextContent("保存到项目");
  });

  it("shows the trigger alone without content, and a hint mounted after the load hints at once", async () => {
    const { rerender } = render(
      <Tooltip content="">
        <button type="button">plain</button>
      </Tooltip>,
    );
    expect(screen.getByRole("button", { name: "plain" })).toBeInTheDocument();
    rerender(
      <Tooltip content="提示">
        <button type="button">plain</button>
      </Tooltip>,
    );
    act(() => screen.getByRole("button", { name: "plain" }).focus());
    expect(await screen.findByRole("tooltip")).toHaveTextContent("提示");
  });
});
