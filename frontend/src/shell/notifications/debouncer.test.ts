import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NotificationRefreshDebouncer, parseNotificationId } from "./debouncer";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("notification ids", () => {
  it.each([
    ["0123", null],
    ["abc", null],
    [" 123 ", "123"],
    ["1234567890123456789", "1234567890123456789"],
    ["12345678901234567890", null],
    [123, null],
  ])("%j gives %s", (value, id) => expect(parseNotificationId(value)).toBe(id));
});

describe("NotificationRefreshDebouncer", () => {
  it("refreshes once for ids within 300 ms and remembers them", async () => {
    const refresh = vi.fn(async () => 2);
    const onNew = vi.fn();
    const debouncer = new NotificationRefreshDebouncer(refresh, onNew);
    debouncer.handle("123");
    await vi.advanceTimersByTimeAsync(100);
    debouncer.handle("123");
    await vi.advanceTimersByTimeAsync(100);
    debouncer.handle("123");
    await vi.advanceTimersByTimeAsync(300);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(onNew).toHaveBeenCalledWith(2);
    debouncer.handle("123");
    await vi.advanceTimersByTimeAsync(400);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it("lets ids of a failed refresh trigger again, and ignores everything after disposal", async () => {
    const refresh = vi.fn().mockRejectedValueOnce(new Error("down")).mockResolvedValue(0);
    const onNew = vi.fn();
    const debouncer = new NotificationRefreshDebouncer(refresh, onNew);
    debouncer.handle("5");
    await vi.advanceTimersByTimeAsync(300);
    debouncer.handle("5");
    await vi.advanceTimersByTimeAsync(300);
    expect(refresh).toHaveBeenCalledTimes(2);
    expect(onNew).not.toHaveBeenCalled();
    debouncer.dispose();
    debouncer.handle("6");
    await vi.advanceTimersByTimeAsync(300);
    expect(refresh).toHaveBeenCalledTimes(2);
  });
});
