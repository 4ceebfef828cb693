// Shot ids are "EP" + part + "_SC" + shot. Stored ids are kept as written; ranges (wardrobe
// changes) always use the padded form so that they compare as texts too.
import { isObject, padNumber, textOf } from "./values";

const FULL_ID = /^EP(\d+)_SC(\d+)$/;

/** "EP" + the number with at least two digits. */
export function episodeLabel(part: number): string {
  return `EP${padNumber(part)}`;
}

/** The number after "EP" in a text, else 0. */
export function episodeNumberOf(text: unknown): number {
  const match = /EP(\d+)/i.exec(String(text ?? ""));
  return match ? Number.parseInt(match[1], 10) : 0;
}

/** The id of a shot object within part `part`. */
export function normalizeShotId(shot: unknown, part: number): string {
  const source = isObject(shot) ? textOf(shot.scene_number) || textOf(shot.scene_id) : "";
  const id = source.toUpperCase();
  if (FULL_ID.test(id)) return id;
  const digits = /\d+/.exec(id);
  const shotNumber = digits ? Number.parseInt(digits[0], 10) : 1;
  return `${episodeLabel(part)}_SC${padNumber(shotNumber)}`;
}

/** The padded id of a range end within part `part`; "" for anything that is not a shot id. */
export function normalizeRangeShotId(value: unknown, part: number): string {
  const id = textOf(value).toUpperCase();
  const full = FULL_ID.exec(id);
  if (full) return `EP${padNumber(Number(full[1]))}_SC${padNumber(Number(full[2]))}`;
  if (!(part > 0)) return "";
  const scene = /^SC(\d+)$/.exec(id) ?? /^(\d+)$/.exec(id);
  const shotNumber = scene ? Number.parseInt(scene[1], 10) : 0;
  // A malformed end must not tie a range to the first shot.
  return shotNumber > 0 ? `${episodeLabel(part)}_SC${padNumber(shotNumber)}` : "";
}

export interface ParsedShotId {
  episode: number;
  scene: number;
}

export function parseShotId(value: unknown): ParsedShotId | null {
  const match = /^EP(\d+)_SC(\d+)$/i.exec(textOf(value));
  return match ? { episode: Number(match[1]), scene: Number(match[2]) } : null;
}

/** Orders two ids by episode, then shot; 0 when either does not parse. */
export function compareShotIds(a: unknown, b: unknown): number {
  const left = parseShotId(a);
  const right = parseShotId(b);
  if (!left || !right) return 0;
  return left.episode - right.episode || left.scene - right.scene;
}

export function sameShotId(a: unknown, b: unknown): boolean {
  const left = parseShotId(a);
  const right = parseShotId(b);
  if (left && right) return left.episode === right.episode && left.scene === right.scene;
  return textOf(a).toUpperCase() === textOf(b).toUpperCase();
}

/** True when the id lies between the two ends (in either order), ends included. */
export function shotInRange(id: unknown, from: unknown, to: unknown): boolean {
  const shot = parseShotId(id);
  const start = parseShotId(from);
  const end = parseShotId(to);
  if (!shot || !start || !end) return false;
  const [low, high] = compareShotIds(from, to) <= 0 ? [from, to] : [to, from];
  return compareShotIds(id, low) >= 0 && compareShotIds(id, high) <= 0;
}
