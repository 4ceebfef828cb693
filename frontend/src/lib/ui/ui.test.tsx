import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import { ConfirmDialog } from "./ConfirmDialog";
import { FullScreenPanel } from "./FullScreenPanel";

describe("ConfirmDialog", () => {
  const base = { isOpen: true, title: "删除项目", message: "第一行\n第二行", onConfirm: vi.fn(), onCancel: vi.fn() };

  it("shows the default buttons and reports confirm and cancel, Escape included", () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<ConfirmDialog {...base} onConfirm={onConfirm} onCancel={onCancel} />);
    expect(screen.getByText("第一行\n第二行", { normalizer: (s) => s })).toHaveClass("whitespace-pre-line");
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it("disables both buttons and closing while disabled, and the confirm button alone with confirmDisabled", () => {
    const onCancel = vi.fn();
    const { rerender } = render(<ConfirmDialog {...base} onCancel={onCancel} disabled confirmText="删除" cancelText="保留" />);
    expect(screen.getByRole("button", { name: "删除" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "保留" })).toBeDisabled();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onCancel).not.toHaveBeenCalled();
    rerender(<ConfirmDialog {...base} onCancel={onCancel} confirmDisabled showCancel={false} variant="info" />);
    expect(screen.getByRole("button", { name: "确定" })).toBeDisabled();
    expect(screen.queryByRole("button", { name: "取消" })).toBeNull();
  });
});

describe("FullScreenPanel", () => {
  it("locks page scrolling while open, focuses the back button and closes on Escape", () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <FullScreenPanel isOpen title="公告" onClose={onClose} autoFocusBack footer={<button>ok</button>}>
        <input aria-label="field" />
      </FullScreenPanel>,
    );
    expect(document.body.style.overflow).toBe("hidden");
    const back = screen.getByRole("button", { name: "返回" });
    expect(back).toHaveFocus();
    fireEvent.keyDown(screen.getByLabelText("field"), { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(back);
    expect(onClose).toHaveBeenCalledTimes(2);
    rerender(
      <FullScreenPanel isOpen={false} title="公告" onClose={onClose}>
        <input aria-label="field" />
      </FullScreenPanel>,
    );
    expect(document.body.style.overflow).toBe("");
  });

  it("names its back button in the interface language unless told otherwise", async () => {
    render(<FullScreenPanel isOpen title="t" onClose={vi.fn()} />);
    expect(screen.getByRole("button", { name: "返回" })).toBeInTheDocument();
    try {
      await act(() => i18n.changeLanguage("en"));
      expect(screen.getByRole("button", { name: "Back" })).toBeInTheDocument();
    } finally {
      await act(() => i18n.changeLanguage("zh"));
    }
  });

  it("ignores Escape while inactive or when already handled, and keeps focus inside with trapFocus", () => {
    const onClose = vi.fn();
    const { rerender, container } = render(
      <FullScreenPanel isOpen inactive title="t" onClose={onClose} backLabel="Back" trapFocus>
        <button>first</button>
        <button>last</button>
      </FullScreenPanel>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    rerender(
      <FullScreenPanel isOpen title="t" onClose={onClose} backLabel="Back" trapFocus>
        <button>first</button>
        <button>last</button>
      </FullScreenPanel>,
    );
    const handled = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    handled.preventDefault();
    window.dispatchEvent(handled);
    expect(onClose).not.toHaveBeenCalled();
    const guards = document.body.querySelectorAll<HTMLElement>("[data-focus-guard]");
    guards[1].focus();
    expect(screen.getByRole("button", { name: "Back" })).toHaveFocus();
    guards[0].focus();
    expect(screen.getByRole("button", { name: "last" })).toHaveFocus();
    expect(container).toBeDefined();
  });
});

describe("nested FullScreenPanels", () => {
  it("one Escape closes only the newest panel, the next one the panel below", () => {
    const onOuter = vi.fn();
    const onInner = vi.fn();
    const { rerender } = render(
      <FullScreenPanel isOpen title="通知中心" onClose={onOuter}>
        <FullScreenPanel isOpen={false} title="公告" onClose={onInner} />
      </FullScreenPanel>,
    );
    rerender(
      <FullScreenPanel isOpen title="通知中心" onClose={onOuter}>
        <FullScreenPanel isOpen title="公告" onClose={onInner} />
      </FullScreenPanel>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onInner).toHaveBeenCalledTimes(1);
    expect(onOuter).not.toHaveBeenCalled();
    rerender(
      <FullScreenPanel isOpen title="通知中心" onClose={onOuter}>
        <FullScreenPanel isOpen={false} title="公告" onClose={onInner} />
      </FullScreenPanel>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onOuter).toHaveBeenCalledTimes(1);
    expect(onInner).toHaveBeenCalledTimes(1);
  });
});
