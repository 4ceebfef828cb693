// The confirmation file: which grouping of each part the user confirmed, per video-group profile.
import { updateProjectTextFile, type ProjectTextStore } from "./fileChain";
import { isVideoGroupProfileId, type VideoGroupProfileId } from "./videoGroupProfile";
import { CONFIRMATION_PATH } from "./videoGroupFiles";
import { isObject, parseJsonText, toJsonFileText, type JsonObject } from "./values";

export interface PartConfirmation {
  currentSignature: string;
  currentMode: string;
  currentProfileId: VideoGroupProfileId | "";
  currentGeneratedAt: number;
  confirmedSignature: string;
  confirmedMode: string;
  confirmedProfileId: VideoGroupProfileId | "";
  confirmedGeneratedAt: number;
  confirmedAt: number;
}

export interface ConfirmationView {
  /** Part number to its confirmation. */
  parts: Record<number, PartConfirmation>;
  needsRegroupParts: number[];
}

export interface VideoGroupConfirmation extends ConfirmationView {
  selectedVideoServiceValue: string;
  profiles: Partial<Record<VideoGroupProfileId, ConfirmationView>>;
  /** The stored object, kept so that unknown keys survive a write. */
  raw: JsonObject;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() : typeof value === "number" && Number.isFinite(value) ? String(value) : "");
const time = (value: unknown) => {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : Number.NaN;
  return Number.isFinite(number) ? number : 0;
};
const profileIdOf = (value: unknown): VideoGroupProfileId | "" => {
  const id = text(value);
  return isVideoGroupProfileId(id) ? id : "";
};

export function readPartConfirmation(value: unknown): PartConfirmation {
  const entry = isObject(value) ? value : {};
  const signature = text(entry.signature);
  const mode = text(entry.group_mode);
  const at = time(entry.confirmed_at);
  const pick = (key: string, fallback: string) => (key in entry ? text(entry[key]) : fallback);
  const pickTime = (key: string) => (key in entry ? time(entry[key]) : at);
  return {
    currentSignature: pick("current_signature", signature),
    currentMode: pick("current_mode", mode),
    currentProfileId: profileIdOf(entry.current_profile_id),
    currentGeneratedAt: pickTime("current_generated_at"),
    confirmedSignature: pick("confirmed_signature", signature),
    confirmedMode: pick("confirmed_mode", mode),
    confirmedProfileId: profileIdOf(entry.confirmed_profile_id),
    confirmedGeneratedAt: pickTime("confirmed_generated_at"),
    confirmedAt: at,
  };
}

export function partConfirmationJson(entry: PartConfirmation): JsonObject {
  return {
    current_signature: entry.currentSignature,
    current_mode: entry.currentMode,
    current_profile_id: entry.currentProfileId,
    current_generated_at: entry.currentGeneratedAt,
    confirmed_signature: entry.confirmedSignature,
    confirmed_mode: entry.confirmedMode,
    confirmed_profile_id: entry.confirmedProfileId,
    confirmed_generated_at: entry.confirmedGeneratedAt,
    confirmed_at: entry.confirmedAt,
  };
}

function readParts(value: unknown): Record<number, PartConfirmation> {
  const parts: Record<number, PartConfirmation> = {};
  if (!isObject(value)) return parts;
  for (const [key, entry] of Object.entries(value)) {
    const part = Number.parseInt(key.trim(), 10);
    if (Number.isInteger(part) && part > 0) parts[part] = readPartConfirmation(entry);
  }
  return parts;
}

export function readRegroupParts(value: unknown): number[] {
  const numbers = new Set<number>();
  for (const item of Array.isArray(value) ? value : []) {
    const number = typeof item === "number" ? item : typeof item === "string" && item.trim() ? Number(item) : Number.NaN;
    if (Number.isInteger(number) && number > 0) numbers.add(number);
  }
  return [...numbers].sort((a, b) => a - b);
}

function readView(value: unknown): ConfirmationView {
  const entry = isObject(value) ? value : {};
  return { parts: readParts(entry.parts), needsRegroupParts: readRegroupParts(entry.needs_regroup_parts) };
}

