// Confirming parts in the confirmation file under the current profile's view. The file keeps one
// view per profile next to the top-level copy of the view in force.
import { CONFIRMATION_PATH } from "@/lib/storyboard/videoGroupFiles";
import { updateProjectTextFile, type ProjectTextStore } from "@/lib/storyboard/fileChain";
import { isObject, type JsonObject } from "@/lib/storyboard/values";
import { isVideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";

export interface ConfirmationView {
  parts: Record<string, JsonObject>;
  needs_regroup_parts: number[];
}

export function readConfirmationObject(text: string): JsonObject {
  try {
    const value: unknown = JSON.parse(String(text ?? "").trim() || "{}");
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

function viewOf(value: unknown): ConfirmationView {
  const source = isObject(value) ? value : {};
  const parts: Record<string, JsonObject> = {};
  if (isObject(source.parts)) {
    for (const [key, entry] of Object.entries(source.parts)) {
      const part = Number.parseInt(key, 10);
      if (part > 0 && isObject(entry)) parts[String(part)] = entry;
    }
  }
  const listed = Array.isArray(source.needs_regroup_parts) ? source.needs_regroup_parts : [];
  const regroup = [...new Set(listed.map(Number).filter((n) => Number.isInteger(n) && n > 0))].sort((a, b) => a - b);
  return { parts, needs_regroup_parts: regroup };
}

/** The top-level view when it has parts, else the profile's, the standard one's or the first stored. */
export function confirmationProfileView(file: JsonObject, profileId: string): ConfirmationView {
  const top = viewOf(file);
  if (Object.keys(top.parts).length) return top;
  const profiles = isObject(file.profiles) ? file.profiles : {};
  const known = Object.keys(profiles).filter(isVideoGroupProfileId);
  const id = [profileId, "standard-15s", ...known].find((candidate) => (known as string[]).includes(candidate));
  return id ? viewOf(profiles[id]) : { parts: {}, needs_regroup_parts: [] };
}

export function writeConfirmationView(file: JsonObject, profileId: string, view: ConfirmationView): JsonObject {
  const profiles = isObject(file.profiles) ? { ...file.profiles } : {};
  profiles[profileId] = { parts: view.parts, needs_regroup_parts: view.needs_regroup_parts };
  return { ...file, parts: view.parts, needs_regroup_parts: view.needs_regroup_parts, profiles };
}

/**
 * Rewrites the entries of the given parts on the confirmation chain; `entryOf` answers the new
 * entry (null removes it). The parts leave the regroup list.
 */
export function updatePartConfirmations(
  store: ProjectTextStore,
  projectId: string,
  profileId: string,
  parts: readonly number[],
  entryOf: (part: number, stored: JsonObject | undefined, view: ConfirmationView) => JsonObject | null,
): Promise<JsonObject> {
  return updateProjectTextFile(store, projectId, CONFIRMATION_PATH, (text) => {
    const file = readConfirmationObject(text);
    const view = confirmationProfileView(file, profileId);
    const next: ConfirmationView = { parts: { ...view.parts }, needs_regroup_parts: view.needs_regroup_parts.filter((part) => !parts.includes(part)) };
    for (const part of parts) {
      const entry = entryOf(part, view.parts[String(part)], view);
      if (entry) next.parts[String(part)] = entry;
      else delete next.parts[String(part)];
    }
    const written = writeConfirmationView(file, profileId, next);
    return { text: JSON.stringify(written, null, 2), result: written };
  });
}

/** A part entry whose current and confirmed values are the same. */
export function confirmedEntry(signature: string, mode: string, profileId: string, generatedAt: number, confirmedAt: number): JsonObject {
  const profile = isVideoGroupProfileId(profileId) ? profileId : "";
  return {
    current_signature: signature,
    current_mode: mode,
    current_profile_id: profile,
    current_generated_at: generatedAt,
    confirmed_signature: signature,
    confirmed_mode: mode,
    confirmed_profile_id: profile,
    confirmed_generated_at: generatedAt,
    confirmed_at: confirmedAt,
  };
}

/** Writes the selected model's key into the confirmation file. */
export function saveSelectedVideoModel(store: ProjectTextStore, projectId: string, key: string): Promise<void> {
  return updateProjectTextFile(store, projectId, CONFIRMATION_PATH, (text) => {
    const file = readConfirmationObject(text);
    if (file.selected_video_service_value === key) return { text: null, result: undefined };
    return { text: JSON.stringify({ ...file, selected_video_service_value: key }, null, 2), result: undefined };
  });
}
