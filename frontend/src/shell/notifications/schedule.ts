// Polling delays of the announcement and notification queues, with back-off after failures.
export const randomFactor = () => 0.85 + Math.random() * 0.3;

export function announcementDelay(failures: number, visible: boolean, factor = randomFactor()): number {
  if (failures <= 0) return visible ? 180_000 : 720_000;
  return Math.round(Math.min(900_000, 60_000 * 2 ** Math.min(failures - 1, 4)) * factor);
}

export function notificationDelay(failures: number, visible: boolean, factor = randomFactor()): number {
  const base = visible ? 1_800_000 : 7_200_000;
  if (failures <= 0) return base;
  return Math.round(Math.min(7_200_000, base * 2 ** Math.min(failures - 1, 2)) * factor);
}

/** "en-US" for an English UI, else "zh-CN". */
export const requestLanguage = (uiLanguage: string) => (uiLanguage.trim().toLowerCase().startsWith("en") ? "en-US" : "zh-CN");
