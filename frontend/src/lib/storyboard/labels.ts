// Labels and duration texts of the storyboard views.
import { episodeLabel } from "./shotIds";
import { padNumber, pickerIsEnglish, type PickText } from "./values";

/** "EP01 还未分镜" / "EP01 等3个分片还未分镜" and the English forms. */
export function notStoryboardedText(partNumbers: readonly number[], pick: PickText): string {
  if (partNumbers.length === 0) return "";
  const first = episodeLabel(partNumbers[0]);
  const count = partNumbers.length;
  if (count === 1) return pick(`${first} 还未分镜`, `${first} is not storyboarded`);
  const more = count - 1;
  return pick(`${first} 等${count}个分片还未分镜`, `${first} and ${more} more ${more === 1 ? "episode" : "episodes"} are not storyboarded`);
}

export function episodeCountText(count: number): string {
  return `${count} ${count === 1 ? "episode" : "episodes"}`;
}

/** "EP" + NN for a part's storyboard file, else the name without ".json". */
export function storyboardFileLabel(fileName: string): string {
  const match = /voice_scenes_out_part(\d+)\.json$/i.exec(fileName);
  return match ? episodeLabel(Number.parseInt(match[1], 10)) : fileName.replace(/\.json$/i, "");
}

/** The `是否需要配音` value of a character. */
export function voiceNeedText(hasStoryboard: boolean, speakingLabels: readonly string[]): string {
  if (!hasStoryboard) return "待分镜";
  const labels = [...new Set(speakingLabels)].sort();
  return labels.length > 0 ? `是：${labels.join("、")}` : "否";
}

export interface PartOption {
  value: string;
  label: string;
}

export function partSelectionText(options: readonly PartOption[], selected: readonly string[], pick: PickText): string {
  const chosen = options.filter((option) => selected.includes(option.value));
  if (options.length > 0 && chosen.length === options.length) return pick("全部分片", "All Episodes");
  if (chosen.length === 0) return pick("请选择分片", "Choose episode");
  if (chosen.length === 1) return chosen[0].label;
  return pick(`已选 ${chosen.length} 个分片`, `${chosen.length} episodes selected`);
}

// Durations are held in whole millionths of a second so that sums stay exact.
const MICROS = 1_000_000;

export function durationMicros(value: unknown): number {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : Number.NaN;
  return Number.isFinite(number) && number > 0 ? Math.round(number * MICROS) : 0;
}

/** A shot counts one second when it has no duration of its own. */
export function shotDurationMicros(value: unknown): number {
  return durationMicros(value) || MICROS;
}

export function sumShotDurations(values: Iterable<unknown>): number {
  let total = 0;
  for (const value of values) total += shotDurationMicros(value);
  return total;
}

/** Seconds with at most six decimals, trailing zeros dropped. */
export function secondsText(micros: number): string {
  const value = Math.max(0, Math.round(micros));
  const whole = Math.floor(value / MICROS);
  const fraction = String(value % MICROS).padStart(6, "0").replace(/0+$/, "");
  return fraction ? `${whole}.${fraction}` : String(whole);
}

function minutesParts(micros: number): [number, string] {
  const value = Math.max(0, Math.round(micros));
  const minutes = Math.floor(value / (60 * MICROS));
  return [minutes, secondsText(value - minutes * 60 * MICROS)];
}

export function secondsLabel(micros: number, pick: PickText): string {
  const seconds = secondsText(micros);
  return pickerIsEnglish(pick) ? `${seconds}s` : `${seconds} 秒`;
}

export function minutesLabel(micros: number, pick: PickText): string {
  const [minutes, seconds] = minutesParts(micros);
  return pickerIsEnglish(pick) ? `${minutes}m ${seconds}s` : `${minutes}分${seconds}秒`;
}

export function durationLabel(micros: number, pick: PickText): string {
  const english = pickerIsEnglish(pick);
  const seconds = secondsText(micros);
  const minutes = minutesLabel(micros, pick);
  return english ? `${seconds}s (${minutes})` : `${seconds} 秒（${minutes}）`;
}

/** "m:ss" of the rounded seconds; empty for no duration. */
export function playerTime(micros: number): string {
  if (!(micros > 0)) return "";
  const total = Math.round(micros / MICROS);
  return `${Math.floor(total / 60)}:${padNumber(total % 60)}`;
}