function readObjectText(source: string | JsonObject | null | undefined): JsonObject {
  if (isObject(source)) return source;
  try {
    const value = parseJsonText(source ?? "");
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

/** The confirmation file; a missing or unreadable file reads as empty. */
export function readVideoGroupConfirmation(source: string | JsonObject | null | undefined): VideoGroupConfirmation {
  const raw = readObjectText(source);
  const profiles: Partial<Record<VideoGroupProfileId, ConfirmationView>> = {};
  if (isObject(raw.profiles)) {
    for (const [id, entry] of Object.entries(raw.profiles)) if (isVideoGroupProfileId(id)) profiles[id] = readView(entry);
  }
  return { ...readView(raw), selectedVideoServiceValue: text(raw.selected_video_service_value), profiles, raw };
}

/** The view of one profile: the top-level parts when any, else the profile's, the standard one's, the first stored. */
export function confirmationView(confirmation: VideoGroupConfirmation, profileId: string): ConfirmationView {
  if (Object.keys(confirmation.parts).length > 0) return { parts: confirmation.parts, needsRegroupParts: confirmation.needsRegroupParts };
  const profiles = confirmation.profiles;
  const chosen =
    (isVideoGroupProfileId(profileId) ? profiles[profileId] : undefined) ??
    profiles["standard-15s"] ??
    (Object.values(profiles)[0] as ConfirmationView | undefined);
  return chosen ? { parts: { ...chosen.parts }, needsRegroupParts: [...chosen.needsRegroupParts] } : { parts: {}, needsRegroupParts: [] };
}

function viewJson(view: ConfirmationView): JsonObject {
  const parts: JsonObject = {};
  for (const part of Object.keys(view.parts).map(Number).sort((a, b) => a - b)) parts[String(part)] = partConfirmationJson(view.parts[part]);
  return { parts, needs_regroup_parts: readRegroupParts(view.needsRegroupParts) };
}

/** The file with the view written at the top level and under the profile; other keys stay. */
export function writeVideoGroupConfirmationView(file: JsonObject, profileId: string, view: ConfirmationView): JsonObject {
  const json = viewJson(view);
  const next: JsonObject = { ...file, parts: json.parts, needs_regroup_parts: json.needs_regroup_parts };
  if (isVideoGroupProfileId(profileId)) {
    const profiles = isObject(file.profiles) ? { ...file.profiles } : {};
    const previous = isObject(profiles[profileId]) ? (profiles[profileId] as JsonObject) : {};
    profiles[profileId] = { ...previous, ...json };
    next.profiles = profiles;
  }
  return next;
}

export interface PartConfirmationState {
  unconfirmed: boolean;
  confirmed: boolean;
}

/** Derived state: unconfirmed when any current value differs from its confirmed value. */
export function partConfirmationState(entry: PartConfirmation | undefined): PartConfirmationState {
  if (!entry || !entry.currentSignature) return { unconfirmed: false, confirmed: false };
  const unconfirmed =
    entry.currentSignature !== entry.confirmedSignature ||
    entry.currentMode !== entry.confirmedMode ||
    entry.currentProfileId !== entry.confirmedProfileId ||
    entry.currentGeneratedAt !== entry.confirmedGeneratedAt;
  return { unconfirmed, confirmed: !unconfirmed && entry.currentSignature === entry.confirmedSignature };
}

/** Two-space JSON; the storyboard section ends the file with a newline, the video-clip section does not. */
export function confirmationFileText(value: JsonObject, trailingNewline: boolean): string {
  return trailingNewline ? toJsonFileText(value) : JSON.stringify(value, null, 2);
}

/**
 * Rereads the confirmation file on its chain and writes what `change` answers (null: no write).
 * `change` gets both the parsed file and the stored object, and answers the object to store.
 */
export function updateVideoGroupConfirmation<T = void>(
  store: ProjectTextStore,
  projectId: string,
  change: (confirmation: VideoGroupConfirmation) => { value: JsonObject | null; result?: T },
  options: { trailingNewline?: boolean } = {},
): Promise<T | undefined> {
  return updateProjectTextFile(store, projectId, CONFIRMATION_PATH, (stored) => {
    const { value, result } = change(readVideoGroupConfirmation(stored));
    return { text: value ? confirmationFileText(value, options.trailingNewline ?? false) : null, result };
  });
}
