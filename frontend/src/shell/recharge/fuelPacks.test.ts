import { describe, expect, it } from "vitest";
import { buildRechargeHandoffUrl, memberIdOf, parseCustomAmount, parseFuelPackAmounts, wechatOrderStatus } from "./fuelPacks";

describe("fuel-pack amounts", () => {
  it("keeps finite positive amounts and falls back to the defaults", () => {
    expect(parseFuelPackAmounts({ amounts: ["100", -5, "abc"] })).toEqual([100]);
    expect(parseFuelPackAmounts({ amounts: [] })).toEqual([500, 2000, 10000]);
    expect(parseFuelPackAmounts(null)).toEqual([500, 2000, 10000]);
    expect(parseFuelPackAmounts({ amounts: [Infinity, 0] })).toEqual([500, 2000, 10000]);
  });

  it.each([
    ["19", null],
    ["20.5", null],
    ["", null],
    ["20", 20],
    ["1,000", 1000],
    ["-30", null],
    ["9007199254740993", null],
    ["99999999999999999999", null],
  ])("custom amount %s gives %s", (text, amount) => expect(parseCustomAmount(text)).toBe(amount));
});

describe("member id of an order", () => {
  it.each([
    [{ memberId: 7, member_id: 8, id: 9 }, "7"],
    [{ member_id: "m8", id: 9 }, "m8"],
    [{ id: 9, userId: 10 }, "9"],
    [{ userId: " u10 " }, "u10"],
    [{ user_id: 11 }, "11"],
    [{ memberId: " ", id: 3 }, "3"],
    [{}, ""],
  ])("%j gives %s", (info, id) => expect(memberIdOf(info)).toBe(id));
});

describe("browser top-up address", () => {
  it("places the token", () => {
    expect(buildRechargeHandoffUrl("https://x.test/billing/recharge?handoff={token}", "a b")).toBe(
      "https://x.test/billing/recharge?handoff=a%20b",
    );
    expect(buildRechargeHandoffUrl("https://x.test/billing/recharge", " t1 ")).toBe("https://x.test/billing/recharge?handoff=t1");
    expect(buildRechargeHandoffUrl("https://x.test/billing/recharge", "")).toBe("https://x.test/billing/recharge");
  });
});

describe("order status", () => {
  it.each([
    [{ status: 10 }, "paid"],
    [{ status: "30" }, "closed"],
    [{ status: "20" }, "open"],
    [null, "open"],
  ])("%j is %s", (answer, status) => expect(wechatOrderStatus(answer)).toBe(status));
});
