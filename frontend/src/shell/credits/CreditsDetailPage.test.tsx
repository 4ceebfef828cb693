import { configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { App } from "@/app/App";
import { readRouteParams } from "@/app/routes";

vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 4_000 });
// The views load lazily with the UI kit; load the kit once up front so the short waits time the screens only.
beforeAll(async () => {
  await import("@/lib/ui");
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost("credits-detail");
  localStorage.clear();
  host.on("lumetra_auth_refresh_session", () => ({ token: "t", userInfo: { region: "CN", username: "u" } }));
  host.on("lumetra_auth_get_state", () => ({ token: "t", userInfo: {} }));
  host.on("lumetra_get_base_url", () => "http://127.0.0.1:9");
  host.on("lumetra_subscription_get_current", () => ({ subscriptionAvailableCredits: "1,200" }));
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ code: 200, data: [{ key: "credit_note", contentMarkdown: " 1 元 = 250 积分\n按模型计费 " }] }))));
});
afterEach(() => {
  host.uninstall();
  vi.unstubAllGlobals();
});

describe("credits detail", () => {
  it("pages through a bare array answer while pages are full, with signed amounts", async () => {
    host.on("lumetra_member_get_transactions", (args) =>
      Array.from({ length: args.pageNum === 1 ? 30 : 29 }, (_, i) => ({ id: `${args.pageNum}-${i}`, type: "CONSUME", amount: 12.5, description: `任务${i}` })),
    );
    render(<App params={readRouteParams("?view=credits-detail")} />);
    expect(await screen.findByText("任务0")).toBeInTheDocument();
    expect(host.callsOf("lumetra_member_get_transactions")[0]).toEqual({ pageNum: 1, pageSize: 30, includeRecharge: true });
    expect(screen.getAllByText("-12.5")).toHaveLength(30);
    expect(screen.getAllByText("1,200").length).toBe(30);
    fireEvent.click(screen.getByRole("button", { name: "[积分说明]" }));
    expect(screen.getByText(/1 元 = 250 积分/)).toBeInTheDocument();
    const next = screen.getByRole("button", { name: "下一页" });
    expect(next).toBeEnabled();
    fireEvent.click(next);
    await waitFor(() => expect(screen.getAllByText("-12.5")).toHaveLength(29));
    expect(screen.getByRole("button", { name: "下一页" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "上一页" })).toBeEnabled();
  });

  it("toasts a failed page and shows it empty", async () => {
    host.on("lumetra_member_get_transactions", () => {
      throw "网络异常";
    });
    render(<App params={readRouteParams("?view=credits-detail")} />);
    expect(await screen.findByText("加载积分明细失败：网络异常")).toBeInTheDocument();
    expect(screen.getByText("暂无积分明细记录")).toBeInTheDocument();
  });
});
