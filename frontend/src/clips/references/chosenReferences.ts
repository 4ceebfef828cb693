// The references a group is generated from: a saved choice reconciled with what its shots now
// need, else the automatic choice.
import { isMainOnlyProject } from "@/lib/assets/prompts/imagePrompts";
import { nameKey, textOf } from "@/lib/storyboard";
import { normalizeReferenceAssetInfos, referenceKeys, roleKeyOf, type ReferenceAssetInfo } from "./referenceInfo";
import { dedupeReferences } from "./dedupeReferences";
import { isIgnoredName, type ReferenceContext } from "./referenceContext";
import { moveToIndexFile } from "./referenceIndexFile";
import type { ReferenceShot, ReferenceGroup, ReferenceProject } from "./referenceTypes";
import { bestPictures } from "./rolePictures";
import { refsOf, shotRefRoleKey, shotRefInfo } from "./shotRefs";
import { groupSpeakingRoles } from "./speakers";
import { systemReferences } from "./systemReferences";

export interface SavedPromptEntry {
  reference_asset_infos?: unknown;
  reference_selection_manual?: unknown;
  referenceSelectionManual?: unknown;
  reference_selection_touched?: unknown;
  referenceSelectionTouched?: unknown;
}

function shotKeys(shots: readonly ReferenceShot[]): Set<string> {
  const keys = new Set<string>();
  for (const shot of shots) {
    for (const ref of refsOf(shot)) {
      const info = shotRefInfo(ref) ?? normalizeReferenceAssetInfos([{ kind: ref.kind, name: ref.name, path: ref.name }])[0];
      if (info) referenceKeys(info).forEach((key) => keys.add(key));
      const name = textOf(ref.name).toLowerCase();
      if (name) keys.add(name);
      const role = shotRefRoleKey(ref).toLowerCase();
      if (ref.kind === "character" && role) keys.add(role);
    }
  }
  return keys;
}

export const isCharacter = (ref: ReferenceAssetInfo) => ref.kind === "character";

/** The automatic choice: the system's best pictures and needed voices, led by a list when given. */
export function automaticChoice(leading: readonly ReferenceAssetInfo[] | null, system: readonly ReferenceAssetInfo[], speakingRoles: readonly string[], mainOnly: boolean): ReferenceAssetInfo[] {
  const voiceRoles = new Set([...speakingRoles.map(nameKey), ...system.filter((ref) => ref.media_type === "audio" && isCharacter(ref)).map((ref) => nameKey(roleKeyOf(ref)))]);
  const characters = system.filter(isCharacter);
  const best = new Map<string, ReferenceAssetInfo[]>();
  const roleOrder: string[] = [];
  const entry = (role: string) => {
    let list = best.get(role);
    if (!list) {
      list = [];
      best.set(role, list);
      roleOrder.push(role);
    }
    return list;
  };
  for (const ref of bestPictures(characters.filter((item) => item.media_type === "image"), mainOnly)) entry(nameKey(roleKeyOf(ref))).push(ref);
  for (const ref of characters) {
    if (ref.media_type !== "audio") continue;
    const role = nameKey(roleKeyOf(ref));
    if (!voiceRoles.has(role)) continue;
    const list = entry(role);
    if (!list.some((item) => item.media_type === "audio")) list.push(ref);
  }
  const result: ReferenceAssetInfo[] = [];
  const taken = new Set<string>();
  for (const ref of leading ?? []) {
    if (!isCharacter(ref)) {
      result.push(ref);
      continue;
    }
    const role = nameKey(roleKeyOf(ref));
    if (taken.has(role)) continue;
    const entries = best.get(role);
    if (entries?.length) {
      taken.add(role);
      result.push(...entries);
    } else if (!best.has(role)) {
      result.push(ref);
    }
  }
  for (const role of roleOrder) {
    if (taken.has(role)) continue;
    taken.add(role);
    result.push(...(best.get(role) ?? []));
  }
  result.push(...system.filter((ref) => ref.kind === "scene" || ref.kind === "prop"));
  return dedupeReferences(result);
}

export interface ChosenReferences {
  references: ReferenceAssetInfo[];
  manual: boolean;
}

/** A saved choice reconciled with what the group's shots now need. */
export function chosenReferences(project: ReferenceProject, group: Pick<ReferenceGroup, "scenes">, saved: SavedPromptEntry | null | undefined, context: ReferenceContext): ChosenReferences {
  const system = systemReferences(project, group, context);
  const speaking = groupSpeakingRoles(group, context);
  const mainOnly = isMainOnlyProject(project);
  const hasList = Array.isArray(saved?.reference_asset_infos);
  const stored = normalizeReferenceAssetInfos(saved?.reference_asset_infos)
    .filter((ref) => ref.kind === "other" || !isIgnoredName(context, ref.kind, ref.kind === "character" ? roleKeyOf(ref) : ref.name))
    .map((ref) => moveToIndexFile(project, ref, context.index));
  const groupKeys = shotKeys(group.scenes);
  system.forEach((ref) => referenceKeys(ref).forEach((key) => groupKeys.add(key)));
  const remaining = stored.filter((ref) => {
    if (ref.kind === "other") return true;
    const keys = referenceKeys(ref);
    return keys.length === 0 || keys.some((key) => groupKeys.has(key));
  });
  let manual = saved?.reference_selection_manual === true || saved?.referenceSelectionManual === true;
  const touched = saved?.reference_selection_touched === true || saved?.referenceSelectionTouched === true;
  if (manual && !touched && system.some(isCharacter)) {
    const keptCharacters = remaining.filter(isCharacter);
    const lacksVoice = system
      .filter((ref) => isCharacter(ref) && ref.media_type === "audio")
      .some((voice) => {
        const role = nameKey(roleKeyOf(voice));
        return !keptCharacters.some((ref) => (ref.media_type === "audio" || ref.media_type === "video") && nameKey(roleKeyOf(ref)) === role);
      });
    if (keptCharacters.length === 0 || lacksVoice) manual = false;
  }
  if (manual) return { references: stored, manual: true };
  return { references: automaticChoice(hasList && remaining.length ? remaining : null, system, speaking, mainOnly), manual: false };
}
