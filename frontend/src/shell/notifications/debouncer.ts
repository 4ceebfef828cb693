// Batches notification ids arriving over the stream into one silent refresh.
import { frontendLogger } from "@/lib/logger";

const REMEMBERED_LIMIT = 500;

/** A notification id of the stream: 1 to 19 digits without a leading zero. */
export function parseNotificationId(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const id = value.trim();
  return /^[1-9]\d{0,18}$/.test(id) ? id : null;
}

export class NotificationRefreshDebouncer {
  private pending = new Set<string>();
  private remembered: string[] = [];
  private rememberedSet = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(
    private readonly refresh: () => Promise<number>,
    private readonly onNewNotifications: (count: number) => void,
    private readonly delayMs = 300,
  ) {}

  handle(id: string): void {
    if (this.disposed || this.rememberedSet.has(id) || this.pending.has(id)) return;
    this.pending.add(id);
    if (!this.timer) this.timer = setTimeout(() => void this.fire(), this.delayMs);
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.pending.clear();
  }

  private async fire(): Promise<void> {
    this.timer = null;
    const batch = [...this.pending];
    this.pending.clear();
    try {
      const count = await this.refresh();
      if (this.disposed) return;
      for (const id of batch) this.remember(id);
      if (count > 0) this.onNewNotifications(count);
    } catch (error) {
      void frontendLogger.warn("[NotificationRefreshDebouncer] refresh failed", { error: String(error) }, "frontend.notifications");
    }
  }

  private remember(id: string): void {
    if (this.rememberedSet.has(id)) return;
    this.remembered.push(id);
    this.rememberedSet.add(id);
    while (this.remembered.length > REMEMBERED_LIMIT) this.rememberedSet.delete(this.remembered.shift()!);
  }
}
