// A video group's prompt carries a JSON copy of its shots inside free text. When a shot is
// edited, that copy is brought in step without touching the prose around it.
import { normalizeShotId } from "./shotIds";
import { storyboardScenes } from "./storyboard";
import { isObject, textOf, type JsonObject } from "./values";

const SPACE = new Set([0x20, 0x09, 0x0a, 0x0d]);
const OPEN_BRACE = 0x7b;
const CLOSE_BRACE = 0x7d;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;
const QUOTE = 0x22;
const BACKSLASH = 0x5c;

/**
 * The end (exclusive) of the JSON value starting at `start`, or -1 at the first character that
 * cannot belong to one. A slice that JSON.parse accepts and that begins with a bracket ends at
 * its matching closer, so this is the only end worth parsing; checking the structure first keeps
 * braces in prose from costing a parse of the whole text each.
 */
export function jsonValueEnd(text: string, start: number): number {
  const stack: number[] = [];
  // What the scanner expects next: a value, a key or the end of an object, a separator.
  let expect: "value" | "firstValue" | "key" | "firstKey" | "colon" | "after" = "value";
  let i = start;
  const length = text.length;
  while (i < length) {
    const code = text.charCodeAt(i);
    if (SPACE.has(code)) {
      i += 1;
      continue;
    }
    if (expect === "value" || expect === "firstValue") {
      if (code === OPEN_BRACE || code === OPEN_BRACKET) {
        stack.push(code === OPEN_BRACE ? CLOSE_BRACE : CLOSE_BRACKET);
        expect = code === OPEN_BRACE ? "firstKey" : "firstValue";
        i += 1;
        continue;
      }
      if (expect === "firstValue" && code === CLOSE_BRACKET) {
        stack.pop();
        i += 1;
        if (stack.length === 0) return i;
        expect = "after";
        continue;
      }
      if (code === QUOTE) {
        i = stringEnd(text, i);
        if (i < 0) return -1;
      } else {
        const end = literalEnd(text, i);
        if (end === i) return -1;
        i = end;
      }
      if (stack.length === 0) return -1;
      expect = "after";
      continue;
    }
    if (expect === "key" || expect === "firstKey") {
      if (expect === "firstKey" && code === CLOSE_BRACE) {
        stack.pop();
        i += 1;
        if (stack.length === 0) return i;
        expect = "after";
        continue;
      }
      if (code !== QUOTE) return -1;
      i = stringEnd(text, i);
      if (i < 0) return -1;
      expect = "colon";
      continue;
    }
    if (expect === "colon") {
      if (code !== 0x3a) return -1;
      i += 1;
      expect = "value";
      continue;
    }
    // After a value inside a container: a comma or the container's closer.
    const closer = stack[stack.length - 1];
    if (code === 0x2c) {
      expect = closer === CLOSE_BRACE ? "key" : "value";
      i += 1;
      continue;
    }
    if (code !== closer) return -1;
    stack.pop();
    i += 1;
    if (stack.length === 0) return i;
  }
  return -1;
}

function stringEnd(text: string, quote: number): number {
  let i = quote + 1;
  for (;;) {
    const next = text.indexOf('"', i);
    if (next < 0) return -1;
    let slashes = 0;
    for (let j = next - 1; j > quote && text.charCodeAt(j) === BACKSLASH; j -= 1) slashes += 1;
    if (slashes % 2 === 0) return next + 1;
    i = next + 1;
  }
}

function literalEnd(text: string, start: number): number {
  let i = start;
  while (i < text.length) {
    const code = text.charCodeAt(i);
    // Letters of true/false/null and the characters of numbers; JSON.parse judges the details.
    const isLiteral = (code >= 0x30 && code <= 0x39) || code === 0x2d || code === 0x2b || code === 0x2e || (code >= 0x61 && code <= 0x7a) || code === 0x45;
    if (!isLiteral) break;
    i += 1;
  }
  return i;
}

function isShot(value: unknown): boolean {
  return isObject(value) && Boolean(textOf(value.scene_number) || textOf(value.scene_id));
}

function holdsShot(value: unknown): boolean {
  if (Array.isArray(value)) return value.some(holdsShot);
  if (!isObject(value)) return false;
  if (isShot(value)) return true;
  return [value.scenes, value.chapters].some((list) => Array.isArray(list) && list.some(holdsShot));
}

interface EmbeddedStoryboard {
  start: number;
  end: number;
  value: unknown;
}

