import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { App } from "@/app/App";
import { readRouteParams } from "@/app/routes";

// Payment windows run for minutes of simulated time, stepped one second at a time.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 4_000 });
// The views load lazily with the UI kit; load the kit once up front so the short waits time the screens only.
beforeAll(async () => {
  await import("@/lib/ui");
});

let host: FakeHost;
const session = { token: "t", userInfo: { region: "CN", username: "u", memberId: 42, id: 7 } };
let orderStatus: Record<string, unknown>;
let orderSeq: number;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  host = installFakeHost("recharge");
  localStorage.clear();
  orderStatus = {};
  orderSeq = 0;
  host.on("lumetra_auth_refresh_session", () => session);
  host.on("lumetra_subscription_get_current", () => null);
  host.on("lumetra_subscription_list_products", () => []);
  host.on("lumetra_config_get", () => ({ amounts: ["100", -5, "abc"] }));
  host.on("lumetra_pay_create_wechat_qrcode", (args) => {
    orderSeq += 1;
    return { orderNo: `O${orderSeq}`, qrSvg: "<svg/>", amount: Number(args.amountYuan) * 100 };
  });
  host.on("lumetra_pay_query_wechat_order", (args) => ({ status: orderStatus[String(args.orderNo)] ?? "20" }));
});
afterEach(() => {
  host.uninstall();
  vi.useRealTimers();
});

// One second per step, so that each step's render schedules the next timer.
async function advance(ms: number) {
  for (let left = ms; left > 0; left -= 1_000) await act(() => vi.advanceTimersByTimeAsync(Math.min(1_000, left)));
}

async function openFuelPacks() {
  const view = render(<App params={readRouteParams("?view=recharge")} />);
  fireEvent.click(await screen.findByRole("tab", { name: "加油包" }));
  return view;
}

