import { describe, expect, it } from "vitest";
import { normalizePage, normalizeTransaction, pageCount } from "./transactions";

describe("credit transactions", () => {
  it("reads records under data and a total given as text", () => {
    const page = normalizePage({ data: { records: [{ id: 1 }] }, total: "61" }, 1, false);
    expect(page.rows).toHaveLength(1);
    expect(pageCount(page)).toBe(3);
  });

  it("takes a bare array as one page without counts", () => {
    const page = normalizePage(Array.from({ length: 30 }, (_, i) => ({ id: i })), 2, false);
    expect(page).toMatchObject({ pageNum: 2, pageSize: 30, total: undefined, pages: undefined });
    expect(pageCount(page)).toBeUndefined();
  });

  it.each([
    [{ type: "consume", amount: 5 }, false, "消费", "credit"],
    [{ type: "consume", amount: -5 }, true, "Consume", "debit"],
    [{ type: "CONSUME", amount: 5 }, false, "消费", "debit"],
    [{ changeType: "RECHARGE", amount: "1,000" }, false, "充值", "credit"],
  ])("labels %j", (record, english, type, direction) => {
    const row = normalizeTransaction(record, 0, english);
    expect(row.type).toBe(type);
    expect(row.direction).toBe(direction);
  });

  it("falls back through descriptions, status names and ids", () => {
    const row = normalizeTransaction({ statusName: "处理中", changeType: "RECHARGE" }, 4, false);
    expect(row).toMatchObject({ status: "处理中", description: "充值", id: "row-4", transactionNo: "-" });
    expect(normalizeTransaction({ status: 1 }, 0, true).status).toBe("Success");
  });
});