const JSON_START = /\{[ \t\n\r]*["}]|\[[ \t\n\r]*[-"[{\]0-9tfn]/y;

/** The first bracketed slice of the text that parses and holds a shot. */
export function findEmbeddedStoryboard(text: string): EmbeddedStoryboard | null {
  // Two native searches are much faster than a character loop or a regular expression here.
  let brace = text.indexOf("{");
  let bracket = text.indexOf("[");
  while (brace >= 0 || bracket >= 0) {
    const start = bracket < 0 || (brace >= 0 && brace < bracket) ? brace : bracket;
    if (start === brace) brace = text.indexOf("{", start + 1);
    else bracket = text.indexOf("[", start + 1);
    // Most brackets in prose fail at the next character; a sticky pattern tells them apart cheaply.
    JSON_START.lastIndex = start;
    if (!JSON_START.test(text)) continue;
    const end = jsonValueEnd(text, start);
    if (end < 0) continue;
    let value: unknown;
    try {
      value = JSON.parse(text.slice(start, end));
    } catch {
      continue;
    }
    if (holdsShot(value)) return { start, end, value };
  }
  return null;
}

const DROPPED_UNLESS_NEW = ["voice_content_translate", "scene_list", "character_list", "prop_list", "env_desc"];

function overlayShot(old: JsonObject, next: JsonObject): JsonObject {
  const merged: JsonObject = { ...old, ...next };
  for (const key of DROPPED_UNLESS_NEW) if (!(key in next)) delete merged[key];
  return merged;
}

function shotKey(shot: JsonObject): string {
  return (textOf(shot.scene_number) || textOf(shot.scene_id)).toUpperCase();
}

interface SyncState {
  ids: string[];
  shots: ReadonlyMap<string, JsonObject>;
  found: Set<string>;
  changed: boolean;
  shotLists: unknown[][];
}

function replaceShots(value: unknown, state: SyncState): unknown {
  if (Array.isArray(value)) {
    if (value.some(isShot)) state.shotLists.push(value);
    for (let index = 0; index < value.length; index += 1) value[index] = replaceShots(value[index], state);
    return value;
  }
  if (!isObject(value)) return value;
  if (isShot(value)) {
    const key = shotKey(value as JsonObject);
    const next = state.ids.includes(key) ? state.shots.get(key) : undefined;
    if (next) {
      state.found.add(key);
      const merged = overlayShot(value, next);
      if (JSON.stringify(merged) !== JSON.stringify(value)) state.changed = true;
      return merged;
    }
  }
  for (const key of ["scenes", "chapters"]) if (Array.isArray(value[key])) replaceShots(value[key], state);
  return value;
}

function insertMissingShots(state: SyncState): void {
  const list = state.shotLists[0];
  if (!list) return;
  for (const [order, id] of state.ids.entries()) {
    const shot = state.shots.get(id);
    if (!shot || state.found.has(id)) continue;
    const before = list.findIndex((item) => isShot(item) && state.ids.indexOf(shotKey(item as JsonObject)) > order);
    if (before >= 0) list.splice(before, 0, { ...shot });
    else list.push({ ...shot });
    state.found.add(id);
    state.changed = true;
  }
}

export interface GroupPromptSync<T> {
  value: T;
  changed: boolean;
}

/** Brings the shots copied into a group prompt in step with their edited versions. */
export function syncGroupPromptShots<T>(groupPrompt: T, shotIds: readonly string[], shots: ReadonlyMap<string, JsonObject>): GroupPromptSync<T> {
  const prompt = typeof groupPrompt === "string" ? groupPrompt : isObject(groupPrompt) && typeof groupPrompt.prompt === "string" ? groupPrompt.prompt : null;
  if (prompt === null) return { value: groupPrompt, changed: false };
  const text = prompt.trim();
  const embedded = findEmbeddedStoryboard(text);
  if (!embedded) return { value: groupPrompt, changed: false };
  const state: SyncState = {
    ids: shotIds.map((id) => String(id).trim().toUpperCase()),
    shots,
    found: new Set(),
    changed: false,
    shotLists: [],
  };
  const value = replaceShots(embedded.value, state);
  insertMissingShots(state);
  if (!state.changed) return { value: groupPrompt, changed: false };
  // The text was trimmed and JSON has no outer white space, so the joined prompt is trimmed as it
  // stands; trimming it again would copy the whole prompt for nothing.
  const nextPrompt = `${text.slice(0, embedded.start)}${JSON.stringify(value, null, 2)}${text.slice(embedded.end)}`;
  if (typeof groupPrompt === "string") return { value: nextPrompt as T, changed: true };
  return { value: { ...(groupPrompt as JsonObject), prompt: nextPrompt, updated_at: Math.floor(Date.now() / 1000) } as T, changed: true };
}

/** Each shot of a storyboard by its upper-case id, as a copy that always carries its id. */
export function storyboardShotMap(payload: unknown, part: number): Map<string, JsonObject> {
  const shots = new Map<string, JsonObject>();
  for (const shot of storyboardScenes(payload)) {
    const copy: JsonObject = { ...shot };
    const id = normalizeShotId(copy, part);
    if (!textOf(copy.scene_number) && !textOf(copy.scene_id)) copy.scene_number = id;
    if (!shots.has(id)) shots.set(id, copy);
  }
  return shots;
}