describe("fuel packs", () => {
  it("offers the valid configured amounts and refuses bad custom amounts", async () => {
    await openFuelPacks();
    const buttons = await screen.findAllByRole("button", { name: /约 .* 积分/ });
    expect(buttons).toHaveLength(1);
    expect(buttons[0]).toHaveTextContent("约 25,000 积分");
    const custom = screen.getByPlaceholderText("100");
    for (const text of ["19", "20.5", "9007199254740993"]) {
      fireEvent.change(custom, { target: { value: text } });
      fireEvent.blur(custom);
      expect(screen.getByText("请输入不少于 20 元的整数金额。")).toBeInTheDocument();
    }
    expect(host.callsOf("lumetra_pay_create_wechat_qrcode")).toEqual([]);
    fireEvent.change(custom, { target: { value: "1,000" } });
    fireEvent.blur(custom);
    await waitFor(() => expect(host.callsOf("lumetra_pay_create_wechat_qrcode")).toHaveLength(1));
    expect(host.callsOf("lumetra_pay_create_wechat_qrcode")[0]).toEqual({
      memberId: "42",
      amountYuan: 1000,
      subject: "积分加油包",
      body: "购买1000元积分加油包",
      orderType: "fuel_pack",
    });
  });

  it("shows the paid state and refreshes the session silently", async () => {
    const { container } = await openFuelPacks();
    fireEvent.click(await screen.findByRole("button", { name: /约 25,000 积分/ }));
    expect(await screen.findByRole("img", { name: "微信支付二维码" })).toBeInTheDocument();
    expect(screen.getByText("请使用微信扫码支付")).toBeInTheDocument();
    let refreshed!: (value: unknown) => void;
    host.on("lumetra_auth_refresh_session", () => new Promise((resolve) => (refreshed = resolve)));
    orderStatus.O1 = 10;
    await advance(3_000);
    expect(await screen.findByText("支付成功")).toBeInTheDocument();
    expect(await screen.findByText("100元加油包购买成功")).toBeInTheDocument();
    expect(container.querySelector('[data-view="recharge"]')).not.toBeNull();
    expect(container.querySelector('[data-view="checking"]')).toBeNull();
    await act(async () => refreshed(session));
    expect(screen.getByRole("button", { name: "关闭" })).toBeInTheDocument();
  });

  it("renews an unpaid code after 180 s and still counts a late payment of the old order once", async () => {
    await openFuelPacks();
    fireEvent.click(await screen.findByRole("button", { name: /约 25,000 积分/ }));
    await screen.findByRole("img", { name: "微信支付二维码" });
    expect(screen.getByText("剩余时间：03:00")).toBeInTheDocument();
    await advance(180_000);
    await waitFor(() => expect(host.callsOf("lumetra_pay_create_wechat_qrcode")).toHaveLength(2));
    await screen.findByText("剩余时间：03:00");
    const refreshes = host.callsOf("lumetra_auth_refresh_session").length;
    orderStatus.O1 = "10";
    await advance(3_000);
    expect(await screen.findByText("支付成功")).toBeInTheDocument();
    expect(screen.getByText("100元加油包购买成功")).toBeInTheDocument();
    expect(screen.queryByRole("img", { name: "微信支付二维码" })).toBeNull();
    await advance(9_000);
    expect(host.callsOf("lumetra_auth_refresh_session").length).toBe(refreshes + 1);
    const queried = host.callsOf("lumetra_pay_query_wechat_order").map((a) => a.orderNo);
    expect(queried).toContain("O1");
  });

  it("follows replaced codes only until they expire and only while the tab is shown", async () => {
    await openFuelPacks();
    fireEvent.click(await screen.findByRole("button", { name: /约 25,000 积分/ }));
    await screen.findByRole("img", { name: "微信支付二维码" });
    // Ten minutes of renewals leave three replaced orders behind.
    await advance(600_000);
    const before = host.callsOf("lumetra_pay_query_wechat_order").length;
    await advance(60_000);
    const lastMinute = host.callsOf("lumetra_pay_query_wechat_order").slice(before).map((a) => String(a.orderNo));
    // The current code every 3 s, and a replaced one only for its last query.
    expect(new Set(lastMinute).size).toBeLessThanOrEqual(3);
    expect(lastMinute.length).toBeLessThanOrEqual(23);

    fireEvent.click(screen.getByRole("tab", { name: "会员订阅" }));
    await advance(3_000);
    const hidden = host.callsOf("lumetra_pay_query_wechat_order").length;
    await advance(60_000);
    expect(host.callsOf("lumetra_pay_query_wechat_order").length).toBe(hidden);
  });

  it("still counts a replaced code paid before it expires", async () => {
    await openFuelPacks();
    fireEvent.click(await screen.findByRole("button", { name: /约 25,000 积分/ }));
    await screen.findByRole("img", { name: "微信支付二维码" });
    await advance(60_000);
    fireEvent.click(screen.getByRole("button", { name: "刷新二维码" }));
    await waitFor(() => expect(host.callsOf("lumetra_pay_create_wechat_qrcode")).toHaveLength(2));
    await advance(60_000);
    orderStatus.O1 = "10";
    await advance(3_000);
    expect(await screen.findByText("100元加油包购买成功")).toBeInTheDocument();
  });

  it("shows a closed order as failed", async () => {
    await openFuelPacks();
    fireEvent.click(await screen.findByRole("button", { name: /约 25,000 积分/ }));
    await screen.findByRole("img", { name: "微信支付二维码" });
    orderStatus.O1 = "30";
    await advance(3_000);
    expect(await screen.findByText("订单已关闭")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "刷新二维码" })).toBeInTheDocument();
  });
});

