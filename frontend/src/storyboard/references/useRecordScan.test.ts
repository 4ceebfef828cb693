import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { RecordScan, StoryboardRecord } from "@/lib/storyboard";
import { SCAN_AT_ONCE, SCAN_SLICE, useRecordScan } from "./useRecordScan";

const shots = (count: number, part = 1) => Array.from({ length: count }, (_, i) => ({ partNum: part, sceneId: `EP0${part}_SC${i + 1}` }) as StoryboardRecord);
const NONE: string[] = [];

// A scan that lists the shots it saw, and the size of each slice it was given.
function recordingScan() {
  const slices: number[] = [];
  const start = (): RecordScan<string> => {
    const seen: string[] = [];
    return {
      add: (records) => {
        slices.push(records.length);
        seen.push(...records.map((record) => record.sceneId));
      },
      items: () => [...seen],
    };
  };
  return { slices, start };
}

describe("scans over the shots", () => {
  it.each([
    ["a usual list at once", 3, 1],
    ["a list at the limit at once", SCAN_AT_ONCE, 1],
    ["a long list a slice per task", SCAN_AT_ONCE + 1, Math.ceil((SCAN_AT_ONCE + 1) / SCAN_SLICE)],
  ])("covers every shot in order: %s", async (_name, count, slices) => {
    const scan = recordingScan();
    const list = shots(count);
    const { result } = renderHook(() => useRecordScan(list, scan.start, NONE));
    await waitFor(() => expect(result.current.pending).toBe(false));
    expect(result.current.items).toEqual(list.map((shot) => shot.sceneId));
    expect(scan.slices).toHaveLength(slices);
    expect(Math.max(...scan.slices)).toBeLessThanOrEqual(Math.max(SCAN_SLICE, count <= SCAN_AT_ONCE ? count : 0));
  });

  it("keeps a long list's last whole answer, marked pending, until the new one is in; none without a scan", async () => {
    const scan = recordingScan();
    const first = shots(SCAN_AT_ONCE + 10, 1);
    const second = shots(SCAN_AT_ONCE + 10, 2);
    const { result, rerender } = renderHook(({ list, start }) => useRecordScan(list, start, NONE), { initialProps: { list: first, start: scan.start as typeof scan.start | null } });
    expect(result.current).toEqual({ items: NONE, pending: true });
    await waitFor(() => expect(result.current.pending).toBe(false));
    rerender({ list: second, start: scan.start });
    expect(result.current.pending).toBe(true);
    expect(result.current.items[0]).toBe("EP01_SC1");
    await waitFor(() => expect(result.current.pending).toBe(false));
    expect(result.current.items[0]).toBe("EP02_SC1");
    act(() => rerender({ list: second, start: null }));
    expect(result.current).toEqual({ items: NONE, pending: false });
  });
});
