import { render } from "@testing-library/react";
import { useState } from "react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { elementKey, resetScrollMemory, restoreScrollPositions, scrollMemoryEntries, useScrollPositionKeeper } from "./scrollMemory";

// jsdom lays nothing out: give elements a scroll range of their own.
function sized(el: HTMLElement, height = 1000, client = 100) {
  Object.defineProperty(el, "scrollHeight", { configurable: true, value: height });
  Object.defineProperty(el, "clientHeight", { configurable: true, value: client });
  Object.defineProperty(el, "scrollWidth", { configurable: true, value: client });
  Object.defineProperty(el, "clientWidth", { configurable: true, value: client });
  el.style.overflowY = "auto";
  return el;
}

function View({ scope, items }: { scope: string; items: number }) {
  const ref = useScrollPositionKeeper(scope);
  return (
    <div ref={(el) => { if (el) sized(el); ref(el); }} data-testid="outer">
      {Array.from({ length: items }, (_, i) => <p key={i}>{i}</p>)}
    </div>
  );
}

afterEach(() => resetScrollMemory());

describe("scroll memory", () => {
  it("saves on detach without a zero overwriting a saved offset, and restores clamped when the content appears", async () => {
    const first = render(<View scope="s1" items={3} />);
    const outer = first.container.firstElementChild as HTMLElement;
    outer.scrollTop = 400;
    outer.dispatchEvent(new Event("scroll"));
    expect(scrollMemoryEntries("s1")?.get("root")).toEqual({ left: 0, top: 400 });
    outer.scrollTop = 0; // emptied list: both offsets 0 on detach
    first.unmount();
    expect(scrollMemoryEntries("s1")?.get("root")).toEqual({ left: 0, top: 400 });

    function Later() {
      const [items, setItems] = useState(0);
      (globalThis as { grow?: () => void }).grow = () => setItems(5);
      return <View scope="s1" items={items} />;
    }
    const second = render(<Later />);
    await act(async () => (globalThis as { grow?: () => void }).grow?.());
    await new Promise((r) => setTimeout(r, 50));
    expect((second.container.firstElementChild as HTMLElement).scrollTop).toBe(400);
  });

  it("keys elements by attribute, else by their path among siblings of the same tag", () => {
    document.body.innerHTML = `<div id="c"><section><ul></ul><ul><li></li></ul></section><textarea aria-label="note"></textarea><i data-scroll-preserve-id="x"></i></div>`;
    const c = document.getElementById("c")!;
    const uls = c.querySelectorAll("ul");
    expect([elementKey(c, c), elementKey(c, uls[0]), elementKey(c, uls[1])]).toEqual(["root", "path:section:0>ul:0", "path:section:0>ul:1"]);
    expect(elementKey(c, c.querySelector("textarea")!)).toBe("aria:note");
    expect(elementKey(c, c.querySelector("i")!)).toBe("id:x");
    expect(restoreScrollPositions("nothing-saved", c)).toBe(false);
  });

  it("drops the scope used least recently beyond 80", () => {
    for (let i = 0; i <= 80; i++) {
      const view = render(<View scope={`scope-${i}`} items={1} />);
      const outer = view.container.firstElementChild as HTMLElement;
      outer.scrollTop = 10;
      outer.dispatchEvent(new Event("scroll"));
      view.unmount();
    }
    expect(scrollMemoryEntries("scope-0")).toBeUndefined();
    expect(scrollMemoryEntries("scope-1")).toBeDefined();
    expect(scrollMemoryEntries("scope-80")).toBeDefined();
  });
});