describe("membership subscriptions", () => {
  const product = { productCode: "P1", tierName: "专业版", tierRank: 2, periodUnit: "MONTH", periodValue: 1, priceAmount: 99 };
  let status: string;

  beforeEach(() => {
    status = "WAIT_PAY";
    host.on("lumetra_subscription_list_products", () => [product, { ...product, productCode: "Y", periodUnit: "YEAR" }]);
    host.on("lumetra_subscription_create_order", () => ({
      order: { subscriptionOrderNo: "S1", status: "WAIT_PAY", priceAmount: 99, tierName: "专业版" },
      qrSvg: "<svg/>",
    }));
    host.on("lumetra_subscription_get_order", () => ({ subscriptionOrderNo: "S1", status, priceAmount: 99 }));
    host.on("lumetra_subscription_close_order", () => true);
  });

  async function subscribe() {
    render(<App params={readRouteParams("?view=recharge")} />);
    fireEvent.click(await screen.findByRole("button", { name: "订阅 专业版" }));
    await screen.findByText("订单号：S1");
  }

  it("closes a waiting order once its 180 s run out, although every query reports it waiting", async () => {
    await subscribe();
    const payload = host.callsOf("lumetra_subscription_create_order")[0].payload as Record<string, unknown>;
    expect(payload.productCode).toBe("P1");
    expect(String(payload.idempotencyKey)).toMatch(/^[0-9a-f-]{36}$/);
    await advance(90_000);
    expect(screen.getByText("剩余时间：01:30")).toBeInTheDocument();
    expect(host.callsOf("lumetra_subscription_close_order")).toEqual([]);
    await advance(91_000);
    await waitFor(() => expect(host.callsOf("lumetra_subscription_close_order")).toEqual([{ orderNo: "S1" }]));
    expect(await screen.findByText("订阅订单已关闭。")).toBeInTheDocument();
  });

  it("closes the waiting order when the member leaves the payment panel", async () => {
    await subscribe();
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    await waitFor(() => expect(host.callsOf("lumetra_subscription_close_order")).toEqual([{ orderNo: "S1" }]));
  });

  it("handles fulfilment once, refreshing silently, and returns to the plans after 5 s", async () => {
    await subscribe();
    let refreshCalls = 0;
    host.on("lumetra_auth_refresh_session", () => {
      refreshCalls += 1;
      return new Promise(() => undefined);
    });
    status = "FULFILLED";
    await advance(3_000);
    expect(await screen.findByText(/^将在 \d 秒后返回套餐页$/)).toBeInTheDocument();
    expect(screen.getAllByText("会员已开通，订阅积分已到账。").length).toBeGreaterThan(0);
    expect(refreshCalls).toBe(1);
    expect(document.querySelector('[data-view="recharge"]')).not.toBeNull();
    await advance(6_000);
    expect(screen.queryByText("订单号：S1")).toBeNull();
    expect(refreshCalls).toBe(1);
  });

  it("replaces the QR code by the success state once the order is fulfilled", async () => {
    await subscribe();
    expect(screen.getByRole("img", { name: "微信支付二维码" })).toBeInTheDocument();
    status = "FULFILLED";
    await advance(3_000);
    await waitFor(() => expect(document.querySelector("[data-payment-success]")).not.toBeNull());
    expect(screen.queryByRole("img", { name: "微信支付二维码" })).toBeNull();
  });

  it("dates the current plan as the header does", async () => {
    const periodEnd = "2099-01-15T01:38:53.586Z";
    host.on("lumetra_subscription_get_current", () => ({ status: "ACTIVE", currentProductCode: "P1", tierName: "专业版", tierRank: 2, periodEnd }));
    render(<App params={readRouteParams("?view=recharge")} />);
    const shown = new Intl.DateTimeFormat("zh-CN", { dateStyle: "medium" }).format(new Date(periodEnd));
    expect(await screen.findByText(`当前套餐至 ${shown}`)).toBeInTheDocument();
    expect(screen.queryByText(/2099-01-15T01:38/)).toBeNull();
  });

  it("hides other billing periods than months", async () => {
    render(<App params={readRouteParams("?view=recharge")} />);
    expect(await screen.findAllByRole("button", { name: /专业版/ })).toHaveLength(1);
  });
});
