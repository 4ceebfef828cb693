import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { fallbackLetter, MediaThumbnail } from "./MediaThumbnail";
import { TabList } from "./TabList";
import { useProgressiveCount, VirtualGrid, VirtualList } from "./virtual";
import { Progress } from "./progress";

describe("MediaThumbnail", () => {
  it("shows the name's letter when the picture fails, and tries again for a new picture", () => {
    const { container, rerender } = render(<MediaThumbnail src="asset://localhost/a.png" name="水墨" />);
    const img = container.querySelector("img")!;
    fireEvent.error(img);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("[data-thumbnail-fallback]")).toHaveTextContent("水");
    rerender(<MediaThumbnail src="asset://localhost/b.png" name="水墨" />);
    expect(container.querySelector("img")).not.toBeNull();
  });

  it.each([
    ["  anime", "A"],
    ["😀 smile", "😀"],
    ["", "?"],
    ["éclair", "É"],
  ])("takes %j's first letter as %j", (name, letter) => {
    expect(fallbackLetter(name)).toBe(letter);
  });
});

describe("TabList", () => {
  it("marks the chosen tab and reports another tab chosen", () => {
    const onChange = vi.fn();
    render(<TabList tabs={[{ value: "a", label: "甲" }, { value: "b", label: "乙" }]} value="a" onChange={onChange} />);
    expect(screen.getByRole("tab", { name: "甲" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("tab", { name: "乙" })).toHaveAttribute("aria-selected", "false");
    fireEvent.mouseDown(screen.getByRole("tab", { name: "乙" }));
    expect(onChange).toHaveBeenCalledWith("b");
  });
});

describe("virtual list and grid", () => {
  const items = Array.from({ length: 5000 }, (_, i) => `row ${i}`);
  // jsdom lays nothing out: every element reads as 800 × 400.
  const sizes = ["offsetWidth", "offsetHeight", "clientWidth", "clientHeight"] as const;
  const saved = sizes.map((key) => Object.getOwnPropertyDescriptor(HTMLElement.prototype, key));
  beforeAll(() => {
    for (const key of sizes) Object.defineProperty(HTMLElement.prototype, key, { configurable: true, get: () => (key.endsWith("Width") ? 800 : 400) });
  });
  afterAll(() => {
    sizes.forEach((key, i) => {
      const descriptor = saved[i];
      if (descriptor) Object.defineProperty(HTMLElement.prototype, key, descriptor);
      else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[key];
    });
  });

  it("renders only a window of thousands of rows", () => {
    render(<VirtualList items={items} rowHeight={40} renderItem={(item) => <span>{item}</span>} className="h-96" />);
    const rows = screen.getAllByRole("listitem");
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(100);
    expect(screen.getByText("row 0")).toBeInTheDocument();
  });

  it("renders only the rows in view for its first frame when asked, then the rows beyond it too", async () => {
    render(<VirtualList items={items} rowHeight={100} initialHeight={300} overscan={4} firstOverscan={0} renderItem={(item) => <span>{item}</span>} />);
    // jsdom lays nothing out: the view measures as empty, so one row is "in view".
    const first = screen.getAllByRole("listitem").length;
    expect(first).toBeGreaterThan(0);
    await waitFor(() => expect(screen.getAllByRole("listitem")).toHaveLength(first + 4));
  });

  it("holds the rows beyond the view while asked to, and renders them a frame after", async () => {
    const list = (hold: boolean) => <VirtualList items={items} rowHeight={100} initialHeight={300} overscan={4} firstOverscan={0} holdOverscan={hold} renderItem={(item) => <span>{item}</span>} />;
    const { rerender } = render(list(true));
    const first = screen.getAllByRole("listitem").length;
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 20)));
    expect(screen.getAllByRole("listitem")).toHaveLength(first);
    rerender(list(false));
    await waitFor(() => expect(screen.getAllByRole("listitem")).toHaveLength(first + 4));
  });

  it("adds the rows beyond the view a step a frame when asked to", async () => {
    render(<VirtualList items={items} rowHeight={100} initialHeight={300} overscan={4} firstOverscan={0} overscanStep={1} renderItem={(item) => <span>{item}</span>} />);
    const first = screen.getAllByRole("listitem").length;
    const counts = [first];
    for (let frame = 0; frame < 6; frame++) {
      await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
      counts.push(screen.getAllByRole("listitem").length);
    }
    // Never more than one row more a frame, and all four in the end.
    expect(counts.slice(1).every((count, i) => count - counts[i] <= 1)).toBe(true);
    expect(counts.at(-1)).toBe(first + 4);
  });

  it("lays a grid out in rows of cells and renders only the first rows", () => {
    render(<VirtualGrid items={items} minColumnWidth={100} rowHeight={120} renderItem={(item) => <span>{item}</span>} />);
    const cells = screen.getAllByRole("gridcell");
    expect(cells.length).toBeGreaterThan(0);
    expect(cells.length).toBeLessThan(100);
    expect(cells[0]).toHaveTextContent("row 0");
    // 800 px fit seven 100 px columns with 12 px gaps.
    expect(screen.getByRole("grid")).toHaveAttribute("aria-colcount", "7");
    expect(screen.getAllByRole("row")[1].querySelectorAll("[role=gridcell]")[0]).toHaveTextContent("row 7");
  });

  it("renders a long list's first cells at once and grows to every cell, following a shorter list at once", async () => {
    const { result, rerender } = renderHook(({ total }) => useProgressiveCount(total, 10, 10), { initialProps: { total: 35 } });
    expect(result.current).toBe(10);
    await waitFor(() => expect(result.current).toBe(35));
    rerender({ total: 3 });
    expect(result.current).toBe(3);
    rerender({ total: 50 });
    await waitFor(() => expect(result.current).toBe(50));
  });
});

describe("Progress", () => {
  it.each([
    [50, "50"],
    [150, "100"],
    [-3, "0"],
  ])("keeps %d within 0..100", (value, shown) => {
    render(<Progress value={value} aria-label="p" />);
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", shown);
  });

  it("has no value for an activity without a known end", () => {
    render(<Progress value={null} aria-label="p" />);
    expect(screen.getByRole("progressbar")).not.toHaveAttribute("aria-valuenow");
  });
});
