// Bounds on how many awaited tasks are in flight; the work itself stays on the page's thread.

/** Runs the task on every item with at most `limit` at once, in item order. */
export async function runWithConcurrency<T>(items: readonly T[], limit: number, task: (item: T, index: number) => Promise<unknown>): Promise<void> {
  if (items.length === 0) return;
  let next = 0;
  const workerCount = Math.max(1, Math.min(Math.floor(limit) || 1, items.length));
  const worker = async () => {
    while (next < items.length) {
      const index = next;
      next += 1;
      await task(items[index], index);
    }
  };
  await Promise.all(Array.from({ length: workerCount }, worker));
}

/** Maps with at most `limit` calls outstanding; results keep input order; the first failure fails. */
export async function mapWithConcurrency<T, R>(items: readonly T[], limit: number, fn: (item: T, index: number) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  let failed = false;
  await runWithConcurrency(items, limit, async (item, index) => {
    if (failed) return;
    try {
      results[index] = await fn(item, index);
    } catch (error) {
      failed = true;
      throw error;
    }
  });
  return results;
}

export interface Semaphore {
  run<T>(task: () => Promise<T> | T): Promise<T>;
}

/** At most `limit` tasks run at once; waiting tasks start first come, first served. */
export function createSemaphore(limit: number): Semaphore {
  const size = Math.max(1, Math.floor(limit) || 1);
  let running = 0;
  const waiting: Array<() => void> = [];
  const release = () => {
    const wake = waiting.shift();
    if (wake) wake();
    else running -= 1;
  };
  return {
    async run<T>(task: () => Promise<T> | T): Promise<T> {
      if (running < size) running += 1;
      else await new Promise<void>((resolve) => waiting.push(resolve));
      try {
        return await task();
      } finally {
        release();
      }
    },
  };
}

export function chunk<T>(items: readonly T[], size: number): T[][] {
  const step = Math.max(1, Math.floor(size) || 1);
  const pieces: T[][] = [];
  for (let index = 0; index < items.length; index += step) pieces.push(items.slice(index, index + step));
  return pieces;
}
