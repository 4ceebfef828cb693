import { act, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DRAG_DROP_EVENT } from "@/host";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { useWindowDrops } from "./windowDrops";

type Area = "whitelist" | "reference";
const drops: [Area, string[]][] = [];

function Panel({ whitelistUsable }: { whitelistUsable: boolean }) {
  const areas = useRef<Record<Area, HTMLElement | null>>({ whitelist: null, reference: null });
  const target = useWindowDrops(areas, whitelistUsable, (area, paths) => drops.push([area, paths]));
  const box = (left: number) => ({ left, right: left + 100, top: 0, bottom: 100, width: 100, height: 100, x: left, y: 0, toJSON: () => ({}) });
  return (
    <div>
      <div ref={(el) => { areas.current.whitelist = el; if (el) el.getBoundingClientRect = () => box(0) as DOMRect; }} />
      <div ref={(el) => { areas.current.reference = el; if (el) el.getBoundingClientRect = () => box(200) as DOMRect; }} />
      <span data-testid="target">{target ?? "none"}</span>
    </div>
  );
}

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  drops.length = 0;
});
afterEach(() => host.uninstall());

const send = (type: string, x: number, y: number, paths: string[] = []) =>
  act(async () => host.deliver(DRAG_DROP_EVENT, { label: "project-workspace-p1", type, position: { x, y }, paths }));

describe("the window's drag-and-drop", () => {
  it("highlights the area under the pointer and drops on it, else on the last highlighted one", async () => {
    render(<Panel whitelistUsable />);
    await act(async () => undefined);
    expect(host.listened.has(DRAG_DROP_EVENT)).toBe(true);
    await send("over", 250, 50);
    expect(screen.getByTestId("target").textContent).toBe("reference");
    await send("over", 50, 50);
    expect(screen.getByTestId("target").textContent).toBe("whitelist");
    await send("drop", 150, 50, ["/home/u/a.png"]);
    expect(drops).toEqual([["whitelist", ["/home/u/a.png"]]]);
    await send("over", 250, 50);
    await send("leave", 0, 0);
    expect(screen.getByTestId("target").textContent).toBe("none");
    // Another window's drag changes nothing here.
    await act(async () => host.deliver(DRAG_DROP_EVENT, { label: "main", type: "drop", position: { x: 250, y: 50 }, paths: ["/x.png"] }));
    expect(drops).toHaveLength(1);
  });

  it("never targets an unusable whitelist, and reads positions in device pixels too", async () => {
    window.devicePixelRatio = 2;
    render(<Panel whitelistUsable={false} />);
    await act(async () => undefined);
    await send("over", 50, 50);
    expect(screen.getByTestId("target").textContent).toBe("none");
    await send("drop", 500, 100, ["/home/u/b.mp4"]);
    expect(drops).toEqual([["reference", ["/home/u/b.mp4"]]]);
    window.devicePixelRatio = 1;
  });
});
