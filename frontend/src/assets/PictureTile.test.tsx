import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PictureTile, pictureAddress, tileErrorText } from "./PictureTile";

let observed: Array<(entries: Array<{ isIntersecting: boolean }>) => void> = [];
let margins: string[] = [];

beforeEach(() => {
  observed = [];
  margins = [];
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      constructor(callback: (entries: Array<{ isIntersecting: boolean }>) => void, options?: { rootMargin?: string }) {
        observed.push(callback);
        margins.push(options?.rootMargin ?? "");
      }
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:picture", revokeObjectURL: () => undefined }));
});
afterEach(() => vi.unstubAllGlobals());

describe("picture tile", () => {
  it("adds the version to the address", () => {
    expect(pictureAddress("/p/", "assets/a b.png", 7)).toBe(`asset://localhost/${encodeURIComponent("/p/assets/a b.png")}?v=7`);
    expect(pictureAddress("/p", "x.png")).toBe(`asset://localhost/${encodeURIComponent("/p/x.png")}`);
    expect(tileErrorText("Task timed out after 600s")).toEqual({ text: "任务超时", timedOut: true });
    expect(tileErrorText("")).toEqual({ text: "生成失败", timedOut: false });
  });

  it("shows the refreshing state off screen and loads a new version once near the view", async () => {
    const fetched: string[] = [];
    vi.stubGlobal("fetch", vi.fn(async (url: string, init?: RequestInit) => {
      fetched.push(`${url}|${init?.cache}`);
      return { ok: true, status: 200, blob: async () => new Blob(["png"]) } as unknown as Response;
    }));
    render(<PictureTile projectPath="/p" path="assets/x.png" version={5} label="主图" />);
    expect(screen.getByText("正在刷新图片")).toBeTruthy();
    expect(fetched).toEqual([]);
    expect(margins).toContain("320px");
    await act(async () => observed.at(-1)!([{ isIntersecting: true }]));
    await waitFor(() => expect(screen.getByRole("img").getAttribute("src")).toBe("blob:picture"));
    expect(fetched[0]).toMatch(/\?v=5\|no-store$/);
  });

  it("shows the address directly without a version, and the error tip for a timeout", () => {
    const { rerender } = render(<PictureTile projectPath="/p" path="assets/x.png" label="主图" />);
    expect(screen.getByRole("img").getAttribute("src")).toBe(pictureAddress("/p", "assets/x.png"));
    rerender(<PictureTile projectPath="/p" path="assets/x.png" error="timeout" />);
    expect(screen.getByText("提示：请重试或者更换生图模型")).toBeTruthy();
    rerender(<PictureTile projectPath="/p" path={null} />);
    expect(screen.getByText("暂无图片")).toBeTruthy();
  });
});
