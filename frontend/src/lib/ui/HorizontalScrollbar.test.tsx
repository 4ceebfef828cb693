import { fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it } from "vitest";
import { HorizontalScrollbar, scrollLeftForThumb, thumbModel, type ScrollMetrics } from "./HorizontalScrollbar";

describe("scrollbar thumb", () => {
  it.each([
    ["nothing overflows", { clientWidth: 500, scrollWidth: 500, scrollLeft: 0 }, { hidden: true }],
    ["an unmeasured row", { clientWidth: 0, scrollWidth: 0, scrollLeft: 0 }, { hidden: true }],
    ["half visible, at the start", { clientWidth: 500, scrollWidth: 1000, scrollLeft: 0 }, { hidden: false, width: 0.5, left: 0 }],
    ["half visible, at the end", { clientWidth: 500, scrollWidth: 1000, scrollLeft: 500 }, { hidden: false, width: 0.5, left: 0.5 }],
    ["a long row keeps a 16 % thumb", { clientWidth: 100, scrollWidth: 10000, scrollLeft: 0 }, { hidden: false, width: 0.16, left: 0 }],
    ["a long row at its end", { clientWidth: 100, scrollWidth: 10000, scrollLeft: 9900 }, { hidden: false, width: 0.16, left: 0.84 }],
    ["an overscrolled offset stays on the track", { clientWidth: 500, scrollWidth: 1000, scrollLeft: 900 }, { hidden: false, width: 0.5, left: 0.5 }],
  ] as [string, ScrollMetrics, { hidden: boolean; width?: number; left?: number }][])("%s", (_, metrics, expected) => {
    const model = thumbModel(metrics);
    expect(model.hidden).toBe(expected.hidden);
    if (!expected.hidden) {
      expect(model.width).toBeCloseTo(expected.width!, 6);
      expect(model.left).toBeCloseTo(expected.left!, 6);
    }
  });

  it.each([
    ["the middle of a half-visible row", { clientWidth: 500, scrollWidth: 1000, scrollLeft: 0 }, 0.25, 250],
    ["a minimum-width thumb maps the rest of the track", { clientWidth: 100, scrollWidth: 10000, scrollLeft: 0 }, 0.42, 4950],
    ["before the start", { clientWidth: 500, scrollWidth: 1000, scrollLeft: 0 }, -0.3, 0],
    ["past the end", { clientWidth: 500, scrollWidth: 1000, scrollLeft: 0 }, 0.9, 500],
    ["nothing to scroll", { clientWidth: 500, scrollWidth: 400, scrollLeft: 0 }, 0.5, 0],
  ])("thumb position back to offset: %s", (_, metrics, thumbLeft, offset) => {
    expect(scrollLeftForThumb(metrics, thumbLeft)).toBeCloseTo(offset, 6);
  });
});

function Row({ width, content }: { width: number; content: number }) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <>
      <div
        ref={(element) => {
          ref.current = element;
          if (element) {
            Object.defineProperty(element, "clientWidth", { value: width, configurable: true });
            Object.defineProperty(element, "scrollWidth", { value: content, configurable: true });
          }
        }}
        data-testid="row"
      />
      <HorizontalScrollbar target={ref} data-testid="bar" />
    </>
  );
}

const trackAt = (track: HTMLElement, width: number) => {
  track.getBoundingClientRect = () => ({ left: 10, width, top: 0, height: 6, right: 10 + width, bottom: 6, x: 10, y: 0, toJSON: () => ({}) });
};

describe("scrollbar", () => {
  it("shows only when the row overflows and follows its scrolling", () => {
    const { rerender } = render(<Row width={400} content={400} />);
    expect(screen.queryByTestId("bar")).toBeNull();
    rerender(<Row width={400} content={1600} />);
    const thumb = screen.getByTestId("bar").firstElementChild as HTMLElement;
    expect(thumb.style.width).toBe("25%");
    expect(thumb.style.left).toBe("0%");
    const row = screen.getByTestId("row");
    row.scrollLeft = 1200;
    fireEvent.scroll(row);
    expect(thumb.style.left).toBe("75%");
  });

  it("scrolls the row by a click on the track and by dragging the thumb", () => {
    render(<Row width={400} content={1600} />);
    const track = screen.getByTestId("bar");
    const row = screen.getByTestId("row");
    trackAt(track, 200);
    // A click at the track's middle centres the thumb there.
    fireEvent.pointerDown(track, { button: 0, clientX: 110 });
    expect(row.scrollLeft).toBeCloseTo(600, 6);
    const thumb = track.firstElementChild as HTMLElement;
    expect(thumb.style.left).toBe("37.5%");
    // Dragging by a tenth of the track moves the thumb a tenth.
    fireEvent.pointerDown(thumb, { button: 0, clientX: 100, pointerId: 1 });
    fireEvent.pointerMove(thumb, { clientX: 120, pointerId: 1 });
    expect(row.scrollLeft).toBeCloseTo(((0.375 + 0.1) / 0.75) * 1200, 6);
    fireEvent.pointerUp(thumb, { pointerId: 1 });
    fireEvent.pointerMove(thumb, { clientX: 190, pointerId: 1 });
    expect(row.scrollLeft).toBeCloseTo(760, 6);
  });
});
